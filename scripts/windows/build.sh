#!/usr/bin/env bash
# Cross-builds the Windows programs (x86-64, static) into build-windows/bin/ with
# mingw-w64, after making sure the dependencies are built (deps.sh, cached).
# Usage: build.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-windows}
deps=$("$here/deps.sh")
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
fi
# VARNOQ_LINUX_BIN_DIR: the Linux build's programs, which a test runs beside the .exe ones
# (default: build/bin of the source tree).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/mingw-toolchain.cmake" \
  -DVARNOQ_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
  ${VARNOQ_LINUX_BIN_DIR:+-DVARNOQ_LINUX_BIN_DIR="$VARNOQ_LINUX_BIN_DIR"} >/dev/null
cmake --build "$build"
# The operator's Authenticode signature on the programs players get, when a certificate
# is given (see sign.sh).
"$here/sign.sh" "$build/bin/varnoq-downloader.exe" "$build/bin/varnoq-update.exe" \
  "$build/bin/varnoq-publish.exe"
