// quorvik-tool chr export | import: a 4 KiB page of CHR data as a 128x128
// indexed PNG, to draw in a paint program, and the picture back into the
// image, exact to the bit.
//
// Picture layout: the page picture of rom/chr_tiles.h, each pixel the
// tile's pixel value 0..3, as the editor decodes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rom/chr_tiles.h"
#include "rom/rom_image.h"
#include "tool/lib/palette_file.h"

// zlib level of exported pages, rows unfiltered. Pages are written at 2
// bits a pixel, 4 KiB of pixel data each: level 9 costs little here (the
// demo image's 32 pages: 73 KB, against 74 KB at level 3).
constexpr int CHR_PNG_LEVEL = 9;
// The largest PNG import reads: a 128x128 picture is far smaller.
constexpr size_t CHR_PNG_LIMIT = size_t(16) << 20;

// The four colours of one subpalette as 8-bit red, green, blue.
struct ChrColours {
    uint8_t rgb[4][3];
};

// Which page and which colours; level -1 where none was given.
struct ChrRequest {
    int page;          // 0..31
    int level;         // -1 or 0..18: whose palette sets colour the picture
    int palette_set;   // 0..3
    int subpalette;    // 0..3
    const NesColourTable *colours = nullptr;   // a palette file's; null: the editor's table
};

int chr_colour_level(int page, int level);
// level when given (>= 0), else the first level whose start window is page,
// else level 0.

ChrColours chr_colours(const RomImage &image, int level, int palette_set, int subpalette,
                       const NesColourTable *table = nullptr);
// Subpalette of palette set of level's bank in the image, through table (null: the editor's NES colour
// table); values of 64 and above are black, as the editor shows them.
int repeated_chr_colour(const ChrColours &colours, int &first);
// The value 1..3 whose colour an earlier value (first) also has, else -1.

bool encode_chr_png(const uint8_t *pixels, const ChrColours &colours, std::vector<uint8_t> &png,
                    std::string &problem);
// A 128x128 8-bit indexed PNG with the four colours as its palette.
bool decode_chr_png(const uint8_t *png, size_t size, const ChrColours &colours, uint8_t *pixels,
                    std::string &problem, bool *as_exported = nullptr);
// Pixel values from a PNG of any colour type: an indexed picture's indices,
// or each colour matched exactly against colours (alpha 255, or alpha 0 for
// value 0). False with one line in problem when the PNG cannot be read, is
// not 128x128, or holds a pixel that is not a tile value. as_exported, when
// given, tells whether the picture is indexed with the four colours as its
// palette, as exported.

std::string chr_page_path(const std::string &folder, int page);
// folder/page-NN.png, the name export --all gives page's picture.

bool chr_page_png(const RomImage &image, const ChrRequest &request, const std::string &path,
                  std::vector<uint8_t> &png, std::vector<std::string> &notes, std::string &problem);
// The request's page as PNG bytes; a note naming path when the picture shows
// two values in one colour, which only indexed editing keeps apart.
bool export_all_chr_pages(const RomImage &image, const ChrRequest &options, const std::string &folder,
                          const std::vector<std::string> &inputs, bool force, std::vector<std::string> &notes,
                          std::string &problem);
// page-00.png .. page-31.png into the existing folder by write_all_outputs
// (none of them one of the inputs, none replaced without force), each
// coloured from chr_colour_level(page, options.level), with their notes.
// False at the first refusal or failure.

bool import_chr_page(RomImage &image, const ChrRequest &request, const uint8_t *png, size_t size,
                     std::string &problem);
// The page of image made from the picture; on false the image is unchanged
// and problem says why. A pixel that would go from one value to another of
// the same colour is refused unless the picture is indexed with the palette
// as exported: nothing else can tell those two values apart.
