#!/bin/sh
# A track behind an ID3v2.3 tag whose compressed title inflates to 200 MB,
# against the same track with a plain tag, played through the box host: its
# peak resident memory and the time from its start to the first sound.
# Targets: the bomb within 2 MB and 1 s of the plain track.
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

mkdir "$work/plain" "$work/bomb"
tag "$work/plain/track.mp3" 0
tag "$work/bomb/track.mp3" 1
echo "bomb file: $(wc -c < "$work/bomb/track.mp3") bytes"

set -- $(measure plain)
plain_kib=$1 plain_s=$2
set -- $(measure bomb)
bomb_kib=$1 bomb_s=$2
awk -v pk="$plain_kib" -v ps="$plain_s" -v bk="$bomb_kib" -v bs="$bomb_s" 'BEGIN {
	printf "%-6s %10s %14s\n", "track", "peak KiB", "first sound s"
	printf "%-6s %10d %14.3f\n", "plain", pk, ps
	printf "%-6s %10d %14.3f\n", "bomb", bk, bs
	over = 0
	dk = bk - pk; ds = bs - ps
	printf "bomb - plain: %+d KiB (limit 2048), %+.3f s (limit 1)\n", dk, ds
	if (dk > 2048 || ds > 1) { print "OVER"; over = 1 }
	exit over }'
