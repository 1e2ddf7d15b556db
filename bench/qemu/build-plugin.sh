#!/bin/sh
# build-plugin.sh OUTDIR: builds the instruction-counting qemu plug-in
# (insn_count.c) as OUTDIR/insn_count.so for the installed qemu-user. The
# plug-in API header comes from the upstream tarball of that qemu's Debian
# source package, downloaded once into the cache, checked against the SHA-256
# of the signed Sources index, and only that header is taken out of it.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=$1
mkdir -p "$out"
[ -f "$out/insn_count.so" ] && [ "$out/insn_count.so" -nt "$here/insn_count.c" ] && exit 0

version=$(dpkg-query -W -f '${source:Version}' qemu-user 2>/dev/null) ||
	{ echo "build-plugin.sh: qemu-user is not installed (scripts/install-ppc-deps.sh installs it)" >&2; exit 1; }
cache=${XDG_CACHE_HOME:-$HOME/.cache}/vovedadav/qemu-source
mkdir -p "$cache"

# The tarball's name and checksum as the archive's index gives them.
uris=$(apt-get source --print-uris -q "qemu=$version" 2>/dev/null | grep "\.orig\.tar\.[a-z0-9]*' ") ||
	{ echo "build-plugin.sh: no source of qemu $version in the apt sources (scripts/ppc-sysroot.sh adds them)" >&2; exit 1; }
tarball=$(echo "$uris" | awk '{ print $2 }')
expected=$(echo "$uris" | sed -n 's/.*SHA256:\([0-9a-f]*\).*/\1/p')
[ -n "$expected" ] || { echo "build-plugin.sh: the index gives no SHA-256 for $tarball" >&2; exit 1; }

if [ ! -f "$cache/$tarball" ]; then
	work=$(mktemp -d)
	trap 'rm -rf "$work"' EXIT
	(cd "$work" && apt-get source --download-only -q "qemu=$version") >"$work/fetch.log" 2>&1 ||
		[ -f "$work/$tarball" ] || { cat "$work/fetch.log" >&2; exit 1; }
	mv "$work/$tarball" "$cache/$tarball.part"
	mv "$cache/$tarball.part" "$cache/$tarball"
fi
actual=$(sha256sum "$cache/$tarball" | awk '{ print $1 }')
if [ "$actual" != "$expected" ]; then
	echo "build-plugin.sh: $cache/$tarball has SHA-256 $actual, the index says $expected; not used" >&2
	exit 1
fi

member=$(tar -tf "$cache/$tarball" | grep '^[^/]*/include/qemu/qemu-plugin\.h$') ||
	{ echo "build-plugin.sh: no qemu-plugin.h in $tarball" >&2; exit 1; }
tar -xOf "$cache/$tarball" "$member" >"$out/qemu-plugin.h"
${CC:-cc} -O2 -Wall -Wextra -shared -fPIC -I"$out" -o "$out/insn_count.so" "$here/insn_count.c"
