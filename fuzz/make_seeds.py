#!/usr/bin/env python3
"""Writes the seed corpora of the two fuzz targets into fuzz/corpus/.

cursor/: small valid PCX pictures as the editor's pointer could be, 8-bit with
a 256-colour palette and 24-bit, of a few shapes and sizes.
frames/: frame scripts in the input layout described at the top of
fuzz_frames.cpp, each a short session of real edits.
"""
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def rle_row(data):
    out = bytearray()
    i = 0
    while i < len(data):
        b = data[i]
        n = 1
        while i + n < len(data) and data[i + n] == b and n < 63:
            n += 1
        if n > 1 or b >= 0xC0:
            out += bytes([0xC0 | n, b])
        else:
            out.append(b)
        i += n
    return out


def pcx(width, height, planes, pixel, bytes_per_line=None):
    """pixel(x, y) gives a palette index (planes 1) or an (r, g, b) triple."""
    bpl = bytes_per_line or width + (width & 1)
    header = bytearray(128)
    header[0:4] = bytes([0x0A, 5, 1, 8])
    header[4:12] = struct.pack('<4H', 0, 0, width - 1, height - 1)
    header[12:16] = struct.pack('<2H', 72, 72)
    header[65] = planes
    header[66:68] = struct.pack('<H', bpl)
    header[68:70] = struct.pack('<H', 1)
    body = bytearray()
    for y in range(height):
        for p in range(planes):
            row = bytearray(bpl)
            for x in range(width):
                v = pixel(x, y)
                row[x] = v if planes == 1 else v[p]
            body += rle_row(row)
    if planes == 1:
        palette = bytearray(768)
        palette[0:3] = bytes([255, 0, 255])      # the mask colour
        palette[3:6] = bytes([255, 255, 255])
        palette[6:9] = bytes([0, 0, 0])
        for i in range(3, 256):
            palette[3 * i:3 * i + 3] = bytes([i, 255 - i, (i * 7) & 255])
        body += b'\x0c' + palette
    return bytes(header + body)


def arrow(x, y):
    """1 inside an arrow pointing up-left, 2 on its edge, else 0."""
    if x > y or y > 15:
        return 0
    if x == 0 or x == y or y == 15 - x // 2:
        return 2
    return 1 if y < 15 - x // 2 else 0


RGB = {0: (255, 0, 255), 1: (255, 255, 255), 2: (0, 0, 0)}


def cursor_seeds():
    return {
        'arrow8_16x16.pcx': pcx(16, 16, 1, arrow),
        'arrow24_16x16.pcx': pcx(16, 16, 3, lambda x, y: RGB[arrow(x, y)]),
        'stripes8_31x7.pcx': pcx(31, 7, 1, lambda x, y: (x * 37 + y) & 255),
        'gradient24_40x24.pcx': pcx(40, 24, 3, lambda x, y: (x * 6, y * 10, (x + y) * 4)),
        'dot8_1x1.pcx': pcx(1, 1, 1, lambda x, y: 1),
        'dot24_3x2_wide_lines.pcx': pcx(3, 2, 3, lambda x, y: (200, 10 * x, 50 * y), bytes_per_line=8),
    }


KEYS = ['P', 'X', 'Z', 'A', 'S', 'LEFT', 'RIGHT', 'Q', 'W', 'E', 'R', 'D', 'F', 'SPACE',
        '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 'INSERT', 'DEL', 'LSHIFT']


def frame(x, y, buttons=0, keys=()):
    bits = 0
    for k in keys:
        bits |= 1 << KEYS.index(k)
    return struct.pack('<HHBI', x, y, buttons, bits)


def click(x, y, buttons=1, keys=()):
    """A press and a release: the next press needs a frame with no button."""
    return [frame(x, y, buttons, keys), frame(x, y, 0)]


def script(depth16, pattern, patches, frames):
    out = bytearray([1 if depth16 else 0, len(pattern)]) + bytes(pattern)
    out.append(len(patches))
    for place, offset, data in patches:
        out += bytes([place]) + struct.pack('<H', offset) + bytes([len(data)]) + bytes(data)
    return bytes(out + b''.join(frames))


def frame_seeds():
    rng = random.Random(3)
    noise = [rng.randrange(256) for _ in range(64)]
    sprites = [  # level 0: screens, then X, Y, types of three sprites and an end marker
        (0, 0x0B00, [0, 0, 1, 0xFF]), (0, 0x0C00, [40, 90, 30, 0xFF]),
        (0, 0x0D00, [16, 100, 64, 0xFF]), (0, 0x0E00, [0x12, 0x34, 0x56, 0xFF]),
    ]
    return {
        'tile_block_structure_map.bin': script(False, [], [], [
            frame(0, 0),
            *click(20, 20), *click(70, 140), *click(75, 148), *click(140, 170),
            *click(150, 185), *click(300, 300), *click(300, 300, 2), *click(100, 300),
            *click(500, 300), *click(72, 144),
        ]),
        'palette_and_commands.bin': script(True, noise[:20], [], [
            frame(0, 0), *click(300, 110), *click(300, 110, 3), *click(600, 165, 2),
            *click(200, 68), *click(200, 68, 2), *click(200, 76), *click(200, 76, 2),
            *click(200, 84), *click(200, 92), *click(200, 92, 2), *click(240, 140), *click(250, 148),
            frame(0, 0, 0, ['P']), frame(0, 0, 0, ['Q']), frame(0, 0, 0, ['W']), frame(0, 0, 0, ['W']),
        ]),
        'sprites.bin': script(False, [], sprites, [
            frame(0, 0), frame(0, 0, 0, ['SPACE']), *click(200, 230), *click(447, 479),
            *click(304, 60), *click(470, 60), *click(304, 68), *click(470, 76),
            *click(304, 84), *click(470, 92),
            frame(0, 0, 0, ['1', '2', '3', '4', '5', '6', '7', '8', '9', '0']),
            *click(300, 300, 1, ['INSERT']), *click(310, 300, 1, ['INSERT']),
            frame(0, 0, 0, ['DEL']), frame(0, 0, 0, ['SPACE']), *click(250, 250, 1, ['INSERT']),
        ]),
        'levels_and_windows.bin': script(True, noise[:7], [(5, 0x0A00, [40, 200, 255, 31])], [
            frame(0, 0), *click(400, 207), *click(568, 207),
            frame(0, 0, 0, ['R']), frame(0, 0, 0, ['R', 'E']), frame(0, 0, 0, ['D']), frame(0, 0, 0, ['F', 'D']),
            *click(400, 215), *click(568, 215), frame(0, 0, 0, ['RIGHT']), frame(0, 0, 0, ['LEFT']),
            frame(0, 0, 0, ['X', 'Z', 'A', 'S']),
        ] + [frame(0, 0, 0, ['R'])] * 20 + [frame(0, 0, 0, ['F'])] * 3),
        'shift_painting_all_ff.bin': script(False, [0xFF], [], [
            frame(0, 0), frame(300, 300, 1, ['LSHIFT']), frame(310, 310, 1, ['LSHIFT']),
            frame(320, 320, 3, ['LSHIFT', 'INSERT']), frame(330, 330, 1, ['LSHIFT', 'INSERT']),
            frame(639, 479, 3, KEYS), frame(0, 0, 3, KEYS),
        ]),
    }


def main():
    for folder, seeds in (('cursor', cursor_seeds()), ('frames', frame_seeds())):
        path = os.path.join(HERE, 'corpus', folder)
        os.makedirs(path, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(path, name), 'wb') as f:
                f.write(data)


if __name__ == '__main__':
    main()
