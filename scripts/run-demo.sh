#!/bin/sh
# Installs what is missing, builds the box host and the plug-in (no tests, no
# benchmarks) into build-demo/, makes the demo library and its settings file
# under ./demo, and starts the plug-in in the box host on this terminal; the
# host's log is demo/boxhost.log. Extra arguments go to the box host (for
# example --audio-out FILE, --realtime, --script -).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
sh scripts/install-deps.sh
cmake -S . -B build-demo -DBUILD_TESTING=OFF -DVOVE_BENCH=OFF >/dev/null
cmake --build build-demo -j"$(nproc)" --target boxhost vovedadav
sh scripts/make-demo.sh "$top/demo/music"

config="$top/demo/deruzader.oriv"
[ -f "$config" ] || printf 'random=0\nbackground=1\npath=%s\n' "$top/demo/music" >"$config"
export VOVEDADAV_CONFIG="$config"
exec "$top/build-demo/boxhost/boxhost" --log "$top/demo/boxhost.log" "$@" "$top/build-demo/vovedadav.so"
