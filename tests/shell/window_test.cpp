// The main window's construction, layouts and remote-control arithmetic,
// driven directly on the box host's widgets.
#include <gtest/gtest.h>

#include <cstdlib>

#include "skin.h"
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
	ASSERT_EQ(W::current(w), 1);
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

// Browsing while nothing plays: current follows the cursor only off file rows.
TEST_F(WindowTest, BrowsingWrapsAcrossTheDirectoryRows)
{
	makeLibrary(3, 5); // rows: [go up], 3 dirs, 5 files
	Vovedadav w("0");
	ASSERT_EQ(W::playList(w)->getCount(), 9);
	ASSERT_EQ(W::playList(w)->getCurrentIndex(), 0);

	for (int i = 0; i < 4; ++i)
		action(w, i_cursorActions->down); // over [go up] and the dirs
	EXPECT_EQ(W::current(w), 0);
	EXPECT_EQ(W::playList(w)->getCurrentIndex(), 4);
	EXPECT_EQ(selectedKey(w), "nodir");

	action(w, i_cursorActions->up); // from the first file: current wraps to F-1
	EXPECT_EQ(W::current(w), 4);
	EXPECT_EQ(W::playList(w)->getCurrentIndex(), 3);
	action(w, i_cursorActions->down); // back on the first file, current stays
	EXPECT_EQ(W::current(w), 4);
	EXPECT_EQ(W::playList(w)->getCurrentIndex(), 4);

	for (int i = 0; i < 4; ++i)
		action(w, i_cursorActions->down);
	EXPECT_EQ(W::playList(w)->getCurrentIndex(), 8); // the last file
	W::current(w) = 4;
	action(w, i_cursorActions->down); // off the last file onto [go up]
	EXPECT_EQ(W::current(w), 0);
	EXPECT_EQ(W::playList(w)->getCurrentIndex(), 0);
}

TEST_F(WindowTest, OkOnADirectoryRowEntersItAndGoUpAppendsDotDot)
{
	makeLibrary(2, 0);
	tmp.write("music/dir1/inner.ogg");
	Vovedadav w("0");
	action(w, i_cursorActions->down);
	action(w, i_cursorActions->down); // [DIR] dir1
	ASSERT_EQ(selectedKey(w), "/dir1");
	action(w, i_cursorActions->ok);
	EXPECT_EQ(W::path(w), tmp.path() + "/music/dir1");
	ASSERT_EQ(W::files(w).size(), 1u);
	EXPECT_EQ(W::files(w)[0].filename, "inner.ogg");
	EXPECT_EQ(W::playList(w)->getCurrentIndex(), 0);

	action(w, i_cursorActions->ok); // [go up]
	EXPECT_EQ(W::path(w), tmp.path() + "/music/dir1/..");
	EXPECT_EQ(W::dirs(w).size(), 2u);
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
