#!/usr/bin/env bash
# Regenerates docs/chr-page.png, the picture in README.md's "Draw tiles": the
# page of level 0's start window in a fresh demo image, written by
# quorvik-tool chr export, then scaled up four times by repeating pixels
# (nearest neighbour: every tile pixel stays one flat 4x4 square).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target quorvik-tool make_demo

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
./build/make_demo --force "$WORK" >/dev/null
./build/quorvik-tool chr export "$WORK/megaman3.nes" -o "$WORK/page.png"
mkdir -p docs
convert "$WORK/page.png" -sample 400% -strip -define png:compression-level=9 "$ROOT/docs/chr-page.png"
echo "chr page: $ROOT/docs/chr-page.png"
