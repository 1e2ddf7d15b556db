// List boxes of text entries: one entry a cell row, only the visible rows drawn.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <new>

#include "elistbox.h"
#include "widgets/screen.h"
#include "widgets/widget_private.h"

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
// What a stored record can hold (its header's fields); a row beyond this, or
// with a help text, has its strings made at once.
constexpr size_t storedTextLimit = 0xffff;
constexpr size_t storedKeyLimit = 0xff;
constexpr int storedTypeLimit = 0x7f;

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

// A row's record in its list's text store: the sizes of its text and key and
// its type in four bytes, then the bytes of the text and the key (rows are
// made by the thousand and most have no help text). Once a row's strings are
// asked for, its record moves to the heap with them (Made).
struct eListBoxEntryText::Texts
{
	uint16_t textSize;
	uint8_t keySize;
	uint8_t made : 1;
	uint8_t type : 7;

	size_t storedSize() const { return size_t(textSize) + keySize; }
	// The whole record in the store, rounded up so that the next one is aligned.
	size_t recordSize() const { return roundedRecord(storedSize()); }
	static size_t roundedRecord(size_t bytes)
	{
		return (sizeof(Texts) + bytes + alignof(Texts) - 1) & ~(alignof(Texts) - 1);
	}
	const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
	char* bytes() { return reinterpret_cast<char*>(this + 1); }
};

namespace
{
struct Strings
{
	eString text;
	eString key;
	eString helptext;
};

struct Made
{
	eListBoxEntryText::Texts head; // only its `made` counts
	int type;
	Strings strings;
};

Made& madeOf(eListBoxEntryText::Texts* texts)
{
	return *reinterpret_cast<Made*>(texts);
}
} // namespace

// The texts of rows not yet asked for them: blocks filled one after the
// other, freed when the list is emptied; rewritten when more of them is dead
// than in use.
struct eListBoxBase::TextStore
{
	std::vector<std::unique_ptr<eListBoxEntryText::Texts[]>> blocks;
	char* free = nullptr; // the free rest of the last filled block
	size_t freeSize = 0;
	size_t liveSize = 0;
	size_t deadSize = 0;

	eListBoxEntryText::Texts* keep(size_t size)
	{
		liveSize += size;
		using Texts = eListBoxEntryText::Texts;
		if (size > textBlockSize / 4)
		{
			blocks.emplace_back(new Texts[(size + sizeof(Texts) - 1) / sizeof(Texts)]);
			return blocks.back().get();
		}
		if (size > freeSize)
		{
			blocks.emplace_back(new Texts[textBlockSize / sizeof(Texts)]);
			free = reinterpret_cast<char*>(blocks.back().get());
			freeSize = textBlockSize;
		}
		char* at = free;
		free += size;
		freeSize -= size;
		return reinterpret_cast<Texts*>(at);
	}
	void forget(size_t size)
	{
		liveSize -= size;
		deadSize += size;
	}
	void drop()
	{
		blocks.clear();
		free = nullptr;
		freeSize = liveSize = deadSize = 0;
	}
};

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
    : eListBoxEntry(listbox)
{
	if (!listbox || text.size() > storedTextLimit || key.size() > storedKeyLimit || !helptext.empty() || type < 0 ||
	    type > storedTypeLimit)
	{
		Made* made = new Made{{0, 0, 1, 0}, type, {text, key, helptext}};
		texts = &made->head;
		return;
	}
	texts = listbox->store->keep(Texts::roundedRecord(text.size() + key.size()));
	*texts = {static_cast<uint16_t>(text.size()), static_cast<uint8_t>(key.size()), 0, static_cast<uint8_t>(type)};
	char* to = texts->bytes();
	std::memcpy(to, text.data(), text.size());
	std::memcpy(to + text.size(), key.data(), key.size());
}

eListBoxEntryText::~eListBoxEntryText()
{
	if (texts->made)
		delete &madeOf(texts);
	else if (!getListBox()->clearing) // else all of it goes at once
		getListBox()->store->forget(texts->recordSize());
}

namespace
{
// The row's strings, made from its stored bytes on the first request.
const Strings& stringsOf(eListBoxEntryText::Texts*& texts, eListBoxBase::TextStore* store)
{
	if (!texts->made)
	{
		const char* text = texts->bytes();
		const char* key = text + texts->textSize;
		Made* made =
		    new Made{{0, 0, 1, 0}, texts->type, {eString(text, texts->textSize), eString(key, texts->keySize), eString()}};
		store->forget(texts->recordSize());
		texts = &made->head;
	}
	return madeOf(texts).strings;
}
} // namespace

const eString& eListBoxEntryText::getText() const
{
	return stringsOf(texts, getListBox() ? getListBox()->store.get() : nullptr).text;
}

const eString& eListBoxEntryText::getKey() const
{
	return stringsOf(texts, getListBox() ? getListBox()->store.get() : nullptr).key;
}

const eString& eListBoxEntryText::getHelpText() const
{
	return stringsOf(texts, getListBox() ? getListBox()->store.get() : nullptr).helptext;
}

int eListBoxEntryText::getType() const
{
	return texts->made ? madeOf(texts).type : texts->type;
}

namespace
{
std::string_view shownText(eListBoxEntryText::Texts& texts)
{
	if (texts.made)
		return madeOf(&texts).strings.text;
	return std::string_view(texts.bytes(), texts.textSize);
}
} // namespace

int eListBoxEntryText::getEntryHeight()
{
	return eCanvas::cellHeight;
}

eListBoxBase::eListBoxBase(eWidget* parent, eLabel* descr, int takeFocus, int itemHeight, const char* deco)
    : eDecoWidget(parent, takeFocus, deco), store(new TextStore), itemHeight(itemHeight > 0 ? itemHeight : eCanvas::cellHeight)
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
		const std::string_view text = entry ? shownText(*entry->texts) : std::string_view();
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
	store->drop();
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
		store->drop();
	else if (store->deadSize > store->liveSize && store->deadSize > deadTextLimit)
	{
		// Rewritten with only the texts still in use.
		TextStore old;
		std::swap(old, *store);
		for (eListBoxEntry* kept : entries)
		{
			auto* row = dynamic_cast<eListBoxEntryText*>(kept);
			if (!row || row->texts->made)
				continue;
			const size_t size = row->texts->recordSize();
			eListBoxEntryText::Texts* to = store->keep(size);
			std::memcpy(static_cast<void*>(to), row->texts, size);
			row->texts = to;
		}
	}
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
