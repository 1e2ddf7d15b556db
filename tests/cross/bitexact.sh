#!/bin/sh
# bitexact.sh FIXTURES HOST_DUMP TARGET_DUMP EMULATOR...: every MPEG and Ogg
# fixture decoded by this machine's decoding loops (HOST_DUMP) and by the box's
# (TARGET_DUMP, run through EMULATOR). MPEG output is big-endian on both and
# must be byte-identical; Ogg output is in each machine's own byte order and
# must be identical once one of them is byte-swapped.
set -eu
fixtures=$1 host=$2 target=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# dump NAME KIND TRACK PROGRAM...: the device bytes in $work/NAME.
dump() {
	name=$1 kind=$2 track=$3
	shift 3
	printf 'pcm.!default { type file; slave.pcm "null"; file "%s"; format "raw"; truncate true }\n' \
		"$work/$name" >"$work/.asoundrc"
	HOME=$work "$@" "$kind" "$track" >/dev/null 2>"$work/$name.err" || {
		echo "$name: status $?" >&2
		cat "$work/$name.err" >&2
		return 1
	}
}

failed=0 compared=0
for track in "$fixtures"/*.mp3 "$fixtures"/*.ogg; do
	base=$(basename "$track")
	kind=${base##*.}
	dump "$base.host" "$kind" "$track" "$host" || { failed=1; continue; }
	dump "$base.target" "$kind" "$track" "$@" "$target" || { failed=1; continue; }
	if [ ! -s "$work/$base.host" ]; then
		echo "$base: no output" >&2
		failed=1
		continue
	fi
	expected=$work/$base.host
	if [ "$kind" = ogg ]; then
		dd if="$work/$base.host" of="$work/$base.swapped" conv=swab status=none
		expected=$work/$base.swapped
	fi
	if cmp -s "$expected" "$work/$base.target"; then
		echo "$base: $(wc -c <"$work/$base.target") bytes identical"
		compared=$((compared + 1))
	else
		echo "$base: differs: $(cmp "$expected" "$work/$base.target" 2>&1 | head -n1)" >&2
		failed=1
	fi
done
[ "$compared" -gt 0 ] || { echo "no fixture compared" >&2; exit 1; }
exit $failed
