#pragma once
// A music folder built per test in a temporary directory, a settings file that
// points at it, and the main window listing it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/tempdir.h"
#include "vovedadav_access.h"

using W = VovedadavTest;

// One row of the play list as "text => key".
std::vector<std::string> rowsOf(Vovedadav& w);
std::string row(const std::string& text, const std::string& key);
std::vector<std::string> filenames(Vovedadav& w);

// The names a directory yields, in readdir's order, "." and ".." left out.
std::vector<std::string> yieldOrder(const std::string& dir);

// Runs fn in a child process as the user nobody and returns the text it
// returned; "!" and a reason when the child could not drop its privileges.
std::string asNobody(const std::function<std::string()>& fn);

// Tree entries: "name/" a directory, "name" an empty file, "name=bytes" a file
// with those bytes, "name->target" a symbolic link.
void buildTree(const TempDir& tmp, const std::string& root, const std::vector<std::string>& entries);

class LibraryTest : public ::testing::Test
{
protected:
	TempDir tmp;
	std::string music = tmp.mkdir("music");
	std::unique_ptr<Vovedadav> window;

	// Writes the settings file and points VOVEDADAV_CONFIG at it.
	void settings(const std::string& path, bool random = false);
	// Builds the tree under music/ and opens the window on it.
	Vovedadav& open(const std::vector<std::string>& entries, bool random = false,
	                const std::string& background = "0");
	static int action(Vovedadav& w, const eAction& a);
};
