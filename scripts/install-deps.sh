#!/bin/sh
# install-deps.sh [tests]: installs the Debian packages that are missing, and
# does nothing when all of them are there already. Without an argument: what
# building and running the box host, the plug-in and the demo music needs;
# with "tests": also what the tests and the benchmarks need.
set -eu

PACKAGES="build-essential cmake pkg-config
libmad0-dev libvorbisidec-dev libvorbisidec1 libogg-dev libid3tag0-dev zlib1g-dev
libsigc++-3.0-dev libncurses-dev libmpeg2-4-dev
alsa-oss libasound2-dev
sox libsox-fmt-mp3 lame vorbis-tools id3v2 ffmpeg"
if [ "${1:-}" = tests ]; then
	PACKAGES="$PACKAGES
libgtest-dev libgmock-dev googletest libbenchmark-dev
eyed3 mpg123 madplay shineenc valgrind util-linux procps time python3
clang libclang-rt-dev"
fi

missing=""
for p in $PACKAGES; do
	if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
		missing="$missing $p"
	fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
# Not root: apt-get runs through sudo, as the README says, and says so first.
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
	command -v sudo >/dev/null || { echo "install-deps.sh: not root and no sudo: install as root:$missing" >&2; exit 1; }
	echo "install-deps.sh: not root: running apt-get through sudo (it may ask for your password)" >&2
	SUDO=sudo
fi
$SUDO apt-get update
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
