#!/usr/bin/env bash
# Signs Windows programs in place with the operator's Authenticode certificate, when one
# is given; without VARNOQ_SIGN_PFX nothing changes. A signed program shows its publisher
# in SmartScreen and the elevation and download prompts instead of "unknown publisher",
# and builds the reputation that keeps it from being taken for unknown software that
# downloads and starts programs.
#   VARNOQ_SIGN_PFX            the certificate with its private key (PKCS#12, .pfx/.p12)
#   VARNOQ_SIGN_PASSWORD       its password (may be empty)
#   VARNOQ_SIGN_TIMESTAMP_URL  optional RFC 3161 time-stamping service: signatures then
#                              stay valid after the certificate expires
# A program that is signed already gets the new signature in place of the old one.
# Usage: sign.sh PROGRAM.exe...
set -euo pipefail
[ -n "${VARNOQ_SIGN_PFX:-}" ] || exit 0
if [ ! -r "$VARNOQ_SIGN_PFX" ]; then
  echo "sign.sh: VARNOQ_SIGN_PFX names no readable file: $VARNOQ_SIGN_PFX" >&2
  exit 1
fi
command -v osslsigncode >/dev/null || { echo "sign.sh: osslsigncode is not installed" >&2; exit 1; }
timestamp=()
[ -z "${VARNOQ_SIGN_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$VARNOQ_SIGN_TIMESTAMP_URL")
for exe in "$@"; do
  signed="$exe.signing"
  # The password goes through a pipe, never on a command line others can read.
  if ! osslsigncode sign -pkcs12 "$VARNOQ_SIGN_PFX" \
      -readpass <(printf '%s' "${VARNOQ_SIGN_PASSWORD:-}") \
      -n "Varnoq downloader" -h sha256 "${timestamp[@]}" -in "$exe" -out "$signed" >/dev/null; then
    rm -f "$signed"
    echo "sign.sh: could not sign $exe" >&2
    exit 1
  fi
  chmod --reference="$exe" "$signed"
  mv -f "$signed" "$exe"
  echo "signed $exe"
done
