#!/usr/bin/env bash
# Prints the README.TXT of the Windows zip (line ends LF; scripts/windows.sh
# makes them CRLF): docs/windows-readme.txt, then the manual README.TXT in
# cmd's words. Every example there is a line cmd runs as written, in the
# folder quorvik-tool init makes (its quorvik-tool.cmd runs the tool): "\" in
# paths, copy /b for cp, "^" to continue a line, %TEMP% and %USERPROFILE%
# for /tmp and the home folder. A line that grows past 79 columns is wrapped
# at a space, its indentation kept. tests/windows checks the result.
#   scripts/windows-readme.sh [ROOT]
set -euo pipefail
ROOT=${1:-$(cd "$(dirname "$0")/.." && pwd)}

cat "$ROOT/docs/windows-readme.txt"
sed -e 's|^\(  *\)cp \([^ ]*\) |\1copy /b \2 |' \
    -e 's|(cp FILE megaman3.nes)|(copy /b FILE megaman3.nes)|' \
    -e 's|again\. cp writes into|again. copy /b writes into|' \
    -e 's|megaman3\.nes\.backups/|megaman3.nes.backups\\|g' \
    -e 's#\b\(tiled\|review\)/#\1\\#g' \
    -e 's|/tmp/|%TEMP%\\|g' \
    -e 's|~/\.local/share/quorvik/before-save/|%USERPROFILE%\\.local\\share\\quorvik\\before-save\\|g' \
    -e 's|for standard input, or as a pipe:|for standard input, as in|' \
    -e 's|"quorvik-tool diff OLD <(unzip -p backup.zip megaman3.nes)"|"quorvik-tool diff OLD - <NEW.nes"|' \
    -e "s|'man quorvik-tool' describes|quorvik-tool.txt describes|" \
    -e "s|'man quorvik' is a short reference|quorvik-tool.txt is the tool's full manual|" \
    -e 's|^\(  .*[^ ]\) \\$|\1 ^|' \
    "$ROOT/README.TXT" |
  awk '{
    line = $0
    while (length(line) > 79) {
      match(line, /^ */)
      indent = substr(line, 1, RLENGTH)
      cut = 80
      while (cut > RLENGTH + 1 && substr(line, cut, 1) != " ")
        cut--
      if (cut <= RLENGTH + 1)
        break
      print substr(line, 1, cut - 1)
      line = indent substr(line, cut + 1)
    }
    print line
  }'
