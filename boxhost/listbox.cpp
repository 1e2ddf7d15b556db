// List boxes of text entries: one entry a cell row, only the visible rows drawn.
#include <algorithm>

#include "elistbox.h"
#include "screen.h"
#include "widget_private.h"

eListBoxEntry::eListBoxEntry(eListBoxBase* listbox) : listbox(listbox)
{
	if (listbox)
		listbox->append(this);
}

eListBoxEntry::~eListBoxEntry()
{
	if (listbox)
		listbox->remove(this);
}

eListBoxEntryText::eListBoxEntryText(eListBoxBase* listbox, const eString& text, const eString& key, int,
                                     const eString& helptext, int type)
    : eListBoxEntry(listbox), text(text), key(key), helptext(helptext), type(type)
{
}

eListBoxEntryText::~eListBoxEntryText() = default;

int eListBoxEntryText::getEntryHeight()
{
	return eCanvas::cellHeight;
}

eListBoxBase::eListBoxBase(eWidget* parent, eLabel* descr, int takeFocus, int itemHeight, const char* deco)
    : eDecoWidget(parent, takeFocus, deco), itemHeight(itemHeight > 0 ? itemHeight : eCanvas::cellHeight)
{
}

eListBoxBase::~eListBoxBase()
{
	clearList();
}

int eListBoxBase::eventHandler(const eWidgetEvent& event)
{
	if (event.type != eWidgetEvent::evtAction || entries.empty())
		return eDecoWidget::eventHandler(event);
	if (event.action == &i_cursorActions->up)
		goPrev();
	else if (event.action == &i_cursorActions->down)
		goNext();
	else if (event.action == &i_cursorActions->ok)
		selectedEntry.emit(currentEntry());
	else
		return eDecoWidget::eventHandler(event);
	return 1;
}

void eListBoxBase::redrawWidget(eCanvas& canvas, const eRect& area)
{
	scrollToCurrent(); // the list may have been resized
	const int rows = std::max(1, area.size.h / itemHeight);
	const int end = std::min(getCount(), top + rows);
	const bool focused = boxhost::showsFocus(this);
	for (int index = top; index < end; ++index)
	{
		const int row = index - top;
		const eListBoxEntryText* entry = dynamic_cast<const eListBoxEntryText*>(entries[index]);
		if (index != current)
			canvas.write(1, row, entry ? std::string_view(entry->getText()) : "", CellStyle::text);
		else
		{
			const CellStyle style = focused ? CellStyle::focused : CellStyle::selected;
			canvas.write(0, row, focused ? ">" : " ", style);
			canvas.write(1, row, entry ? std::string_view(entry->getText()) : "", style);
		}
	}
}

void eListBoxBase::setFlags(int newFlags)
{
	flags = newFlags;
}

void eListBoxBase::beginAtomic()
{
	++atomic;
}

void eListBoxBase::endAtomic()
{
	if (atomic > 0 && --atomic == 0)
		redraw();
}

void eListBoxBase::clearList()
{
	// The entries' destructors must not look for themselves one by one.
	clearing = true;
	for (eListBoxEntry* entry : entries)
		delete entry;
	clearing = false;
	entries.clear();
	current = 0;
	top = 0;
	if (!atomic)
		redraw();
}

void eListBoxBase::goNext()
{
	if (entries.empty())
		return;
	current = current + 1 == getCount() ? 0 : current + 1;
	scrollToCurrent();
	if (!atomic)
		redraw();
}

void eListBoxBase::goPrev()
{
	if (entries.empty())
		return;
	current = current == 0 ? getCount() - 1 : current - 1;
	scrollToCurrent();
	if (!atomic)
		redraw();
}

void eListBoxBase::setCurrentIndex(int index)
{
	if (index < 0 || index >= getCount())
		return;
	current = index;
	scrollToCurrent();
	if (!atomic)
		redraw();
}

eListBoxEntry* eListBoxBase::currentEntry() const
{
	return entries.empty() ? nullptr : entries[current];
}

eListBoxEntry* eListBoxBase::entryAt(int index) const
{
	return index < 0 || index >= getCount() ? nullptr : entries[index];
}

void eListBoxBase::append(eListBoxEntry* entry)
{
	entries.push_back(entry);
	if (!atomic)
		redraw();
}

void eListBoxBase::remove(eListBoxEntry* entry)
{
	if (clearing)
		return;
	const auto found = std::find(entries.begin(), entries.end(), entry);
	if (found == entries.end())
		return;
	const int index = static_cast<int>(found - entries.begin());
	entries.erase(found);
	if (index < current || current >= getCount())
		current = std::max(0, current - 1);
	scrollToCurrent();
	if (!atomic)
		redraw();
}

// Keeps the selection inside the visible rows, and no empty rows below the
// last entry while there are entries above the first shown.
void eListBoxBase::scrollToCurrent()
{
	const int rows = std::max(1, height() / itemHeight);
	if (current < top)
		top = current;
	else if (current >= top + rows)
		top = current - rows + 1;
	top = std::max(0, std::min(top, getCount() - rows));
}
