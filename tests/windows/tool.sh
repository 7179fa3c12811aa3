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
# No recorded command prints a path the tool joins (init, below, does: with
# "\" on Windows); should one come, the messages are compared with each "\"
# read as "/" on both sides, so that only the separator goes unjudged.
for side in linux wine; do
  for file in "$SCRATCH/$side"/*.out "$SCRATCH/$side"/*.err; do
    sed -i 's|\\|/|g' "$file"
  done
done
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
(cd "$SCRATCH" && "$WINE_PROGRAM" "$WIN_BUILD/quorvik-tool.exe" init --demo init-wine >init-wine.out)
if ! grep -qF 'init-wine\cursor.pcx' "$SCRATCH/init-wine.out"; then
  echo "FAIL: init's paths are not printed with \\ on Windows"
  failed=1
fi
for name in megaman3.nes cursor.pcx; do
  cmp "$SCRATCH/init-linux/$name" "$SCRATCH/init-wine/$name" || failed=1
done
diff <(tr -d '\r' <"$SCRATCH/init-wine/README.TXT") <(bash "$HERE/../../scripts/windows-readme.sh") >/dev/null \
  || failed=1
cmp "$SCRATCH/init-linux/README.TXT" "$HERE/../../README.TXT" || failed=1
grep -q '^start "" /d "%~dp0." ".*quorvik.exe"'$'\r''$' "$SCRATCH/init-wine/quorvik.cmd" || failed=1
grep -q '^".*quorvik-tool.exe" %\*'$'\r''$' "$SCRATCH/init-wine/quorvik-tool.cmd" || failed=1
[[ ! -e $SCRATCH/init-linux/quorvik.cmd && ! -e $SCRATCH/init-linux/quorvik-tool.cmd ]] || failed=1

# The zip's manual speaks cmd: every line within 79 columns, and no line of
# sh's (a ";" chain, cp, <stamp>, a pipe from <(...), ~/ or /tmp/).
MANUAL=$WIN_BUILD/README.TXT
if awk '{ sub(/\r$/, "") } length($0) > 79 { print FILENAME ":" FNR ": " length($0) " columns"; bad = 1 }
        END { exit !bad }' "$MANUAL" \
   || grep -nE '^ +(mkdir|cd|quorvik-tool|git) [^;]*; |^ +cp |(^| )cp [^ ]+ megaman3|<stamp>|<\(|~/|/tmp/' "$MANUAL"; then
  echo "FAIL: the zip's README.TXT has a line too wide or an sh line"
  failed=1
fi
[[ $failed == 0 ]] && echo "quorvik-tool.exe matches the Linux build"
exit $failed
