#!/usr/bin/env bash
# Draws the window's banner (265 x 136) and icon (32 x 32) with ImageMagick. The PNGs are
# committed; run this only to change the pictures.
set -euo pipefail
cd "$(dirname "$0")"
bold=Carlito-Bold
regular=Carlito

# Banner: the Bitmora mark (a receipt leaving a printer) and name, the product title, two lines.
# Everything stays above row 124: the tab control covers the banner's lowest rows.
convert -size 265x136 xc:white \
    -fill '#1f4e9a' -draw 'roundrectangle 12,10 50,44 6,6' \
    -fill white -draw 'rectangle 20,4 42,26' \
    -fill '#1f4e9a' -draw 'rectangle 24,10 38,12' -draw 'rectangle 24,15 35,17' -draw 'rectangle 24,20 38,22' \
    -fill '#f2a900' -draw 'rectangle 18,34 44,38' \
    -font "$bold" -pointsize 30 -fill '#1f4e9a' -annotate +60+39 'Bitmora' \
    -fill '#f2a900' -draw 'rectangle 12,52 253,54' \
    -font "$bold" -pointsize 34 -fill '#202020' -annotate +12+86 'QZ-BMP' \
    -font "$regular" -pointsize 13 -fill '#404040' -annotate +14+103 'NV bit image and printer test utility' \
    -font "$regular" -pointsize 13 -fill '#404040' -annotate +14+119 'for ESC/POS receipt printers   V3.0.0.0' \
    -depth 8 -type TrueColor -define png:color-type=2 -strip banner.png

# Icon: the same mark on its own.
convert -size 32x32 xc:'#1f4e9a' \
    -fill white -draw 'rectangle 8,3 23,20' \
    -fill '#1f4e9a' -draw 'rectangle 11,7 20,8' -draw 'rectangle 11,11 18,12' -draw 'rectangle 11,15 20,16' \
    -fill '#f2a900' -draw 'rectangle 4,24 27,27' \
    -type TrueColor -define png:color-type=2 -strip icon.png
