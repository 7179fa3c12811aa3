#!/usr/bin/env bash
# Installs what is needed, builds the editor and starts it in run/, a folder
# of its own holding the demo image and cursor.pcx. An image already in run/
# is kept: it may hold your edits.
#
# Without a display (no DISPLAY) the editor runs in a private Xvfb instead:
# a few steps are driven with real X input, the screen is saved as
# run/screenshot.png, and Escape ends it.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target quorvik quorvik-tool make_demo

mkdir -p run
./build/make_demo run
if [[ -f README.TXT ]]; then
  cp README.TXT run/
fi

if [[ -n "${DISPLAY:-}" ]]; then
  echo "run: starting the editor in $ROOT/run (F1 help, Escape quits)"
  cd run
  exec ../build/quorvik
fi

source scripts/xsession.sh
trap xs_cleanup EXIT
xs_start_xvfb
echo "run: no DISPLAY; the editor runs in a private Xvfb on $XS_DISPLAY"
xs_start_editor "$ROOT/build/quorvik" "$ROOT/run" "$ROOT/run/editor.log"

echo "run: pointer over the tile sheet, pick a tile"
xs_click 60 60
echo "run: next level (R), twice"
xs_key r
xs_key r
echo "run: map one screen right (Right arrow)"
xs_key Right
echo "run: second palette set (P)"
xs_key p
echo "run: sprite mode (Space)"
xs_key space
xs_move 330 330
xs_screenshot "$ROOT/run/screenshot.png"
echo "run: screenshot of what the editor showed: $ROOT/run/screenshot.png"

xs_quit_editor
echo "run: Escape ended the editor with status $XS_EDITOR_STATUS"
xs_cleanup
exit "$XS_EDITOR_STATUS"
