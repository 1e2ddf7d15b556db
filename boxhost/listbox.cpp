// List boxes of text entries: one entry a cell row, only the visible rows drawn.
#include <algorithm>
#include <new>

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

namespace
{
// Texts are kept in blocks of this size; a longer one gets a block of its own.
constexpr size_t textBlockSize = 16384;
// The store is rewritten when more of it is dead than in use, and at least this much.
constexpr size_t deadTextLimit = 65536;
// Sizes above this are made into strings at once (the stored sizes are 31 bits).
constexpr size_t storedSizeLimit = 0x7fffffff;

// The slots of rows: a freed one is taken first, then the rest of the last
// block. Blocks stay for the process's life, and so does this pool: a list
// destroyed late at exit can still give its rows back. GUI thread only.
class RowSlots
{
public:
	void* take()
	{
		if (freed)
		{
			Freed* slot = freed;
			freed = slot->next;
			return slot;
		}
		if (left == 0)
		{
			blocks.emplace_back(new Slot[slotsPerBlock]);
			next = blocks.back().get();
			left = slotsPerBlock;
		}
		--left;
		return next++;
	}
	void give(void* row) { freed = new (row) Freed{freed}; }

private:
	struct Freed
	{
		Freed* next;
	};
	union Slot
	{
		alignas(eListBoxEntryText) unsigned char bytes[sizeof(eListBoxEntryText)];
		Freed* next;
	};
	static constexpr size_t slotsPerBlock = 1024;
	std::vector<std::unique_ptr<Slot[]>> blocks;
	Slot* next = nullptr;
	size_t left = 0;
	Freed* freed = nullptr;
};

RowSlots& rowSlots()
{
	static RowSlots* slots = new RowSlots;
	return *slots;
}
} // namespace

void* eListBoxEntryText::operator new(size_t size)
{
	// A derived row is larger: it goes to the heap.
	return size == sizeof(eListBoxEntryText) ? rowSlots().take() : ::operator new(size);
}

void eListBoxEntryText::operator delete(void* row, size_t size)
{
	if (size == sizeof(eListBoxEntryText))
		rowSlots().give(row);
	else
		::operator delete(row);
}

eListBoxEntryText::eListBoxEntryText(eListBoxBase* listbox, const eString& text, const eString& key, int,
                                     const eString& helptext, int type)
    : eListBoxEntry(listbox), textSize(0), keySize(0), helpSize(0), isMade(0), type(type)
{
	const size_t size = text.size() + key.size() + helptext.size();
	if (!listbox || size > storedSizeLimit)
	{
		texts.made = new Strings{text, key, helptext};
		isMade = 1;
		return;
	}
	char* to = listbox->keepText(size);
	texts.stored = to;
	textSize = static_cast<unsigned>(text.size());
	keySize = static_cast<unsigned>(key.size());
	helpSize = static_cast<unsigned>(helptext.size()) & storedSizeLimit;
	to = std::copy(text.begin(), text.end(), to);
	to = std::copy(key.begin(), key.end(), to);
	std::copy(helptext.begin(), helptext.end(), to);
}

eListBoxEntryText::~eListBoxEntryText()
{
	if (isMade)
		delete texts.made;
	else
		getListBox()->forgetText(storedSize());
}

const eListBoxEntryText::Strings& eListBoxEntryText::strings() const
{
	if (!isMade)
	{
		const char* text = texts.stored;
		const char* key = text + textSize;
		const char* help = key + keySize;
		Strings* made = new Strings{eString(text, textSize), eString(key, keySize), eString(help, helpSize)};
		getListBox()->forgetText(storedSize());
		texts.made = made;
		isMade = 1;
	}
	return *texts.made;
}

std::string_view eListBoxEntryText::shownText() const
{
	if (isMade)
		return texts.made->text;
	return std::string_view(texts.stored, textSize);
}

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
		const std::string_view text = entry ? entry->shownText() : std::string_view();
		if (index != current)
			canvas.write(1, row, text, CellStyle::text);
		else
		{
			const CellStyle style = focused ? CellStyle::focused : CellStyle::selected;
			canvas.write(0, row, focused ? ">" : " ", style);
			canvas.write(1, row, text, style);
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
	dropTexts();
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
	if (entries.empty())
		dropTexts();
	else if (deadTextSize > liveTextSize && deadTextSize > deadTextLimit)
		compactTexts();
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

char* eListBoxBase::keepText(size_t size)
{
	liveTextSize += size;
	if (size > textBlockSize / 4)
	{
		textBlocks.emplace_back(new char[size]);
		return textBlocks.back().get();
	}
	if (size > textFreeSize)
	{
		textBlocks.emplace_back(new char[textBlockSize]);
		textFree = textBlocks.back().get();
		textFreeSize = textBlockSize;
	}
	char* at = textFree;
	textFree += size;
	textFreeSize -= size;
	return at;
}

void eListBoxBase::forgetText(size_t size)
{
	if (clearing)
		return; // all of it goes at once
	liveTextSize -= size;
	deadTextSize += size;
}

void eListBoxBase::dropTexts()
{
	textBlocks.clear();
	textFree = nullptr;
	textFreeSize = liveTextSize = deadTextSize = 0;
}

void eListBoxBase::compactTexts()
{
	std::vector<std::unique_ptr<char[]>> old;
	old.swap(textBlocks);
	dropTexts();
	for (eListBoxEntry* entry : entries)
	{
		auto* row = dynamic_cast<eListBoxEntryText*>(entry);
		if (!row || row->isMade)
			continue;
		char* to = keepText(row->storedSize());
		std::copy(row->texts.stored, row->texts.stored + row->storedSize(), to);
		row->texts.stored = to;
	}
}
