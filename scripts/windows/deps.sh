#!/usr/bin/env bash
# Prints the folder that holds the Windows dependencies (static zlib, minizip, libcurl
# with Schannel, and cpp-httplib's header), building them first when they are not in the
# cache. The cache lives outside the build folder and the clone, keyed by the versions of
# the Debian source packages and of the toolchain and by these scripts; a fresh machine
# builds everything (about 3 minutes).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${VARNOQ_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/varnoq/windows-deps}

version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || apt-cache policy "$1" | awk '/Candidate:/{print $2}'; }
candidate() { apt-cache policy "$1" | awk '/Candidate:/{print $2}'; }
key=$( {
  echo "curl $(candidate libcurl4-openssl-dev)"
  echo "zlib $(candidate zlib1g-dev)"
  echo "httplib $(candidate libcpp-httplib-dev)"
  echo "gcc $(version g++-mingw-w64-x86-64-posix)"
  cat "$here/fetch-sources.sh" "$here/build-deps.sh" "$here/mingw-toolchain.cmake" \
    "$here/minizip-CMakeLists.txt"
} | sha256sum | cut -c1-16)
prefix=$cache/$key
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
work=$(mktemp -d "$cache/.build-$key.XXXXXX")
trap 'rm -rf "$work"' EXIT
start=$SECONDS
echo "windows deps: fetching Debian sources" >&2
"$here/fetch-sources.sh" "$work/src" >&2
echo "windows deps: building zlib, minizip, libcurl (static, mingw-w64)" >&2
BUILD_DIR=$work/build "$here/build-deps.sh" "$work/src" "$work/prefix" >&2
install -D -m644 "$work/src/httplib/httplib.h" "$work/prefix/include/httplib.h"
ls "$work"/src/*.dsc | xargs -n1 basename > "$work/prefix/SOURCES"
touch "$work/prefix/.complete"
rm -rf "$prefix"
mv "$work/prefix" "$prefix"
echo "windows deps: built in $((SECONDS - start)) s, cached in $prefix" >&2
echo "$prefix"
