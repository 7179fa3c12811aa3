// Palette files: what red, green and blue each of the 64 NES colour values
// is, in the format emulators read and write: 64 entries of three bytes
// (192 bytes), or eight sets of them for the eight colour emphasis settings
// (1,536 bytes), of which the first, without emphasis, is used. Without a
// file the pictures take the editor's own colour table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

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

bool read_palette_file(const std::string &path, NesColourTable &table);
// read_input_file and palette_from_bytes; false, reported.

bool draw_in_colour_table(uint8_t *image, int level, int palette_set, const NesColourTable *table, uint8_t *rgb,
                          size_t pixels, const std::function<bool()> &draw);
// Runs draw, which draws level of image (ROM_IMAGE_SIZE bytes) in palette_set
// into rgb (pixels x 3 bytes) in the editor's table, so that rgb holds the
// picture in table instead (null: the editor's table, draw alone). The
// drawing code knows only the editor's table, in which several values share
// one colour: for the drawing, the set's 16 drawn bytes are replaced by
// values of 16 different colours, which are then turned into the colours of
// the bytes they stood for. The image is as it was afterwards.
