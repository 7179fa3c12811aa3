#!/usr/bin/env bash
# Writes fuzz/corpus/chr/: pictures of CHR pages as chr export writes them and
# as a paint program (ImageMagick) writes them back after an edit: indexed,
# RGB, RGBA, grey, grey-alpha, 16 bits a sample, interlaced, and a few that
# import refuses (wrong size, cut short). Needs build/quorvik-tool,
# build/make_demo and ImageMagick's convert.
#   bash fuzz/make_chr_seeds.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
OUT=fuzz/corpus/chr
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

"$BUILD/make_demo" --force "$WORK" >/dev/null
mkdir -p "$OUT"
"$BUILD/quorvik-tool" chr export "$WORK/megaman3.nes" -o "$OUT/export_page18.png" --force
"$BUILD/quorvik-tool" chr export "$WORK/megaman3.nes" --page 0 -o "$OUT/export_page0.png" --force
# Three pixels drawn in the subpalette's colours, as a user would.
convert "$OUT/export_page18.png" -fill '#ffffff' -draw 'point 3,2' -fill '#8b8b8b' -draw 'point 64,37' \
  -fill '#5a9ad2' -draw 'point 127,127' "$WORK/drawn.png"
IM="convert $WORK/drawn.png -strip"
$IM PNG8:"$OUT/imagemagick_png8.png"
$IM PNG24:"$OUT/imagemagick_png24.png"
$IM PNG32:"$OUT/imagemagick_png32.png"
$IM -depth 16 PNG64:"$OUT/imagemagick_png64.png"
$IM -interlace PNG PNG24:"$OUT/imagemagick_interlaced.png"
$IM -colorspace Gray -define png:color-type=0 "$OUT/imagemagick_grey.png"
$IM -colorspace Gray -alpha on -define png:color-type=4 "$OUT/imagemagick_grey_alpha.png"
$IM -crop 127x128+0+0 +repage PNG8:"$OUT/imagemagick_127x128.png"
head -c 700 "$OUT/imagemagick_png24.png" >"$OUT/cut_short.png"
ls -l "$OUT"
