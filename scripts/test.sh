#!/usr/bin/env bash
# Installs what is missing, builds the Linux and the Windows programs and runs every test:
# unit tests, the loop on the scripted desktop, the batch converter, and the end-to-end window
# tests (the Linux program under Xvfb, the Windows program under wine and Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=$(nproc)

cmake --preset linux >/dev/null
cmake --build --preset linux -j"$jobs"
ctest --preset linux -j"$jobs"

# Reliability: the tests once more under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# fuzz targets for a bounded time each (DATCONV_FUZZ_SECONDS, default 60).
DATCONV_JOBS="$jobs" scripts/sanitize.sh
scripts/fuzz.sh

cmake --preset windows >/dev/null
cmake --build --preset windows -j"$jobs"
# One fresh wine prefix for this run, thrown away afterwards.
DATCONV_WINEPREFIX=$(mktemp -d /tmp/datconv-wine.XXXXXX)
export DATCONV_WINEPREFIX
trap 'WINEPREFIX=$DATCONV_WINEPREFIX wineserver -k 2>/dev/null || true; rm -rf "$DATCONV_WINEPREFIX"' EXIT
ctest --preset windows
