#!/usr/bin/env bash
# Builds the Linux package, has lintian check it (any error or warning fails), checks it against
# SHA256SUMS, and tries it as a user would: installs the .deb with apt-get (which
# brings its dependencies), runs datconv from the installed paths on the installed example,
# checks the menu entry, the file type of Orvel data files (by content: other .dat files are not
# claimed, here under a private data folder and on the system), the AppStream metadata
# (appstreamcli validate) and the icons, starts the installed desktop
# program with the example as the menu entry does (under Xvfb), checks the manual pages, then
# removes the package again and checks that it left nothing behind. Needs root (or sudo). Refuses to run when
# a dat-converter package is installed already, so that it never replaces or removes a user's own.
#
# usage: scripts/package-test.sh        (DATCONV_JOBS: parallel build jobs, default nproc)
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
apt_get() {
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout=300 -y -q "$@"
}
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

scripts/install-deps.sh
for tool in dpkg-deb dpkg-shlibdeps desktop-file-validate man gzip lintian appstreamcli gio \
            update-mime-database; do
  command -v "$tool" >/dev/null || fail "$tool is missing (packages dpkg-dev, desktop-file-utils,\
 man-db, lintian, appstream, libglib2.0-bin, shared-mime-info bring them)"
done
installed dat-converter && fail "a dat-converter package is installed already; remove it first"

step "build and pack"
cmake --preset linux >/dev/null
cmake --build --preset linux -j"${DATCONV_JOBS:-$(nproc)}" >/dev/null
rm -rf build/linux/packages
(cd build/linux && cpack -G DEB >/dev/null)
debs=(build/linux/packages/dat-converter_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=$(realpath "${debs[0]}")
echo "$deb"

step "what the package says and holds"
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Version: $version"
echo "Depends: $depends"
[ "$version" = "$(sed -n 's/^project([^)]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" ] ||
  fail "the package's version $version is not the project's"
# The programs' own libraries, as dpkg-shlibdeps found them (a hand-written list would drift).
for library in libc6 libstdc++6 libgtk-3-0 libglib2.0-0 libcairo2 libpango-1.0-0; do
  [[ ", $depends," == *", $library "* || ", $depends," == *", $library,"* ]] ||
    fail "Depends does not name $library"
done
contents=build/linux/packages/contents
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' | sort >"$contents"
for path in /usr/bin/dat-converter /usr/bin/datconv \
            /usr/share/applications/dat-converter.desktop \
            /usr/share/mime/packages/dat-converter.xml \
            /usr/share/metainfo/invalid.dat_converter.DatConverter.metainfo.xml \
            /usr/share/icons/hicolor/48x48/apps/dat-converter.png \
            /usr/share/icons/hicolor/256x256/apps/dat-converter.png \
            /usr/share/man/man1/datconv.1.gz /usr/share/man/man1/dat-converter.1.gz \
            /usr/share/doc/dat-converter/copyright /usr/share/doc/dat-converter/changelog.gz \
            /usr/share/doc/dat-converter/examples/riverside.dat \
            /usr/share/doc/dat-converter/examples/expected/riverside_converted.dat; do
  grep -qxF "$path" "$contents" || fail "the package does not hold $path"
done
! grep -q '^/usr/local\|^/home\|^/root\|^/work\|^/tmp' "$contents" ||
  fail "the package holds files outside the system's folders"
(cd "$(dirname "$deb")" && sha256sum --check --strict SHA256SUMS) ||
  fail "SHA256SUMS beside the package does not match it"

step "the file type by content, under a private data folder"
mime_xml=build/linux/packages/dat-converter.xml
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/mime/packages/dat-converter.xml >"$mime_xml"
packaging/linux/mime_test.sh "$mime_xml" examples/riverside.dat ||
  fail "the package's file type claims other .dat files or misses Orvel ones (above)"

step "AppStream metadata"
metainfo=build/linux/packages/metainfo.xml
dpkg-deb --fsys-tarfile "$deb" |
  tar -xO ./usr/share/metainfo/invalid.dat_converter.DatConverter.metainfo.xml >"$metainfo"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli finds the metadata invalid (above)"
release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n1)
[ "$release" = "$version" ] || fail "the metadata's newest release is '$release', not $version"

step "lintian"
# Every error and warning fails. The package overrides no tag: one that must be would go in its
# lintian overrides file, each with the reason written above it.
lintian --fail-on error,warning --info "$deb" || fail "lintian finds errors or warnings (above)"
# The changelog's newest entry is this version, and the copyright file carries LICENSE.
packed() { dpkg-deb --fsys-tarfile "$deb" | tar -xO ".$1"; }
changelog_version=$(packed /usr/share/doc/dat-converter/changelog.gz | zcat |
  sed -n '1s/^dat-converter (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$version" ] ||
  fail "the changelog's newest entry is '$changelog_version', not $version"
copyright=$(packed /usr/share/doc/dat-converter/copyright)
grep -qxF "Copyright: $(sed -n 's/^Copyright (c) //p' LICENSE)" <<<"$copyright" &&
  grep -qxF " $(grep '^THE SOFTWARE IS PROVIDED' LICENSE)" <<<"$copyright" ||
  fail "the package's copyright file does not carry LICENSE"

work=$(mktemp -d /tmp/dat-converter-package.XXXXXX)
chmod 755 "$work"
remove_package() {
  if installed dat-converter; then apt_get remove --purge dat-converter >/dev/null || true; fi
  rm -rf "$work"
}
trap remove_package EXIT

step "apt-get install ./$(basename "$deb")"
apt_get install "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get install"; }
installed dat-converter || fail "the package is not installed after apt-get install"

step "the programs from the installed paths"
[ "$(command -v datconv)" = /usr/bin/datconv ] || fail "datconv on PATH is $(command -v datconv)"
for program in /usr/bin/datconv /usr/bin/dat-converter; do
  missing=$(ldd "$program" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$program misses libraries the package does not depend on: $missing"
done
said=$(datconv --version)
[[ "$said " == "datconv $version "* ]] || fail "datconv --version says '$said', not version $version"
examples=/usr/share/doc/dat-converter/examples
cp "$examples/riverside.dat" "$work/"
datconv "$work/riverside.dat" || fail "datconv ended with status $?"
cmp "$work/riverside_converted.dat" "$examples/expected/riverside_converted.dat" ||
  fail "the installed datconv's copy of the example differs from the expected one"
cmp "$examples/expected/riverside_converted.dat" examples/expected/riverside_converted.dat ||
  fail "the installed expected copy is not the source's"

step "menu entry, file type, icons"
entry=/usr/share/applications/dat-converter.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ "$exec_line" = "dat-converter %F" ] || fail "Exec=$exec_line does not take the opened files"
[ -x "/usr/bin/${exec_line%% *}" ] || fail "Exec's program is not installed in /usr/bin"
icon=$(sed -n 's/^Icon=//p' "$entry")
for size in 48 256; do
  [ -f "/usr/share/icons/hicolor/${size}x$size/apps/$icon.png" ] || fail "no ${size}px icon $icon"
done
mime_type=$(sed -n 's/^MimeType=\([^;]*\);$/\1/p' "$entry")
[ "$mime_type" = application/x-orvel-dat ] || fail "the entry's MimeType is '$mime_type'"
# The triggers of shared-mime-info and desktop-file-utils (recommended, so apt-get brought them)
# have added the type to the system's database and the entry to the type's applications: the
# installed example is an Orvel data file there, a text file named .dat is not.
grep -qxF "$mime_type" /usr/share/mime/types || fail "the system's file types lack $mime_type"
system_type() { gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'; }
[ "$(system_type "$examples/riverside.dat")" = "$mime_type" ] ||
  fail "the system types the installed example as $(system_type "$examples/riverside.dat")"
printf 'Shopping list\n- milk\n' >"$work/notes.dat"
[ "$(system_type "$work/notes.dat")" != "$mime_type" ] ||
  fail "the system types any text file named .dat as $mime_type"
grep -qxF "$mime_type=dat-converter.desktop;" /usr/share/applications/mimeinfo.cache ||
  fail "the system does not offer dat-converter for $mime_type files"

step "the installed desktop program, started as the menu entry starts it for opened files"
# Exec=dat-converter %F: the files come as arguments. The window test of that, run on the
# installed program and the installed example.
DAT_CONVERTER=/usr/bin/dat-converter FIXTURES=$PWD/tests/fixtures EXAMPLES=$examples \
  ARTIFACTS=$PWD/build/linux/packages/artifacts /usr/bin/python3 tests/e2e/gtk/scenarios.py given_files \
  >"$work/desktop.log" 2>&1 || { cat "$work/desktop.log" >&2; fail "the installed dat-converter"; }

step "manual pages"
for page in datconv dat-converter; do
  [ "$(man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page: $(man -w "$page")"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page warns: $warnings"
done
# The options datconv --help mentions are those datconv(1) mentions.
options() { grep -oE '(^|[][ |,(])--?[[:alpha:]][[:alnum:]-]*' | grep -oE -- '--?[[:alnum:]-]+' | sort -u; }
datconv --help | options >"$work/help-options"
LC_ALL=C MANWIDTH=200 man datconv 2>/dev/null | col -b | options >"$work/manual-options"
diff -u --label 'datconv --help' --label 'datconv(1)' "$work/help-options" "$work/manual-options" ||
  fail "the manual page and --help mention different options"

step "apt-get remove"
apt_get remove --purge dat-converter >/dev/null
installed dat-converter && fail "the package is still installed"
for path in /usr/bin/datconv /usr/bin/dat-converter "$entry" \
            /usr/share/mime/packages/dat-converter.xml /usr/share/man/man1/datconv.1.gz; do
  [ ! -e "$path" ] || fail "$path is left after the package was removed"
done
! grep -qxF "$mime_type" /usr/share/mime/types || fail "the file type is left after the removal"
echo PASS
