#!/usr/bin/env bash
# Checks that a commit's build reproduces: copies the commit into two folders whose paths differ
# (in length too), builds what is handed out in each (the Linux programs and the .deb; the
# Windows programs, the zip and the installer), and compares them byte for byte. Prints a
# SHA-256 of each and "reproducible" or what differs; the exit status is non-zero when anything
# differs or a build fails.
#
# usage: scripts/reproducible.sh [COMMIT]   (default HEAD; DATCONV_JOBS: parallel build jobs)
# The packages' dates are the commit's time (SOURCE_DATE_EPOCH), as in any build of a clone.
set -euo pipefail
cd "$(dirname "$0")/.."

commit=$(git rev-parse --verify "${1:-HEAD}^{commit}")
jobs=${DATCONV_JOBS:-$(nproc)}
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct "$commit")
work=$(mktemp -d "${TMPDIR:-/tmp}/datconv-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

scripts/install-deps.sh

built=(
  build/linux/platform/gtk/dat-converter
  build/linux/cli/datconv
  build/windows/platform/win32/DatConverter.exe
  build/windows/cli/datconv.exe
)

build_in() {  # build_in FOLDER: the commit's files in FOLDER, and its packages built there
  local folder=$1
  mkdir -p "$folder"
  git archive "$commit" | tar -x -C "$folder"
  (
    cd "$folder"
    # Only what is handed out: cpack, too, builds no test.
    cmake --preset linux -DDATCONV_BENCH=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
    cmake --build --preset linux -j"$jobs" --target dat-converter datconv manuals >/dev/null
    (cd build/linux && cpack -G DEB >/dev/null)
    cmake --preset windows >/dev/null
    cmake --build --preset windows -j"$jobs" --target windows-packages >/dev/null
  ) >"$folder.log" 2>&1 || { tail -n 30 "$folder.log" >&2; echo "FAIL: the build in $folder" >&2; exit 1; }
}

first=$work/1/dat-file-converter
second=$work/second-build/a-longer-folder-name/src
echo "commit $commit, SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"
started=$(date +%s)
build_in "$first"
build_in "$second"
echo "both builds took $(($(date +%s) - started)) s"

packages=()
for file in "$first"/build/linux/packages/*.deb "$first"/build/linux/packages/SHA256SUMS \
            "$first"/build/windows/*.zip "$first"/build/windows/*.msi "$first"/build/windows/SHA256SUMS; do
  packages+=("${file#"$first"/}")
done

differ=()
for file in "${built[@]}" "${packages[@]}"; do
  if [ ! -f "$first/$file" ] || [ ! -f "$second/$file" ]; then
    differ+=("$file (missing)")
  elif cmp -s "$first/$file" "$second/$file"; then
    echo "same     $(sha256sum <"$first/$file" | cut -c1-16)  $file"
  else
    echo "DIFFERS  $file: $(cmp -l "$first/$file" "$second/$file" | wc -l) bytes"
    differ+=("$file")
  fi
done
if [ ${#differ[@]} -ne 0 ]; then
  echo "not reproducible: ${differ[*]}"
  exit 1
fi
echo "reproducible"
