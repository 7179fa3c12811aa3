// quorvik-tool diff: every byte that differs between two images, named as
// the editor sees it (rom_names.h).
//
// Line format, one per differing byte in file-offset order:
//   0x00a10  level 0  screen_order position 0: 03 -> 04
// the file offset in hex (at least five digits), the place, the item, and
// the old and new value in hex. --summary instead counts the bytes per place
// and table ("level 0  screen_order: 3") and closes with "total: N bytes".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct DiffInput {
    std::string name;
    const uint8_t *bytes;
    size_t size;
    bool header_lent = false;   // a file without a header, the other's in front
};

bool write_image_diff(const DiffInput &old_image, const DiffInput &new_image, bool summary, bool json, FILE *out,
                      bool &differ);
// Writes the differences (text, or one JSON document) over the common
// length to out; differ tells whether the files differ at all (sizes
// included). False when out could not be written. An input whose header was
// lent counts 16 bytes shorter and as different.
