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

// The view of a track started in information mode is filled once the track's
// player has its values, or after a second at the latest; the GUI thread never
// waits for it. A track shorter than that still shows its values.
namespace
{
constexpr int infoPollMs = 20;
constexpr std::chrono::seconds infoLatest{1};
} // namespace

void Vovedadav::infoAfterStart()
{
	infoDeadline = std::chrono::steady_clock::now() + infoLatest;
	infoTimer.start(infoPollMs, false);
}

void Vovedadav::infoTick()
{
	if (!infoMode)
	{
		infoTimer.stop();
		return;
	}
	if (trackStatus)
	{
		const PlayerTexts t = trackStatus->texts();
		if (!t.infoText.empty())
		{
			infoTimer.stop();
			showInfo(&t, trackStatus == CMP3Player::getInstance());
			return;
		}
	}
	if (std::chrono::steady_clock::now() >= infoDeadline)
	{
		infoTimer.stop();
		infoload();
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
