#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need. Idempotent, and quiet
# when everything is present. Needs root (or sudo) only when something is missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev googletest libbenchmark-dev
  libgtk-3-dev fonts-liberation
  g++-mingw-w64-x86-64 mingw-w64-tools wine wine64
  xvfb openbox weston dbus-daemon at-spi2-core gir1.2-atspi-2.0 gir1.2-gtk-3.0
  xdotool x11-utils x11-xserver-utils xclip imagemagick
  desktop-file-utils strace fonts-wine mount exfat-fuse exfatprogs
  dpkg-dev man-db shared-mime-info zip unzip locales lintian appstream libglib2.0-bin
  msitools wixl python3-gi gir1.2-libmsi-1.0
  clang libclang-rt-14-dev python3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
