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
	eString lines[lineCount] = {"TIME= ", "", "VALUES= ", "", "", "", ""};

	const bool mp3 = mp3Playing();
	if (mp3 || oggPlaying())
	{
		const PlayerTexts t = mp3 ? CMP3Player::getInstance()->texts() : Vorbisplay::getInstance()->texts();
		lines[timeLine] += t.totalText;
		lines[valuesLine] += t.infoText;
		// The Ogg player keeps each comment with its own "NAME=" in front.
		lines[titleLine] = eString(mp3 ? "TITLE=" : "") + t.title;
		lines[artistLine] = eString(mp3 ? "ARTIST=" : "") + t.artist;
		lines[dateLine] = eString(mp3 ? "DATE=" : "") + t.date;
		lines[albumLine] = eString(mp3 ? "ALBUM=" : "") + t.album;
		lines[genreLine] = eString(mp3 ? "GENRE=" : "") + t.genre;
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
