#!/bin/sh
# build.sh DIR [cmake options...]: configures and builds one build tree.
# build.sh PRESET [cmake options...]: the same for one of CMakePresets.json's
# configure presets (normal, asan, tsan, ppc) in its own build tree.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
case $1 in
normal | asan | tsan | ppc)
	preset=$1
	shift
	(cd "$top" && cmake --preset "$preset" "$@" >/dev/null && cmake --build --preset "$preset" -j"$(nproc)")
	;;
*)
	dir=$1
	shift
	cmake -S "$top" -B "$dir" "$@" >/dev/null
	cmake --build "$dir" -j"$(nproc)"
	;;
esac
