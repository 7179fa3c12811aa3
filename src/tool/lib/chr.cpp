// CHR pages as pictures and back (chr.h). Pictures come from paint programs
// and the internet: formats/png.h reads them with libpng's limits set, and
// every way a PNG can be wrong ends in one line.
#include "tool/lib/chr.h"

#include <cstdio>
#include <cstring>

#include "formats/png.h"
#include "io/host.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "tool/lib/tool.h"

// ---- Colours of a page ------------------------------------------------------

int chr_colour_level(int page, int level)
{
    if (level >= 0)
        return level;
    for (int l = 0; l < LEVEL_COUNT; l++)
        if (level_table[l].chr_offset == chr_page_offset(page))
            return l;
    return 0;
}

ChrColours chr_colours(const RomImage &image, int level, int palette_set, int subpalette, const NesColourTable *table)
{
    static const NesColourTable editor_table = editor_colour_table();
    if (!table)
        table = &editor_table;
    ChrColours colours;
    const uint8_t *values =
        image.bytes + PRG_START + level_table[level].data_offset + PALETTE_SETS + palette_set * 20 + subpalette * 4;
    for (int c = 0; c < 4; c++) {
        if (values[c] < NES_COLOUR_COUNT)
            memcpy(colours.rgb[c], table->rgb[values[c]], 3);
        else
            memset(colours.rgb[c], 0, 3);   // no NES colour: black, as the editor shows it
    }
    return colours;
}

int repeated_chr_colour(const ChrColours &colours, int &first)
{
    for (int c = 1; c < 4; c++)
        for (first = 0; first < c; first++)
            if (memcmp(colours.rgb[first], colours.rgb[c], 3) == 0)
                return c;
    return -1;
}

bool encode_chr_png(const uint8_t *pixels, const ChrColours &colours, std::vector<uint8_t> &png,
                    std::string &problem)
{
    PngLayout layout;
    layout.zlib_level = CHR_PNG_LEVEL;
    layout.palette = colours.rgb;
    layout.palette_size = 4;
    return encode_png(pixels, CHR_PICTURE_SIDE, CHR_PICTURE_SIDE, layout, png, problem);
}

// ---- Matching a picture's pixels -----------------------------------------

static std::string colour_name(const int *rgb, int bit_depth)
{
    return bit_depth == 16 ? printed("#%04x%04x%04x", rgb[0], rgb[1], rgb[2])
                           : printed("#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
}

static std::string allowed_colours(const ChrColours &colours)
{
    std::string text;
    for (int c = 0; c < 4; c++) {
        int rgb[3] = {colours.rgb[c][0], colours.rgb[c][1], colours.rgb[c][2]};
        text += (c ? ", " : "") + colour_name(rgb, 8);
    }
    return text;
}

// Value 0..3 of pixel (x, y) of a picture in colour, or -1 with problem set.
static int colour_value(const PngPicture &rows, int x, int y, const ChrColours &colours, std::string &problem)
{
    const uint8_t *at = picture_row(rows, y) + (size_t)x * rows.channels * (rows.bit_depth / 8);
    int samples[4] = {0, 0, 0, 0};
    for (int i = 0; i < rows.channels; i++)
        samples[i] = rows.bit_depth == 16 ? at[2 * i] << 8 | at[2 * i + 1] : at[i];
    bool grey = rows.channels < 3;
    int rgb[3] = {samples[0], samples[grey ? 0 : 1], samples[grey ? 0 : 2]};
    int opaque = rows.bit_depth == 16 ? 0xFFFF : 0xFF;
    int alpha = rows.channels % 2 == 0 ? samples[rows.channels - 1] : opaque;
    int t = y / 8 * CHR_TILES_PER_ROW + x / 8;
    if (alpha == 0)
        return 0;
    if (alpha != opaque) {
        problem = printed("pixel (%d, %d) of tile %d is partly transparent (alpha %d): a tile pixel is opaque, "
                          "or fully transparent for value 0",
                          x, y, t, alpha);
        return -1;
    }
    int scale = opaque / 0xFF;   // 257 at 16 bits: 0xAB becomes 0xABAB
    int found = -1;
    for (int c = 0; c < 4; c++) {
        if (rgb[0] != colours.rgb[c][0] * scale || rgb[1] != colours.rgb[c][1] * scale ||
            rgb[2] != colours.rgb[c][2] * scale)
            continue;
        if (found >= 0) {
            problem = printed("pixel (%d, %d) of tile %d is %s, which the subpalette holds as value %d and as "
                              "value %d: keep the picture indexed to tell them apart",
                              x, y, t, colour_name(rgb, rows.bit_depth).c_str(), found, c);
            return -1;
        }
        found = c;
    }
    if (found < 0)
        problem = printed("pixel (%d, %d) of tile %d is %s, not one of the subpalette's colours %s", x, y, t,
                          colour_name(rgb, rows.bit_depth).c_str(), allowed_colours(colours).c_str());
    return found;
}

// Value 0..3 whose colour rgb is, the lowest if several, else -1.
static int colour_in(const ChrColours &colours, const uint8_t *rgb)
{
    for (int c = 0; c < 4; c++)
        if (memcmp(rgb, colours.rgb[c], 3) == 0)
            return c;
    return -1;
}

// The value each palette index 0..3 of an indexed picture stands for. It is
// the index itself, unless the palette holds a subpalette colour at another
// index than its value's: paint programs (ImageMagick among them) rewrite the
// palette of a picture they change, by first use, and the indices move with
// it. Then each index stands for its colour's value, when every used colour
// is the subpalette's and none is held twice; otherwise which index is which
// value cannot be told: false with problem set.
static bool index_values(const PngPicture &rows, const ChrColours &colours, int *values, bool &exported,
                         std::string &problem)
{
    uint64_t all = 0;   // every index at once, eight to a word
    for (int y = 0; y < CHR_PICTURE_SIDE; y++)
        for (int x = 0; x < CHR_PICTURE_SIDE; x += 8) {
            uint64_t word;
            memcpy(&word, picture_row(rows, y) + x, 8);
            all |= word;
        }
    for (int y = 0; (all & ~0x0303030303030303u) && y < CHR_PICTURE_SIDE; y++)
        for (int x = 0; x < CHR_PICTURE_SIDE; x++)
            if (picture_row(rows, y)[x] > 3) {
                // The colour found, and the four the tile may use, as a
                // paint program shows them.
                int index = picture_row(rows, y)[x];
                int rgb[3] = {rows.palette[index][0], rows.palette[index][1], rows.palette[index][2]};
                std::string found = index < rows.palette_size ? " (" + colour_name(rgb, 8) + ")" : "";
                problem = printed("pixel (%d, %d) of tile %d has palette index %d%s, not one of the subpalette's "
                                  "colours %s at indices 0 to 3",
                                  x, y, y / 8 * CHR_TILES_PER_ROW + x / 8, index, found.c_str(),
                                  allowed_colours(colours).c_str());
                return false;
            }
    exported = rows.palette_size >= 4;
    for (int i = 0; i < 4; i++) {
        values[i] = i;
        exported = exported && memcmp(rows.palette[i], colours.rgb[i], 3) == 0;
    }
    if (exported)
        return true;
    bool used[4] = {false, false, false, false};
    for (int y = 0; y < CHR_PICTURE_SIDE; y++)
        for (int x = 0; x < CHR_PICTURE_SIDE; x++)
            used[picture_row(rows, y)[x]] = true;
    int moved = -1, stranger = -1;
    for (int i = 0; i < 4; i++) {
        values[i] = i;
        if (!used[i])
            continue;
        int c = i < rows.palette_size ? colour_in(colours, rows.palette[i]) : -1;
        if (c < 0 && stranger < 0)
            stranger = i;
        else if (c >= 0 && moved < 0 && memcmp(rows.palette[i], colours.rgb[i], 3) != 0)
            moved = i;
        values[i] = c;
    }
    // The exported palette, or one of the user's own colours: indices are values.
    if (moved < 0) {
        for (int i = 0; i < 4; i++)
            values[i] = i;
        return true;
    }
    int first, twice = repeated_chr_colour(colours, first);
    if (stranger < 0 && twice < 0)
        return true;
    int rgb[3] = {rows.palette[moved][0], rows.palette[moved][1], rows.palette[moved][2]};
    std::string other = stranger >= 0
                            ? printed("index %d is no subpalette colour", stranger)
                            : printed("the subpalette holds one colour twice (values %d and %d)", first, twice);
    problem = printed("palette index %d holds %s, the subpalette's colour of value %d, and %s: which index is "
                      "which value cannot be told; keep the palette as exported",
                      moved, colour_name(rgb, 8).c_str(), values[moved], other.c_str());
    return false;
}

bool decode_chr_png(const uint8_t *png, size_t size, const ChrColours &colours, uint8_t *pixels,
                    std::string &problem, bool *as_exported)
{
    static PngPicture rows;   // its buffer kept between calls
    std::string message;
    switch (decode_png(png, size, CHR_PICTURE_SIDE, CHR_PICTURE_SIDE, rows, message)) {
    case PICTURE_UNREADABLE:
        problem = printed("not a readable PNG: %s", message.c_str());
        return false;
    case PICTURE_WRONG_SIZE:
        problem = printed("%ux%u pixels; a CHR page is %dx%d", (unsigned)rows.width, (unsigned)rows.height,
                          CHR_PICTURE_SIDE, CHR_PICTURE_SIDE);
        return false;
    case PICTURE_READ:
        break;
    }
    int values[4];
    bool exported = false;
    if (rows.indexed && !index_values(rows, colours, values, exported, problem))
        return false;
    if (as_exported)
        *as_exported = rows.indexed && exported;
    if (rows.indexed) {
        bool same = values[0] == 0 && values[1] == 1 && values[2] == 2 && values[3] == 3;
        for (int y = 0; y < CHR_PICTURE_SIDE; y++) {
            uint8_t *to = pixels + y * CHR_PICTURE_SIDE;
            if (same)
                memcpy(to, picture_row(rows, y), CHR_PICTURE_SIDE);
            else
                for (int x = 0; x < CHR_PICTURE_SIDE; x++)
                    to[x] = (uint8_t)values[picture_row(rows, y)[x]];
        }
        return true;
    }
    for (int y = 0; y < CHR_PICTURE_SIDE; y++)
        for (int x = 0; x < CHR_PICTURE_SIDE; x++) {
            int v = colour_value(rows, x, y, colours, problem);
            if (v < 0)
                return false;
            pixels[y * CHR_PICTURE_SIDE + x] = (uint8_t)v;
        }
    return true;
}

// ---- Export and import ----------------------------------------------------

std::string chr_page_path(const std::string &folder, int page)
{
    char name[32];
    snprintf(name, sizeof name, "page-%02d.png", page);
    return in_folder(folder, name);
}

bool chr_page_png(const RomImage &image, const ChrRequest &request, const std::string &path,
                  std::vector<uint8_t> &png, std::vector<std::string> &notes, std::string &problem)
{
    static uint8_t pixels[CHR_PICTURE_PIXELS];
    int level = chr_colour_level(request.page, request.level);
    ChrColours colours = chr_colours(image, level, request.palette_set, request.subpalette, request.colours);
    int first, repeated = repeated_chr_colour(colours, first);
    if (repeated >= 0)
        notes.push_back(printed("%s: values %d and %d have one colour in subpalette %d of palette set %d of level "
                                "%d; only indexed editing keeps them apart",
                                path.c_str(), first, repeated, request.subpalette, request.palette_set, level));
    decode_chr_page(image.bytes + chr_page_offset(request.page), pixels);
    return encode_chr_png(pixels, colours, png, problem);
}

bool export_all_chr_pages(const RomImage &image, const ChrRequest &options, const std::string &folder,
                          const std::vector<std::string> &inputs, bool force, std::vector<std::string> &notes,
                          std::string &problem)
{
    std::vector<std::string> paths;
    for (int page = 0; page < CHR_PAGE_COUNT; page++)
        paths.push_back(chr_page_path(folder, page));
    return write_all_outputs(
        folder, paths, inputs, force,
        [&](size_t page, std::vector<uint8_t> &png, std::string &failure) {
            ChrRequest request = options;
            request.page = (int)page;
            return chr_page_png(image, request, paths[page], png, notes, failure);
        },
        problem);
}

bool import_chr_page(RomImage &image, const ChrRequest &request, const uint8_t *png, size_t size,
                     std::string &problem)
{
    static uint8_t pixels[CHR_PICTURE_PIXELS], before[CHR_PICTURE_PIXELS];
    ChrColours colours = chr_colours(image, chr_colour_level(request.page, request.level), request.palette_set,
                                     request.subpalette, request.colours);
    bool as_exported = false;
    if (!decode_chr_png(png, size, colours, pixels, problem, &as_exported))
        return false;
    // Two values of one colour look the same in the picture: only an indexed
    // picture with the palette as exported tells them apart. In any other
    // picture a pixel that went from one to the other was not drawn so: a
    // paint program that rewrote the palette merged them.
    decode_chr_page(image.bytes + chr_page_offset(request.page), before);
    for (int i = 0; !as_exported && i < CHR_PICTURE_PIXELS; i++) {
        int a = before[i], b = pixels[i];
        if (a == b || memcmp(colours.rgb[a], colours.rgb[b], 3) != 0)
            continue;
        int x = i % CHR_PICTURE_SIDE, y = i / CHR_PICTURE_SIDE;
        problem = printed("pixel (%d, %d) of tile %d would go from value %d to value %d, which have one colour "
                          "(#%02x%02x%02x) in this subpalette: the picture cannot tell them apart, and a paint "
                          "program that rewrote its palette merged them; keep the picture indexed with the palette "
                          "as exported",
                          x, y, y / 8 * CHR_TILES_PER_ROW + x / 8, a, b, colours.rgb[a][0], colours.rgb[a][1],
                          colours.rgb[a][2]);
        return false;
    }
    encode_chr_page(pixels, image.bytes + chr_page_offset(request.page));
    return true;
}
