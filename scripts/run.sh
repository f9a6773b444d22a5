#!/usr/bin/env bash
# Installs what is missing, builds the Linux desktop program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j"$(nproc)" --target dat-converter
exec build/linux/platform/gtk/dat-converter "$@"
