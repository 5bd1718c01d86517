#!/usr/bin/env bash
# Prints the folder that holds the Windows dependencies (static zlib, minizip, libcurl
# with Schannel and nghttp2, libsodium, zstd, and cpp-httplib's header), building them
# first when they are not in the cache. The cache lives outside the build folder and the
# clone, keyed by the versions of the Debian source packages and of the toolchain and by
# these scripts; a fresh machine builds everything (about 5 minutes). libsodium has a
# key of its own, so neither side is built again when only the other changes; the folder
# printed joins both.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${VARNOQ_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/varnoq/windows-deps}

version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || apt-cache policy "$1" | awk '/Candidate:/{print $2}'; }
candidate() { apt-cache policy "$1" | awk '/Candidate:/{print $2}'; }
gcc_version=$(version g++-mingw-w64-x86-64-posix)
# nghttp2 has a key of its own; libcurl is built against it, so its key is in the base's.
nghttp2_key=$( {
  echo "nghttp2 $(candidate libnghttp2-dev)"
  echo "gcc $gcc_version"
  cat "$here/private-apt.sh" "$here/build-nghttp2.sh" "$here/mingw-toolchain.cmake"
} | sha256sum | cut -c1-16)
key=$( {
  echo "nghttp2 $nghttp2_key"
  echo "curl $(candidate libcurl4-openssl-dev)"
  echo "zlib $(candidate zlib1g-dev)"
  echo "httplib $(candidate libcpp-httplib-dev)"
  echo "gcc $gcc_version"
  cat "$here/private-apt.sh" "$here/fetch-sources.sh" "$here/build-deps.sh" "$here/mingw-toolchain.cmake" \
    "$here/minizip-CMakeLists.txt"
} | sha256sum | cut -c1-16)
sodium_key=$( {
  echo "libsodium $(candidate libsodium-dev)"
  echo "gcc $gcc_version"
  cat "$here/private-apt.sh" "$here/build-libsodium.sh"
} | sha256sum | cut -c1-16)
# zstd (store chunks) has a key of its own too.
zstd_key=$( {
  echo "zstd $(candidate libzstd-dev)"
  echo "gcc $gcc_version"
  cat "$here/private-apt.sh" "$here/build-libzstd.sh" "$here/mingw-toolchain.cmake"
} | sha256sum | cut -c1-16)
mkdir -p "$cache"

# Builds into a temporary folder beside the cache and renames it into place, so an
# interrupted build never leaves a half prefix. Usage: cached NAME BUILD_FUNCTION
cached() {
  local prefix=$cache/$1
  if [ ! -f "$prefix/.complete" ]; then
    local work
    work=$(mktemp -d "$cache/.build-$1.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    local start=$SECONDS
    "$2" "$work"
    touch "$work/prefix/.complete"
    rm -rf "$prefix"
    mv "$work/prefix" "$prefix"
    rm -rf "$work"
    trap - EXIT
    echo "windows deps: $1 built in $((SECONDS - start)) s, cached in $prefix" >&2
  fi
}

build_nghttp2() {
  echo "windows deps: building nghttp2 (static, mingw-w64)" >&2
  "$here/build-nghttp2.sh" "$1/src" "$1/prefix" >&2
  ls "$1"/src/*.dsc | xargs -n1 basename > "$1/prefix/SOURCES"
}

build_base() {
  echo "windows deps: fetching Debian sources" >&2
  "$here/fetch-sources.sh" "$1/src" >&2
  echo "windows deps: building zlib, minizip, libcurl (static, mingw-w64)" >&2
  NGHTTP2_PREFIX=$cache/nghttp2-$nghttp2_key \
    BUILD_DIR=$1/build "$here/build-deps.sh" "$1/src" "$1/prefix" >&2
  install -D -m644 "$1/src/httplib/httplib.h" "$1/prefix/include/httplib.h"
  ls "$1"/src/*.dsc | xargs -n1 basename > "$1/prefix/SOURCES"
  cat "$cache/nghttp2-$nghttp2_key/SOURCES" >> "$1/prefix/SOURCES"
}

build_sodium() {
  echo "windows deps: building libsodium (static, mingw-w64)" >&2
  "$here/build-libsodium.sh" "$1/src" "$1/prefix" >&2
  ls "$1"/src/*.dsc | xargs -n1 basename > "$1/prefix/SOURCES"
}

build_zstd() {
  echo "windows deps: building zstd (static, mingw-w64)" >&2
  "$here/build-libzstd.sh" "$1/src" "$1/prefix" >&2
  ls "$1"/src/*.dsc | xargs -n1 basename > "$1/prefix/SOURCES"
}

join_zstd() {
  cp -a "$cache/libzstd-$zstd_key/include" "$cache/libzstd-$zstd_key/lib" "$1/prefix/"
  cat "$cache/libzstd-$zstd_key/SOURCES" >> "$1/prefix/SOURCES"
}

build_joined() {
  mkdir -p "$1/prefix"
  cp -a "$cache/$key/." "$1/prefix/"
  cp -a "$cache/libsodium-$sodium_key/include" "$cache/libsodium-$sodium_key/lib" "$1/prefix/"
  cat "$cache/$key/SOURCES" "$cache/libsodium-$sodium_key/SOURCES" > "$1/prefix/SOURCES"
  join_zstd "$1"
  rm -f "$1/prefix/.complete"
}

cached "nghttp2-$nghttp2_key" build_nghttp2
cached "$key" build_base
cached "libsodium-$sodium_key" build_sodium
cached "libzstd-$zstd_key" build_zstd
cached "$key-$sodium_key-$zstd_key" build_joined
echo "$cache/$key-$sodium_key-$zstd_key"
