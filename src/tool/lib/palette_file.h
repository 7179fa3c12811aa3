// Palette files: what red, green and blue each of the 64 NES colour values
// is, in the format emulators read and write: 64 entries of three bytes
// (192 bytes), or eight sets of them for the eight colour emphasis settings
// (1,536 bytes), of which the first, without emphasis, is used. Without a
// file the pictures take the editor's own colour table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pixels/pixels.h"
#include "rom/level_bank.h"
#include "rom/nes_colours.h"

constexpr size_t PALETTE_FILE_SIZE = NES_COLOUR_COUNT * 3;            // 192
constexpr size_t PALETTE_FILE_EMPHASIS_SIZE = 8 * PALETTE_FILE_SIZE;   // 1536

struct NesColourTable {
    uint8_t rgb[NES_COLOUR_COUNT][3];
};

NesColourTable editor_colour_table();
// The editor's own table (rom/nes_colours.h).

bool same_colour_table(const NesColourTable &a, const NesColourTable &b);

bool palette_from_bytes(const uint8_t *bytes, size_t size, NesColourTable &table, std::string &problem);
// A palette file's bytes; false, with one line in problem naming the sizes
// taken, for any other size.

bool read_palette_file(const std::string &path, NesColourTable &table, std::string &problem);
// read_input_file and palette_from_bytes; problem names the file.

void palette_index_rgb(LevelBank bank, int palette_set, const NesColourTable *table,
                       uint8_t rgb[PIXEL_INDICES][3]);
// index_rgb (pixels/pixels.h) with the 16 colours of the set from table
// instead of the editor's (null: the editor's); values of 64 and above
// black.
