#!/bin/sh
# fuzz-libs.sh [PREFIX]: builds the decoders' libraries for the fuzz targets
# from Debian's source packages into PREFIX (default: $VOVE_FUZZ_LIBS, else
# ~/.cache/vovedadav/fuzz-libs): libmad, Tremor, libogg, libid3tag with the zlib
# it inflates frames with, and libmpeg2, as static archives compiled by clang
# with the fuzzer's coverage instrumentation, AddressSanitizer and
# UndefinedBehaviorSanitizer, so that the fuzzer sees into the decoders and the
# sanitizers check them. The same versions as the box's (scripts/ppc-sysroot.sh).
# Does nothing when PREFIX is complete and was built by this version of the
# scripts with this clang. Needs root for apt (as install-deps.sh).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-${VOVE_FUZZ_LIBS:-${XDG_CACHE_HOME:-$HOME/.cache}/vovedadav/fuzz-libs}}
stamp=$(cat "$0" "$top/scripts/debian-source.sh" | cksum)-$(clang --version | head -n1 | cksum)
[ -f "$prefix/.complete" ] && [ "$(cat "$prefix/.complete")" = "$stamp" ] && exit 0

# Debian's libmpeg2 files are missing from the archive; its upstream tarball is not.
SOURCES="zlib/bookworm libogg/trixie libvorbisidec/trixie libmad/trixie libid3tag/trixie mpeg2dec/trixie:upstream"

# Only a folder that this script made is ever emptied.
if [ -e "$prefix" ] && [ ! -f "$prefix/.fuzz-libs" ] && [ -n "$(ls -A "$prefix")" ]; then
	echo "fuzz-libs.sh: $prefix holds files this script did not make; refused" >&2
	exit 1
fi
echo "Building the fuzzing builds of the decoders' libraries into $prefix"
started=$(date +%s)
rm -rf "$prefix"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$prefix/lib/pkgconfig" "$prefix/include"
: >"$prefix/.fuzz-libs"
sh "$top/scripts/debian-source.sh" "$work" $SOURCES

# Position-independent, as the project's own code; -O1 and the undefined
# behaviour that large fuzzing services check in C libraries (not the null
# pointer plus zero of libogg's idiom, nor unaligned reads).
undefined=array-bounds,bool,builtin,enum,float-divide-by-zero,integer-divide-by-zero,null,object-size,return,returns-nonnull-attribute,shift,signed-integer-overflow,unreachable,vla-bound
flags="-O1 -g -fPIC -fno-omit-frame-pointer -fsanitize=address,$undefined -fno-sanitize-recover=$undefined -fsanitize=fuzzer-no-link"
# compiler [FLAGS]: CC and CFLAGS with FLAGS added; in CC as well, since
# libmad's configure keeps only its own -f and -O flags.
compiler() {
	CC="clang $flags $*" CFLAGS="$flags $*"
	export CC CFLAGS
}
compiler
export LDFLAGS="-fsanitize=address,undefined"
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH=""
jobs=$(nproc)
log=$work/build.log
run() { # run DIR COMMAND...: in DIR, the build's output kept for a failure
	(cd "$1" && shift && "$@") >"$log" 2>&1 || { tail -n 40 "$log" >&2; exit 1; }
}
autotools() { # autotools DIR CONFIGURE-OPTIONS...: configure, build, install
	dir=$1
	shift
	run "$dir" ./configure -q --prefix="$prefix" --disable-shared --enable-static --with-pic "$@"
	run "$dir" make -s -j"$jobs"
	run "$dir" make -s install
}

cd "$work"
run zlib-*/ ./configure --prefix="$prefix" --static
run zlib-*/ make -s -j"$jobs" libz.a
run zlib-*/ make -s install
# The old fixed-point decoders' own idioms, which every real track reaches and
# which stay within their objects (ASan checks every access): shifts into and
# of the sign bit in libogg, Tremor and libmad; in libmad also sums that wrap
# and rows of a table indexed from the one before.
compiler -fno-sanitize=shift-base
autotools libogg-*/
run libvorbisidec-*/ autoreconf -fi
autotools libvorbisidec-*/
# Without --enable-accuracy, as on the box.
compiler -fno-sanitize=shift-base,signed-integer-overflow,array-bounds
run libmad-*/ env AUTOMAKE="automake --foreign" autoreconf -fi
autotools libmad-*/ --disable-debugging --disable-profiling
compiler
sed "s|^prefix=.*|prefix=$prefix|" libmad-*/debian/mad.pc >"$prefix/lib/pkgconfig/mad.pc"
run libid3tag-*/ cmake -S . -B build -DCMAKE_BUILD_TYPE=None -DBUILD_SHARED_LIBS=OFF \
	-DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
	-DZLIB_ROOT="$prefix" -DZLIB_USE_STATIC_LIBS=ON
run libid3tag-*/ cmake --build build -j"$jobs"
run libid3tag-*/ cmake --install build
# Only the decoding library and its headers: no player, no video output.
# Its bit reader and motion vectors shift into and of the sign bit too, and
# its motion vectors by amounts that the stream sets: negative for the
# forbidden f_code 0, or for an MPEG-2 picture extension in an MPEG-1
# sequence. The vectors are then bounded and their positions clamped to the
# picture, where ASan checks every access.
compiler -fno-sanitize=shift-base,shift-exponent
run libmpeg2-*/ ./configure -q --prefix="$prefix" --disable-shared --enable-static --with-pic --disable-sdl --without-x
run libmpeg2-*/libmpeg2 make -s -j"$jobs"
run libmpeg2-*/libmpeg2 make -s install-libLTLIBRARIES install-pkgconfigDATA
run libmpeg2-*/include make -s install
compiler

for archive in libz libogg libvorbisidec libmad libid3tag libmpeg2; do
	[ -f "$prefix/lib/$archive.a" ] || { echo "fuzz-libs.sh: $archive.a was not built" >&2; exit 1; }
	nm "$prefix/lib/$archive.a" 2>/dev/null | grep -q __sanitizer_cov ||
		{ echo "fuzz-libs.sh: $archive.a carries no coverage instrumentation" >&2; exit 1; }
done
echo "$stamp" >"$prefix/.complete"
echo "Fuzzing libraries ready in $prefix ($(($(date +%s) - started)) s)"
