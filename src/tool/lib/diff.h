// quorvik-tool diff: every byte that differs between two images, named as
// the editor sees it (rom_names.h). The comparison is a value over the two
// files' bytes; the command writes it as lines, a summary or JSON:
//   0x00a10  level 0  screen_order position 0: 03 -> 04
// the file offset in hex (at least five digits), the place, the item, and
// the old and new value in hex; --summary counts the bytes per place and
// table ("level 0  screen_order: 3") and closes with "total: N bytes".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tool/lib/rom_names.h"

struct DiffInput {
    std::string name;
    const uint8_t *bytes;
    size_t size;
    bool header_lent = false;   // a file without a header, the other's in front
};

struct ImageDiff {
    DiffInput old_image, new_image;   // the bytes stay the caller's
    size_t compared;                  // the common length, compared byte by byte
    size_t old_size, new_size;        // as the files are: a lent header not counted
    long differing;                   // bytes that differ within the common length
    bool differ;                      // the files differ at all, sizes included
};

ImageDiff compare_images(const DiffInput &old_image, const DiffInput &new_image);
// An input whose header was lent counts 16 bytes shorter and as different.

size_t next_difference(const ImageDiff &diff, size_t from);
// The first offset from `from` on where the compared bytes differ, or
// diff.compared when none does. Equal runs are passed a block at a time.

struct DiffGroup {
    ByteName name;   // the first byte's name, its levels those of every byte counted
    long count;
};

std::vector<DiffGroup> summarise_diff(const ImageDiff &diff, const LevelIndex &index);
// The differing bytes counted by place and table, in file order: the header,
// the PRG banks, the CHR pages, then whatever lies past the image; within a
// bank, by table.
