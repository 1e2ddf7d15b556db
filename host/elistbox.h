#pragma once
// List boxes of text entries. Entries are created with their list box, which
// appends and owns them; clearList deletes them. goNext/goPrev wrap at both ends;
// after a clear and refill the first entry is selected.
#include <cstdint>
#include <deque>
#include <memory>

#include "elabel.h"

class eListBoxBase;

class eListBoxEntry
{
public:
	virtual ~eListBoxEntry();
	eListBoxBase* getListBox() const
	{
		return link & listLink ? reinterpret_cast<eListBoxBase*>(link & ~listLink) : listOfTexts();
	}

protected:
	explicit eListBoxEntry(eListBoxBase* listbox);

private:
	friend class eListBoxEntryText;
	friend class eListBoxBase;
	// The list box (its address with the lowest bit set) or, for a text row,
	// where its texts are, which knows the list box: a row is this and its
	// virtual table, whatever it shows.
	mutable uintptr_t link;
	static constexpr uintptr_t listLink = 1;
	eListBoxBase* listOfTexts() const;
};

class eListBoxEntryText : public eListBoxEntry
{
public:
	// type is the host entry's further integer setting (0 for ordinary rows);
	// align is taken and not used: every row is drawn from its left edge.
	eListBoxEntryText(eListBoxBase* listbox, const eString& text, const eString& key = eString(),
	                  int align = 0, const eString& helptext = eString(), int type = 0);
	~eListBoxEntryText() override;
	static int getEntryHeight();
	// Rows are made and dropped by the thousand: they take slots of blocks
	// that are kept for the next rows.
	static void* operator new(size_t size);
	static void operator delete(void* row, size_t size);
	const eString& getText() const;
	const eString& getKey() const;
	const eString& getHelpText() const;
	int getType() const;

	// How the host keeps a row's texts and type: its own business.
	struct Texts;
	struct Strings;

private:
	const Strings& strings() const;
	friend class eListBoxBase;
	Texts* texts() const { return reinterpret_cast<Texts*>(link); }
	void setTexts(Texts* texts) const { link = reinterpret_cast<uintptr_t>(texts); }
};

class eListBoxBase : public eDecoWidget
{
public:
	eListBoxBase(eWidget* parent, eLabel* descr, int takeFocus, int itemHeight, const char* deco);
	~eListBoxBase() override;
	int eventHandler(const eWidgetEvent& event) override;
	void redrawWidget(eCanvas& canvas, const eRect& area) override;

	void setFlags(int flags);
	int getFlags() const { return flags; }
	// Between beginAtomic and endAtomic the list is not redrawn.
	void beginAtomic();
	void endAtomic();
	void clearList();
	int getCount() const { return static_cast<int>(entries.size()); }
	void goNext();
	void goPrev();
	// Index of the selected entry, -1 when the list is empty.
	int getCurrentIndex() const { return entries.empty() ? -1 : current; }
	void setCurrentIndex(int index);
	// Index of the first entry shown (the list scrolls to keep the selection visible).
	int getTopIndex() const { return top; }
	int getItemHeight() const { return itemHeight; }

	eListBoxEntry* currentEntry() const;
	eListBoxEntry* entryAt(int index) const;
	sigc::signal<void(eListBoxEntry*)> selectedEntry;

	// How the host keeps the texts of the rows: its own business.
	struct TextStore;

private:
	friend class eListBoxEntry;
	friend class eListBoxEntryText;
	void append(eListBoxEntry* entry);
	void remove(eListBoxEntry* entry);
	void scrollToCurrent();

	std::unique_ptr<TextStore> store;
	// In blocks, not one array: a list of many rows never holds twice the
	// room it needs, nor both arrays while growing.
	std::deque<eListBoxEntry*> entries;
	int current = 0;
	int top = 0;
	int flags = 0;
	int itemHeight;
	int atomic = 0;
	bool clearing = false;
};

template <class T>
class eListBox : public eListBoxBase
{
public:
	explicit eListBox(eWidget* parent, eLabel* descr = nullptr, int takeFocus = 1,
	                  int itemHeight = T::getEntryHeight(), const char* deco = "eListBox")
	    : eListBoxBase(parent, descr, takeFocus, itemHeight, deco)
	{
	}
	T* getCurrent() const { return static_cast<T*>(currentEntry()); }
	T* getEntry(int index) const { return static_cast<T*>(entryAt(index)); }
};
