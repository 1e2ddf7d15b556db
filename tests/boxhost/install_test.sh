#!/bin/sh
# install_test.sh BUILD_DIR: the box host installed by `cmake --install` works
# on its own: installed into a prefix that is then moved elsewhere, it finds
# its sound device beside itself and captures a track; without that device it
# says so in one line.
set -eu
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
	echo "install_test: $*" >&2
	exit 1
}

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
mv "$tmp/prefix" "$tmp/moved"
host=$tmp/moved/bin/boxhost
plugin=$tmp/moved/lib/vovedadav/vovedadav.so
module=$(find "$tmp/moved" -name libasound_module_pcm_boxhost.so)
[ -n "$module" ] || fail "the sound device was not installed"

mkdir "$tmp/music"
sox -q -n -r 44100 -c 2 -b 16 "$tmp/tone.wav" synth 1 sine 440 gain -6
lame --quiet -b 128 "$tmp/tone.wav" "$tmp/music/a.mp3"
printf 'random=0\nbackground=0\npath=%s\n' "$tmp/music" >"$tmp/settings"
printf 'key down\nkey ok\nwait sound-close\nkey cancel\n' >"$tmp/script"
run() {
	VOVEDADAV_CONFIG=$tmp/settings "$host" --script "$tmp/script" --log "$tmp/log" --audio-out "$tmp/cap.raw" \
		"$plugin" 2>"$tmp/err"
}

run || fail "the moved host failed with status $?: $(cat "$tmp/err")"
bytes=$(sed -n 's/^sound-close //p' "$tmp/log" | head -n 1)
[ -n "$bytes" ] || fail "no sound-close in the log: $(cat "$tmp/log")"
[ "$bytes" -gt 150000 ] || fail "only $bytes bytes played"
[ "$(stat -c %s "$tmp/cap.raw")" = "$bytes" ] || fail "the capture does not hold the $bytes bytes played"

mv "$module" "$module.away"
status=0
run || status=$?
[ "$status" = 2 ] || fail "without its sound device the host exited with $status"
[ "$(wc -l <"$tmp/err")" = 1 ] || fail "not one line: $(cat "$tmp/err")"
grep -q "^boxhost: its sound device is missing (looked for $tmp/moved/" "$tmp/err" ||
	fail "unexpected message: $(cat "$tmp/err")"
echo "install_test: the moved host captured $bytes bytes; without its device: $(cat "$tmp/err")"
