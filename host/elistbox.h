#pragma once
// List boxes of text entries. Entries are created with their list box, which
// appends and owns them; clearList deletes them. goNext/goPrev wrap at both ends;
// after a clear and refill the first entry is selected.
#include <memory>
#include <string_view>
#include <vector>

#include "elabel.h"

class eListBoxBase;

class eListBoxEntry
{
public:
	virtual ~eListBoxEntry();
	eListBoxBase* getListBox() const { return listbox; }

protected:
	explicit eListBoxEntry(eListBoxBase* listbox);

private:
	eListBoxBase* listbox;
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
	const eString& getText() const { return strings().text; }
	const eString& getKey() const { return strings().key; }
	const eString& getHelpText() const { return strings().helptext; }
	int getType() const { return type; }

private:
	friend class eListBoxBase;
	// A list may hold many thousands of rows of which a few are ever drawn or
	// asked for their key: until its first request a row's texts are bytes in
	// its list's text store, and the strings handed out are made then.
	struct Strings
	{
		eString text;
		eString key;
		eString helptext;
	};
	const Strings& strings() const;
	std::string_view shownText() const;
	size_t storedSize() const { return size_t(textSize) + keySize + helpSize; }

	mutable union
	{
		const char* stored; // text, key, help text one after the other
		Strings* made;
	} texts;
	unsigned textSize;
	unsigned keySize;
	unsigned helpSize : 31;
	mutable unsigned isMade : 1;
	int type;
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

private:
	friend class eListBoxEntry;
	friend class eListBoxEntryText;
	void append(eListBoxEntry* entry);
	void remove(eListBoxEntry* entry);
	void scrollToCurrent();

	// The texts of rows not yet asked for them (eListBoxEntryText): blocks
	// filled one after the other, freed when the list is emptied; rewritten
	// when more of them is dead than in use.
	char* keepText(size_t size);
	void forgetText(size_t size);
	void dropTexts();
	void compactTexts();

	std::vector<eListBoxEntry*> entries;
	std::vector<std::unique_ptr<char[]>> textBlocks;
	char* textFree = nullptr; // the free rest of the last filled block
	size_t textFreeSize = 0;
	size_t liveTextSize = 0;
	size_t deadTextSize = 0;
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
