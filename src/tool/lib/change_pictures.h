// quorvik-tool diff --picture: a change shown as pictures. For each level
// whose pictures differ, level-NN.png: one row for each map position whose
// screen differs, in ascending order, the old screen on the left and the new
// one on the right, as map --sprites draws them (palette set 0); on both
// sides each 32x32 cell whose picture changed is outlined, and each sprite
// label that was removed or moved away (left) or added or moved there
// (right). When CHR bytes differ, chr.png: one row for each changed page,
// old and new as chr export draws them, CHANGE_CHR_SCALE times larger, each
// changed tile outlined on both sides.
//
// Outlines are CHANGE_OUTLINE_COLOUR, one pixel wide: a cell's and a tile's
// on its own outermost pixels, a label's one pixel outside its text. Every
// other pixel of a screen is map's pixel; rows and sides are
// CHANGE_GAP black pixels apart. Above each square, in a black band of
// CHANGE_LABEL_BAND pixels, its words in the 8x8 font, white: "position 5,
// before" over the old screen and "position 5, after" over the new ("page
// 18, ..." for a CHR page), from the square's left edge.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rom/rom_image.h"
#include "tool/lib/palette_file.h"

constexpr int CHANGE_GAP = 16;
constexpr int CHANGE_CELL = 32;
constexpr int CHANGE_CHR_SCALE = 4;
constexpr int CHANGE_LABEL_BAND = 12;
constexpr uint8_t CHANGE_OUTLINE_COLOUR[3] = {255, 0, 255};

struct ChangePicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;     // 8-bit RGB rows, top down
    std::vector<int> rows;        // the map positions (or CHR pages) shown, top down
};

void level_change_picture(const RomImage &old_image, const RomImage &new_image, int level,
                          const NesColourTable &colours, ChangePicture &picture);
// The picture of level's changes between two images; no rows when its
// screens are the same.

void chr_change_picture(const RomImage &old_image, const RomImage &new_image, const NesColourTable &colours,
                        ChangePicture &picture, int only_page = -1);
// The picture of the changed CHR pages (only_page alone when given); no rows
// when none changed.

bool write_change_pictures(const RomImage &old_image, const RomImage &new_image, const std::string &folder,
                           const std::vector<std::string> &inputs, const NesColourTable &colours, bool replace,
                           std::vector<std::string> &written, std::string &problem);
// level-NN.png of each level with changes and chr.png when CHR bytes differ,
// into the existing folder (none of them one of the inputs, none replaced
// without replace); written gets a line for each, "DIR/level-03.png:
// positions 0, 32". False at the first refusal or failure.
