#pragma once
// A music folder built per test in a temporary directory, a settings file that
// points at it, and the main window listing it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "library/folders.h"
#include "support/tempdir.h"
#include "vovedadav_access.h"

using W = VovedadavTest;

// One row of the play list as "text => key".
std::vector<std::string> rowsOf(Vovedadav& w);
std::string row(const std::string& text, const std::string& key);
std::vector<std::string> filenames(Vovedadav& w);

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
