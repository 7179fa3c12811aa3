#!/usr/bin/env python3
"""Writes cmake/quorvik-tool.order: the code and data that quorvik-tool's
start and its commonest commands touch, which its link places first and side
by side in the program.

A run costs the pages of the program it touches (each first touch is a page
fault, which maps up to 64 KB of the file around it, and costs some 10-25 us
on a virtual machine). The compiler gives each function and object a section
of its own, and the linker lays them out as they come, so that what a start
runs lies spread over the whole program. This script finds what is touched,
by valgrind's lackey (every instruction and every load and store) over

    quorvik-tool --version
    quorvik-tool patch apply PATCH IMAGE -o OUT --force    (1% of the bytes)
    quorvik-tool info IMAGE

on the demo image, and names each touched section by one of its symbols,
from the map the link writes beside the program (quorvik-tool.map). What
--version touches comes first, so that every start's pages are the fewest,
and among it first what the other runs touch as well; then what the apply
touches, then the rest. By name within each group, so that the file changes
only where the code did. A
section larger than SPREAD_LIMIT is left out: it spans many pages whatever
its place, and among the small ones it would only push them apart (pugixml's
whole code is one such section in Debian's archive).

lld reads the file (--symbol-ordering-file, CMakeLists.txt); a name no longer
in the program is skipped, so an old file never fails a link, it only packs
less well. Remake it when the start's code changes much (a new library, the
commands' arguments reworked, a compiler upgrade): build quorvik-tool with lld
(the map comes with it), then

    python3 scripts/start-order.py [BUILD_DIR]       (default: build)

relink and commit the file. Needs valgrind.
"""
import bisect
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
ORDER_FILE = ROOT / "cmake" / "quorvik-tool.order"
SPREAD_LIMIT = 16 * 1024

HEADER = """\
# What quorvik-tool's start and its commonest commands (--version, patch
# apply, info) touch, one symbol a section: placed first in the program by
# its link (lld's --symbol-ordering-file), so that a start touches few pages.
# Made by scripts/start-order.py from valgrind runs of the built program;
# remake it with that script when the start's code changes. A name that is
# gone is skipped by the link.
"""

# lld's map: VMA, LMA, size, alignment, then an output section (no indent),
# an input section (8 spaces) or a symbol (16 spaces, demangled).
MAP_LINE = re.compile(r"^\s*([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+\d+ ( *)(\S.*)$")
# lackey's trace: "I  ADDR,SIZE" for an instruction, " L|S|M ADDR,SIZE" for data.
TRACE_LINE = re.compile(r"^(?:I | [LSM]) ([0-9a-f]+),")


def read_sections(link_map, program):
    """The allocated input sections, sorted by address: (start, size, the
    mangled name of its first symbol or None). The map gives the sections,
    nm the names as the order file needs them. The linker's own sections
    (<internal>: the dynamic table, the GOT, the PLT...) cannot be placed."""
    sections, loaded = [], False
    for line in link_map.read_text().splitlines():
        m = MAP_LINE.match(line)
        if not m:
            continue
        start, size, indent = int(m.group(1), 16), int(m.group(2), 16), len(m.group(3))
        # Sections not loaded (debugging information) are at address 0.
        if indent == 0:
            loaded = start > 0
        elif indent == 8 and loaded and size > 0 and not m.group(4).startswith("<internal>"):
            sections.append((start, size))
    sections.sort()
    # Of the names at one address, those with a size first: the others are
    # the linker's markers (__bss_start, _edata...), which place nothing.
    symbols = []
    out = subprocess.run(["nm", "-S", "--defined-only", str(program)], check=True, capture_output=True,
                         text=True).stdout
    for line in out.splitlines():
        fields = line.split()
        if len(fields) in (3, 4):
            symbols.append((int(fields[0], 16), len(fields) == 3, fields[-1]))
    symbols.sort()
    addresses = [s[0] for s in symbols]
    named = []
    for start, size in sections:
        k = bisect.bisect_left(addresses, start)
        inside = k < len(symbols) and symbols[k][0] < start + size
        named.append((start, size, symbols[k][2] if inside else None))
    return named


# valgrind -d lists the files it maps and the segments of each: the
# program's first segment (at offset 0) is where its addresses start.
MAPPED_FILE = re.compile(r"aspacem \(\d+,(\d+),\d+\) (.+)$")
SEGMENT = re.compile(r"aspacem\s+\d+: file ([0-9a-f]+)-[0-9a-f]+ .* o=0 +\(\d+,(\d+)\)")


def load_address(log, program):
    files, segments = {}, []
    for line in log.splitlines():
        m = MAPPED_FILE.search(line)
        if m:
            files[m.group(1)] = m.group(2).strip()
        m = SEGMENT.search(line)
        if m:
            segments.append((int(m.group(1), 16), m.group(2)))
    for start, index in segments:
        if files.get(index) == str(program):
            return start
    sys.exit("start-order: valgrind did not say where it mapped %s" % program)


def touched(program, args, workdir):
    """The addresses in the program (as the file has them) that one run
    executes, reads or writes, each once."""
    with tempfile.TemporaryFile(mode="w+") as log:
        run = subprocess.Popen(["valgrind", "-d", "--tool=lackey", "--trace-mem=yes", "--log-fd=1", str(program)] +
                               args, cwd=workdir, stdout=subprocess.PIPE, stderr=log, text=True)
        seen = set()
        for line in run.stdout:
            m = TRACE_LINE.match(line)
            if m:
                seen.add(int(m.group(1), 16))
        if run.wait() != 0:
            sys.exit("start-order: valgrind %s failed" % " ".join(args))
        log.seek(0)
        base = load_address(log.read(), program)
    return {address - base for address in seen if address >= base}


def sections_touched(sections, addresses):
    starts = [s[0] for s in sections]
    names = set()
    for address in addresses:
        k = bisect.bisect_right(starts, address) - 1
        if k >= 0 and address < starts[k] + sections[k][1]:
            start, size, symbol = sections[k]
            if symbol and size <= SPREAD_LIMIT:
                names.add(symbol)
    return names


# What a run touches first: what every start does (--version), then a patch
# applied and an image's digests.
RUNS = (["--version"], ["patch", "apply", "edit.bps", "megaman3.nes", "-o", "out.nes", "--force"],
        ["info", "megaman3.nes"])


def demo_files(build, workdir):
    """The demo image, a copy with one byte in each hundred changed, and the
    BPS patch between them."""
    subprocess.run([str(build / "make_demo"), "--force", str(workdir)], check=True, stdout=subprocess.DEVNULL)
    clean = (workdir / "megaman3.nes").read_bytes()
    edited = bytearray(clean)
    for at in range(0, len(edited), 100):
        edited[at] ^= 0x5A
    (workdir / "edited.nes").write_bytes(bytes(edited))
    subprocess.run([str(build / "quorvik-tool"), "patch", "create", "megaman3.nes", "edited.nes", "-o", "edit.bps",
                    "--force"], cwd=workdir, check=True, stdout=subprocess.DEVNULL)


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build").resolve()
    program, link_map = build / "quorvik-tool", build / "quorvik-tool.map"
    if not link_map.exists():
        sys.exit("start-order: %s is missing: the program was not linked by lld" % link_map)
    sections = read_sections(link_map, program)
    with tempfile.TemporaryDirectory(prefix="quorvik-order-") as scratch:
        workdir = pathlib.Path(scratch)
        demo_files(build, workdir)
        runs = [sections_touched(sections, touched(program, args, workdir)) for args in RUNS]
    ordered = sorted(set().union(*runs), key=lambda name: ([name not in run for run in runs], name))
    ORDER_FILE.write_text(HEADER + "".join(name + "\n" for name in ordered))
    print("%s: %d sections" % (ORDER_FILE.relative_to(ROOT), len(ordered)))


if __name__ == "__main__":
    main()
