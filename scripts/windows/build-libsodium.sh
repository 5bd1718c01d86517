#!/bin/bash
# Fetches Debian's libsodium source (`apt-get source` through a private APT
# configuration, private-apt.sh; no system apt state is touched) and cross-builds it
# static for x86_64 Windows with mingw-w64, in its minimal form (Ed25519 signing and the
# primitives it needs). The release key's signing and checking on Windows come from it.
# Usage: build-libsodium.sh WORK_DIR PREFIX
set -euo pipefail
WORK=${1:?work dir}; PREFIX=${2:?prefix}
mkdir -p "$WORK" "$PREFIX"; WORK=$(cd "$WORK" && pwd)
. "$(dirname "$0")/private-apt.sh"
use_private_apt "$WORK"
cd "$WORK"
apt-get source -qq --download-only libsodium 2>/dev/null
rm -rf libsodium build
dpkg-source -x libsodium_*.dsc libsodium >/dev/null 2>&1
# Debian's source is the release without its generated configure script.
(cd libsodium && ./autogen.sh -s >/dev/null 2>&1)
mkdir build && cd build
cc=x86_64-w64-mingw32-gcc-posix
command -v ccache >/dev/null && cc="ccache $cc"
../libsodium/configure --host=x86_64-w64-mingw32 --prefix="$PREFIX" CC="$cc" \
  --disable-shared --enable-static --enable-minimal --disable-pie --disable-ssp \
  --disable-dependency-tracking >configure.log 2>&1 || { tail -30 configure.log; exit 1; }
make -j2 >make.log 2>&1 || { tail -30 make.log; exit 1; }
make install >>make.log 2>&1
ls "$PREFIX/lib/libsodium.a" "$PREFIX/include/sodium.h"
