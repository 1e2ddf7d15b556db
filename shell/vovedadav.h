#pragma once
// The plug-in's main window: it holds all state of the play list, the
// information view, the settings and the playback bookkeeping.
#include <cstdint>
#include <memory>
#include <vector>

#include "econsole.h"
#include "elistbox.h"
#include "etimer.h"
#include "ewindow.h"
#include "library/records.h"
#include "player/statusblock.h"
#include "player/trackrunner.h"

class Vovedadav : public eWindow
{
	eButton* stopButton;
	eButton* randomButton;
	eButton* setupButton;
	eListBox<eListBoxEntryText>* playList;
	eListBox<eListBoxEntryText>* infoList;
	eString path;
	eString background;
	int32_t current = 0;
	int32_t fontSize;
	int32_t stopCause = 0;
	bool randomMode = false;
	bool infoMode;
	bool m3uMode = false;
	bool compactMode;
	bool subdirsScanned = false;
	eConsoleAppContainer* consoleApp = nullptr;
	eTimer playTimer;
	NameStore fileNames; // the names of `files`, emptied with them
	std::vector<CMP3> files;
	std::vector<DIR1> dirs;
	TrackRunner* trackRunner = nullptr;       // holds the current track's child
	const StatusBlock* trackStatus = nullptr; // the current track's texts
	// Playback runs: a track plays, or the next one is on its way (after a skip
	// or a track's end, until the restart timer starts it). The keys go by this,
	// not by the players' flags, which are down in between.
	bool playbackOn = false;
	int32_t silentTracks = 0;           // tracks in a row that ended without sound
	// An address played by its content that the MPEG player found to be Ogg:
	// the open source the Vorbis player takes for the same entry.
	std::shared_ptr<TrackSource> handedOn;
	eTimer infoTimer;                   // fills the view once the track's player has its values
	PlayerTexts infoShown;              // what the view shows of them
	// The green key's button: pause and resume.
	eButton* pauseButton;
	// Playback is paused: the track holds, or the next one starts held.
	bool paused = false;
	// While playback runs, the title says what plays and how far it is.
	eTimer nowPlayingTimer;
	eString nowPlayingName; // the file's name, for a track without tags

	void handTrackTo(TrackRunner& runner, const StatusBlock& status);
	void skip(bool forward);
	void halt();
	// Moves on from the track that ended (heard or not) to the next entry;
	// false, with playback halted, when no entry all round the list was heard.
	bool advanceAfter(bool heard);
	void showList();
	void infoAfterStart();
	void infoOpen();
	void infoTick();
	void showInfo(const PlayerTexts* texts, bool labels);
	void setPaused(bool on);
	void showNowPlaying();
	void stopNowPlaying();

	friend class VovedadavTest; // unit tests look at the state

public:
	explicit Vovedadav(eString background);
	~Vovedadav() override;
	int eventHandler(const eWidgetEvent& event) override;

	void loadconf();
	void loadfirstconf();
	void loadplayliste();
	int m3ufound(const char* fileName);
	void random_cr();
	// Appends the playable names of the sub-directory sub ("/" and its name) to
	// found, each NUL-terminated; returns how many.
	size_t dirload(const eString& sub, eString& found);
	void randombt();
	void pausebt();
	void infoload();
	void play();
	void stop();
	void catkill(int status);
	void setupload();
};
