#!/bin/sh
# Makes the application icon from the emblem of assets/logo.gif (run make_logo.py first).
# Needs ImageMagick's convert. Writes, under assets/icon/:
#   dat-converter-256.png, dat-converter-48.png   the Linux program's icon
#   DatConverter.ico                              the Windows program's icon: 16, 32, 48 and 256 px
# The emblem is centred on (94,95) in the logo and fits in 176 x 176 pixels from (6,7); that square,
# transparent outside the emblem, is scaled to each size.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/icon"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# PNG32 keeps the alpha channel, -strip keeps dates out of the files so they are reproducible.
convert "$here/logo.gif" -crop 176x176+6+7 +repage -alpha on PNG32:"$work/emblem.png"
for size in 256 48 32 16; do
  convert "$work/emblem.png" -filter Lanczos -resize "${size}x${size}" -strip PNG32:"$work/$size.png"
done
cp "$work/256.png" "$out/dat-converter-256.png"
cp "$work/48.png" "$out/dat-converter-48.png"
convert "$work/16.png" "$work/32.png" "$work/48.png" "$work/256.png" "$out/DatConverter.ico"
