#!/bin/sh
# Decoding cost on the box's processor: guest instructions, and how many of
# them use the floating-point unit (each one a trap into the box's kernel),
# counted by a qemu plug-in (bench/qemu) while the PowerPC build decodes 30 s
# of CBR 128, VBR -V2, Ogg q3 and Ogg q6 audio. Each figure is that of the
# decoding alone: a run that only opens the file is taken off. The same audio
# played as a live stream over HTTP (the loopback, through the track source and
# libcurl; the serving thread counts too) is held against the file.
# usage: ppc_cost.sh [PPC_BUILD_DIR]   (needs the decode_cost target built there)
# Fails when a player costs more than 1.005 times its floor, a stream more than
# 1.02 times the file, or when VBR runs more floating-point instructions than CBR.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build-ppc}" && pwd)
exe=$build/bench/players/decode_cost
[ -x "$exe" ] || { echo "build the decode_cost target in $build first (cmake --preset ppc)" >&2; exit 2; }
command -v qemu-ppc >/dev/null || { echo "qemu-ppc (Debian's qemu-user) is needed: it takes plug-ins" >&2; exit 2; }
sh "$here/../qemu/build-plugin.sh" "$build/bench/qemu"
plugin=$build/bench/qemu/insn_count.so
sysroot=$(sed -n 's/^VOVE_PPC_SYSROOT:PATH=//p' "$build/CMakeCache.txt")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seconds=30
. "$here"/inputs.sh
make_inputs "$work" $seconds

# count MODE FILE: prints "instructions floating-point" of decode_cost MODE FILE.
count() {
	qemu-ppc -L /usr/powerpc-linux-gnu -E LD_LIBRARY_PATH="$sysroot/lib" \
		-plugin "$plugin,out=$work/count" "$exe" "$1" "$2" >/dev/null 2>"$work/err" ||
		{ cat "$work/err" >&2; echo "decode_cost $1 $2 failed under qemu-ppc" >&2; exit 1; }
	awk '{ v[$1] = $2 } END { print v["instructions"], v["floating-point"] }' "$work/count"
}

status=0
printf '%-9s %-8s %12s %12s %9s %8s\n' input loop instructions "per second" "x floor" FP
for input in cbr.mp3 vbr.mp3 q3.ogg q6.ogg; do
	set -- $(count null "$work/$input")
	base=$1 basefp=$2
	set -- $(count floor "$work/$input")
	floor=$(($1 - base)) floorfp=$(($2 - basefp))
	set -- $(count player "$work/$input")
	player=$(($1 - base)) playerfp=$(($2 - basefp))
	set -- $(count stream "$work/$input")
	stream=$(($1 - base))
	case $input in cbr.mp3) cbrfp=$playerfp ;; vbr.mp3) vbrfp=$playerfp ;; esac
	awk -v name="$input" -v f="$floor" -v p="$player" -v ff="$floorfp" -v pf="$playerfp" -v s=$seconds 'BEGIN {
		printf "%-9s %-8s %10.1f M %10.2f M %9s %8d\n", name, "floor", f / 1e6, f / 1e6 / s, "", ff
		r = p / f
		printf "%-9s %-8s %10.1f M %10.2f M %8.4fx %8d  %s\n", name, "player", p / 1e6, p / 1e6 / s, r, pf,
			r <= 1.005 ? "ok (limit 1.005)" : "OVER (limit 1.005)"
		exit r > 1.005 }' || status=1
	awk -v name="$input" -v p="$player" -v t="$stream" -v s=$seconds 'BEGIN {
		r = t / p
		printf "%-9s %-8s %10.1f M %10.2f M %8.4fx %8s  %s\n", name, "stream", t / 1e6, t / 1e6 / s, r, "",
			r <= 1.02 ? "ok (limit 1.02 of the file)" : "OVER (limit 1.02 of the file)"
		exit r > 1.02 }' || status=1
done
if [ "$vbrfp" -gt "$cbrfp" ]; then
	echo "VBR runs $vbrfp floating-point instructions, CBR $cbrfp: OVER (VBR may not need more)"
	status=1
else
	echo "floating point: VBR $vbrfp, CBR $cbrfp instructions (VBR no more than CBR: ok)"
fi
exit $status
