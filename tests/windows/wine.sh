# Sourced by the tests of the Windows programs: a private Wine prefix and a
# wine server kept running between launches (a launch then costs about a
# second instead of five to nine). WIN_BUILD is the Windows build folder.

WINE_PROGRAM=$(command -v wine64 || command -v wine || true)

# wine_ready PREFIX: exits 77 (skipped) when the Windows programs or Wine are
# missing; else the prefix is made (the first time takes about 20 s).
wine_ready() {
  if [[ -z $WINE_PROGRAM || ! -f $WIN_BUILD/quorvik-tool.exe || ! -f $WIN_BUILD/quorvik.exe ]]; then
    echo "skipped: no Wine or no Windows build in $WIN_BUILD (scripts/windows.sh makes one)"
    exit 77
  fi
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  wineserver -p
  "$WINE_PROGRAM" wineboot -i >/dev/null 2>&1
}

wine_stop() { wineserver -k 2>/dev/null || true; }
