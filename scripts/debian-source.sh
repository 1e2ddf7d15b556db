#!/bin/sh
# debian-source.sh DIR SOURCE...: fetches Debian source packages and unpacks
# each into DIR (as apt-get source does). SOURCE is PACKAGE/SUITE, or
# PACKAGE/SUITE:upstream where the archive may lack Debian's own files of the
# package: then its upstream tarball alone is unpacked, once its SHA-256 matches
# the one in the archive's signed index. Adds the archive's deb-src entries
# when missing (needs root, as install-deps.sh).
set -eu
[ $# -ge 2 ] || { echo "usage: $0 DIR SOURCE..." >&2; exit 2; }
dir=$1
shift
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo

# deb-src entries of the archive this machine installs from, in a file of our own.
list=/etc/apt/sources.list.d/vovedadav-src.sources
if [ ! -f "$list" ]; then
	uri=$(sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n1)
	[ -n "$uri" ] || uri=$(sed -n 's/^deb[[:space:]]\{1,\}\([^[:space:]]*debian\)[[:space:]].*/\1/p' /etc/apt/sources.list 2>/dev/null | head -n1)
	[ -n "$uri" ] || { echo "debian-source.sh: no Debian archive found in the apt sources" >&2; exit 1; }
	[ -z "$SUDO" ] || echo "debian-source.sh: adding the archive's source entries ($list) through sudo" >&2
	printf 'Types: deb-src\nURIs: %s\nSuites: bookworm trixie\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
		"$uri" | $SUDO tee "$list" >/dev/null
	$SUDO apt-get update
fi

cd "$dir"
log=$(mktemp)
# apt names only the files it has yet to fetch: the index is read elsewhere.
elsewhere=$(mktemp -d)
trap 'rm -rf "$log" "$elsewhere"' EXIT
for source in "$@"; do
	package=${source%:upstream}
	if apt-get source -q "$package" >"$log" 2>&1; then
		continue
	fi
	[ "$package" != "$source" ] || { cat "$log" >&2; exit 1; }
	# What the archive has of it; the missing files are not waited for.
	apt-get source -q --download-only "$package" >"$log" 2>&1 || true
	# The tarballs that did arrive stay in DIR; the upstream one must be among
	# them, with the size and hash that the index gives.
	(cd "$elsewhere" && apt-get source -q --print-uris "$package") >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
	found=""
	for entry in $(sed -n "s/^'[^']*' \([^ ]*\.orig\.tar\.[a-z0-9]*\) [0-9]* SHA256:\([0-9a-f]\{64\}\)$/\1=\2/p" "$log"); do
		name=${entry%=*}
		sum=${entry#*=}
		[ -f "$name" ] || { echo "debian-source.sh: $package: $name could not be fetched" >&2; exit 1; }
		[ "$(sha256sum "$name" | cut -d' ' -f1)" = "$sum" ] ||
			{ echo "debian-source.sh: $package: $name does not match its SHA-256 in the archive; refused" >&2; rm -f "$name"; exit 1; }
		tar -xf "$name"
		found=$name
	done
	[ -n "$found" ] || { echo "debian-source.sh: $package: the archive names no upstream tarball" >&2; exit 1; }
	echo "debian-source.sh: $package: Debian's own files are missing from the archive; unpacked the upstream $found (SHA-256 checked)" >&2
done
