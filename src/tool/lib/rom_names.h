// Names for the bytes of an image, as the editor sees them: the iNES header's
// fields, each level bank's tables with their indices, the tiles of the CHR
// pages, and the PRG bytes outside every level's bank that only layout
// numbers above 31 reach. Offsets are file offsets (header included).
//
// A name has two parts: its place ("header", "level 0", "levels 3, 7",
// "bank 18", "chr page 18", "past the image") and its item
// ("screen_order 5", "sprite 3 x", "tile 7 plane 1 row 2 (window of
// levels 0, 8)", ...). Neither holds ": ", which separates a name from the
// values in diff's lines.
#pragma once

#include <cstdint>

#include "rom/ines.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"

constexpr int PRG_BANK_COUNT = (CHR_WINDOW_LOWEST - PRG_START) / BANK_SIZE;

enum ByteArea { AREA_HEADER, AREA_LEVEL_BANK, AREA_OTHER_BANK, AREA_CHR, AREA_PAST_IMAGE };

// The tables of a level bank, in bank order; BANK_UNUSED is every byte the
// editor never reads. For AREA_OTHER_BANK the table is BANK_REACHED (some
// level's layouts above 31 reach the byte) or BANK_UNREACHED.
enum BankTable {
    BANK_UNUSED, TABLE_SCREEN_ORDER, TABLE_SCREEN_DIRECTION, TABLE_SCREEN_CHR_DATA, TABLE_SCREEN_PALETTE,
    TABLE_PALETTE_SETS, TABLE_SPRITE_SCREENS, TABLE_SPRITE_XS, TABLE_SPRITE_YS, TABLE_SPRITE_TYPES,
    TABLE_SCREEN_LAYOUTS, TABLE_STRUCTURE_TABLE, TABLE_BLOCK_TABLE, TABLE_BLOCK_ATTR,
    BANK_REACHED, BANK_UNREACHED,
};

struct ByteName {
    ByteArea area;
    int table;        // header: byte 0..15; level or other bank: BankTable; otherwise 0
    int number;       // PRG bank 0..31 or CHR page 0..31
    int index[3];     // the table's indices in the order the item names them
    uint32_t levels;  // bit l for level l: the bank's owners, the levels whose start
                      // window is the CHR page, or the levels whose layouts reach the byte
};

// Which levels own each PRG bank and start on each CHR page, for one level
// table. Entries outside the image's banks or pages (at most 32) are ignored.
struct LevelIndex {
    const LevelEntry *levels;
    int count;
    uint32_t bank_owners[PRG_BANK_COUNT];
    uint32_t page_levels[CHR_PAGE_COUNT];
};

void index_levels(LevelIndex &index, const LevelEntry *levels = level_table, int count = LEVEL_COUNT);

ByteName name_image_byte(const LevelIndex &index, long offset);
// offset >= 0; offsets from ROM_IMAGE_SIZE on are AREA_PAST_IMAGE.

// The writers below put text from out on, without a terminating zero, and
// return its end. A place or an item takes at most BYTE_NAME_LIMIT bytes.
constexpr int BYTE_NAME_LIMIT = 2048;

char *write_byte_place(const ByteName &name, char *out);
char *write_byte_item(const LevelIndex &index, long offset, const ByteName &name, char *out);
// The two parts of the name of the byte at offset.

const char *byte_table_name(const ByteName &name);
// The table or kind of byte, the unit diff --summary counts: "screen_order",
// "sprite_xs", "not used by the editor", "tiles", "fields" (of the header), ...

char *write_level_list(uint32_t levels, char *out);
// "0, 8": the level numbers of a mask, ascending.
char *write_window_note(uint32_t levels, char *out);
// " (window of levels 0, 8)", or " (no level's start window)" for none.
