#!/bin/sh
# make-demo.sh DIR: a small music library made by real encoders, with tags,
# two sub-directories (one with an M3U playlist) and a still picture.
set -eu
dir=$1
[ -f "$dir/.done" ] && exit 0
rm -rf "$dir"
mkdir -p "$dir/Ambient" "$dir/Classics"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

tone() { # tone OUT.wav SECONDS sox-synth-arguments...
	out=$1 len=$2
	shift 2
	sox -q -n -r 44100 -c 2 -b 16 "$out" synth "$len" "$@" fade q 0.2 "$len" 0.5 gain -6
}
mp3() { # mp3 WAV OUT TITLE ARTIST ALBUM YEAR GENRE
	lame --quiet -b 128 "$1" "$2"
	id3v2 --song "$3" --artist "$4" --album "$5" --year "$6" --genre "$7" "$2" >/dev/null
}
ogg() { # ogg WAV OUT TITLE ARTIST ALBUM DATE GENRE
	oggenc -Q -q 3 -t "$3" -a "$4" -l "$5" -d "$6" -G "$7" -o "$2" "$1"
}

tone "$tmp/a.wav" 6 pluck C4 pluck E4 pluck G4
mp3 "$tmp/a.wav" "$dir/01 Morning Chord.mp3" "Morning Chord" "Demo Ensemble" "Vovedadav Demo" 2026 12
tone "$tmp/b.wav" 5 sine 440-880
ogg "$tmp/b.wav" "$dir/02 Rising Sine.ogg" "Rising Sine" "Demo Ensemble" "Vovedadav Demo" 2026 Electronic
tone "$tmp/c.wav" 5 square 220 sine 330
mp3 "$tmp/c.wav" "$dir/03 Square Dance.mp3" "Square Dance" "Demo Trio" "Vovedadav Demo" 2025 17

tone "$tmp/d.wav" 7 pinknoise band 500 200
ogg "$tmp/d.wav" "$dir/Ambient/Rain.ogg" "Rain" "Field Recordist" "Ambient Sketches" 2024 Ambient
tone "$tmp/e.wav" 6 sine 110 sine 165
mp3 "$tmp/e.wav" "$dir/Ambient/Drone.mp3" "Drone" "Field Recordist" "Ambient Sketches" 2024 26

tone "$tmp/f.wav" 5 pluck A3 pluck C4 pluck E4
mp3 "$tmp/f.wav" "$dir/Classics/Minor Arpeggio.mp3" "Minor Arpeggio" "Demo Quartet" "Classics" 1999 32
tone "$tmp/g.wav" 5 pluck G3 pluck B3 pluck D4
ogg "$tmp/g.wav" "$dir/Classics/Major Arpeggio.ogg" "Major Arpeggio" "Demo Quartet" "Classics" 1999 Classical
printf '#EXTM3U\n#EXTINF:5,Demo Quartet - Major Arpeggio\nMajor Arpeggio.ogg\n#EXTINF:5,Demo Quartet - Minor Arpeggio\nMinor Arpeggio.mp3\n' >"$dir/Classics/classics.m3u"

# The still picture: one MPEG-2 I-frame, shown behind the windows.
ffmpeg -loglevel error -f lavfi -i "testsrc2=size=720x576:rate=1" -frames:v 1 \
	-c:v mpeg2video -q:v 2 -f mpeg2video "$dir/background.mvi"
touch "$dir/.done"
