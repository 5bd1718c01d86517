#!/usr/bin/env bash
# make bench: release build of the two programs and the windowed launcher in build-bench,
# the data generator, then the cases of bench/bench.py in a temporary folder that is
# removed at the end.
# Options are passed to bench.py (--reps N, --cases a,b, --scale F); see its --help.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build="$root/build-bench"

# CMAKE_FLAGS as make takes them (the launcher case serves its page on the build's origin).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNOQ_WITH_UI=ON \
  ${CMAKE_FLAGS:-} >/dev/null
cmake --build "$build" --target varnoq-update varnoq-publish varnoq-downloader
c++ -O2 -std=c++20 -Wall -Wextra "$here/gen.cpp" -o "$build/bench-gen"

for tool in nginx curl unzip md5sum xargs stat Xvfb ip vde_switch wirefilter aria2c openssl unshare; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (make deps)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/varnoq-bench.XXXXXX")
# The cases of many small files (about 300 MB) go to memory when /dev/shm has room:
# on a disk that discards freed blocks, deleting 100,000 files takes minutes.
small=""
if [ -d /dev/shm ] && [ -w /dev/shm ] &&
   [ "$(df -Pk /dev/shm | awk 'NR==2 {print $4}')" -gt 2097152 ]; then
  small=$(mktemp -d /dev/shm/varnoq-bench.XXXXXX)
fi
# nginx's workers run as an unprivileged user when started by root: they must read them.
chmod 755 "$work" ${small:+"$small"}
# The real-line cases' namespaces are named after this run, so that runs of several
# clones on one machine keep apart; the line is removed at the end like the rest.
line_prefix="vqb$$"
line_state="$work/line-state"
cleanup() {
  for pid_file in "$work/nginx/nginx.pid" "$work/nginx-line/nginx.pid" "$work/delta/nginx/nginx.pid"; do
    if [ -f "$pid_file" ]; then
      kill -QUIT "$(cat "$pid_file")" 2>/dev/null || true
    fi
  done
  if [ -d "$line_state" ]; then
    VQL_PREFIX=$line_prefix VQL_STATE=$line_state "$here/realline.sh" down >/dev/null 2>&1 || true
  fi
  rm -rf "$work" ${small:+"$small"}
}
trap cleanup EXIT
trap 'exit 130' INT TERM

status=0
python3 "$here/bench.py" --bin "$build/bin" --gen "$build/bench-gen" --work "$work" \
  --launcher "$build/bin/varnoq-downloader" --bg "$root/res/bg.png" --site "$root/demo/site" \
  --line-script "$here/realline.sh" --line-prefix "$line_prefix" --line-state "$line_state" \
  ${small:+--small-work "$small"} "$@" || status=$?
# The delta-update rows (bench/delta_bench.py), with their own host limited to 100 Mbit/s.
python3 "$here/delta_bench.py" --bin "$build/bin" --work "$work/delta" "$@" || status=$?
exit $status
