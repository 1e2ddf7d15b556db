/*
 * Sets up a music folder, settings and window for a test, and turns the window's lists into
 * strings to compare. The order in open matters: the window reads its path and shuffle flag from
 * the settings file, so the file must exist before the window is made, while background goes
 * straight to the constructor.
 */
#include "library/library_fixture.h"

#include <cstdlib>

std::string row(const std::string& text, const std::string& key)
{
	return text + " => " + key;
}

std::vector<std::string> rowsOf(Vovedadav& w)
{
	std::vector<std::string> rows;
	eListBox<eListBoxEntryText>* list = W::playList(w);
	for (int i = 0; i < list->getCount(); ++i)
		rows.push_back(row(list->getEntry(i)->getText(), list->getEntry(i)->getKey()));
	return rows;
}

std::vector<std::string> filenames(Vovedadav& w)
{
	std::vector<std::string> names;
	for (const CMP3& file : W::files(w))
		names.emplace_back(file.filename.view());
	return names;
}

void LibraryTest::settings(const std::string& path, bool random)
{
	tmp.write("settings", std::string("random=") + (random ? "1" : "0") + "\nbackground=0\npath=" + path + "\n");
	// The last argument replaces any value an earlier test in the same process left behind.
	setenv("VOVEDADAV_CONFIG", (tmp / "settings").c_str(), 1);
}

Vovedadav& LibraryTest::open(const std::vector<std::string>& entries, bool random, const std::string& background)
{
	buildTree(tmp, "music", entries);
	settings(music, random);
	window = std::make_unique<Vovedadav>(background);
	return *window;
}

int LibraryTest::action(Vovedadav& w, const eAction& a)
{
	return w.eventHandler(eWidgetEvent(eWidgetEvent::evtAction, &a));
}
