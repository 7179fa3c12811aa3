// quorvik-tool usage: the room a level has left. What its screen order uses
// of the 32 layouts, what those layouts use of the 256 structures, what those
// structures use of the 256 blocks and those blocks of the 256 tiles of the
// level's CHR window, how many sprite slots its list fills, and which other
// levels start on the same CHR page (a tile drawn there changes them too).
// A layout number above 31 in the screen order is used all the same: its
// cells are drawn as structure numbers.
#pragma once

#include <bitset>
#include <cstdint>

#include "rom/rom_image.h"

constexpr int USAGE_LAYOUTS = 32;
constexpr int USAGE_NUMBERS = 256;   // structures, blocks and tiles a level can name

struct LevelUsage {
    int level;
    int sprites;                          // entries before the end marker
    bool ended;                           // the list has an end marker
    std::bitset<USAGE_NUMBERS> layouts;   // layout numbers the screen order names, 0..255
    std::bitset<USAGE_NUMBERS> structures, blocks, tiles;
    int chr_page;                         // the page of the level's CHR window, 0..31
    uint32_t page_levels;                 // bit l: level l's window starts on that page (this one included)
};

LevelUsage level_usage(const RomImage &image, int level);
// level 0..18.
