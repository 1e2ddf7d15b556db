#!/bin/sh
# Installs what the PowerPC cross build and its emulated tests need on top of
# install-deps.sh: the cross compiler, qemu-user, the tools that build the
# libraries from source, and the kernel's binfmt entry for qemu-ppc, so that a
# PowerPC test can start PowerPC children. Does nothing when all is there.
set -eu
sh "$(dirname "$0")/install-deps.sh"

# qemu-user: its qemu-ppc takes the instruction-counting plug-in of the
# benchmarks (bench/players/ppc_cost.sh); the static one does not.
PACKAGES="g++-powerpc-linux-gnu binutils-powerpc-linux-gnu qemu-user-static qemu-user
dpkg-dev autoconf automake libtool googletest libsigc++-3.0-dev"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
# Not root: through sudo, as the README says, and said before each use.
say_sudo() { [ -z "$SUDO" ] || echo "install-ppc-deps.sh: not root: $1 through sudo" >&2; }

missing=""
for p in $PACKAGES; do
	if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
		missing="$missing $p"
	fi
done
if [ -n "$missing" ]; then
	echo "Installing:$missing"
	say_sudo "running apt-get"
	$SUDO apt-get update
	# shellcheck disable=SC2086
	DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi

# What systemd-binfmt does at boot with qemu-user-static's entry, for machines
# that run without it.
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "$binfmt/qemu-ppc" ]; then
	say_sudo "registering qemu-ppc with the kernel's binfmt_misc"
	[ -e "$binfmt/register" ] || $SUDO mount -t binfmt_misc binfmt_misc "$binfmt"
	grep -v '^#' /usr/lib/binfmt.d/qemu-ppc.conf | $SUDO tee "$binfmt/register" >/dev/null
fi
