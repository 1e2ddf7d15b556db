#!/bin/sh
# ppc-sysroot.sh [SYSROOT]: builds the plug-in's third-party libraries for the
# box (32-bit big-endian PowerPC) from Debian's source packages into SYSROOT
# (default: $VOVE_PPC_SYSROOT, else ~/.cache/vovedadav/ppc-sysroot), with what
# the box host needs on PowerPC (libsigc++, ncurses, libmpeg2, alsa-lib) and
# GoogleTest for the emulated tests. libcurl speaks HTTP and HTTPS only, over
# mbed TLS, and verifies servers against the box's CA bundle (CA_BUNDLE below). Does nothing when SYSROOT is complete and
# was built by this version of the script. Needs root for apt (as install-deps.sh).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
sysroot=${1:-${VOVE_PPC_SYSROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/vovedadav/ppc-sysroot}}
stamp=$(cat "$0" "$top/scripts/debian-source.sh" | cksum)
[ -f "$sysroot/.complete" ] && [ "$(cat "$sysroot/.complete")" = "$stamp" ] && exit 0

host=powerpc-linux-gnu
jobs=$(nproc)

# The source packages, from the suite whose sources are complete in the archive.
# ":upstream": the package's .dsc or Debian changes are missing from the
# archive while its upstream tarball is there; only that tarball is used,
# checked against the signed Sources index.
SOURCES="zlib/bookworm libogg/trixie libvorbisidec/trixie libmad/trixie libid3tag/trixie ncurses/bookworm
alsa-lib/bookworm libsigc++-3.0/trixie:upstream mpeg2dec/bookworm:upstream mbedtls/trixie curl/trixie:upstream"
# Where libcurl looks for the certificates that sign the servers it trusts, on
# the box: the PEM bundle that Debian's ca-certificates and most firmware
# images keep there (the box's image must hold one: without it every https
# address fails, none is let through unchecked).
CA_BUNDLE=/etc/ssl/certs/ca-certificates.crt

echo "Building the PowerPC libraries into $sysroot"
# Only a folder this script made (its marker, or the stamp of a finished build)
# or an empty one is removed: VOVE_PPC_SYSROOT may name any folder.
marker="$sysroot/.vovedadav-ppc-sysroot"
if [ -e "$sysroot" ] && [ ! -f "$marker" ] && ! grep -qsx '[0-9]* [0-9]*' "$sysroot/.complete" &&
	[ -n "$(ls -A "$sysroot" 2>/dev/null || echo not-a-folder)" ]; then
	echo "ppc-sysroot.sh: $sysroot was not made by this script; not removing it (name an empty or new folder)" >&2
	exit 1
fi
rm -rf "$sysroot"
mkdir -p "$sysroot"
echo "made by scripts/ppc-sysroot.sh, which removes and rebuilds this folder" >"$marker"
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
cmake_build() { # cmake_build DIR CMAKE-OPTIONS...: builds $target (default: all)
	dir=$1
	shift
	(cmake -S "$dir" -B "$work/build-$(basename "$dir")" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/ppc-toolchain.cmake" \
		-DVOVE_PPC_SYSROOT="$sysroot" -DCMAKE_INSTALL_PREFIX="$sysroot" -DCMAKE_INSTALL_LIBDIR=lib \
		-DCMAKE_BUILD_TYPE=Release "$@" &&
		cmake --build "$work/build-$(basename "$dir")" -j"$jobs" --target "${target:-all}" &&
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
# 0.16's string lists end at the first zero byte, which is the high byte of
# every Latin character in UTF-16BE: such texts came out empty. As in 0.15.1b,
# a list ends with its field.
sed -i 's/while (end - \*ptr > 0 \&\& \*\*ptr != .\\0.)/while (end - *ptr > 0)/' libid3tag-*/field.c
! grep -q '\*\*ptr != ' libid3tag-*/field.c || { echo "ppc-sysroot.sh: libid3tag's string lists not mended" >&2; exit 1; }
cmake_build "$(echo "$work"/libid3tag-*/)"
cmake_build /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

# The library alone, without its examples and tests.
target=sigc-3.0 cmake_build "$(echo "$work"/libsigc++-*/)"
target=all
# Terminfo is this machine's: the database is the same on every architecture.
autotools 'ncurses-*/' --with-shared --without-normal --without-debug --without-ada --without-cxx-binding \
	--without-manpages --without-progs --without-tests --enable-widec --disable-db-install --disable-stripping \
	--enable-pc-files --with-pkg-config-libdir="$sysroot/lib/pkgconfig" \
	--with-default-terminfo-dir=/usr/share/terminfo --with-terminfo-dirs=/etc/terminfo:/lib/terminfo:/usr/share/terminfo
# No AltiVec: the box has none (-mno-altivec makes configure's probe fail).
autotools 'libmpeg2-*/' --disable-sdl --without-x CFLAGS="-O2 -mno-altivec"
if grep -q '^#define ARCH_PPC' libmpeg2-*/include/config.h; then
	echo "ppc-sysroot.sh: libmpeg2 built with AltiVec" >&2
	exit 1
fi
autotools 'alsa-lib-*/' --disable-python --disable-alisp --disable-old-symbols --disable-topology --disable-ucm
# TLS for libcurl: mbed TLS is the smallest of the libraries curl can use (three
# libraries of about 1 MiB together, against OpenSSL's 5), needs no assembly
# of its own and builds with CMake alone. curl calls it from several threads.
sed -i -e 's|^//\(#define MBEDTLS_THREADING_C\)$|\1|' -e 's|^//\(#define MBEDTLS_THREADING_PTHREAD\)$|\1|' \
	mbedtls-*/include/mbedtls/mbedtls_config.h
[ "$(grep -c '^#define MBEDTLS_THREADING_\(C\|PTHREAD\)$' mbedtls-*/include/mbedtls/mbedtls_config.h)" = 2 ] ||
	{ echo "ppc-sysroot.sh: mbed TLS's threading not enabled" >&2; exit 1; }
cmake_build "$(echo "$work"/mbedtls-*/)" -DENABLE_PROGRAMS=OFF -DENABLE_TESTING=OFF -DGEN_FILES=OFF \
	-DUSE_SHARED_MBEDTLS_LIBRARY=ON -DUSE_STATIC_MBEDTLS_LIBRARY=OFF -DMBEDTLS_FATAL_WARNINGS=OFF
# libcurl for HTTP and HTTPS alone: no other protocol, no cookies, no file
# (netrc, alt-svc, HSTS) it would read or write, no decompression.
autotools 'curl-*/' --with-mbedtls="$sysroot" --with-ca-bundle=$CA_BUNDLE --without-ca-path --without-ca-fallback \
	--enable-http --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp --disable-dict \
	--disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp --disable-gopher \
	--disable-mqtt --disable-ipfs --disable-websockets --disable-cookies --disable-netrc --disable-alt-svc \
	--disable-hsts --disable-doh --disable-mime --disable-form-api --disable-ntlm --disable-kerberos-auth \
	--disable-negotiate-auth --disable-aws --disable-manual --disable-docs --enable-threaded-resolver \
	--without-zlib --without-brotli --without-zstd --without-libpsl --without-libidn2 --without-nghttp2 \
	--without-libssh2 --without-libssh --without-librtmp --without-libgsasl
grep -q '^#define USE_MBEDTLS 1' curl-*/lib/curl_config.h || { echo "ppc-sysroot.sh: libcurl built without TLS" >&2; exit 1; }
# The x86-64 headers must never stand in: the cross compiler also searches /usr/include.
grep -q 'define SIZEOF_LONG 4' "$sysroot/include/mad.h" || { echo "ppc-sysroot.sh: mad.h is not a 32-bit one" >&2; exit 1; }
echo "$stamp" >"$sysroot/.complete"
echo "PowerPC libraries ready in $sysroot"
