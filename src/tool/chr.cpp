// quorvik-tool chr export IMAGE -o OUT.png [--page P | --level L] [--palette-set N] [--subpalette S] [--force]
// quorvik-tool chr export IMAGE --all DIR [...]
// quorvik-tool chr import IMAGE PNG -o OUT [--page P | --level L] [...] [--force] [--dry-run]
//
// Pictures come from paint programs and the internet: libpng reads them
// with its limits set, and every way a PNG can be wrong ends in one line.
#include "tool/chr.h"

#include <png.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "gfx/caches.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "tool/diff.h"
#include "tool/map.h"
#include "tool/tool.h"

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

ChrColours chr_colours(const uint8_t *image, int level, int palette_set, int subpalette)
{
    ChrColours colours;
    const uint8_t *values =
        image + PRG_START + level_table[level].data_offset + PALETTE_SETS + palette_set * 20 + subpalette * 4;
    for (int c = 0; c < 4; c++) {
        int v = values[c] < NES_COLOUR_COUNT ? values[c] : 0x0F;   // 0x0F is black
        colours.rgb[c][0] = (uint8_t)nes_colour_reds[v];
        colours.rgb[c][1] = (uint8_t)nes_colour_greens[v];
        colours.rgb[c][2] = (uint8_t)nes_colour_blues[v];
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

bool encode_chr_png(const uint8_t *pixels, const ChrColours &colours, std::vector<uint8_t> &png)
{
    return encode_png(pixels, CHR_PICTURE_SIDE, CHR_PICTURE_SIDE, CHR_PNG_LEVEL, PNG_FILTER_NONE, png, 1, colours.rgb,
                      4);
}

// ---- Reading a PNG --------------------------------------------------------

// libpng's own ceiling on a side; the size itself is judged after the header
// is read, before any row is taken, so that a wrong size is named as such.
constexpr png_uint_32 PNG_SIDE_LIMIT = 1000000;
constexpr png_alloc_size_t PNG_CHUNK_LIMIT = 1 << 20;   // any one ancillary chunk
constexpr png_uint_32 PNG_CHUNK_COUNT_LIMIT = 256;      // ancillary chunks kept
constexpr int ROW_BYTES = CHR_PICTURE_SIDE * 8;         // RGBA at 16 bits a channel

// A picture's rows after libpng's transforms: palette indices, or grey, grey
// and alpha, RGB or RGBA samples of 8 or 16 bits (16 as two bytes, high first).
struct PngRows {
    png_uint_32 width, height;   // as the header says
    bool indexed;
    int channels;                // 1 (index or grey), 2, 3 or 4
    int bit_depth;               // 8 or 16; an indexed picture's 1, 2, 4 or 8 (packed)
    int palette_size;            // entries of an indexed picture's palette
    uint8_t palette[PNG_MAX_PALETTE_LENGTH][3];
    char message[200];           // libpng's complaint
    uint8_t *rows[CHR_PICTURE_SIDE];   // into data, one after another
    uint8_t data[CHR_PICTURE_SIDE * ROW_BYTES];
};

struct PngSource {
    const uint8_t *data;
    size_t size, at;
};

enum ReadResult { READ_OK, READ_WRONG_SIZE, READ_BROKEN };

static void on_read_error(png_structp png, png_const_charp message)
{
    PngRows *out = static_cast<PngRows *>(png_get_error_ptr(png));
    snprintf(out->message, sizeof out->message, "%s", message);
    png_longjmp(png, 1);
}

static void on_read_warning(png_structp, png_const_charp) {}

static void read_from_memory(png_structp png, png_bytep to, size_t count)
{
    PngSource *source = static_cast<PngSource *>(png_get_io_ptr(png));
    if (count > source->size - source->at)
        png_error(png, "the file ends too early");
    memcpy(to, source->data + source->at, count);
    source->at += count;
}

// Between setjmp and libpng's longjmp only plain C runs: no object with a
// destructor lives here, so the jump skips nothing that would leak.
static ReadResult read_png_rows(const uint8_t *data, size_t size, PngRows *out)
{
    PngSource source{data, size, 0};
    out->message[0] = 0;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, out, on_read_error, on_read_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        snprintf(out->message, sizeof out->message, "out of memory");
        return READ_BROKEN;
    }
    if (setjmp(png_jmpbuf(png))) {
        // A picture of the wrong size is named for its size, whatever else
        // is wrong with it (a header alone, a side past libpng's limit).
        out->width = png_get_image_width(png, info);
        out->height = png_get_image_height(png, info);
        bool sized = out->width && (out->width != CHR_PICTURE_SIDE || out->height != CHR_PICTURE_SIDE);
        png_destroy_read_struct(&png, &info, nullptr);
        return sized ? READ_WRONG_SIZE : READ_BROKEN;
    }
    png_set_read_fn(png, &source, read_from_memory);
    png_set_user_limits(png, PNG_SIDE_LIMIT, PNG_SIDE_LIMIT);
    png_set_chunk_malloc_max(png, PNG_CHUNK_LIMIT);
    png_set_chunk_cache_max(png, PNG_CHUNK_COUNT_LIMIT);
    png_set_check_for_invalid_index(png, 0);   // indices past the palette are ours to name
    png_read_info(png, info);
    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    if (out->width != CHR_PICTURE_SIDE || out->height != CHR_PICTURE_SIDE) {
        png_destroy_read_struct(&png, &info, nullptr);
        return READ_WRONG_SIZE;
    }
    int type = png_get_color_type(png, info);
    out->indexed = type == PNG_COLOR_TYPE_PALETTE;
    out->palette_size = 0;
    if (out->indexed) {
        png_colorp colours;
        int count = 0;
        if (png_get_PLTE(png, info, &colours, &count))
            for (int i = 0; i < count && i < PNG_MAX_PALETTE_LENGTH; i++, out->palette_size++) {
                out->palette[i][0] = colours[i].red;
                out->palette[i][1] = colours[i].green;
                out->palette[i][2] = colours[i].blue;
            }
        // 1, 2 and 4-bit indices stay packed: unpack_indices is faster.
    } else {
        if (!(type & PNG_COLOR_MASK_COLOR) && png_get_bit_depth(png, info) < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS))
            png_set_tRNS_to_alpha(png);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out->channels = png_get_channels(png, info);
    out->bit_depth = png_get_bit_depth(png, info);
    // Rows packed close, each with room for 128 unpacked indices.
    size_t stride = png_get_rowbytes(png, info);
    if (stride > (size_t)ROW_BYTES)
        png_error(png, "unexpected row length");
    if (stride < (size_t)CHR_PICTURE_SIDE)
        stride = CHR_PICTURE_SIDE;
    for (int y = 0; y < CHR_PICTURE_SIDE; y++)
        out->rows[y] = out->data + (size_t)y * stride;
    png_read_image(png, out->rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return READ_OK;
}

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
static int colour_value(const PngRows &rows, int x, int y, const ChrColours &colours, std::string &problem)
{
    const uint8_t *at = rows.rows[y] + (size_t)x * rows.channels * (rows.bit_depth / 8);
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

// Packed indices of bit depth 1, 2 or 4 (leftmost pixel in the high bits)
// spread one to a byte over each row, in place from the right. Depth 2, what
// export writes, goes four pixels at a time through a table.
static void unpack_indices(PngRows &rows)
{
    static uint8_t spread[256][4];
    if (!spread[255][0])
        for (int b = 0; b < 256; b++)
            for (int k = 0; k < 4; k++)
                spread[b][k] = (uint8_t)(b >> (6 - 2 * k) & 3);
    int depth = rows.bit_depth;
    if (depth == 8)
        return;
    int per_byte = 8 / depth;
    for (int y = 0; y < CHR_PICTURE_SIDE; y++) {
        uint8_t *row = rows.rows[y];
        for (int i = CHR_PICTURE_SIDE / per_byte - 1; i >= 0; i--) {
            int b = row[i];
            if (depth == 2)
                memcpy(row + 4 * i, spread[b], 4);
            else
                for (int k = per_byte - 1; k >= 0; k--)
                    row[per_byte * i + k] = (uint8_t)(b >> (8 - depth * (k + 1)) & ((1 << depth) - 1));
        }
    }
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
static bool index_values(const PngRows &rows, const ChrColours &colours, int *values, std::string &problem)
{
    uint64_t all = 0;   // every index at once, eight to a word
    for (int y = 0; y < CHR_PICTURE_SIDE; y++)
        for (int x = 0; x < CHR_PICTURE_SIDE; x += 8) {
            uint64_t word;
            memcpy(&word, rows.rows[y] + x, 8);
            all |= word;
        }
    for (int y = 0; (all & ~0x0303030303030303u) && y < CHR_PICTURE_SIDE; y++)
        for (int x = 0; x < CHR_PICTURE_SIDE; x++)
            if (rows.rows[y][x] > 3) {
                problem = printed("pixel (%d, %d) of tile %d has palette index %d; a tile pixel is 0 to 3", x, y,
                                  y / 8 * CHR_TILES_PER_ROW + x / 8, rows.rows[y][x]);
                return false;
            }
    bool exported = rows.palette_size >= 4;
    for (int i = 0; i < 4; i++) {
        values[i] = i;
        exported = exported && memcmp(rows.palette[i], colours.rgb[i], 3) == 0;
    }
    if (exported)
        return true;
    bool used[4] = {false, false, false, false};
    for (int y = 0; y < CHR_PICTURE_SIDE; y++)
        for (int x = 0; x < CHR_PICTURE_SIDE; x++)
            used[rows.rows[y][x]] = true;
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
                    std::string &problem)
{
    static PngRows rows;   // 128 KiB: kept off the stack
    switch (read_png_rows(png, size, &rows)) {
    case READ_BROKEN:
        problem = printed("not a readable PNG: %s", rows.message);
        return false;
    case READ_WRONG_SIZE:
        problem = printed("%ux%u pixels; a CHR page is %dx%d", (unsigned)rows.width, (unsigned)rows.height,
                          CHR_PICTURE_SIDE, CHR_PICTURE_SIDE);
        return false;
    case READ_OK:
        break;
    }
    int values[4];
    if (rows.indexed)
        unpack_indices(rows);
    if (rows.indexed && !index_values(rows, colours, values, problem))
        return false;
    if (rows.indexed) {
        bool same = values[0] == 0 && values[1] == 1 && values[2] == 2 && values[3] == 3;
        for (int y = 0; y < CHR_PICTURE_SIDE; y++) {
            uint8_t *to = pixels + y * CHR_PICTURE_SIDE;
            if (same)
                memcpy(to, rows.rows[y], CHR_PICTURE_SIDE);
            else
                for (int x = 0; x < CHR_PICTURE_SIDE; x++)
                    to[x] = (uint8_t)values[rows.rows[y][x]];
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
    return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
}

// The picture of one page as PNG bytes; a note when two of its colours are
// the same, which only an indexed picture keeps apart.
static bool page_picture(const std::vector<uint8_t> &image, const ChrRequest &request, const std::string &path,
                         std::vector<uint8_t> &png)
{
    static uint8_t pixels[CHR_PICTURE_PIXELS];
    int level = chr_colour_level(request.page, request.level);
    ChrColours colours = chr_colours(image.data(), level, request.palette_set, request.subpalette);
    int first, repeated = repeated_chr_colour(colours, first);
    if (repeated >= 0)
        fprintf(stderr,
                "%s: note: %s: values %d and %d have one colour in subpalette %d of palette set %d of level %d; "
                "only indexed editing keeps them apart\n",
                TOOL_NAME, path.c_str(), first, repeated, request.subpalette, request.palette_set, level);
    decode_chr_page(image.data() + chr_page_offset(request.page), pixels);
    return encode_chr_png(pixels, colours, png);
}

int export_chr_page(const std::vector<uint8_t> &image, const ChrRequest &request, const std::string &path,
                    bool force)
{
    std::vector<uint8_t> png;
    return page_picture(image, request, path, png) && write_output_file(path, png.data(), png.size(), force)
               ? STATUS_OK
               : STATUS_ERROR;
}

int export_all_chr_pages(const std::vector<uint8_t> &image, const ChrRequest &options, const std::string &folder,
                         bool force)
{
    if (!existing_folder(folder))
        return STATUS_ERROR;
    std::vector<std::string> paths;
    for (int page = 0; page < CHR_PAGE_COUNT; page++)
        paths.push_back(chr_page_path(folder, page));
    if (!force && !none_exist(paths))
        return STATUS_ERROR;
    static std::vector<uint8_t> png;   // kept between calls: 32 pictures of one size
    ChrRequest request = options;
    for (request.page = 0; request.page < CHR_PAGE_COUNT; request.page++) {
        const std::string &path = paths[(size_t)request.page];
        if (!page_picture(image, request, path, png) || !write_output_file(path, png.data(), png.size(), true))
            return STATUS_ERROR;
    }
    return STATUS_OK;
}

bool import_chr_page(std::vector<uint8_t> &image, const ChrRequest &request, const uint8_t *png, size_t size,
                     std::string &problem)
{
    static uint8_t pixels[CHR_PICTURE_PIXELS];
    ChrColours colours = chr_colours(image.data(), chr_colour_level(request.page, request.level),
                                     request.palette_set, request.subpalette);
    if (!decode_chr_png(png, size, colours, pixels, problem))
        return false;
    encode_chr_page(pixels, image.data() + chr_page_offset(request.page));
    return true;
}

// ---- The command ----------------------------------------------------------

static struct {
    std::string image, picture, output, all;
    int page = -1, level = -1, palette_set = 0, subpalette = 0;
    bool force = false, dry_run = false;
} options;

static ChrRequest chosen_request()
{
    ChrRequest request{options.page, options.level, options.palette_set, options.subpalette};
    if (request.page < 0)
        request.page = level_chr_page(options.level >= 0 ? options.level : 0);
    return request;
}

// The image whole; shorter than an image it has no CHR pages to speak of.
static bool read_image(std::vector<uint8_t> &image)
{
    if (!read_input_file(options.image, image))
        return false;
    if (image.size() < (size_t)ROM_IMAGE_SIZE) {
        tool_error("%s: %zu bytes, shorter than an image (%d): its CHR pages are not all there",
                   options.image.c_str(), image.size(), ROM_IMAGE_SIZE);
        return false;
    }
    return true;
}

static int run_export()
{
    if (options.all.empty() == options.output.empty()) {
        argument_error("chr export: give -o OUT.png for one page, or --all DIR for all %d", CHR_PAGE_COUNT);
        return STATUS_ERROR;
    }
    if (!options.all.empty() && options.page >= 0) {
        argument_error("chr export: --all DIR writes every page; it takes no --page");
        return STATUS_ERROR;
    }
    for (int page = 0; page < CHR_PAGE_COUNT; page++) {
        if (output_is_input(options.all.empty() ? options.output : chr_page_path(options.all, page), {options.image}))
            return STATUS_ERROR;
        if (options.all.empty())
            break;
    }
    std::vector<uint8_t> image;
    if (!read_image(image))
        return STATUS_ERROR;
    if (!options.all.empty())
        return export_all_chr_pages(image, chosen_request(), options.all, options.force);
    return export_chr_page(image, chosen_request(), options.output, options.force);
}

static int run_import()
{
    if (output_is_input(options.output, {options.image, options.picture}))
        return STATUS_ERROR;
    std::vector<uint8_t> image, png;
    if (!read_image(image) || !read_input_file(options.picture, png, CHR_PNG_LIMIT))
        return STATUS_ERROR;
    std::vector<uint8_t> edited = image;
    ChrRequest request = chosen_request();
    std::string problem;
    if (!import_chr_page(edited, request, png.data(), png.size(), problem)) {
        tool_error("%s: %s", options.picture.c_str(), problem.c_str());
        return STATUS_ERROR;
    }
    if (options.dry_run) {
        bool differ = false;
        if (!write_image_diff({options.image, image.data(), image.size()},
                              {options.output, edited.data(), edited.size()}, false, false, stdout, differ)) {
            tool_error("standard output: %s", strerror(errno));
            return STATUS_ERROR;
        }
        return STATUS_OK;
    }
    if (!write_output_file(options.output, edited.data(), edited.size(), options.force))
        return STATUS_ERROR;
    size_t changed = 0;
    for (size_t i = 0; i < image.size(); i++)
        changed += image[i] != edited[i];
    printf("%s: chr page %d, %zu bytes changed\n", options.output.c_str(), request.page, changed);
    return STATUS_OK;
}

// The options both subcommands share: which page and which colours.
static void add_page_options(CLI::App *command)
{
    command->add_option("--page", options.page, "CHR page 0 to 31 (default: the level's start window)")
        ->check(CLI::Range(0, CHR_PAGE_COUNT - 1))
        ->option_text("P");
    command->add_option("--level", options.level,
                        "level 0 to 18: its start window's page, and its palette sets "
                        "(default: the first level starting on the page, else 0)")
        ->check(CLI::Range(0, LEVEL_COUNT - 1))
        ->option_text("L");
    command->add_option("--palette-set", options.palette_set, "palette set 0 to 3 (default 0)")
        ->check(CLI::Range(0, 3))
        ->option_text("N");
    command->add_option("--subpalette", options.subpalette, "subpalette 0 to 3 (default 0)")
        ->check(CLI::Range(0, 3))
        ->option_text("S");
}

void add_chr_command(CLI::App &app)
{
    CLI::App *command = app.add_subcommand("chr", "Draw tiles: CHR pages out as indexed PNG and back in");
    command->require_subcommand(1, 1);

    CLI::App *out = command->add_subcommand("export", "Write a CHR page as a 128x128 indexed PNG");
    out->add_option("IMAGE", options.image, "the image, e.g. megaman3.nes")->required()->option_text(" ");
    out->add_option("-o,--output", options.output, "the PNG to write")->option_text("OUT.png");
    out->add_option("--all", options.all, "write page-00.png .. page-31.png into this existing folder")
        ->option_text("DIR");
    add_page_options(out);
    out->add_flag("--force", options.force, "replace existing pictures");
    out->footer("Each pixel's palette index is its tile pixel value 0 to 3; the palette is the subpalette's "
                "four colours.");
    out->callback([] { tool_status = run_export(); });

    CLI::App *in = command->add_subcommand("import", "Make a CHR page from a 128x128 PNG and write the image");
    in->add_option("IMAGE", options.image, "the image, e.g. megaman3.nes")->required()->option_text(" ");
    in->add_option("PNG", options.picture, "the picture: indexed, RGB, RGBA, grey or grey-alpha")
        ->required()
        ->option_text(" ");
    in->add_option("-o,--output", options.output, "the image to write")->required()->option_text("OUT");
    add_page_options(in);
    in->add_flag("--force", options.force, "replace an existing output");
    in->add_flag("--dry-run", options.dry_run, "write nothing; print what would change, as diff does");
    in->footer("An indexed picture gives each pixel its palette index (0 to 3); any other picture must hold "
               "only the subpalette's four colours, exactly.");
    in->callback([] { tool_status = run_import(); });
}
