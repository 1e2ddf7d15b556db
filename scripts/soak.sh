#!/bin/sh
# soak.sh SECONDS [BUILD_DIR]: plays a folder of 200 short tracks (MP3 and Ogg,
# made by lame and oggenc) round and round in the real box host, unpaced, for
# about SECONDS, with skips, stops, layout switches, shuffles and folder changes
# mixed in by a script generated from a fixed seed (SOAK_SEED, default 1). Every
# second or so it samples the host's descriptors, threads, children and resident
# memory into BUILD_DIR/soak/samples.txt.
#
# Passes when the host ends cleanly (status 0, no sanitizer report) and is flat:
# no more descriptors, threads or children at rest late in the run than in
# the first half and, unless the build is a sanitizer build (SOAK_RSS=0 skips it
# too), resident memory within 1 MiB. BUILD_DIR (default build/) must hold a
# built boxhost and vovedadav.so.
set -eu

usage() {
	echo "usage: $0 SECONDS [BUILD_DIR]" >&2
	exit 2
}
[ $# -ge 1 ] && [ $# -le 2 ] || usage
seconds=$1
case $seconds in '' | *[!0-9]* | 0) usage ;; esac
top=$(cd "$(dirname "$0")/.." && pwd)
sh "$top/scripts/install-deps.sh" tests
build=$(cd "${2:-$top/build}" && pwd)
host=$build/boxhost/boxhost
plugin=$build/vovedadav.so
for f in "$host" "$plugin"; do
	[ -x "$f" ] || [ -f "$f" ] || { echo "soak: $f is missing: build first" >&2 && exit 2; }
done
checkRss=${SOAK_RSS:-1}
if grep -q '^VOVE_SANITIZE:STRING=.' "$build/CMakeCache.txt" 2>/dev/null; then checkRss=0; fi

# The music, made once per build tree: folders A and B with 50 MP3 and 50 Ogg
# tracks each; each holds a link to the other, so every folder change stays
# among the tracks.
soak=$build/soak
music=$soak/music
stamp="100 x 0.4 s of two sines: lame -b 96, oggenc -q 1"
if [ "$(cat "$music/.stamp" 2>/dev/null)" != "$stamp" ]; then
	echo "soak: making 200 tracks in $music"
	rm -rf "$music"
	mkdir -p "$music/A" "$music/B"
	wav=$(mktemp -d)
	i=0
	while [ $i -lt 100 ]; do
		folder=A
		[ $i -lt 50 ] || folder=B
		name=$(printf 'track%03d' $i)
		sox -q -n -r 44100 -c 2 -b 16 "$wav/$name.wav" synth 0.4 sine $((200 + i * 7)) sine $((300 + i * 5)) gain -6
		lame --quiet -b 96 "$wav/$name.wav" "$music/$folder/$name.mp3"
		oggenc -Q -q 1 -c "TITLE=$name" -o "$music/$folder/$name.ogg" "$wav/$name.wav"
		rm "$wav/$name.wav"
		i=$((i + 1))
	done
	rmdir "$wav"
	ln -s ../B "$music/A/B"
	ln -s ../A "$music/B/A"
	echo "$stamp" >"$music/.stamp"
fi

run=$(mktemp -d)
pid=""
watchdog=""
cleanup() {
	for p in $watchdog $pid; do
		if kill -0 "$p" 2>/dev/null; then kill -9 "$p" 2>/dev/null || true; fi
	done
	rm -rf "$run"
}
trap cleanup EXIT INT TERM

printf 'random=0\nbackground=0\npath=%s\n' "$music/A" >"$run/settings"
mkdir "$run/audio"

# The script, without end, in rounds that each end with "screen". After
# "yellow" (shuffle: stops and rebuilds the list) the cursor is on "[go up]",
# row 0: row 1 is the folder link, row 2 + j the file j. Folder changes and
# starts are made from there, so no key ever leaves the music. Up and down are
# pressed only while a track plays (skips); "sleep" lets the tracks run on.
script() {
	awk -v seed="${SOAK_SEED:-1}" '
	function start(   j, n) {
		print "key yellow"
		j = int(rand() * 10)
		for (n = 0; n < 2 + j; n++) print "key down"
		print "key ok"
		playing = 1
	}
	BEGIN {
		srand(seed)
		start()
		for (;;) {
			r = rand()
			if (r < 0.35) { if (playing) print (rand() < 0.7 ? "key down" : "key up") }
			else if (r < 0.45) { print "key red"; playing = 0 }
			else if (r < 0.55) { print (rand() < 0.5 ? "key left" : "key right"); playing = 0 }
			else if (r < 0.70) start()
			else if (r < 0.78) { print "key yellow"; print "key down"; print "key ok"; start() }
			else if (!playing) start()
			print "sleep " int(rand() * 600)
			print "screen"
		}
	}'
}

samples=$soak/samples.txt
echo "seconds fds threads children rss_kib" >"$samples"
mkfifo "$run/script" "$run/screens"
LSAN_OPTIONS="suppressions=$top/tests/lsan.supp" VOVEDADAV_CONFIG="$run/settings" \
	"$host" --script "$run/script" --log "$run/log" --audio-out "$run/audio/cap.raw" "$plugin" \
	>"$run/screens" 2>"$run/err" &
pid=$!
began=$(date +%s)

# The watchdog: captured sound is thrown away as it comes, so the disk does not
# fill; a host that neither ends nor prints its screens is hung.
limit=$((seconds * 3 + 120))
(
	while kill -0 "$pid" 2>/dev/null; do
		find "$run/audio" -type f -delete
		if [ $(($(date +%s) - began)) -gt "$limit" ]; then
			echo "soak: the host hung: ended after ${limit}s" >"$run/hung"
			# Where each thread stood, when gdb is at hand.
			if command -v gdb >/dev/null; then
				gdb -batch -p "$pid" -ex "thread apply all bt" >>"$run/hung" 2>&1 || true
			fi
			kill -9 "$pid"
		fi
		sleep 1
	done
) &
watchdog=$!

# Reads the host's output up to the end of the next screen.
screenShown() {
	while IFS= read -r shown <&4; do
		[ "$shown" != "--- end ---" ] || return 0
	done
	return 1
}

# Samples are taken at quiet moments, about 600 in the run and at most one a
# second: the track stopped, the host idle and its screen printed. A stop
# between two tracks does not keep the next from starting, hence the second.
interval=$((seconds / 600 + 1))
sample() {
	printf 'key red\nsleep 100\nkey red\nsleep 100\nscreen\n' >&3
	screenShown || return 1
	fds=$(ls /proc/$pid/fd | wc -l)
	threads=$(awk '/^Threads:/ {print $2}' /proc/$pid/status)
	rss=$(awk '/^VmRSS:/ {print $2}' /proc/$pid/status)
	children=$(ps -o pid= --ppid "$pid" | wc -l)
	echo "$(($(date +%s) - began)) $fds $threads $children $rss" >>"$samples"
	# Playing again from the first file.
	printf 'key yellow\nkey down\nkey down\nkey ok\n' >&3
}

# One round at a time: the next is sent once the host has printed the screen
# that ends the last, until the time is up; then cancel ends the plug-in. A
# host gone early makes the writes fail rather than end this script.
trap '' PIPE
exec 3<>"$run/script" 4<"$run/screens"
script 2>"$run/generator.err" | (
	rounds=0
	sampled=$began
	while IFS= read -r line; do
		echo "$line" >&3
		[ "$line" = screen ] || continue
		screenShown || break
		rounds=$((rounds + 1))
		echo $rounds >"$run/rounds"
		now=$(date +%s)
		[ $((now - began)) -lt "$seconds" ] || break
		if [ $((now - sampled)) -ge "$interval" ]; then
			sample || break
			sampled=$now
		fi
	done
	sample || true
) || true
echo "key cancel" >&3 || true
exec 3>&-
cat <&4 >"$run/out"
exec 4<&-
status=0
wait "$pid" || status=$?
pid=""
wait "$watchdog" || true
watchdog=""

failed=0
if [ -f "$run/hung" ]; then
	cat "$run/hung" >&2
	failed=1
elif [ $status -ne 0 ]; then
	echo "soak: the host ended with status $status" >&2
	failed=1
fi
if grep -q -E 'ERROR: (Address|Leak|Thread)Sanitizer|runtime error:' "$run/err"; then
	echo "soak: sanitizer report:" >&2
	failed=1
fi
if [ $failed -ne 0 ]; then
	tail -n 40 "$run/err" >&2
fi
# Flatness. A leak raises the level that descriptors, threads and children come
# back to, so the least of the last quarter is held against the least of the
# first half; one sample caught while a track was still starting does not count.
awk -v checkRss="$checkRss" '
function least(from, to, column,   i, m) {
	m = v[from, column]
	for (i = from; i < to; i++) if (v[i, column] < m) m = v[i, column]
	return m
}
BEGIN { n = 0 }
NR > 1 { for (c = 1; c <= 5; c++) v[n, c] = $c; n++ }
END {
	if (n < 8) { print "soak: too few samples (" n ")"; exit 1 }
	half = int(n / 2); quarter = n - int(n / 4)
	for (i = half; i < n; i++) {
		if (lo == "" || v[i, 5] < lo) lo = v[i, 5]; if (v[i, 5] > hi) hi = v[i, 5]
	}
	fd1 = least(0, half, 2); fd2 = least(quarter, n, 2)
	th1 = least(0, half, 3); th2 = least(quarter, n, 3)
	ch1 = least(0, half, 4); ch2 = least(quarter, n, 4)
	printf "soak: %d samples over %ds; at rest in the first half/last quarter: descriptors %d/%d, threads %d/%d, children %d/%d; resident memory over the last half %d..%d KiB\n", n, v[n-1, 1], fd1, fd2, th1, th2, ch1, ch2, lo, hi
	bad = 0
	if (fd2 > fd1) { print "soak: descriptors grew"; bad = 1 }
	if (th2 > th1) { print "soak: threads grew"; bad = 1 }
	if (ch2 > ch1) { print "soak: children grew"; bad = 1 }
	if (checkRss && hi - lo > 1024) { print "soak: resident memory grew by more than 1 MiB"; bad = 1 }
	exit bad
}' "$samples" || failed=1
tracks=$(grep -c "^child-start " "$run/log" || true)
echo "soak: $tracks tracks started in $(cat "$run/rounds" 2>/dev/null || echo 0) rounds of keys; samples in $samples"
[ $failed -eq 0 ] && echo "soak: flat" || echo "soak: FAILED"
exit $failed
