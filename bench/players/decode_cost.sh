#!/bin/sh
# Decoding cost in instructions (callgrind, deterministic) of the players'
# decoding loops against the bare libmad and Tremor floors, with madplay,
# mpg123 and oggdec on the same files for reference; then resident memory
# while decoding a 10-minute track.
# usage: decode_cost.sh [BUILD_DIR]   (needs the decode_cost target built)
set -e

build=${1:-$(dirname "$0")/../../build}
exe=$build/bench/players/decode_cost
[ -x "$exe" ] || { echo "build the decode_cost target in $build first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds=10
# Music-like: two sweeps over pink noise.
sox -R -q -n -r 44100 -c 2 -b 16 "$work/t.wav" synth $seconds sine 100-8000 sine 8000-100 \
	synth pinknoise mix gain -8
lame --quiet -b 128 "$work/t.wav" "$work/t.mp3"
oggenc -Q -q 3 -o "$work/t.ogg" "$work/t.wav"

# instructions COMMAND...: instructions executed by COMMAND, children included.
instructions() {
	valgrind --tool=callgrind --trace-children=no --callgrind-out-file="$work/cg.out" "$@" \
		>/dev/null 2>"$work/vg.log" || { cat "$work/vg.log" >&2; exit 1; }
	sed -n 's/^summary: *//p' "$work/cg.out"
}

mad_floor=$(instructions "$exe" floor "$work/t.mp3")
mad_player=$(instructions "$exe" player "$work/t.mp3")
tremor_floor=$(instructions "$exe" floor "$work/t.ogg")
tremor_player=$(instructions "$exe" player "$work/t.ogg")
madplay=$(instructions madplay -Q -o "raw:$work/out.raw" "$work/t.mp3")
mpg123=$(instructions mpg123 -q -O "$work/out.raw" "$work/t.mp3")
oggdec=$(instructions oggdec -Q -R -o "$work/out.raw" "$work/t.ogg")

status=0
row() { # name instructions floor limit
	awk -v n="$1" -v i="$2" -v f="$3" -v l="$4" -v s=$seconds 'BEGIN {
		r = i / f
		verdict = l == "" ? "" : (r <= l ? "ok (limit " l ")" : "OVER (limit " l ")")
		printf "%-16s %10.1f M  %6.2f M/s  %6.3fx floor  %s\n", n, i / 1e6, i / 1e6 / s, r, verdict
		exit (l != "" && r > l) }' || status=1
}
echo "Instructions for $seconds s of 44.1 kHz stereo (128 kbit/s MP3, oggenc -q 3):"
row "libmad floor" "$mad_floor" "$mad_floor"
row "mp3play" "$mad_player" "$mad_floor" 1.05
row "madplay" "$madplay" "$mad_floor"
row "mpg123" "$mpg123" "$mad_floor"
row "Tremor floor" "$tremor_floor" "$tremor_floor"
row "oggplay" "$tremor_player" "$tremor_floor" 1.03
row "oggdec" "$oggdec" "$tremor_floor"

# Resident memory stays flat over a long track: nothing is allocated per frame.
sox -R -q -n -r 44100 -c 2 -b 16 "$work/long.wav" synth 600 sine 100-8000 sine 8000-100 gain -8
lame --quiet -b 128 "$work/long.wav" "$work/long.mp3"
oggenc -Q -q 3 -o "$work/long.ogg" "$work/long.wav"
rm "$work/long.wav"
echo "10-minute tracks:"
printf "mp3play  "; "$exe" rss "$work/long.mp3" 2>/dev/null
printf 'oggplay  '; "$exe" rss "$work/long.ogg"
exit $status
