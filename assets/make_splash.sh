#!/bin/sh
# Regenerates splash.bmp, the program's built-in picture (splash window and about box): a
# 489 x 458 pixel, 24-bit bottom-up Windows bitmap. Needs ImageMagick 6 (`convert`) and the
# WenQuanYi Micro Hei and DejaVu fonts. The bitmap is committed; the build packs it as it is.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out="$here/splash.bmp"
cjk=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
latin=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
W=489
H=458

# The cable between the two plugs, sagging from height $1 at the ends to $2 in the middle.
# ImageMagick 6 strokes the closing edge of an open path, so the path runs there and back.
cable() {
  echo "path 'M 150,$1 C 205,$1 200,$2 245,$2 C 290,$2 285,$1 338,$1" \
    "C 285,$1 290,$2 245,$2 C 200,$2 205,$1 150,$1'"
}

convert -size ${W}x${H} gradient:'#0e2a4c'-'#1f6aa5' \
  \( -size ${W}x${H} radial-gradient:'#ffffff40'-'#ffffff00' -geometry +0-150 \) \
  -compose over -composite \
  -stroke none -fill '#ffffff18' -draw "rectangle 0,190 $W,330" \
  -fill '#8fd3ff' -draw "rectangle 40,176 449,178" \
  -fill none -stroke '#0a1d33' -strokewidth 12 -draw "$(cable 264 306)" \
  -stroke '#e3eaf1' -strokewidth 9 -draw "$(cable 262 304)" \
  -stroke '#ffffff' -strokewidth 2 -draw "$(cable 260 301)" \
  -stroke '#2b3a4a' -strokewidth 2 -fill '#f4f7fa' -draw "roundrectangle 96,240 152,284 6,6" \
  -fill '#c9d2dc' -draw "rectangle 52,246 98,278" \
  -stroke none -fill '#2b3a4a' -draw "rectangle 60,253 90,257" -draw "rectangle 60,267 90,271" \
  -stroke '#2b3a4a' -strokewidth 2 -fill '#f4f7fa' -draw "roundrectangle 336,244 386,280 8,8" \
  -fill '#e7c35a' -draw "roundrectangle 384,252 432,272 6,6" \
  -stroke none -fill '#b68f23' -draw "rectangle 392,259 426,261" -draw "rectangle 392,264 426,266" \
  -font "$latin" -fill white -pointsize 64 -gravity north -annotate +0+46 'KQ-742' \
  -font "$cjk" -fill '#e6f3ff' -pointsize 30 -annotate +0+128 '苹果数据线双面测试仪' \
  -fill '#cfe6fa' -pointsize 22 -annotate +0+330 'USB HID 线材测试仪' \
  -fill '#8fb4d6' -pointsize 15 -annotate +0+372 '数据线 · 充电线 · 数据头 · 充电头' \
  -fill '#8fd3ff' -draw "rectangle 40,412 449,413" \
  -fill '#8fb4d6' -pointsize 13 -gravity south -annotate +0+16 'Cable Tester' \
  -alpha off -type TrueColor BMP3:"$out"

# Check the header: "BM", 40-byte info header, width, height (positive: bottom-up), 24 bits, no
# compression.
od -An -tu4 -j18 -N8 "$out" | awk -v w=$W -v h=$H '$1 != w || $2 != h { print "bad size: " $0; exit 1 }'
od -An -tu2 -j28 -N2 "$out" | awk '$1 != 24 { print "bad depth: " $0; exit 1 }'
od -An -tu4 -j30 -N4 "$out" | awk '$1 != 0 { print "compressed: " $0; exit 1 }'
echo "wrote $out ($(wc -c < "$out") bytes)"
