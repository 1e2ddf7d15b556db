// The box host's widgets, driven through key delivery and read back from the
// text picture of the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "elistbox.h"
#include "emessagebox.h"
#include "etimer.h"
#include "ewindow.h"
#include "front/frontend.h"
#include "widgets/screen.h"

using boxhost::Key;

namespace
{
// Splits the printed picture at its line feeds, so that lines[n] is screen row n. The tests turn
// pixels into cells with 9 pixels a column and 24 a row.
std::vector<std::string> screenLines()
{
	std::ostringstream out;
	boxhost::printScreen(out);
	std::vector<std::string> lines;
	std::istringstream in(out.str());
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

std::string screenText()
{
	// Rows are joined from top to bottom, so a smaller find() position means a higher row, or
	// further left in the same one.
	std::string text;
	for (const std::string& line : screenLines())
		text += line + "\n";
	return text;
}

// Runs widget.exec() with `during` called from the loop; a guard closes it
// with -99 should the test's own close never come.
int execWith(eWidget& widget, std::function<void()> during)
{
	// Both timers are set before exec(), which comes back only after a close. `during` therefore
	// runs inside the loop and may call execWith() again for a nested run. If nothing has closed
	// the widget after 10000 ms, the guard does, and -99 fails the caller's comparison instead of
	// hanging the test.
	eTimer start(eApp), guard(eApp);
	start.timeout.connect(during);
	guard.timeout.connect([&] { widget.close(-99); });
	start.start(0, true);
	guard.start(10000, true);
	return widget.exec();
}

// A shown window with its client area at (90, 48): column 10, row 2.
class WidgetTest : public ::testing::Test
{
protected:
	// Made anew for each test. The client area is 450 / 9 = 50 columns by 240 / 24 = 10 rows, so a
	// child at y = 24 * n is drawn in screen row 2 + n.
	eWindow window{0};

	void SetUp() override
	{
		window.cmove(ePoint(90, 48));
		window.cresize(eSize(450, 240));
		window.setText(" Title");
	}

	eButton* button(ePoint at, const char* text, const char* colour = "")
	{
		eButton* b = new eButton(&window);
		b->move(at);
		b->resize(eSize(150, 24));
		b->setText(text);
		// One name serves as the key that selects the button and as the mark drawn before its
		// text: "red" with the text "second" shows as "red second".
		b->setShortcut(colour);
		b->setShortcutPixmap(colour);
		return b;
	}

	eCheckbox* checkbox(ePoint at, const char* text, int checked)
	{
		auto* c = new eCheckbox(&window, checked);
		c->move(at);
		c->resize(eSize(200, 24));
		c->setText(text);
		return c;
	}
};

struct CountedEntry : eListBoxEntryText
{
	// Shared by all tests of the program, so each one that makes such entries must bring it back
	// to 0. The overriding destructor counts an entry deleted through its base class too.
	static int alive;
	CountedEntry(eListBoxBase* list, const eString& text) : eListBoxEntryText(list, text) { ++alive; }
	~CountedEntry() override { --alive; }
};
int CountedEntry::alive = 0;
} // namespace

TEST_F(WidgetTest, TitleClientAndFocusMarkStandWhereThePixelsSay)
{
	button(ePoint(18, 0), "first");
	eButton* second = button(ePoint(18, 24), "second", "red");
	eLabel* label = new eLabel(&window);
	label->move(ePoint(200, 0));
	label->resize(eSize(27, 24)); // three columns
	label->setText("clipped");
	window.show();
	window.setFocus(second);

	EXPECT_EQ(window.getPosition(), ePoint(90, 24)); // the title row above the client
	// 240 pixels of client and 24 of the title row; the width stays as it was given.
	EXPECT_EQ(window.getSize(), eSize(450, 264));
	const auto lines = screenLines();
	ASSERT_EQ(lines.size(), 24u);
	EXPECT_EQ(lines[1].find(" Title"), 10u);
	EXPECT_EQ(lines[2].find(" first"), 12u); // (90 + 18) / 9 = 12: the mark's cell
	// (90 + 200) / 9 = 32 and a rest: a label has no cell for a focus mark, so its text begins
	// right there.
	EXPECT_EQ(lines[2].find("cli"), 32u);
	EXPECT_EQ(lines[2].find("clip"), std::string::npos);
	EXPECT_EQ(lines[3].find(">red second"), 12u);
}

TEST_F(WidgetTest, HiddenWidgetsAndTheirChildrenAreNotDrawn)
{
	eWidget* box = new eWidget(&window);
	box->move(ePoint(0, 0));
	box->resize(eSize(450, 100));
	eLabel* inner = new eLabel(box);
	inner->move(ePoint(0, 0));
	inner->resize(eSize(100, 24));
	inner->setText("inner");
	eLabel* outer = new eLabel(&window);
	outer->move(ePoint(0, 144));
	outer->resize(eSize(100, 24));
	outer->setText("outer");
	window.show();
	ASSERT_NE(screenText().find("inner"), std::string::npos);

	box->hide();
	outer->hide();
	EXPECT_EQ(screenText().find("inner"), std::string::npos);
	EXPECT_EQ(screenText().find("outer"), std::string::npos);
	// The label itself was never hidden; it counts as invisible because its parent is, and needs
	// no show() of its own to come back with the parent.
	EXPECT_FALSE(inner->isVisible());
	box->show();
	EXPECT_NE(screenText().find("inner"), std::string::npos);
	window.hide();
	EXPECT_EQ(screenText().find("Title"), std::string::npos);
}

TEST_F(WidgetTest, ListWrapsScrollsAndRefillSelectsTheFirst)
{
	auto* list = new eListBox<eListBoxEntryText>(&window);
	list->move(ePoint(0, 0));
	// 82 pixels hold three whole rows of 24; the 10 left over must not count as a fourth.
	list->resize(eSize(300, 3 * 24 + 10)); // three rows
	for (int i = 0; i < 10; ++i)
		new eListBoxEntryText(list, "row" + std::to_string(i), std::to_string(i));
	window.show();
	ASSERT_EQ(window.getFocus(), list); // the first focus-taking widget
	ASSERT_EQ(list->getCurrentIndex(), 0);

	boxhost::deliverKey(Key::up); // wraps to the end
	EXPECT_EQ(list->getCurrentIndex(), 9);
	// The list scrolls just far enough to show the selected row last: 9 - 2 = 7, so rows 7 to 9
	// stand in screen rows 2 to 4.
	EXPECT_EQ(list->getTopIndex(), 7);
	auto lines = screenLines();
	EXPECT_NE(lines[2].find(" row7"), std::string::npos);
	EXPECT_NE(lines[4].find(">row9"), std::string::npos);
	EXPECT_EQ(screenText().find("row6"), std::string::npos);

	boxhost::deliverKey(Key::down); // wraps to the start
	EXPECT_EQ(list->getCurrentIndex(), 0);
	EXPECT_EQ(list->getTopIndex(), 0);
	// Steps from row 0 to row 5. Rows 1 and 2 are in view already; from row 3 on each step scrolls
	// by one, which leaves 5 - 2 = 3 on top.
	for (int i = 0; i < 5; ++i)
		list->goNext();
	EXPECT_EQ(list->getTopIndex(), 3);
	EXPECT_NE(screenLines()[4].find(">row5"), std::string::npos);

	eListBoxEntryText* chosen = nullptr;
	// The signal hands over the base type; the cast holds because this list was filled with
	// eListBoxEntryText alone.
	list->selectedEntry.connect([&](eListBoxEntry* e) { chosen = static_cast<eListBoxEntryText*>(e); });
	boxhost::deliverKey(Key::ok);
	ASSERT_NE(chosen, nullptr);
	EXPECT_EQ(chosen->getKey(), "5");

	// Row 5 is selected here, an index the two new rows do not have: the refilled list must start
	// again at its first row.
	list->beginAtomic();
	list->clearList();
	new eListBoxEntryText(list, "fresh");
	new eListBoxEntryText(list, "other");
	list->endAtomic();
	EXPECT_EQ(list->getCurrentIndex(), 0);
	EXPECT_EQ(list->getTopIndex(), 0);
	EXPECT_NE(screenLines()[2].find(">fresh"), std::string::npos);
}

TEST(ListBox, EntriesBelongToTheList)
{
	eWindow window(0);
	auto* list = new eListBox<eListBoxEntryText>(&window);
	for (int i = 0; i < 3; ++i)
		new CountedEntry(list, "x");
	list->clearList();
	EXPECT_EQ(CountedEntry::alive, 0);
	new CountedEntry(list, "a");
	// Leaves "a" alone in the list. Were "b" still listed, deleting the list below would destroy
	// it a second time. With "c" added, two entries are alive and both must go with the list.
	delete new CountedEntry(list, "b"); // an entry deleted alone leaves the list
	EXPECT_EQ(list->getCount(), 1);
	new CountedEntry(list, "c");
	delete list;
	EXPECT_EQ(CountedEntry::alive, 0);
}

TEST_F(WidgetTest, ColourKeysSelectTheVisibleWidgetWithThatShortcut)
{
	eButton* red = button(ePoint(0, 0), "stop", "red");
	eCheckbox* check = checkbox(ePoint(0, 24), "", 0);
	// A shortcut without its pixmap: the key works, yet no colour name is drawn, which is why the
	// row reads ">[x]" further down.
	check->setShortcut("green");
	eButton* hidden = button(ePoint(0, 48), "gone", "yellow");
	hidden->hide();
	window.show();
	int reds = 0, yellows = 0, checks = 0;
	red->selected.connect([&] { ++reds; });
	hidden->selected.connect([&] { ++yellows; });
	check->checked.connect([&](int) { ++checks; });

	boxhost::deliverKey(Key::red);
	EXPECT_EQ(reds, 1);
	EXPECT_EQ(window.getFocus(), red);
	boxhost::deliverKey(Key::green);
	EXPECT_EQ(check->isChecked(), 1);
	EXPECT_EQ(checks, 1);
	EXPECT_EQ(window.getFocus(), check);
	EXPECT_NE(screenLines()[3].find(">[x]"), std::string::npos);
	// Yellow belongs to the hidden button and blue to no widget, so neither may select anything or
	// move the focus from the checkbox.
	boxhost::deliverKey(Key::yellow);
	boxhost::deliverKey(Key::blue);
	EXPECT_EQ(yellows, 0);
	EXPECT_EQ(window.getFocus(), check);
}

TEST_F(WidgetTest, UpAndDownMoveTheFocusInCreationOrderAndWrap)
{
	eButton* a = button(ePoint(0, 0), "a");
	new eLabel(&window); // takes no focus
	eButton* hidden = button(ePoint(0, 24), "hidden");
	hidden->hide();
	eButton* b = button(ePoint(0, 48), "b");
	auto* check = new eCheckbox(&window, 1);
	window.show();
	ASSERT_EQ(window.getFocus(), a);

	struct Step
	{
		Key key;
		eWidget* focus;
	};
	// In creation order the stops are a, b, check; the label and the hidden button are passed
	// over. The third down wraps from check to a, and the first up wraps back. The steps end on b,
	// so the hide() below hits the focused widget.
	for (const Step& step : {Step{Key::down, b}, Step{Key::down, check}, Step{Key::down, a}, Step{Key::up, check},
	                         Step{Key::up, b}})
	{
		boxhost::deliverKey(step.key);
		EXPECT_EQ(window.getFocus(), step.focus);
	}
	b->hide(); // the focus leaves a widget that is hidden
	EXPECT_NE(window.getFocus(), b);
	boxhost::deliverKey(Key::ok);
	boxhost::deliverKey(Key::left); // taken by nobody, harmless
}

TEST_F(WidgetTest, OkSelectsButtonsTogglesCheckboxesAndEditsTextFields)
{
	eButton* b = button(ePoint(0, 0), "b", "red");
	eCheckbox* check = checkbox(ePoint(0, 24), "box", 1);
	auto* field = new eTextInputField(&window);
	field->move(ePoint(0, 48));
	field->resize(eSize(10 * 9, 24)); // the mark and nine characters
	// Limits neither the stored text nor the drawn part: 110 characters are kept below, and nine
	// of them are drawn because of the field's width.
	field->setVisibleChars(50);
	field->setText("/start");
	field->setHelpText("Press OK");
	field->setEditHelpText("Typing");
	auto* status = new eStatusBar(&window);
	status->move(ePoint(0, 192));
	status->resize(eSize(300, 24));
	window.show();
	int selected = 0;
	b->selected.connect([&] { ++selected; });

	boxhost::deliverKey(Key::ok);
	EXPECT_EQ(selected, 1);
	boxhost::deliverKey(Key::down);
	boxhost::deliverKey(Key::ok);
	EXPECT_EQ(check->isChecked(), 0);
	EXPECT_NE(screenLines()[3].find(">[ ] box"), std::string::npos);
	boxhost::deliverKey(Key::down);
	// The status bar at y = 192 is screen row 2 + 192 / 24 = 10; it shows the help of the widget
	// that has the focus.
	EXPECT_NE(screenLines()[10].find("Press OK"), std::string::npos);

	boxhost::deliverText("ignored"); // not editing yet
	EXPECT_EQ(field->getText(), "/start");
	boxhost::deliverKey(Key::ok);
	ASSERT_TRUE(field->isEditing());
	EXPECT_NE(screenLines()[10].find("Typing"), std::string::npos);
	const std::string typed = "/" + std::string(100, 'x') + "END";
	boxhost::deliverText(typed);
	boxhost::deliverKey(Key::down); // kept by the field while editing
	EXPECT_EQ(window.getFocus(), field);
	EXPECT_EQ(field->getText(), "/start" + typed); // never cut
	// While editing, the last nine characters are drawn: six x and "END".
	EXPECT_NE(screenLines()[4].find(">xxxxxxEND"), std::string::npos); // the end shows

	boxhost::deliverKey(Key::ok);
	EXPECT_FALSE(field->isEditing());
	// After editing, the text is drawn from its start again: "/start" and "/xx" fill the nine
	// cells.
	EXPECT_NE(screenLines()[4].find(">/start/xx"), std::string::npos);
	EXPECT_NE(screenLines()[10].find("Press OK"), std::string::npos);
	boxhost::deliverKey(Key::ok);
	boxhost::deliverKey(Key::red); // leaving the field ends editing
	EXPECT_FALSE(field->isEditing());
}

TEST_F(WidgetTest, CancelClosesTheRunningWindowWithMinusOne)
{
	window.show();
	// -1 can come only from the key: had it not closed the window, the guard would give -99.
	EXPECT_EQ(execWith(window, [] { boxhost::deliverKey(Key::cancel); }), -1);
	window.close(3); // not running: nothing to end
}

TEST(Exec, NestedRunsEndInTheirOwnOrder)
{
	eWindow outer(0), inner(0);
	outer.show();
	inner.show();
	int innerResult = 0;
	// Closing the inner window ends only its run.
	const int outerResult = execWith(outer, [&] {
		// Runs inside the outer window's loop, from its timer: the inner exec() must return before
		// the outer one can go on.
		innerResult = execWith(inner, [&] { inner.close(5); });
		outer.close(7);
	});
	EXPECT_EQ(innerResult, 5);
	EXPECT_EQ(outerResult, 7);

	// Closing the outer one while the inner runs ends it once the inner ends.
	bool innerEnded = false;
	const int late = execWith(outer, [&] {
		innerResult = execWith(inner, [&] {
			// The outer run is told to end while the inner loop is still going, so 8 has to be
			// kept until then. Cancel must reach the inner window, which returns -1; innerResult
			// still held 5 from the first half, so -1 proves this run. Only then does the outer
			// exec() return its 8.
			outer.close(8);
			boxhost::deliverKey(Key::cancel); // the inner window is the active one
		});
		innerEnded = true;
	});
	EXPECT_EQ(innerResult, -1);
	EXPECT_TRUE(innerEnded);
	EXPECT_EQ(late, 8);
}

TEST(Exec, KeysGoToTheInnermostRunningWindowElseTheTopmostShown)
{
	eWindow bottom(0), top(0);
	auto* bottomButton = new eButton(&bottom);
	auto* topButton = new eButton(&top);
	int bottoms = 0, tops = 0;
	bottomButton->selected.connect([&] { ++bottoms; });
	topButton->selected.connect([&] { ++tops; });
	bottom.show();
	top.show();
	boxhost::deliverKey(Key::ok);
	EXPECT_EQ(tops, 1);
	// The window below now runs, so it gets the key although the other one is still shown above
	// it.
	execWith(bottom, [&] {
		boxhost::deliverKey(Key::ok);
		bottom.close(0);
	});
	EXPECT_EQ(bottoms, 1);
}

TEST(MessageBox, ShowsCaptionLinesAndButtonAndReturnsTheChoice)
{
	eMessageBox box("first line\nsecond line", "Caption", eMessageBox::btOK | eMessageBox::btCancel,
	                eMessageBox::btOK);
	box.show();
	const std::string text = screenText();
	EXPECT_NE(text.find(" Caption"), std::string::npos);
	EXPECT_LT(text.find("first line"), text.find("second line"));
	EXPECT_NE(text.find(">OK"), std::string::npos);
	EXPECT_EQ(execWith(box, [] { boxhost::deliverKey(Key::ok); }), eMessageBox::btOK);
	// The same box runs again with the focus still on OK, so one step down reaches the Cancel
	// button.
	EXPECT_EQ(execWith(box, [] {
		          boxhost::deliverKey(Key::down);
		          boxhost::deliverKey(Key::ok);
	          }),
	          eMessageBox::btCancel);
	// The cancel key gives -1 and not btCancel: a caller can tell it from the button.
	EXPECT_EQ(execWith(box, [] { boxhost::deliverKey(Key::cancel); }), -1);
}

// Rows of the dump that hold the given text.
static int rowsWith(const std::vector<std::string>& lines, const std::string& text)
{
	// Counts rows, not matches: a text found twice in one row counts once.
	return static_cast<int>(std::count_if(lines.begin(), lines.end(),
	                                      [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

TEST(MessageBox, WrapsLongLinesInsideTheScreenAndKeepsTheCallersLineFeeds)
{
	std::string words;
	// Together 10 * 6 + 20 * 7 = 200 characters, too many for one row of the screen.
	for (int i = 0; i < 30; ++i)
		words += "word" + std::to_string(i) + " ";
	const std::string longWord(200, 'x');
	eMessageBox box("head line\n" + words + "end\n" + longWord + "\ntail", "Caption");
	box.show();
	const auto lines = screenLines();
	for (const std::string& line : lines)
		EXPECT_LE(boxhost::glyphCount(line), 79u) << line;
	const std::string text = screenText();
	// Every word whole, in order, nothing lost at the right edge.
	size_t at = text.find("head line");
	ASSERT_NE(at, std::string::npos);
	for (int i = 0; i < 30; ++i)
	{
		const std::string word = "word" + std::to_string(i);
		// Searching on from the word before proves the order and keeps short names apart: "word1"
		// is met before "word10". A word broken over two rows would not be found, and the
		// character after it shows that nothing is glued to its end.
		const size_t next = text.find(word, at);
		ASSERT_NE(next, std::string::npos) << i;
		EXPECT_TRUE(text[next + word.size()] == ' ' || text[next + word.size()] == '\n') << text;
		at = next;
	}
	EXPECT_LT(at, text.find("end"));
	// A word wider than the box is broken, all of its characters shown.
	size_t xs = 0;
	// Counts over the whole screen, as the 200 characters need several rows. This works only while
	// no other text shown has an x in it.
	for (char c : text)
		xs += c == 'x';
	EXPECT_EQ(xs, longWord.size());
	EXPECT_LT(text.find("xxx"), text.find("tail"));
	EXPECT_NE(text.find(">OK"), std::string::npos);
}

TEST(MessageBox, AMessageTallerThanTheScreenIsCutAboveTheHelpLine)
{
	std::string many;
	for (int i = 0; i < 40; ++i)
		many += "line " + std::to_string(i) + "\n";
	eMessageBox box(many, "Caption");
	box.show();
	const auto lines = screenLines();
	EXPECT_EQ(rowsWith(lines, "line 0"), 1);
	EXPECT_EQ(rowsWith(lines, "..."), 1);
	EXPECT_EQ(rowsWith(lines, ">OK"), 1);
	// The bottom row stays free for the help line, so the box with its "..." row and its button
	// has to end above it.
	EXPECT_EQ(lines.back(), "");
}

TEST(MessageBox, ControlBytesShowAsEscapesWithoutSplittingARow)
{
	// Sent raw, the carriage return would go back to the start of the row and the escape sequence
	// would clear the terminal. They must show as \r, \e and \x07 (doubled backslashes in the
	// expected text), while the line feed still starts a new row.
	eMessageBox box("not saved:\n/tmp/a\rb\x1b[2Jc\x07.oriv is a FIFO", "Setup");
	box.show();
	const auto lines = screenLines();
	EXPECT_EQ(rowsWith(lines, "/tmp/a\\rb\\e[2Jc\\x07.oriv is a FIFO"), 1);
	EXPECT_EQ(rowsWith(lines, "not saved:"), 1);
}

TEST(MessageBox, OnlyTheTopmostWindowMarksItsFocus)
{
	eWindow dialog(0);
	dialog.cmove(ePoint(90, 48));
	dialog.cresize(eSize(450, 240));
	auto* field = new eButton(&dialog);
	field->move(ePoint(0, 0));
	field->resize(eSize(200, 24));
	field->setText("dialog button");
	dialog.show();
	ASSERT_EQ(rowsWith(screenLines(), ">dialog button"), 1);

	std::vector<std::string> withBox;
	execWith(dialog, [&] {
		eMessageBox box("The settings were not saved", "Setup");
		box.show();
		execWith(box, [&] {
			// Taken inside the nested run, the only time at which the box is shown above the
			// dialog; checked after both runs have ended.
			withBox = screenLines();
			box.close(0);
		});
		box.hide();
		dialog.close(0);
	});
	// One mark on the whole screen, and it is the box's. The dialog's button keeps a blank in its
	// mark cell and gets the mark back once the box is hidden.
	EXPECT_EQ(rowsWith(withBox, ">"), 1);
	EXPECT_EQ(rowsWith(withBox, ">OK"), 1);
	EXPECT_EQ(rowsWith(withBox, " dialog button"), 1);
	EXPECT_EQ(rowsWith(screenLines(), ">dialog button"), 1);
}

// Rows keep their texts through other rows coming and going one at a time
// (which makes the list rewrite where it keeps them), whether or not they
// were asked for them before; a row without a list keeps its own.
TEST(ListBox, RowsKeepTheirTextsWhileOthersComeAndGo)
{
	eWindow window(0);
	auto* list = new eListBox<eListBoxEntryText>(&window);
	const auto textOf = [](int i) { return "row " + std::to_string(i) + std::string(i % 7 == 0 ? 5000 : 90, 'x'); };
	// The length 5 keeps the zero byte inside the key, where a plain C string would end after
	// "/dir". Row 3 has the six bytes "/dir", zero, "3", so keys must be stored by length.
	const auto keyOf = [](int i) { return i % 3 ? std::string("nodir") : std::string("/dir\0", 5) + std::to_string(i); };
	const auto helpOf = [](int i) { return i % 5 ? std::string() : "help " + std::to_string(i); };
	std::vector<eListBoxEntryText*> rows;
	for (int i = 0; i < 3000; ++i)
		rows.push_back(new eListBoxEntryText(list, textOf(i), keyOf(i), 0, helpOf(i), i % 4));
	const eString& asked = rows[10]->getText(); // made before the others go
	for (int i = 0; i < 3000; ++i)
		if (i % 10 != 0)
			delete rows[i];
	ASSERT_EQ(list->getCount(), 300);
	EXPECT_EQ(asked, textOf(10));
	for (int n = 0; n < 300; ++n)
	{
		// The rows left are the multiples of ten. Entry 7 is row 70: 5000 x as 70 % 7 is 0, key
		// "nodir" as 70 % 3 is 1, help "help 70", type 70 % 4 = 2.
		const int i = n * 10;
		const eListBoxEntryText* row = list->getEntry(n);
		ASSERT_EQ(row, rows[i]);
		EXPECT_EQ(row->getText(), textOf(i)) << i;
		EXPECT_EQ(row->getKey(), keyOf(i)) << i;
		EXPECT_EQ(row->getHelpText(), helpOf(i)) << i;
		EXPECT_EQ(row->getType(), i % 4) << i;
	}
	new eListBoxEntryText(list, "last", "k");
	EXPECT_EQ(list->getEntry(300)->getText(), "last");
	EXPECT_EQ(list->getEntry(300)->getKey(), "k");
	// Destroys the rows, so the pointers left in `rows` must not be used from here on.
	list->clearList();
	new eListBoxEntryText(list, "after", "clear");
	EXPECT_EQ(list->getEntry(0)->getKey(), "clear");

	const eListBoxEntryText alone(nullptr, "text", "key", 0, "help", 3);
	EXPECT_EQ(alone.getText(), "text");
	EXPECT_EQ(alone.getKey(), "key");
	EXPECT_EQ(alone.getHelpText(), "help");
	EXPECT_EQ(alone.getType(), 3);
}

// Rows of a long list begin like the rows before them (a folder's files, the
// same key), and the list keeps such beginnings once. Each row still shows,
// gives and keeps exactly its own texts, also once most rows are gone and the
// rest are kept anew, and belongs to its own list while a second list's rows
// are made in between.
TEST_F(WidgetTest, RowsThatBeginAlikeKeepTheirOwnTexts)
{
	auto* list = new eListBox<eListBoxEntryText>(&window);
	list->move(ePoint(0, 0));
	list->resize(eSize(440, 3 * 24 + 10));
	auto* other = new eListBox<eListBoxEntryText>(&window);
	const auto textOf = [](int i) {
		// Folders of 37, names of all lengths, some the start of the next.
		return "*SUB*/folder " + std::to_string(i / 37) + "/" + std::string(i % 5, 'a') + std::to_string(i % 37) +
		       (i % 11 ? ".mp3" : "");
	};
	const auto keyOf = [](int i) { return i % 4 ? std::string("nodir") : "/folder " + std::to_string(i); };
	std::vector<eListBoxEntryText*> rows, others;
	for (int i = 0; i < 5000; ++i)
	{
		rows.push_back(new eListBoxEntryText(list, textOf(i), keyOf(i)));
		if (i % 3 == 0)
			others.push_back(new eListBoxEntryText(other, "other " + textOf(i), "k"));
	}
	window.show();

	// The selected row as drawn: what follows its marker, up to the border.
	const auto shownRow = [] {
		for (const std::string& line : screenLines())
			if (const size_t at = line.find('>'); at != std::string::npos)
			{
				// The text ends at two blanks or at the border, whichever comes first; npos is the
				// largest value, so min() takes the one that was found. This relies on row texts
				// without double blanks, '|' or '>'.
				const size_t end = std::min(line.find("  ", at), line.find('|', at));
				return line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
			}
		return std::string();
	};
	// `index` is the place in the list now, `i` the number the row was made with; they differ once
	// rows are deleted.
	const auto expectRow = [&](int index, int i) {
		list->setCurrentIndex(index);
		EXPECT_EQ(shownRow(), textOf(i)) << i;
		const eListBoxEntryText* row = list->getEntry(index);
		EXPECT_EQ(row->getListBox(), list) << i;
		EXPECT_EQ(row->getText(), textOf(i)) << i;
		EXPECT_EQ(row->getKey(), keyOf(i)) << i;
	};
	// Both ends, the middle, and the change of folder between rows 36 and 37, where the common
	// beginning changes.
	for (int i : {0, 1, 36, 37, 38, 39, 40, 2500, 4998, 4999})
		expectRow(i, i);
	for (const size_t n : std::initializer_list<size_t>{0, 1, 800, others.size() - 1})
		EXPECT_EQ(others[n]->getListBox(), other) << n;

	// Keeps the 500 multiples of ten and row 37, the first of its folder.
	for (int i = 0; i < 5000; ++i)
		if (i % 10 != 0 && i != 37)
			delete rows[i];
	ASSERT_EQ(list->getCount(), 501);
	for (int n : {0, 3, 4, 5, 250, 499, 500})
		expectRow(n, n <= 3 ? n * 10 : n == 4 ? 37 : (n - 1) * 10);
	for (int n = 0; n < 501; ++n)
	{
		// Row 37 stands between 30 and 40 and shifts what follows: entry 3 is row 30, entry 4 is
		// row 37, entry 5 is row (5 - 1) * 10 = 40, and entry 500 is row 4990.
		const int i = n <= 3 ? n * 10 : n == 4 ? 37 : (n - 1) * 10;
		ASSERT_EQ(list->getEntry(n), rows[i]);
		EXPECT_EQ(list->getEntry(n)->getText(), textOf(i)) << i;
	}
	// The last multiple of 3 below 5000 is 4998; the other list must be untouched by the
	// deletions.
	EXPECT_EQ(others.back()->getText(), "other " + textOf(4998));
}
