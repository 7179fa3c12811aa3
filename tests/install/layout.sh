#!/bin/sh
# cmake --install --strip into a scratch prefix, as the README says to
# install: every file where GNUInstallDirs puts it, the programs stripped,
# and the installed quorvik-tool making a folder with init from the
# installed files alone.
# usage: layout.sh CMAKE BUILD_DIR BINDIR DATADIR DOCDIR MANDIR
set -eu
cmake=$1 build=$2 bindir=$3 datadir=$4 docdir=$5 mandir=$6
prefix=$(mktemp -d "${TMPDIR:-/tmp}/quorvik-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install_layout: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" --strip >/dev/null
for file in "$bindir/quorvik" "$bindir/quorvik-tool"; do
  test -x "$prefix/$file" || fail "$file missing"
  if readelf -S "$prefix/$file" | grep -q '\.debug_info'; then fail "$file is not stripped"; fi
done
# quorvik-tool is one program that draws without the graphics library: it
# links neither Allegro nor the display's libraries, and loads nothing of
# its own.
needed=$(readelf -d "$prefix/$bindir/quorvik-tool" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
for library in liballeg libX; do
  case " $needed" in *" $library"*) fail "quorvik-tool links $library ($needed)" ;; esac
done
test -z "$(find "$prefix" -name '*.so')" || fail "a shared object is installed: $(find "$prefix" -name '*.so')"
for file in "$datadir/quorvik/cursor.pcx" "$docdir/README.TXT" "$docdir/copyright" \
            "$mandir/man1/quorvik.1" "$mandir/man1/quorvik-tool.1"; do
  test -f "$prefix/$file" || fail "$file missing"
done

# init, run from the prefix, finds the installed pointer and manual.
tool="$prefix/$bindir/quorvik-tool"
cd "$prefix"
out=$("$tool" init work --demo) || fail "init --demo failed"
cmp -s work/cursor.pcx "$datadir/quorvik/cursor.pcx" || fail "init copied another cursor.pcx"
cmp -s work/README.TXT "$docdir/README.TXT" || fail "init copied another README.TXT"
test "$("$tool" info work/megaman3.nes | tail -1)" = "verdict:     editable" || fail "the demo image is not editable"
last=$(printf '%s\n' "$out" | tail -1)
test "$last" = "cd work && $prefix/$bindir/quorvik" || fail "init's last line: $last"

# Nothing is replaced, and an image info calls not editable is refused.
printf 'mine' > work/cursor.pcx
head -c 1000 work/megaman3.nes > short.nes
if "$tool" init other --image short.nes 2>/dev/null; then fail "init took a short image"; fi
test ! -e other || fail "a refused init made its folder"
"$tool" init work >/dev/null || fail "init of a full folder failed"
test "$(cat work/cursor.pcx)" = mine || fail "init replaced cursor.pcx"

# The commands that write pictures work from the program alone, even copied
# to a folder of its own.
"$tool" chr export work/megaman3.nes --page 0 -o page.png >/dev/null || fail "chr export failed"
mkdir alone
cp "$tool" alone/
alone/quorvik-tool map work/megaman3.nes 0 -o level.png >/dev/null || fail "map from a copy of the program alone failed"
