#!/usr/bin/env bash
# The demo page's compatibility check: eslint (eslint-plugin-compat, es-x) over its
# script and stylelint (stylelint-no-unsupported-browser-features) over its style sheet,
# for Internet Explorer 11, the engine of the Windows launcher's browser control. Any
# finding fails. The tools come from npm as demo/check/package-lock.json pins them,
# installed once into ~/.cache/varnoq/page-check/<the lock file's hash>.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
check=$root/demo/check
site=${1:-$root/demo/site}
key=$(sha256sum "$check/package-lock.json" | cut -c1-16)
cache=${VARNOQ_CACHE:-$HOME/.cache/varnoq}/page-check/$key
if [ ! -f "$cache/installed" ]; then
  mkdir -p "$(dirname "$cache")"
  work=$(mktemp -d "$cache.XXXXXX")
  cp "$check/package.json" "$check/package-lock.json" "$work/"
  (cd "$work" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
  touch "$work/installed"
  # Another build may have finished the same install meanwhile: either copy serves.
  mv -T "$work" "$cache" 2>/dev/null || rm -rf "$work"
fi
export VARNOQ_PAGE_CHECK_MODULES=$cache/node_modules
cd "$site"
found=0
"$cache/node_modules/.bin/eslint" --no-config-lookup --config "$check/eslint.config.js" \
  --max-warnings 0 . || found=1
"$cache/node_modules/.bin/stylelint" --config "$check/stylelint.config.js" \
  --config-basedir "$cache" --max-warnings 0 "**/*.css" || found=1
if [ $found -ne 0 ]; then
  echo "page check: $site uses what Internet Explorer 11 lacks (above)" >&2
  exit 1
fi
echo "page check: $(find . -name '*.js' -o -name '*.css' | wc -l) files of $(basename "$site") use nothing Internet Explorer 11 lacks"
