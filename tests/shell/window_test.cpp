// The main window's construction, layouts and remote-control arithmetic,
// driven directly on the box host's widgets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "loop/mainloop.h"
#include "mp3play/mp3play.h"
#include "widgets/skin.h"
#include "support/tempdir.h"
#include "vovedadav_access.h"

using W = VovedadavTest;

namespace
{
// A library folder of F empty "files" and D sub-directories, and a settings
// file pointing at it.
class WindowTest : public ::testing::Test
{
protected:
	TempDir tmp;

	void makeLibrary(int dirs, int files)
	{
		for (int i = 0; i < dirs; ++i)
			tmp.mkdir("music/dir" + std::to_string(i));
		for (int i = 0; i < files; ++i)
			tmp.write("music/track" + std::to_string(i) + ".mp3");
		tmp.write("settings", "random=0\nbackground=0\npath=" + tmp.path() + "/music\n");
		setenv("VOVEDADAV_CONFIG", (tmp / "settings").c_str(), 1);
	}

	static int action(Vovedadav& w, const eAction& a)
	{
		return w.eventHandler(eWidgetEvent(eWidgetEvent::evtAction, &a));
	}

	static const eString& selectedKey(Vovedadav& w)
	{
		return W::playList(w)->getCurrent()->getKey();
	}
};

struct Geometry
{
	ePoint client;
	eSize clientSize;
	int listHeight;
	int buttonY;
};

void expectGeometry(Vovedadav& w, const Geometry& g)
{
	EXPECT_EQ(w.getClientPosition(), g.client);
	EXPECT_EQ(w.getClientSize(), g.clientSize);
	for (eWidget* list : {static_cast<eWidget*>(W::playList(w)), static_cast<eWidget*>(W::infoList(w))})
	{
		EXPECT_EQ(list->getPosition(), ePoint(10, 10));
		EXPECT_EQ(list->getSize(), eSize(530, g.listHeight));
	}
	EXPECT_EQ(W::stopButton(w)->getPosition(), ePoint(10, g.buttonY));
	EXPECT_EQ(W::randomButton(w)->getPosition(), ePoint(190, g.buttonY));
	EXPECT_EQ(W::setupButton(w)->getPosition(), ePoint(420, g.buttonY));
	EXPECT_EQ(W::stopButton(w)->getSize(), eSize(100, 30));
	EXPECT_EQ(W::randomButton(w)->getSize(), eSize(140, 30));
	EXPECT_EQ(W::setupButton(w)->getSize(), eSize(120, 30));
}

// Runs the main loop until `done` holds; false when it still does not after 30 s.
bool runLoopUntil(const std::function<bool()>& done)
{
	eTimer check(eApp), giveUp(eApp);
	bool held = false;
	check.timeout.connect([&] {
		if (done())
		{
			held = true;
			eApp->exit_loop(0);
		}
	});
	giveUp.timeout.connect([] { eApp->exit_loop(1); });
	check.start(5, false);
	giveUp.start(30000, true);
	eApp->enter_loop();
	return held;
}

std::vector<std::string> rowsOf(eListBox<eListBoxEntryText>* list)
{
	std::vector<std::string> rows;
	for (int i = 0; i < list->getCount(); ++i)
		rows.push_back(list->getEntry(i)->getText());
	return rows;
}

const Geometry normal{ePoint(100, 220), eSize(550, 310), 230, 260};
const Geometry compact{ePoint(100, 380), eSize(550, 150), 70, 100};
} // namespace

TEST_F(WindowTest, ConstructionBuildsTheNormalLayout)
{
	makeLibrary(0, 0);
	Vovedadav w("0");
	expectGeometry(w, normal);
	EXPECT_EQ(w.getText(), " Vovedadav");
	EXPECT_EQ(W::stopButton(w)->getText(), "Stop");
	EXPECT_EQ(W::stopButton(w)->getShortcut(), "red");
	EXPECT_EQ(W::randomButton(w)->getText(), "Random");
	EXPECT_EQ(W::randomButton(w)->getShortcut(), "yellow");
	EXPECT_EQ(W::setupButton(w)->getText(), "Setup");
	EXPECT_EQ(W::setupButton(w)->getShortcut(), "blue");
	EXPECT_FALSE(W::infoList(w)->isVisible());
	EXPECT_EQ(w.getFocus(), W::playList(w));
	EXPECT_EQ(W::fontSize(w), 20);
	EXPECT_EQ(W::background(w), "0");
}

TEST_F(WindowTest, SkinFontSizeSetsTheButtonHeight)
{
	makeLibrary(0, 0);
	boxhost::setSkinValue("fontsize", 26);
	Vovedadav large("0");
	boxhost::clearSkinValues();
	EXPECT_EQ(W::fontSize(large), 26);
	for (eWidget* button : {W::stopButton(large), W::randomButton(large), W::setupButton(large)})
		EXPECT_EQ(button->getSize().h, 36);
	Vovedadav plain("0");
	EXPECT_EQ(W::stopButton(plain)->getSize().h, 30);
}

TEST_F(WindowTest, LeftAndRightSwitchLayoutsAndKeepTheCursor)
{
	makeLibrary(1, 3);
	Vovedadav w("0");
	action(w, i_cursorActions->down);
	action(w, i_cursorActions->down);
	action(w, i_cursorActions->down); // on the second file
	W::current(w) = 1;
	const int cursor = W::playList(w)->getCurrentIndex();

	EXPECT_EQ(action(w, i_cursorActions->left), 1);
	expectGeometry(w, compact);
	EXPECT_TRUE(W::compactMode(w));
	EXPECT_EQ(W::current(w), 0);
	EXPECT_EQ(W::playList(w)->getCurrentIndex(), cursor);

	EXPECT_EQ(action(w, i_cursorActions->right), 1);
	expectGeometry(w, normal);
	EXPECT_FALSE(W::compactMode(w));
	EXPECT_EQ(W::playList(w)->getCurrentIndex(), cursor);
}

// Browsing while nothing plays moves the cursor only, wrapping at both ends; ok
// then plays the file of the highlighted row, wherever `current` stood.
TEST_F(WindowTest, OkPlaysTheHighlightedFile)
{
	makeLibrary(3, 5); // rows: [go up], 3 dirs, 5 files
	struct Case
	{
		const char* keys; // u = up, d = down, from the first row
		int row;          // the highlighted row, and so the file that plays
	};
	const Case cases[] = {
	    {"dddd", 4},  // the first file
	    {"u", 8},     // from "[go up]" to the last file
	    {"ddddud", 4}, // up from the first file and down again
	    {"ddddddddd", 0}, // off the last file onto "[go up]": nothing plays
	    {"dd", 2},    // a directory row
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.keys);
		Vovedadav w("0");
		W::current(w) = 2; // wherever play() last left it
		for (const char* k = c.keys; *k; ++k)
			action(w, *k == 'u' ? i_cursorActions->up : i_cursorActions->down);
		EXPECT_EQ(W::current(w), 2) << "browsing moved current";
		ASSERT_EQ(W::playList(w)->getCurrentIndex(), c.row);
		const bool fileRow = c.row >= 4;
		if (fileRow)
		{
			action(w, i_cursorActions->ok);
			EXPECT_EQ(W::current(w), c.row - 4);
			EXPECT_NE(W::consoleApp(w), nullptr); // the track's child runs
		}
		action(w, i_cursorActions->cancel); // joins the player's thread
	}
}

// "[go up]" takes the last component off the path, whether the folder exists or
// not; entering and leaving a folder a thousand times leaves the path as it was.
TEST_F(WindowTest, GoingUpShortensThePath)
{
	makeLibrary(1, 0);
	const std::string music = tmp.path() + "/music";
	tmp.write("settings", "random=0\nbackground=0\npath=" + music + "/gone/deeper\n");
	Vovedadav w("0");
	ASSERT_EQ(W::playList(w)->getCount(), 1); // "[go up]" alone
	action(w, i_cursorActions->ok);
	EXPECT_EQ(W::path(w), music + "/gone");
	action(w, i_cursorActions->ok);
	EXPECT_EQ(W::path(w), music);
	ASSERT_EQ(W::playList(w)->getCount(), 2); // "[go up]", "[DIR] dir0"

	for (int i = 0; i < 1000; ++i)
	{
		action(w, i_cursorActions->down); // [DIR] dir0
		action(w, i_cursorActions->ok);
		action(w, i_cursorActions->ok); // [go up]
	}
	EXPECT_EQ(W::path(w), music);
	EXPECT_EQ(W::playList(w)->getCount(), 2);
}

// The end of a track arms the start of the next; a stop in that moment keeps
// playback stopped.
TEST_F(WindowTest, StopBetweenTwoTracksStartsNoNextTrack)
{
	makeLibrary(0, 3);
	Vovedadav w("0");
	W::stopCause(w) = 0;
	w.catkill(0);
	ASSERT_TRUE(W::playTimer(w).isActive());
	w.stop();
	EXPECT_FALSE(W::playTimer(w).isActive());
	EXPECT_EQ(W::consoleApp(w), nullptr);
}

// Between a track's end and the start of the next, the keys act as while a
// track plays: each up or down moves one track on with the cursor, and ok
// switches the view instead of starting a second track.
TEST_F(WindowTest, KeysBetweenTwoTracksAreSkips)
{
	makeLibrary(2, 4); // rows: [go up], 2 dirs, 4 files from row 3
	Vovedadav w("0");
	W::stopCause(w) = 0;
	w.catkill(0); // the first file ended: the second is armed
	ASSERT_TRUE(W::playTimer(w).isActive());
	ASSERT_EQ(W::current(w), 1);
	EXPECT_EQ(W::playList(w)->getCurrentIndex(), 4);

	for (int i = 0; i < 6; ++i)
		action(w, i_cursorActions->down);
	EXPECT_EQ(W::current(w), 3); // 1 + 6, round the 4 files
	EXPECT_EQ(W::playList(w)->getCurrentIndex(), 6);
	action(w, i_cursorActions->up);
	EXPECT_EQ(W::current(w), 2);
	EXPECT_EQ(W::playList(w)->getCurrentIndex(), 5);
	EXPECT_EQ(W::stopCause(w), 2);

	action(w, i_cursorActions->ok);
	EXPECT_TRUE(W::infoMode(w));
	EXPECT_EQ(W::consoleApp(w), nullptr) << "ok started a track";
	EXPECT_TRUE(W::playTimer(w).isActive()); // the chosen track is still to come
	action(w, i_cursorActions->cancel);
	EXPECT_FALSE(W::playTimer(w).isActive());
}

// One press, one start: play() takes over a start already armed, so the timer
// starts nothing more.
TEST_F(WindowTest, PlayTakesOverAnArmedStart)
{
	makeLibrary(0, 3);
	Vovedadav w("0");
	W::stopCause(w) = 0;
	w.catkill(0);
	ASSERT_TRUE(W::playTimer(w).isActive());
	w.play();
	EXPECT_FALSE(W::playTimer(w).isActive());
	EXPECT_NE(W::consoleApp(w), nullptr);
	action(w, i_cursorActions->cancel);
}

// Opened while a track plays, the view shows the length the player has, an
// estimate, and follows it until the count makes it final.
TEST_F(WindowTest, InformationViewFollowsTheLengthUntilItIsFinal)
{
	makeLibrary(0, 1);
	Vovedadav w("0");
	w.play();
	CMP3Player* player = CMP3Player::getInstance();
	player->stop(); // without a sound device the track ends at once;
	player->playing = 1; // from here on it is taken for playing
	player->setText(player->infoText, "128kbs / 44.1KHz / stereo");
	player->setLength(100, false);
	action(w, i_cursorActions->ok);
	ASSERT_EQ(W::infoList(w)->getCount(), 7);
	EXPECT_EQ(rowsOf(W::infoList(w))[0], "TIME= 1:40");
	EXPECT_TRUE(W::infoTimer(w).isActive());
	player->setLength(120);
	EXPECT_TRUE(runLoopUntil([&] { return rowsOf(W::infoList(w))[0] == "TIME= 2:00"; }));
	EXPECT_FALSE(W::infoTimer(w).isActive());
	player->playing = 0;
	action(w, i_cursorActions->cancel);
}

TEST_F(WindowTest, CancelEmptiesTheListsAndClosesWithZero)
{
	makeLibrary(1, 2);
	Vovedadav w("0");
	w.show();
	EXPECT_EQ(action(w, i_cursorActions->cancel), 1);
	EXPECT_TRUE(W::files(w).empty());
	EXPECT_TRUE(W::dirs(w).empty());
	EXPECT_EQ(W::consoleApp(w), nullptr);
}

// In information mode play() returns at once and the loop fills the view: as
// soon as the track's player has its values, even when the track (as short as
// this one, without a sound device) has already ended; else once the track is
// over, with what is there.
TEST_F(WindowTest, InformationViewIsFilledFromTheLoop)
{
	makeLibrary(0, 1);
	for (const bool valuesCome : {true, false})
	{
		SCOPED_TRACE(valuesCome);
		Vovedadav w("0");
		W::infoMode(w) = true;
		w.play();
		EXPECT_EQ(W::infoList(w)->getCount(), 0) << "filled inside play";
		EXPECT_TRUE(W::infoTimer(w).isActive());
		CMP3Player* player = CMP3Player::getInstance();
		ASSERT_EQ(W::trackRunner(w), player);
		if (valuesCome)
		{
			player->setText(player->infoText, "128kbs / 44.1KHz / stereo");
			player->setText(player->title, "Short");
			player->setLength(2);
		}
		ASSERT_TRUE(runLoopUntil([&] { return W::infoList(w)->getCount() == 7; }));
		const std::vector<std::string> rows = rowsOf(W::infoList(w));
		EXPECT_EQ(rows[1], valuesCome ? "TITLE=Short" : "");
		EXPECT_EQ(rows[2], valuesCome ? "VALUES= 128kbs / 44.1KHz / stereo" : "VALUES= ");
		EXPECT_FALSE(W::infoTimer(w).isActive());
		EXPECT_EQ(w.getFocus(), W::infoList(w));
		action(w, i_cursorActions->cancel);
	}
}
