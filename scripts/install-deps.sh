#!/bin/sh
# install-deps.sh [tests]: installs the Debian packages that are missing, and
# does nothing when all of them are there already. Without an argument: what
# building and running the box host, the plug-in and the demo music needs;
# with "tests": also what the tests and the benchmarks need.
set -eu

PACKAGES="build-essential cmake pkg-config
libmad0-dev libvorbisidec-dev libvorbisidec1 libogg-dev libid3tag0-dev zlib1g-dev
libsigc++-3.0-dev libncurses-dev libmpeg2-4-dev
alsa-oss libasound2-dev libcurl4-openssl-dev ca-certificates
sox libsox-fmt-mp3 lame vorbis-tools id3v2 ffmpeg"
if [ "${1:-}" = tests ]; then
	PACKAGES="$PACKAGES
libgtest-dev libgmock-dev googletest libbenchmark-dev
eyed3 mpg123 madplay shineenc valgrind util-linux procps time python3
clang libclang-rt-dev
icecast2 fuse3 libfuse3-dev"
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
# icecast2's package would start a system-wide server: the tests start their
# own, with their own settings. Debian's policy-rc.d keeps a package from
# starting its service; one is put in place for this install when the machine
# has none, and removed afterwards. debconf's answer "no" leaves the package's
# own settings alone.
policy=/usr/sbin/policy-rc.d
ours=""
case " $missing " in *" icecast2 "*)
	echo "icecast2 icecast2/icecast-setup boolean false" | $SUDO debconf-set-selections
	if [ ! -e "$policy" ]; then
		printf '#!/bin/sh\n# install-deps.sh: no service starts while it installs packages\nexit 101\n' |
			$SUDO tee "$policy" >/dev/null
		$SUDO chmod 755 "$policy"
		ours=$policy
		trap '$SUDO rm -f "$ours"' EXIT
	fi
esac
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
