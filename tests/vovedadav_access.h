/*
 * Hands out members of a Vovedadav through static functions, so no object of this class is needed.
 * Strings, numbers, flags, timers and vectors come as references into the window: assigning to one
 * changes the window's own member. Such a reference must not be used after the window is gone.
 */
#pragma once
// Unit tests read and set the main window's private state through this friend.
#include "shell/vovedadav.h"

class VovedadavTest
{
public:
	// A copy of the pointer: a test can work the button but not make the window hold another.
	static eButton* stopButton(Vovedadav& w) { return w.stopButton; }
	static eButton* randomButton(Vovedadav& w) { return w.randomButton; }
	static eButton* setupButton(Vovedadav& w) { return w.setupButton; }
	static eListBox<eListBoxEntryText>* playList(Vovedadav& w) { return w.playList; }
	static eListBox<eListBoxEntryText>* infoList(Vovedadav& w) { return w.infoList; }
	static eString& path(Vovedadav& w) { return w.path; }
	// Const, unlike path: tests can read it but not set it.
	static const eString& background(Vovedadav& w) { return w.background; }
	static int32_t& current(Vovedadav& w) { return w.current; }
	static int32_t& fontSize(Vovedadav& w) { return w.fontSize; }
	static int32_t& stopCause(Vovedadav& w) { return w.stopCause; }
	static bool& randomMode(Vovedadav& w) { return w.randomMode; }
	static bool& infoMode(Vovedadav& w) { return w.infoMode; }
	static bool& m3uMode(Vovedadav& w) { return w.m3uMode; }
	static bool& compactMode(Vovedadav& w) { return w.compactMode; }
	static bool& subdirsScanned(Vovedadav& w) { return w.subdirsScanned; }
	static eConsoleAppContainer* consoleApp(Vovedadav& w) { return w.consoleApp; }
	static eTimer& playTimer(Vovedadav& w) { return w.playTimer; }
	static std::vector<CMP3>& files(Vovedadav& w) { return w.files; }
	static std::vector<DIR1>& dirs(Vovedadav& w) { return w.dirs; }
	static TrackRunner* trackRunner(Vovedadav& w) { return w.trackRunner; }
	static eTimer& infoTimer(Vovedadav& w) { return w.infoTimer; }
};
