# Sourced by the tests of the Windows programs: a private Wine prefix and a
# wine server kept running between launches (a launch then costs about a
# second instead of five to nine). WIN_BUILD is the Windows build folder.

# Debian's wine64 package keeps its programs in /usr/lib/wine; the wine
# package adds the wrappers in /usr/bin.
WINE_PROGRAM=$(command -v wine64 || command -v wine || command -v /usr/lib/wine/wine64 || true)
WINE_SERVER=$(command -v wineserver || command -v /usr/lib/wine/wineserver || true)

# wine_ready PREFIX: exits 77 (skipped) when the Windows programs or Wine are
# missing; else the prefix is made (the first time takes about 20 s).
wine_ready() {
  if [[ -z $WINE_PROGRAM || -z $WINE_SERVER || ! -f $WIN_BUILD/quorvik-tool.exe || ! -f $WIN_BUILD/quorvik.exe ]]; then
    echo "skipped: no Wine or no Windows build in $WIN_BUILD (scripts/windows.sh makes one)"
    exit 77
  fi
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  "$WINE_SERVER" -p
  "$WINE_PROGRAM" wineboot -i >/dev/null 2>&1
}

wine_stop() { "$WINE_SERVER" -k 2>/dev/null || true; }
