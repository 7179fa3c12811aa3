#!/usr/bin/env bash
# Builds Quorvik for 64-bit Windows from this Debian machine alone and packs
# dist/quorvik-VERSION-win64.zip.
#
#   1. mingw-w64 and wine64 come from Debian (scripts/setup.sh --windows);
#   2. the libraries (Allegro 4.4, libpng, nettle, zstd, pugixml) come from
#      Debian's source packages, fetched through a private apt configuration
#      under build-win/apt with the system's mirror and keyring, each .orig
#      tarball checked against the sha256 of its .dsc; zlib is Debian's
#      libz-mingw-w64-dev; CLI11 and nlohmann-json are the system's headers;
#   3. they are built once, static, into build-win/prefix (later runs reuse
#      them: delete build-win/ to start again);
#   4. the programs are built in build-win/quorvik and packed with cursor.pcx,
#      allegro.cfg, README.TXT (CRLF: scripts/windows-readme.sh, the
#      manual), quorvik-tool.txt, the licence texts and
#      nettle's relink kit (nettle is LGPL and linked statically).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
WIN=$ROOT/build-win
PREFIX=$WIN/prefix
HOST=x86_64-w64-mingw32
JOBS=${JOBS:-2}
STARTED=$(date +%s)

bash scripts/setup.sh --windows

# ---- sources ---------------------------------------------------------------
SOURCES=(allegro4.4 libpng1.6 nettle libzstd pugixml)
APT=$WIN/apt

# The URI and keyring of the system's first bookworm entry, in either the
# deb822 (.sources) or the one-line (.list) form.
system_mirror() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f $file ]] || continue
    awk '/^URIs:/ {uri=$2} /^Suites:/ {bw=($0 ~ /bookworm( |$)/)} /^Signed-By:/ {key=$2}
         /^$/ {if (bw && uri != "") {print uri, key; exit} uri=""; key=""; bw=0}
         END {if (bw && uri != "") print uri, key}' "$file" | head -1
  done | head -1
}

apt_private() {
  apt-get -o Dir::Etc::SourceList="$APT/sources.list" -o Dir::Etc::SourceParts="$APT/sources.list.d" \
    -o Dir::State="$APT/state" -o Dir::State::Lists="$APT/state/lists" -o Dir::Cache="$APT/cache" \
    -o Dir::State::status=/var/lib/dpkg/status -o APT::Sandbox::User="$(id -un)" \
    -o Debug::NoLocking=1 "$@"
}

fetch_sources() {
  mkdir -p "$APT/sources.list.d" "$APT/state/lists/partial" "$APT/cache/archives/partial" "$WIN/src"
  local mirror uri key
  mirror=$(system_mirror)
  uri=${mirror%% *}
  key=${mirror#* }
  if [[ -z $uri ]]; then
    uri=$(awk '$1 == "deb" && $0 ~ /bookworm/ {for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) {print $i; exit}}' \
      /etc/apt/sources.list 2>/dev/null || true)
    key=/usr/share/keyrings/debian-archive-keyring.gpg
  fi
  [[ -n $uri ]] || { echo "windows: no bookworm mirror in the system's apt sources" >&2; exit 1; }
  [[ -n $key && $key != "$uri" ]] || key=/usr/share/keyrings/debian-archive-keyring.gpg
  echo "deb-src [signed-by=$key] $uri bookworm main" > "$APT/sources.list"
  apt_private update -qq
  # One at a time: a package whose Debian part the mirror no longer has (as
  # allegro4.4's .debian.tar.xz) still gives its .dsc and .orig tarball,
  # which is all that is built here; check_sources decides.
  local name
  for name in "${SOURCES[@]}"; do
    (cd "$WIN/src" && apt_private source --download-only -qq "$name") || true
  done
}

# Checks every .orig tarball against the Checksums-Sha256 of its .dsc.
check_sources() {
  local dsc name
  for name in "${SOURCES[@]}"; do
    dsc=$(ls "$WIN/src/${name}"_*.dsc 2>/dev/null | head -1)
    [[ -n $dsc ]] || { echo "windows: no .dsc for $name" >&2; return 1; }
    awk '/^Checksums-Sha256:/ {on=1; next} /^[^ ]/ {on=0} on && $3 ~ /\.orig\.tar/ {print $1 "  " $3}' "$dsc" \
      > "$dsc.sha256"
    [[ -s $dsc.sha256 ]] || { echo "windows: $dsc lists no .orig tarball" >&2; return 1; }
    (cd "$WIN/src" && sha256sum --quiet -c "$(basename "$dsc").sha256")
  done
}

if ! check_sources 2>/dev/null; then
  echo "windows: fetching Debian's sources: ${SOURCES[*]}"
  fetch_sources
  check_sources
fi
echo "windows: sources checked against their .dsc"

# ---- libraries -------------------------------------------------------------
# Each is unpacked (with Debian's patches where its Debian part came too),
# built in build-win/lib/NAME and installed into build-win/prefix; a stamp
# naming the .dsc marks it done.
TOOLCHAIN=$ROOT/cmake/mingw-w64-x86_64.cmake
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
mkdir -p "$PREFIX" "$WIN/lib"

# unpack NAME: the source tree of NAME in build-win/lib/NAME, made afresh.
unpack() {
  local name=$1 dsc orig
  dsc=$(ls "$WIN/src/${name}"_*.dsc | head -1)
  rm -rf "$WIN/lib/$name"
  if ls "$WIN/src/${name}"_*.debian.tar.* >/dev/null 2>&1; then
    dpkg-source --no-check -x "$dsc" "$WIN/lib/$name" >/dev/null
  else
    orig=$(ls "$WIN/src/${name}"_*.orig.tar.* | grep -v '\.asc$' | head -1)
    mkdir -p "$WIN/lib/$name"
    tar -xf "$orig" -C "$WIN/lib/$name" --strip-components=1
  fi
}

built() { [[ -f $PREFIX/.built-$(basename "$(ls "$WIN/src/${1}"_*.dsc | head -1)") ]]; }
mark_built() { touch "$PREFIX/.built-$(basename "$(ls "$WIN/src/${1}"_*.dsc | head -1)")"; }

# cmake_library NAME SOURCE-SUBFOLDER [cmake options...]
cmake_library() {
  local name=$1 sub=$2
  shift 2
  nice cmake -S "$WIN/lib/$name/$sub" -B "$WIN/lib/$name/build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="${TOOLCHAIN}" -DQUORVIK_WINDOWS_PREFIX="$PREFIX" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" "${LAUNCHER[@]}" "$@" >"$WIN/lib/$name.log" 2>&1
  nice cmake --build "$WIN/lib/$name/build" -j"$JOBS" >>"$WIN/lib/$name.log" 2>&1
  cmake --install "$WIN/lib/$name/build" >>"$WIN/lib/$name.log" 2>&1
}

build_library() {
  local name=$1 started patch
  built "$name" && return 0
  started=$(date +%s)
  echo "windows: building $name (log: build-win/lib/$name.log)"
  unpack "$name"
  case $name in
    pugixml)
      cmake_library pugixml . -DBUILD_SHARED_LIBS=OFF -DPUGIXML_BUILD_TESTS=OFF ;;
    libpng1.6)
      cmake_library libpng1.6 . -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DPNG_FRAMEWORK=OFF ;;
    libzstd)
      cmake_library libzstd build/cmake -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON \
        -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_BUILD_CONTRIB=OFF ;;
    nettle)
      # Only the hashes and base64 are used: no public-key half (hogweed,
      # GMP). Debian's patches leave configure newer than config.h.in: the
      # autotools are not run again (configure is patched too).
      (cd "$WIN/lib/nettle" &&
        CC="${LAUNCHER:+ccache }${HOST}-gcc-posix" nice ./configure --host="$HOST" --prefix="$PREFIX" \
          --enable-static --disable-shared --disable-public-key --disable-documentation --disable-openssl \
          >"$WIN/lib/nettle.log" 2>&1 &&
        nice make -j"$JOBS" AUTOCONF=: AUTOHEADER=: >>"$WIN/lib/nettle.log" 2>&1 &&
        make AUTOCONF=: AUTOHEADER=: install >>"$WIN/lib/nettle.log" 2>&1) ;;
    allegro4.4)
      for patch in "$ROOT"/cmake/windows/allegro-*.patch; do
        patch -d "$WIN/lib/allegro4.4" -p1 --quiet <"$patch"
      done
      TOOLCHAIN=$ROOT/cmake/windows/allegro-toolchain.cmake cmake_library allegro4.4 . -DSHARED=OFF \
        -DWANT_EXAMPLES=OFF -DWANT_TOOLS=OFF -DWANT_TESTS=OFF -DWANT_DOCS=OFF -DWANT_ALLEGROGL=OFF \
        -DWANT_LOADPNG=OFF -DWANT_LOGG=OFF -DWANT_JPGALLEG=OFF ;;
  esac
  mark_built "$name"
  echo "windows: $name built in $(( $(date +%s) - started )) s"
}

for name in pugixml libpng1.6 libzstd nettle allegro4.4; do
  build_library "$name"
done

# Allegro's build writes no pkg-config file on Windows: this one says what a
# static link of it needs, as the others' files do.
ALLEGRO_PC=$PREFIX/lib/pkgconfig/allegro.pc
if [[ ! -f $ALLEGRO_PC ]]; then
  cat >"$ALLEGRO_PC" <<PC
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: allegro
Description: Allegro game programming library (static, Windows)
Version: 4.4.3.1
Libs: -L\${libdir} -lalleg
Libs.private: -lkernel32 -luser32 -lgdi32 -lcomdlg32 -lole32 -ldinput -lddraw -ldxguid -lwinmm -ldsound
Cflags: -I\${includedir} -DALLEGRO_STATICLINK
PC
fi

# CLI11 and nlohmann-json are headers only: the system's, seen from the
# prefix (the cross compiler must never search /usr/include itself).
for dir in include/CLI include/nlohmann share/cmake/CLI11 share/cmake/nlohmann_json; do
  mkdir -p "$(dirname "$PREFIX/$dir")"
  ln -sfn "/usr/$dir" "$PREFIX/$dir"
done

# ---- the programs ----------------------------------------------------------
# The Linux build gives the pointer image (made by the same code) and is the
# reference the Windows tests compare against.
nice cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
nice cmake --build build -j"$JOBS" --target pointer_image quorvik quorvik-tool

nice cmake -S . -B "$WIN/quorvik" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
  -DQUORVIK_WINDOWS_PREFIX="$PREFIX" -DQUORVIK_TESTS=OFF "${LAUNCHER[@]}" >/dev/null
nice cmake --build "$WIN/quorvik" -j"$JOBS" --target quorvik quorvik-tool

# Static means only Windows' own DLLs.
for exe in quorvik quorvik-tool; do
  imports=$(${HOST}-objdump -p "$WIN/quorvik/$exe.exe" | awk '/DLL Name:/ {print $3}' | sort -u | tr '\n' ' ')
  for dll in $imports; do
    case ${dll,,} in
      kernel32.dll|user32.dll|gdi32.dll|comdlg32.dll|ole32.dll|advapi32.dll|shell32.dll|msvcrt.dll|winmm.dll|\
      ddraw.dll|dinput.dll|dsound.dll|ws2_32.dll|api-ms-win-*) ;;
      *) echo "windows: $exe.exe imports $dll, not one of Windows' own" >&2; exit 1 ;;
    esac
  done
done

# ---- the zip ---------------------------------------------------------------
VERSION=$(sed -n 's/^project(quorvik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
NAME=quorvik-$VERSION-win64
STAGE=$WIN/zip/$NAME
rm -rf "$WIN/zip"
mkdir -p "$STAGE/licences" dist

crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }

for exe in quorvik quorvik-tool; do
  ${HOST}-strip -o "$STAGE/$exe.exe" "$WIN/quorvik/$exe.exe"
done
cp build/data/cursor.pcx "$STAGE/"
crlf cmake/windows/allegro.cfg "$STAGE/allegro.cfg"
# The manual begins with what a Windows user does; the rest is the manual in
# cmd's words.
bash scripts/windows-readme.sh "$ROOT" >"$WIN/zip/README.TXT"
crlf "$WIN/zip/README.TXT" "$STAGE/README.TXT"
groff -t -man -Tascii -P-cbou docs/quorvik-tool.1 >"$WIN/zip/quorvik-tool.txt"
crlf "$WIN/zip/quorvik-tool.txt" "$STAGE/quorvik-tool.txt"

# The licence of everything linked into the programs.
licence() { crlf "$2" "$STAGE/licences/$1.txt"; }
licence quorvik docs/copyright
licence allegro "$WIN/lib/allegro4.4/docs/txt/license.txt"
licence libpng "$WIN/lib/libpng1.6/LICENSE"
licence zstd "$WIN/lib/libzstd/LICENSE"
licence pugixml "$WIN/lib/pugixml/LICENSE.md"
licence nettle-lgpl3 "$WIN/lib/nettle/COPYING.LESSERv3"
licence nettle-gpl3 "$WIN/lib/nettle/COPYINGv3"
licence nettle-gpl2 "$WIN/lib/nettle/COPYINGv2"
licence zlib /usr/share/doc/libz-mingw-w64-dev/copyright
licence cli11 /usr/share/doc/libcli11-dev/copyright
licence nlohmann-json /usr/share/doc/nlohmann-json3-dev/copyright
licence mingw-w64-runtime /usr/share/doc/mingw-w64-x86-64-dev/copyright
licence gcc-runtime /usr/share/doc/gcc-mingw-w64-base/copyright

# nettle is LGPL and linked in statically: its source and everything else a
# user needs to link the programs again with a nettle of their own go into
# a relink kit beside the zip.
RELINK=$WIN/zip/$NAME-relink
mkdir -p "$RELINK/lib" "$RELINK/nettle-source"
cp "$WIN"/src/nettle_* "$RELINK/nettle-source/"
rm -f "$RELINK"/nettle-source/*.sha256
cp "$WIN"/quorvik/lib*.a "$RELINK/lib/"
cp "$WIN/quorvik/CMakeFiles/quorvik.dir/src/shell/main.cpp.obj" "$RELINK/lib/quorvik-main.obj"
# quorvik-tool's own objects, as its link took them (its commands are one
# unity object; the drawing code's linked entry another).
n=0
for object in $(tr -d '"' <"$WIN/quorvik/CMakeFiles/quorvik-tool.dir/objects1"); do
  n=$((n + 1))
  cp "$WIN/quorvik/$object" "$RELINK/lib/quorvik-tool-$n.obj"
done
for lib in alleg png16 zstd pugixml; do
  cp "$PREFIX/lib/lib$lib.a" "$RELINK/lib/"
done
cp /usr/$HOST/lib/libz.a "$RELINK/lib/"
crlf cmake/windows/RELINK.TXT "$RELINK/RELINK.TXT"
cp "$STAGE/licences/nettle-"*.txt "$RELINK/"
crlf cmake/windows/NETTLE.TXT "$STAGE/licences/nettle.txt"

ZIP=dist/$NAME.zip
rm -f "$ZIP" "dist/$NAME-relink.zip"
(cd "$WIN/zip" && zip -qrX9 "$ROOT/$ZIP" "$NAME" && zip -qrX9 "$ROOT/dist/$NAME-relink.zip" "$NAME-relink")
echo "windows: $ZIP ($(stat -c %s "$ZIP") bytes), dist/$NAME-relink.zip ($(stat -c %s "dist/$NAME-relink.zip") bytes)"
echo "windows: done in $(( $(date +%s) - STARTED )) s"
