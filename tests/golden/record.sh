#!/usr/bin/env bash
# Runs quorvik-tool's commands on the demo image and an edited copy and keeps
# every output, standard output, standard error and status in OUT, so that
# two builds (before and after a change, or Linux and Windows) can be
# compared file by file:
#   tests/golden/record.sh TOOL MAKE_DEMO OUT
#   diff -r OUT-before OUT-after
# TOOL may be a command line ("wine64 quorvik-tool.exe"); names are relative
# to OUT, which the commands run in.
set -uo pipefail
if [[ $# -ne 3 ]]; then
  echo "usage: $0 TOOL MAKE_DEMO OUT" >&2
  exit 2
fi
read -r -a TOOL <<<"$1"
for i in "${!TOOL[@]}"; do
  [[ -e ${TOOL[$i]} ]] && TOOL[$i]=$(realpath "${TOOL[$i]}")
done
MAKE_DEMO=$(realpath "$2")
OUT=$3
rm -rf "$OUT"
mkdir -p "$OUT"
cd "$OUT" || exit 2

"$MAKE_DEMO" --force . >/dev/null
mv megaman3.nes demo.nes
rm -f cursor.pcx

# An edited copy: a layout cell, a screen order entry, a palette value, a
# sprite's X, a CHR byte and a byte of the header.
cp demo.nes edited.nes
poke() { printf "$(printf '\\x%02x' "$2")" | dd of=edited.nes bs=1 seek=$(($1)) conv=notrunc status=none; }
poke 0x10 0x99           # level 0's bank, first byte (not used by the editor)
poke 0xA10 0x03          # level 0: screen_order 0
poke 0xA92 0x21          # level 0: palette_sets
poke 0xC11 0x40          # level 0: sprite 1 x
poke 0xF12 0x05          # level 0: a layout cell
poke 0x40020 0xAA        # CHR page 0
poke 0x7 0x01            # header byte 7
head -c 393216 demo.nes >short.nes
# A NES 2.0 header with sizes past 32 bits: 2^32 bytes of PRG, 2^41 of CHR.
printf 'NES\x1a\x80\xa4\x40\x08\x00\xff\x00\x00\x00\x00\x00\x00' >huge.nes
tail -c +17 demo.nes >dump.nes

n=0
run() {
  # run NAME ARGS...: the tool's status, standard output and error under NAME.
  local name=$1
  shift
  n=$((n + 1))
  "${TOOL[@]}" "$@" >"$name.out" 2>"$name.err"
  echo $? >"$name.status"
}

run version --version
run info-demo info demo.nes
run info-edited info edited.nes
run info-json info --json edited.nes
run info-short info short.nes
run info-huge info huge.nes
run info-huge-json info --json huge.nes
run diff diff demo.nes edited.nes
run diff-summary diff --summary demo.nes edited.nes
run diff-json diff --json demo.nes edited.nes
run diff-short diff demo.nes short.nes
run map map demo.nes 3 -o map-3.png
run map-grid map edited.nes 0 -o map-0-grid.png --grid --sprites --palette-set 2 --columns 5 --scale 2
mkdir maps && run map-all map demo.nes --all maps --sprites
run patch-bps patch create demo.nes edited.nes -o edit.bps
run patch-ips patch create demo.nes edited.nes -o edit.ips
run patch-info patch info edit.bps
run patch-info-json patch info --json edit.bps
run patch-apply patch apply edit.bps demo.nes -o applied.nes
run patch-apply-ips patch apply edit.ips demo.nes -o applied-ips.nes
run header header dump.nes -o headered.nes
run header-short header short.nes -o headered-short.nes
mkdir tiled && run export export demo.nes --all tiled
run import import demo.nes tiled/level-05.tmx -o imported.nes
mkdir chr && run chr-export chr export demo.nes --all chr
run chr-import chr import demo.nes chr/page-07.png --page 7 -o chr-imported.nes
# The kit of a hack: patches, README.txt, pictures and the page, into a new
# folder moved into place whole, then again into it with --force.
run release release demo.nes edited.nes -o kit --title "Golden hack" --despite-errors
run release-force release demo.nes edited.nes -o kit --force --despite-errors
run release-same release demo.nes demo.nes -o same-kit
run bad-command mpa demo.nes
run bad-range chr export demo.nes --page 32 -o x.png
