#!/usr/bin/env bash
# quorvik-tool.exe under Wine against the Linux build's quorvik-tool: every
# command of tests/golden/record.sh gives byte-identical outputs, messages
# and statuses; "-" reads standard input and writes standard output in
# binary; init --demo makes the same folder.
#   tool.sh LINUX_TOOL MAKE_DEMO WIN_BUILD SCRATCH
set -uo pipefail
LINUX_TOOL=$1 MAKE_DEMO=$2 WIN_BUILD=$3 SCRATCH=$4
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/wine.sh"
rm -rf "$SCRATCH"
mkdir -p "$SCRATCH"
wine_ready "$SCRATCH/prefix"
trap wine_stop EXIT
failed=0

bash "$HERE/../golden/record.sh" "$LINUX_TOOL" "$MAKE_DEMO" "$SCRATCH/linux" || exit 1
bash "$HERE/../golden/record.sh" "$WINE_PROGRAM $WIN_BUILD/quorvik-tool.exe" "$MAKE_DEMO" "$SCRATCH/wine" || exit 1
if ! diff -r "$SCRATCH/linux" "$SCRATCH/wine"; then
  echo "FAIL: quorvik-tool.exe's outputs differ from the Linux build's"
  failed=1
fi

# Standard input and output in binary: an image with every byte value
# (CR LF among them) through patch apply's "-" both ways.
cd "$SCRATCH/linux" || exit 1
for side in linux wine; do
  if [[ $side == linux ]]; then tool=("$LINUX_TOOL"); else tool=("$WINE_PROGRAM" "$WIN_BUILD/quorvik-tool.exe"); fi
  "${tool[@]}" patch apply edit.bps - -o - <demo.nes >"$SCRATCH/stdio-$side.nes" 2>"$SCRATCH/stdio-$side.err"
  echo $? >>"$SCRATCH/stdio-$side.err"
done
if ! cmp "$SCRATCH/stdio-linux.nes" applied.nes || ! cmp "$SCRATCH/stdio-wine.nes" applied.nes \
   || ! diff "$SCRATCH/stdio-linux.err" "$SCRATCH/stdio-wine.err"; then
  echo "FAIL: patch apply through standard input and output differs"
  failed=1
fi

# init --demo: the same files, the manual and the pointer byte for byte
# (the Windows manual has CRLF line ends and its Windows part first:
# compared without them), and the launcher beside them.
"$LINUX_TOOL" init --demo "$SCRATCH/init-linux" >/dev/null
(cd "$SCRATCH" && "$WINE_PROGRAM" "$WIN_BUILD/quorvik-tool.exe" init --demo init-wine >/dev/null)
for name in megaman3.nes cursor.pcx; do
  cmp "$SCRATCH/init-linux/$name" "$SCRATCH/init-wine/$name" || failed=1
done
diff <(tr -d '\r' <"$SCRATCH/init-wine/README.TXT") <(cat "$HERE/../../docs/windows-readme.txt" \
  "$SCRATCH/init-linux/README.TXT") >/dev/null || failed=1
grep -q '^start "" /d "%~dp0." ".*quorvik.exe"'$'\r''$' "$SCRATCH/init-wine/quorvik.cmd" || failed=1
[[ ! -e $SCRATCH/init-linux/quorvik.cmd ]] || failed=1
[[ $failed == 0 ]] && echo "quorvik-tool.exe matches the Linux build"
exit $failed
