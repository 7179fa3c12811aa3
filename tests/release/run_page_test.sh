#!/usr/bin/env bash
# The release kit of a small hack of the demo image, opened in headless
# chromium by page_test.py; the page at 1,280 px is kept as SCREENSHOT and,
# with QUORVIK_UPDATE_DOCS=1, copied to DOCS_PICTURE (README.md shows it).
#   run_page_test.sh TOOL MAKE_DEMO WORK SCREENSHOT DOCS_PICTURE
# Status 77 (skipped) when chromium, chromedriver or selenium is missing.
set -euo pipefail
if [[ $# -ne 5 ]]; then
  echo "usage: $0 TOOL MAKE_DEMO WORK SCREENSHOT DOCS_PICTURE" >&2
  exit 2
fi
TOOL=$(realpath "$1") MAKE_DEMO=$(realpath "$2") WORK=$(realpath -m "$3")
SCREENSHOT=$(realpath -m "$4") DOCS_PICTURE=$(realpath -m "$5")
HERE=$(cd "$(dirname "$0")" && pwd)
# Debian's python3-selenium loads in the system's Python.
PYTHON=/usr/bin/python3

status=0
"$PYTHON" "$HERE/page_test.py" --installed || status=$?
[[ $status -eq 0 ]] || exit "$status"
rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK"
"$MAKE_DEMO" --force . >/dev/null
rm -f cursor.pcx

# The hack: a screen order entry, a sprite's X and a CHR byte.
cp megaman3.nes my-hack.nes
poke() { printf "$(printf '\\x%02x' "$2")" | dd of=my-hack.nes bs=1 seek=$(($1)) conv=notrunc status=none; }
poke 0xA10 0x03          # level 0: screen_order 0
poke 0xC11 0x40          # level 0: sprite 1 x
poke 0x52c93 0xAA        # a CHR byte of a tile no block draws: the page alone changes

"$TOOL" release megaman3.nes my-hack.nes -o kit --title "My hack"

# The original's checksums, whole and without its 16-byte header.
sha1_whole=$(sha1sum <megaman3.nes | cut -d' ' -f1)
sha1_bare=$(tail -c +17 megaman3.nes | sha1sum | cut -d' ' -f1)
crc32() { "$PYTHON" -c 'import sys, zlib; print("%08X" % zlib.crc32(sys.stdin.buffer.read()))'; }
crc_whole=$(crc32 <megaman3.nes)
crc_bare=$(tail -c +17 megaman3.nes | crc32)

"$PYTHON" "$HERE/page_test.py" kit --crc32 "$crc_whole" --crc32 "$crc_bare" \
  --sha1 "$sha1_whole" --sha1 "$sha1_bare" --screenshot "$SCREENSHOT"
if [[ ${QUORVIK_UPDATE_DOCS:-0} == 1 ]]; then
  # The top of the page, what a reader sees first, at half size.
  convert "$SCREENSHOT" -crop 1280x2000+0+0 +repage -resize 50% "$DOCS_PICTURE"
  echo "release_page: copied the screenshot to $DOCS_PICTURE"
fi
