#!/bin/sh
# The MPEG player's count of the frames from their headers against decoding the
# same files with bare libmad, in CPU time (system time included), for a minute
# of CBR 128 and of VBR -V2 and ten minutes of VBR without a header frame.
# Fails when a count costs 2 % of the decoding or more.
# usage: count_cost.sh [BUILD_DIR]   (needs count_cost built)
set -e

build=$(cd "${1:-$(dirname "$0")/../../build}" && pwd)
exe=$build/bench/players/count_cost
[ -x "$exe" ] || { echo "$exe is missing: build count_cost in $build first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$(cd "$(dirname "$0")" && pwd)/inputs.sh"
make_inputs "$work" 60
lame --quiet -t -V 2 "$work/t.wav" "$work/noheader.mp3"
n=0
while [ $n -lt 10 ]; do cat "$work/noheader.mp3"; n=$((n + 1)); done > "$work/vbr10min.mp3"
cd "$work"
"$exe" cbr.mp3 vbr.mp3 vbr10min.mp3
