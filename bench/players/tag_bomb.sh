#!/bin/sh
# Header bombs against the same track with plain headers, played through the
# box host: its peak resident memory and the time from its start to the first
# sound. An MP3 track behind an ID3v2.3 tag whose compressed title inflates to
# 200 MB (targets: within 2 MB and 1 s of the plain track), and a 0.7 s Ogg
# track with a 64 MiB Vorbis comment (targets: within 4 MB and 1 s).
# usage: tag_bomb.sh [BUILD_DIR]   (needs the boxhost and vovedadav targets built)
set -e

build=${1:-$(dirname "$0")/../../build}
host=$build/boxhost/boxhost
plugin=$build/vovedadav.so
[ -x "$host" ] && [ -f "$plugin" ] || { echo "build boxhost and vovedadav in $build first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sox -R -q -n -r 44100 -c 2 -b 16 "$work/t.wav" synth 3 sine 440 sine 660 gain -6
lame --quiet -b 128 "$work/t.wav" "$work/audio.mp3"
sox -R -q -n -r 44100 -c 2 -b 16 "$work/short.wav" synth 0.7 sine 440 sine 660 gain -6

# tag FILE BOMB: an ID3v2.3 tag (a title, compressed when BOMB is 1, and an
# artist) in front of the audio.
tag() {
	python3 - "$1" "$2" "$work/audio.mp3" <<'EOF'
import struct, sys, zlib
out, bomb, audio = sys.argv[1], sys.argv[2] == "1", sys.argv[3]
def frame(fid, data, flags=0):
    return fid + struct.pack(">IH", len(data), flags) + data
if bomb:
    z = zlib.compressobj(9)
    piece = bytes(1 << 20)
    stream = b"".join(z.compress(piece) for _ in range(200)) + z.flush()
    title = frame(b"TIT2", struct.pack(">I", 200 << 20) + stream, 0x0080)
else:
    title = frame(b"TIT2", b"\0Plain")
frames = title + frame(b"TPE1", b"\0Artist")
size = len(frames)
head = b"ID3\3\0\0" + bytes((size >> 21 & 127, size >> 14 & 127, size >> 7 & 127, size & 127))
with open(out, "wb") as f:
    f.write(head + frames + open(audio, "rb").read())
EOF
}

# measure NAME: "PEAK_KIB SECONDS" for the box host playing the folder's track.
measure() {
	dir=$work/$1
	printf 'random=0\nbackground=0\npath=%s\n' "$dir" > "$work/$1.settings"
	printf 'key down\nkey ok\nwait sound-open\nkey cancel\n' > "$work/$1.script"
	mkfifo "$work/$1.log"
	# Each log line with the time it arrived.
	while IFS= read -r line; do echo "$(date +%s.%N) $line"; done < "$work/$1.log" > "$work/$1.timed" &
	reader=$!
	start=$(date +%s.%N)
	VOVEDADAV_CONFIG="$work/$1.settings" /usr/bin/time -f %M -o "$work/$1.rss" \
		"$host" --script "$work/$1.script" --log "$work/$1.log" --audio-out "$work/$1.raw" "$plugin" \
		>/dev/null 2>"$work/$1.err" || { cat "$work/$1.err" >&2; exit 1; }
	wait $reader
	sound=$(awk '$2 == "sound-open" { print $1; exit }' "$work/$1.timed")
	[ -n "$sound" ] || { echo "$1: no sound" >&2; exit 1; }
	awk -v kib="$(cat "$work/$1.rss")" -v a="$start" -v b="$sound" 'BEGIN { printf "%d %.3f\n", kib, b - a }'
}

mkdir "$work/plain" "$work/bomb" "$work/plainogg" "$work/bombogg"
tag "$work/plain/track.mp3" 0
tag "$work/bomb/track.mp3" 1
oggenc -Q -q 3 -c TITLE=Plain -c ARTIST=Artist -o "$work/plainogg/track.ogg" "$work/short.wav"
{
	printf 'TITLE=Bomb\nCOMMENT='
	head -c 67108864 /dev/zero | tr '\000' c
	printf '\nARTIST=Artist\n'
} > "$work/comment.txt"
vorbiscomment -w -c "$work/comment.txt" "$work/plainogg/track.ogg" "$work/bombogg/track.ogg"
rm "$work/comment.txt"
echo "bomb files: $(wc -c < "$work/bomb/track.mp3") bytes (MP3), $(wc -c < "$work/bombogg/track.ogg") bytes (Ogg)"

printf "%-6s %-5s %10s %14s\n" track kind "peak KiB" "first sound s"
over=0
# compare KIND LIMIT_KIB: the bomb of KIND against its plain track.
compare() {
	set -- "$1" "$2" $(measure "plain$3") $(measure "bomb$3")
	awk -v kind="$1" -v limit="$2" -v pk="$3" -v ps="$4" -v bk="$5" -v bs="$6" 'BEGIN {
		printf "%-6s %-5s %10d %14.3f\n", "plain", kind, pk, ps
		printf "%-6s %-5s %10d %14.3f\n", "bomb", kind, bk, bs
		dk = bk - pk; ds = bs - ps
		printf "%s bomb - plain: %+d KiB (limit %d), %+.3f s (limit 1)\n", kind, dk, limit, ds
		if (dk > limit || ds > 1) { print "OVER"; exit 1 } }'
}
compare MP3 2048 "" || over=1
compare Ogg 4096 ogg || over=1
exit $over
