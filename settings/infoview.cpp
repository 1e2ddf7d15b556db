// The information view: seven lines about the playing track, built from a
// consistent snapshot of the playing player's texts.
#include "shell/players.h"
#include "shell/vovedadav.h"

namespace
{
enum Line
{
	timeLine,
	titleLine,
	valuesLine,
	artistLine,
	dateLine,
	albumLine,
	genreLine,
	lineCount
};
} // namespace

void Vovedadav::infoload()
{
	const bool mp3 = mp3Playing();
	if (mp3 || oggPlaying())
	{
		const PlayerTexts t = mp3 ? CMP3Player::getInstance()->texts() : Vorbisplay::getInstance()->texts();
		showInfo(&t, mp3);
	}
	else
		showInfo(nullptr, false);
}

// The view follows the track's player until the player has the track's values
// and its length is final (counted, not estimated): polled, so the GUI thread
// never waits, and bounded by the track, whose end stops the polling. A view
// opened before a start keeps the last track's lines until then; one opened
// while the track plays shows the bare labels until then.
namespace
{
constexpr int infoPollMs = 20;

bool sameTexts(const PlayerTexts& a, const PlayerTexts& b)
{
	return a.infoText == b.infoText && a.totalText == b.totalText && a.title == b.title && a.artist == b.artist &&
	       a.date == b.date && a.album == b.album && a.genre == b.genre;
}
} // namespace

void Vovedadav::infoAfterStart()
{
	infoShown = PlayerTexts();
	infoTimer.start(infoPollMs, false);
}

void Vovedadav::infoOpen()
{
	showInfo(nullptr, false);
	infoAfterStart();
	infoTick();
}

void Vovedadav::infoTick()
{
	if (!infoMode)
	{
		infoTimer.stop();
		return;
	}
	const bool mp3 = trackStatus == CMP3Player::getInstance();
	const bool playing = trackStatus && (mp3 ? mp3Playing() : oggPlaying());
	const PlayerTexts t = trackStatus ? trackStatus->texts() : PlayerTexts();
	if (t.infoText.empty())
	{
		// The track is over (or never started) without values: the next
		// start polls anew.
		if (!playing)
		{
			infoTimer.stop();
			infoload();
		}
		return;
	}
	// A track shorter than a poll still shows its values.
	if (t.lengthFinal || !playing)
		infoTimer.stop();
	// Rebuilt only when something changed: a rebuild puts the view's cursor back on top.
	if (!sameTexts(t, infoShown))
	{
		infoShown = t;
		showInfo(&t, mp3);
	}
}

// texts: the source's texts, or none; labels: the MPEG player's tags are bare,
// while the Ogg player keeps each comment with its own "NAME=" in front.
void Vovedadav::showInfo(const PlayerTexts* t, bool labels)
{
	eString lines[lineCount] = {"TIME= ", "", "VALUES= ", "", "", "", ""};
	if (t)
	{
		lines[timeLine] += t->totalText;
		lines[valuesLine] += t->infoText;
		lines[titleLine] = eString(labels ? "TITLE=" : "") + t->title;
		lines[artistLine] = eString(labels ? "ARTIST=" : "") + t->artist;
		lines[dateLine] = eString(labels ? "DATE=" : "") + t->date;
		lines[albumLine] = eString(labels ? "ALBUM=" : "") + t->album;
		lines[genreLine] = eString(labels ? "GENRE=" : "") + t->genre;
	}

	if (infoMode)
	{
		playList->hide();
		infoList->hide();
		infoList->beginAtomic();
		infoList->clearList();
		for (const eString& line : lines)
			new eListBoxEntryText(infoList, line, eString(), 0, eString(), 0);
		infoList->show();
		infoList->endAtomic();
		setFocus(infoList);
	}
	else
	{
		infoList->hide();
		playList->show();
		setFocus(playList);
	}
}
