// List boxes of text entries: one entry a cell row, only the visible rows drawn.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <string_view>
#include <utility>
#include <new>

#include "elistbox.h"
#include "widgets/screen.h"
#include "widgets/widget_private.h"

eListBoxEntry::eListBoxEntry(eListBoxBase* listbox) : link(reinterpret_cast<uintptr_t>(listbox) | listLink)
{
	if (listbox)
		listbox->append(this);
}

eListBoxEntry::~eListBoxEntry()
{
	if (eListBoxBase* listbox = getListBox())
		listbox->remove(this);
}

namespace
{
// Texts are kept in blocks of this size; a longer record is made into
// strings at once.
constexpr size_t textBlockSize = 16384;
// The store is rewritten when more of it is dead than in use, and at least this much.
constexpr size_t deadTextLimit = 65536;
// What a stored record can hold (its header's fields); a row beyond this, or
// with a help text, has its strings made at once.
constexpr size_t storedTextLimit = 0xffff;
constexpr size_t storedKeyLimit = 0xff;
constexpr int storedTypeLimit = 0x3f;
// What a record can take from its base (one byte each in its header).
constexpr size_t sharedLimit = 0xff;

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
// made by the thousand and most have no help text). Rows come in order and
// neighbours share beginnings ("*SUB*/Album/01 ...", the same key), so a
// record may take the start of its text and key from a base record in the
// same block: it then holds the base's distance and the two shared sizes
// (Shared) and only the rest. Once a row's strings are asked for, its record
// moves to the heap with them (Made).
struct eListBoxEntryText::Texts
{
	struct Shared
	{
		uint16_t back; // bytes from the base to this record
		uint8_t text;
		uint8_t key;
	};

	uint16_t textSize;
	uint8_t keySize;
	uint8_t made : 1;
	uint8_t coded : 1;
	uint8_t type : 6;

	const Shared& shared() const { return *reinterpret_cast<const Shared*>(this + 1); }
	size_t headSize() const { return sizeof(Texts) + (coded ? sizeof(Shared) : 0); }
	size_t storedSize() const
	{
		return coded ? size_t(textSize) - shared().text + keySize - shared().key : size_t(textSize) + keySize;
	}
	// The whole record in the store, rounded up so that the next one is aligned.
	size_t recordSize() const { return rounded(headSize() + storedSize()); }
	static size_t rounded(size_t bytes) { return (bytes + alignof(Texts) - 1) & ~(alignof(Texts) - 1); }
	const char* bytes() const { return reinterpret_cast<const char*>(this) + headSize(); }
	char* bytes() { return reinterpret_cast<char*>(this) + headSize(); }
	const Texts& base() const
	{
		return *reinterpret_cast<const Texts*>(reinterpret_cast<const char*>(this) - shared().back);
	}

	// The text and the key; a coded record's are put together in `text` and `key`.
	std::string_view textIn(std::string& text) const
	{
		if (!coded)
			return std::string_view(bytes(), textSize);
		text.assign(base().bytes(), shared().text);
		text.append(bytes(), textSize - shared().text);
		return text;
	}
	std::string_view keyIn(std::string& key) const
	{
		if (!coded)
			return std::string_view(bytes() + textSize, keySize);
		key.assign(base().bytes() + base().textSize, shared().key);
		key.append(bytes() + textSize - shared().text, keySize - shared().key);
		return key;
	}
};

struct eListBoxEntryText::Strings
{
	eString text;
	eString key;
	eString helptext;
};

namespace
{
using Strings = eListBoxEntryText::Strings;

struct Made
{
	eListBoxEntryText::Texts head; // only its `made` counts
	int type;
	eListBoxBase* listbox;
	Strings strings;
};

Made& madeOf(eListBoxEntryText::Texts* texts)
{
	return *reinterpret_cast<Made*>(texts);
}

// Which list box each block of texts belongs to, by the block's start: a
// row that holds only where its texts are finds its list box here. The block
// found last is asked first, as rows are mostly made, drawn and deleted in
// order. Kept for the process's life, like the row slots. GUI thread only.
class BlockOwners
{
public:
	void add(const char* block, eListBoxBase* listbox) { owners.emplace(block, listbox); }
	void drop(const char* block)
	{
		owners.erase(block);
		if (block == lastBlock)
			lastBlock = nullptr;
	}
	eListBoxBase* of(const char* text)
	{
		if (!lastBlock || reinterpret_cast<uintptr_t>(text) - reinterpret_cast<uintptr_t>(lastBlock) >= textBlockSize)
		{
			const auto found = std::prev(owners.upper_bound(text));
			lastBlock = found->first;
			lastOwner = found->second;
		}
		return lastOwner;
	}

private:
	std::map<const char*, eListBoxBase*> owners;
	const char* lastBlock = nullptr;
	eListBoxBase* lastOwner = nullptr;
};

BlockOwners& blockOwners()
{
	static auto* owners = new BlockOwners;
	return *owners;
}

struct TextBlock
{
	explicit TextBlock(eListBoxBase* listbox) : bytes(new char[textBlockSize])
	{
		blockOwners().add(bytes.get(), listbox);
	}
	~TextBlock()
	{
		if (bytes)
			blockOwners().drop(bytes.get());
	}
	TextBlock(TextBlock&&) = default;
	std::unique_ptr<char[]> bytes;
};
} // namespace

eListBoxBase* eListBoxEntry::listOfTexts() const
{
	auto* texts = reinterpret_cast<eListBoxEntryText::Texts*>(link);
	if (texts->made)
		return madeOf(texts).listbox;
	return blockOwners().of(reinterpret_cast<const char*>(link));
}

// The texts of rows not yet asked for them: blocks filled one after the
// other, freed when the list is emptied; rewritten when more of them is dead
// than in use.
struct eListBoxBase::TextStore
{
	using Texts = eListBoxEntryText::Texts;
	explicit TextStore(eListBoxBase* listbox) : listbox(listbox) {}
	eListBoxBase* listbox;
	std::vector<TextBlock> blocks;
	char* free = nullptr; // the free rest of the last filled block
	size_t freeSize = 0;
	size_t liveSize = 0;
	size_t deadSize = 0;
	const Texts* base = nullptr; // the last record in full of that block
	const Texts* last = nullptr; // the last record of that block

	// How many bytes the two begin with alike, at most sharedLimit; eight at a time.
	static size_t common(std::string_view a, std::string_view b)
	{
		const size_t most = std::min({a.size(), b.size(), sharedLimit});
		size_t n = 0;
		for (; n + 8 <= most; n += 8)
		{
			uint64_t x, y;
			std::memcpy(&x, a.data() + n, 8);
			std::memcpy(&y, b.data() + n, 8);
			if (x != y)
			{
				const uint64_t differ = x ^ y; // the first byte in memory that differs
				if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
					return n + size_t(__builtin_ctzll(differ)) / 8;
				else
					return n + size_t(__builtin_clzll(differ)) / 8;
			}
		}
		while (n < most && a[n] == b[n])
			++n;
		return n;
	}

	// How many bytes `text` begins with like the last record's text, which
	// is the base's first bytes and then its own.
	size_t commonWithLast(std::string_view text, size_t withBase) const
	{
		if (!last->coded)
			return withBase;
		const size_t taken = last->shared().text;
		if (withBase < taken)
			return withBase;
		return taken + common(std::string_view(last->bytes(), last->textSize - taken), text.substr(taken));
	}

	// Stores a row's texts, taking what it can from the base; null for
	// texts longer than a quarter of a block.
	Texts* add(std::string_view text, std::string_view key, int type)
	{
		const size_t fullSize = Texts::rounded(sizeof(Texts) + text.size() + key.size());
		if (fullSize > textBlockSize / 4)
			return nullptr;
		size_t textShared = 0, keyShared = 0;
		if (base)
		{
			textShared = common(std::string_view(base->bytes(), base->textSize), text);
			const std::string_view baseKey(base->bytes() + base->textSize, base->keySize);
			keyShared = baseKey == key ? key.size() : common(baseKey, key); // mostly the same key
			// The row before sharing clearly more makes this one the next
			// base: the rows after it most likely share as much.
			if (commonWithLast(text, textShared) > textShared + sizeof(Texts::Shared))
				textShared = keyShared = 0;
		}
		const size_t codedSize =
		    Texts::rounded(sizeof(Texts) + sizeof(Texts::Shared) + text.size() - textShared + key.size() - keyShared);
		const bool coded = textShared + keyShared > sizeof(Texts::Shared) && codedSize <= freeSize;
		Texts* record = new (keep(coded ? codedSize : fullSize)) Texts{
		    static_cast<uint16_t>(text.size()), static_cast<uint8_t>(key.size()), 0, coded, static_cast<uint8_t>(type)};
		if (coded)
		{
			const auto back =
			    static_cast<uint16_t>(reinterpret_cast<const char*>(record) - reinterpret_cast<const char*>(base));
			new (record + 1) Texts::Shared{back, static_cast<uint8_t>(textShared), static_cast<uint8_t>(keyShared)};
			text.remove_prefix(textShared);
			key.remove_prefix(keyShared);
		}
		else
			base = record;
		last = record;
		char* to = record->bytes();
		std::memcpy(to, text.data(), text.size());
		if (!key.empty())
			std::memcpy(to + text.size(), key.data(), key.size());
		return record;
	}

	void* keep(size_t size)
	{
		liveSize += size;
		if (size > freeSize)
		{
			blocks.emplace_back(listbox);
			free = blocks.back().bytes.get();
			freeSize = textBlockSize;
			base = nullptr; // a base is in the same block
		}
		char* at = free;
		free += size;
		freeSize -= size;
		return at;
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
		base = nullptr;
		last = nullptr;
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
	Texts* stored = nullptr;
	if (listbox && text.size() <= storedTextLimit && key.size() <= storedKeyLimit && helptext.empty() && type >= 0 &&
	    type <= storedTypeLimit)
		stored = listbox->store->add(text, key, type);
	setTexts(stored ? stored : &(new Made{{0, 0, 1, 0, 0}, type, listbox, {text, key, helptext}})->head);
}

eListBoxEntryText::~eListBoxEntryText()
{
	eListBoxBase* listbox = getListBox();
	if (texts()->made)
		delete &madeOf(texts());
	else if (!listbox->clearing) // else all of it goes at once
		listbox->store->forget(texts()->recordSize());
	// What the entry's own destructor looks at, now that the texts are gone.
	link = reinterpret_cast<uintptr_t>(listbox) | listLink;
}

namespace
{
// A row's strings, made from its stored bytes on the first request; the
// record in the store is then dead.
Made& madeFrom(eListBoxEntryText::Texts* texts, eListBoxBase* listbox, eListBoxBase::TextStore& store)
{
	if (texts->made)
		return madeOf(texts);
	std::string text, key;
	const std::string_view textView = texts->textIn(text), keyView = texts->keyIn(key);
	Made* made = new Made{{0, 0, 1, 0, 0},
	                      texts->type,
	                      listbox,
	                      {eString(textView.data(), textView.size()), eString(keyView.data(), keyView.size()), eString()}};
	store.forget(texts->recordSize());
	return *made;
}
} // namespace

const eString& eListBoxEntryText::getText() const
{
	return strings().text;
}

const eString& eListBoxEntryText::getKey() const
{
	return strings().key;
}

const eString& eListBoxEntryText::getHelpText() const
{
	return strings().helptext;
}

const eListBoxEntryText::Strings& eListBoxEntryText::strings() const
{
	if (texts()->made)
		return madeOf(texts()).strings;
	eListBoxBase* listbox = getListBox();
	Made& made = madeFrom(texts(), listbox, *listbox->store);
	setTexts(&made.head);
	return made.strings;
}

int eListBoxEntryText::getType() const
{
	return texts()->made ? madeOf(texts()).type : texts()->type;
}

namespace
{
std::string_view shownText(eListBoxEntryText::Texts& texts, std::string& scratch)
{
	if (texts.made)
		return madeOf(&texts).strings.text;
	return texts.textIn(scratch);
}
} // namespace

int eListBoxEntryText::getEntryHeight()
{
	return eCanvas::cellHeight;
}

eListBoxBase::eListBoxBase(eWidget* parent, eLabel* descr, int takeFocus, int itemHeight, const char* deco)
    : eDecoWidget(parent, takeFocus, deco), store(new TextStore(this)), itemHeight(itemHeight > 0 ? itemHeight : eCanvas::cellHeight)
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
	std::string scratch;
	for (int index = top; index < end; ++index)
	{
		const int row = index - top;
		const eListBoxEntryText* entry = dynamic_cast<const eListBoxEntryText*>(entries[index]);
		const std::string_view text = entry ? shownText(*entry->texts(), scratch) : std::string_view();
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
		TextStore old(this);
		std::swap(old, *store);
		std::string text, key;
		for (eListBoxEntry* kept : entries)
		{
			auto* row = dynamic_cast<eListBoxEntryText*>(kept);
			if (!row || row->texts()->made)
				continue;
			const eListBoxEntryText::Texts& was = *row->texts();
			row->setTexts(store->add(was.textIn(text), was.keyIn(key), was.type));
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
