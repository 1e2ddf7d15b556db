#!/bin/sh
# ppc-sysroot.sh [SYSROOT]: builds the plug-in's third-party libraries for the
# box (32-bit big-endian PowerPC) from Debian's source packages into SYSROOT
# (default: $VOVE_PPC_SYSROOT, else ~/.cache/vovedadav/ppc-sysroot), with
# GoogleTest for the emulated tests. Does nothing when SYSROOT is complete and
# was built by this version of the script. Needs root for apt (as install-deps.sh).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
sysroot=${1:-${VOVE_PPC_SYSROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/vovedadav/ppc-sysroot}}
stamp=$(cat "$0" "$top/scripts/debian-source.sh" | cksum)
[ -f "$sysroot/.complete" ] && [ "$(cat "$sysroot/.complete")" = "$stamp" ] && exit 0

host=powerpc-linux-gnu
jobs=$(nproc)

# The source packages, from the suite whose sources are complete in the archive.
SOURCES="zlib/bookworm libogg/trixie libvorbisidec/trixie libmad/trixie libid3tag/trixie"

echo "Building the PowerPC libraries into $sysroot"
rm -rf "$sysroot"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$sysroot/lib/pkgconfig" "$sysroot/include"

sh "$top/scripts/debian-source.sh" "$work" $SOURCES
cd "$work"

export PKG_CONFIG_LIBDIR="$sysroot/lib/pkgconfig" PKG_CONFIG_PATH=""
autotools() { # autotools DIR CONFIGURE-OPTIONS...: configure, build, install
	dir=$1
	shift
	(cd "$work"/$dir && ./configure -q --host=$host --prefix="$sysroot" --disable-static "$@" &&
		make -s -j"$jobs" && make -s install) >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; exit 1; }
}
cmake_build() { # cmake_build DIR CMAKE-OPTIONS...
	dir=$1
	shift
	(cmake -S "$dir" -B "$work/build-$(basename "$dir")" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/ppc-toolchain.cmake" \
		-DVOVE_PPC_SYSROOT="$sysroot" -DCMAKE_INSTALL_PREFIX="$sysroot" -DCMAKE_INSTALL_LIBDIR=lib \
		-DCMAKE_BUILD_TYPE=Release "$@" &&
		cmake --build "$work/build-$(basename "$dir")" -j"$jobs" &&
		cmake --install "$work/build-$(basename "$dir")") >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; exit 1; }
}

(cd zlib-*/ && CHOST=$host ./configure --prefix="$sysroot" --shared && make -s -j"$jobs" && make -s install) \
	>"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; exit 1; }
rm -f "$sysroot/lib/libz.a"
autotools 'libogg-*/'
# Both snapshots need their build files made anew.
(cd libvorbisidec-*/ && autoreconf -fi) >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
autotools 'libvorbisidec-*/'
# No --enable-accuracy: its PowerPC assembly decodes garbage. The default
# fixed-point modes agree bit for bit with those of x86-64.
(cd libmad-*/ && AUTOMAKE="automake --foreign" autoreconf -fi) >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
autotools 'libmad-*/' --enable-shared --disable-debugging --disable-profiling
sed "s|^prefix=.*|prefix=$sysroot|" libmad-*/debian/mad.pc >"$sysroot/lib/pkgconfig/mad.pc"
cmake_build "$(echo "$work"/libid3tag-*/)"
cmake_build /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

# libsigc++: the archive's sources of it are incomplete, and the plug-in needs
# only its headers (the same on every machine): its few calls into the library
# stay undefined, like the host's, and are resolved by the host, which links it.
sigc=$(dpkg-query -L libsigc++-3.0-dev | grep '/sigc++config.h$')
cp -r /usr/include/sigc++-3.0 "$sysroot/include/"
cp "$sigc" "$sysroot/include/sigc++-3.0/"
sigc_version=$(sed -n 's/^#define SIGCXX_\(MAJOR\|MINOR\|MICRO\)_VERSION \([0-9]*\)/\2/p' "$sigc" | paste -sd.)
printf 'prefix=%s\nincludedir=${prefix}/include\n\nName: sigc++-3.0\nDescription: %s\nVersion: %s\nCflags: -I${includedir}/sigc++-3.0\n' \
	"$sysroot" "libsigc++ headers; the library (libsigc-3.0.so.0) is the host's" "$sigc_version" \
	>"$sysroot/lib/pkgconfig/sigc++-3.0.pc"

# The x86-64 headers must never stand in: the cross compiler also searches /usr/include.
grep -q 'define SIZEOF_LONG 4' "$sysroot/include/mad.h" || { echo "ppc-sysroot.sh: mad.h is not a 32-bit one" >&2; exit 1; }
echo "$stamp" >"$sysroot/.complete"
echo "PowerPC libraries ready in $sysroot"
