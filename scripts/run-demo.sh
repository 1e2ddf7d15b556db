#!/bin/sh
# Installs what is missing, builds, makes the demo library and its settings file
# under ./demo, and starts the plug-in in the box host on this terminal.
# Extra arguments go to the box host (for example --audio-out FILE, --script -).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
sh scripts/install-deps.sh
sh scripts/build.sh build
sh scripts/make-demo.sh "$top/demo/music"

config="$top/demo/deruzader.oriv"
[ -f "$config" ] || printf 'random=0\nbackground=1\npath=%s\n' "$top/demo/music" >"$config"
export VOVEDADAV_CONFIG="$config"
exec "$top/build/boxhost/boxhost" --log "$top/demo/boxhost.log" "$@" "$top/build/vovedadav.so"
