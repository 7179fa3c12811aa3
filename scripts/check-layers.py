#!/usr/bin/env python3
"""Fails when a project #include points up or sideways between layers.

The layers, lowest first; each may include its own headers and those of the
layers it lists:

    io        nothing of the project (the platform's file calls)
    formats   nothing of the project (codecs: bytes in, bytes out)
    rom       io                 the game's data, no Allegro
    pixels    rom, io            a level's pictures as colour indices, no Allegro
    gfx       pixels, rom, io    the caches, on Allegro
    demo      rom, gfx, io, formats   tools/: the demo image built in code
    shell     gfx, rom, io       the editor
    tool      pixels, rom, formats, io, demo  quorvik-tool

Within the tool, the library (tool/lib) and the arguments and messages
(tool/cli) never include the commands (tool/cmd), nor each other: the
library returns values and prints nothing, cli knows no game, and only the
commands join the two.

usage: check-layers.py [SOURCE_ROOT]
"""
import pathlib
import re
import sys

ALLOWED = {
    "io": {"io"},
    "formats": {"formats"},
    "rom": {"rom", "io"},
    "pixels": {"pixels", "rom", "io"},
    "gfx": {"gfx", "pixels", "rom", "io"},
    "demo": {"demo", "rom", "gfx", "io", "formats"},
    "shell": {"shell", "gfx", "rom", "io"},
    "tool": {"tool", "pixels", "rom", "formats", "io", "demo"},
}

# The tool's own parts: what each may include of the others.
TOOL_ALLOWED = {
    "cli": {"cli"},
    "lib": {"lib"},
    "cmd": {"cmd", "lib", "cli"},
}


def tool_part(rel):
    parts = rel.split("/")
    return parts[2] if len(parts) > 3 else "cmd"


INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
ALLEGRO = re.compile(r'^\s*#\s*include\s+<allegro[^>]*>', re.M)
# The layers that draw; everything else must build and start without the
# graphics library.
ALLEGRO_LAYERS = {"gfx", "shell", "demo"}


def layer_of_file(root, path):
    rel = path.relative_to(root).as_posix()
    if rel.startswith("tools/"):
        return "demo"
    parts = rel.split("/")
    if parts[0] == "src" and len(parts) > 2:
        return parts[1]
    return None


def layer_of_include(name):
    if name == "demo_image.h":
        return "demo"
    top = name.split("/")[0]
    return top if top in ALLOWED else None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    files = sorted(p for d in ("src", "tools") for p in (root / d).rglob("*")
                   if p.suffix in (".h", ".cpp") and not p.name.endswith("_test.cpp"))
    problems = []
    for path in files:
        layer = layer_of_file(root, path)
        if layer is None or layer not in ALLOWED:
            continue
        rel = path.relative_to(root).as_posix()
        text = path.read_text(errors="replace")
        if ALLEGRO.search(text) and layer not in ALLEGRO_LAYERS:
            problems.append("%s: includes the graphics library (%s does not draw)" % (rel, layer))
        for name in INCLUDE.findall(text):
            target = layer_of_include(name)
            if target == "tool" and layer == "tool":
                part, included = tool_part(rel), tool_part("src/" + name)
                if included not in TOOL_ALLOWED.get(part, TOOL_ALLOWED["cmd"]):
                    problems.append("%s: includes %s (tool/%s may not use tool/%s)" % (rel, name, part, included))
                continue
            if target is None or target in ALLOWED[layer]:
                continue
            problems.append("%s: includes %s (%s may not use %s)" % (rel, name, layer, target))
    for line in problems:
        print(line)
    print("layers: %d files, %d includes against the layers" % (len(files), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
