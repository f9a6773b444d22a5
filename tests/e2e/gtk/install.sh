#!/usr/bin/env bash
# `cmake --install` of the desktop component into a fresh prefix: the program, its menu entry and
# the hicolor icons of assets/icon, each where the desktop looks for it.
# install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
prefix=$(mktemp -d /tmp/dat-converter-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --component desktop --prefix "$prefix" >/dev/null

[ -x "$prefix/bin/dat-converter" ] || fail "bin/dat-converter is not installed"
entry="$prefix/share/applications/dat-converter.desktop"
cmp "$entry" "$source/platform/gtk/dat-converter.desktop" || fail "the menu entry is not installed"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -x "$prefix/bin/$exec_name" ] || fail "Exec=$exec_name is not an installed program"
icon_name=$(sed -n 's/^Icon=//p' "$entry")

for size in 48 256; do
  icon="$source/assets/icon/dat-converter-$size.png"
  installed="$prefix/share/icons/hicolor/${size}x$size/apps/$icon_name.png"
  cmp "$installed" "$icon" || fail "the ${size}px icon is not installed as $installed"
  [ "$(identify -format '%wx%h' "$installed")" = "${size}x$size" ] ||
    fail "$installed is not ${size}x$size"
done
echo PASS
