#!/usr/bin/env bash
# Regenerates docs/screenshot.png: the editor's whole panel layout on a fresh
# demo image, in a private Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target quorvik make_demo

WORK=$(mktemp -d)
source scripts/xsession.sh
trap 'xs_cleanup; rm -rf "$WORK"' EXIT
./build/make_demo --force "$WORK" >/dev/null

xs_start_xvfb
xs_start_editor "$ROOT/build/quorvik" "$WORK" "$WORK/editor.log"
# A tile picked, a screen into the first level, sprite labels shown, the
# pointer resting on the map.
xs_click 44 28
xs_key Right
xs_key space
xs_move 300 330
mkdir -p docs
xs_screenshot "$ROOT/docs/screenshot.png"
xs_quit_editor
echo "screenshot: $ROOT/docs/screenshot.png (editor status $XS_EDITOR_STATUS)"
