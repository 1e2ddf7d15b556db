#!/bin/sh
# Decoding cost in instructions (callgrind, deterministic) of the players'
# decoding loops against bare libmad and Tremor loops (fread, decode, convert,
# nothing else), for CBR 128 and VBR -V2 MP3 and Ogg q3 and q6, with madplay,
# mpg123 and oggdec on the same files for reference; then the resident memory
# of the box host playing a 10-minute track.
# usage: decode_cost.sh [BUILD_DIR]   (needs decode_cost, boxhost and vovedadav built)
set -e

build=$(cd "${1:-$(dirname "$0")/../../build}" && pwd)
exe=$build/bench/players/decode_cost
for f in "$exe" "$build/boxhost/boxhost" "$build/vovedadav.so"; do
	[ -e "$f" ] || { echo "$f is missing: build decode_cost, boxhost and vovedadav in $build first" >&2; exit 2; }
done
work=$(mktemp -d)
host=
trap '[ -z "$host" ] || kill "$host" 2>/dev/null; rm -rf "$work"' EXIT

seconds=10
. "$(cd "$(dirname "$0")" && pwd)/inputs.sh"
make_inputs "$work" $seconds

# instructions COMMAND...: instructions executed by COMMAND, children included.
instructions() {
	valgrind --tool=callgrind --trace-children=no --callgrind-out-file="$work/cg.out" "$@" \
		>/dev/null 2>"$work/vg.log" || { cat "$work/vg.log" >&2; exit 1; }
	sed -n 's/^summary: *//p' "$work/cg.out"
}

status=0
row() { # name instructions floor limit
	awk -v n="$1" -v i="$2" -v f="$3" -v l="$4" -v s=$seconds 'BEGIN {
		r = i / f
		verdict = l == "" ? "" : (r <= l ? "ok (limit " l ")" : "OVER (limit " l ")")
		printf "%-16s %10.1f M  %6.2f M/s  %6.3fx floor  %s\n", n, i / 1e6, i / 1e6 / s, r, verdict
		exit (l != "" && r > l) }' || status=1
}
echo "Instructions for $seconds s of 44.1 kHz stereo, on this machine:"
for input in cbr.mp3 vbr.mp3 q3.ogg q6.ogg; do
	echo "$input:"
	floor=$(instructions "$exe" floor "$work/$input")
	row "floor" "$floor" "$floor"
	case $input in
	*.mp3)
		row "mp3play" "$(instructions "$exe" player "$work/$input")" "$floor" 1.05
		row "madplay" "$(instructions madplay -Q -o "raw:$work/out.raw" "$work/$input")" "$floor"
		row "mpg123" "$(instructions mpg123 -q -O "$work/out.raw" "$work/$input")" "$floor"
		;;
	*)
		row "oggplay" "$(instructions "$exe" player "$work/$input")" "$floor" 1.03
		row "oggdec" "$(instructions oggdec -Q -R -o "$work/out.raw" "$work/$input")" "$floor"
		;;
	esac
done

# Resident memory of the box host while its plug-in plays a 10-minute track,
# the device taking the sound as fast as it comes: it stays flat, nothing is
# allocated per frame. Sampled from the device's opening to its closing.
sox -R -q -n -r 44100 -c 2 -b 16 "$work/long.wav" synth 600 sine 100-8000 sine 8000-100 gain -8
mkdir "$work/mp3" "$work/ogg"
lame --quiet -b 128 "$work/long.wav" "$work/mp3/long.mp3"
oggenc -Q -q 3 -o "$work/ogg/long.ogg" "$work/long.wav"
rm "$work/long.wav"
printf 'key down\nkey ok\nwait sound-open\nwait sound-close 600000\nkey cancel\n' >"$work/script"
limit=2048
echo "Box host playing a 10-minute track (VmRSS, kB):"
for kind in mp3 ogg; do
	printf 'random=0\nbackground=0\npath=%s\n' "$work/$kind" >"$work/settings"
	: >"$work/log"
	VOVEDADAV_CONFIG="$work/settings" "$build/boxhost/boxhost" --script "$work/script" --log "$work/log" \
		--audio-out "$work/capture" "$build/vovedadav.so" >/dev/null 2>&1 &
	host=$!
	samples=0 low= high=
	while kill -0 "$host" 2>/dev/null; do
		if grep -q '^sound-open' "$work/log" && ! grep -q '^sound-close' "$work/log"; then
			kb=$(sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$host/status" 2>/dev/null)
			if [ -n "$kb" ]; then
				samples=$((samples + 1))
				[ -n "$low" ] && [ "$kb" -ge "$low" ] || low=$kb
				[ -n "$high" ] && [ "$kb" -le "$high" ] || high=$kb
			fi
		fi
		sleep 0.1
	done
	wait "$host" || { echo "the box host ended with status $?" >&2; status=1; }
	host=
	rm -f "$work"/capture*
	if [ "$samples" -lt 5 ]; then
		echo "${kind}: only $samples samples taken while playing: FAILED"
		status=1
	elif [ $((high - low)) -gt $limit ]; then
		echo "${kind}: $low..$high kB over $samples samples: grows by $((high - low)) kB, OVER (limit $limit)"
		status=1
	else
		echo "${kind}: $low..$high kB over $samples samples: ok (growth limit $limit kB)"
	fi
done
exit $status
