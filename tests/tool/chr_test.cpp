// chr export and chr import: the tile codec against the editor's own
// decoding, pictures of every colour type a paint program writes, a round
// trip of every page, ImageMagick as the paint program, and hostile pictures
// refused with one line and no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <allegro.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "demo_image.h"
#include "gfx/caches.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "shell/editor_state.h"
#include "support/headless.h"
#include "tool/lib/chr.h"
#include "tool_support.h"

using Bytes = std::vector<uint8_t>;

// Splits at each newline. A final newline adds no empty entry, a last piece without one is kept,
// and empty text gives no lines.
static std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> result;
    size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size())
        result.push_back(text.substr(start));
    return result;
}

// libpng's write callback: appends each piece of encoded output to the vector registered as the io
// pointer.
static void append_bytes(png_structp png, png_bytep data, size_t size)
{
    Bytes *out = static_cast<Bytes *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// libpng's error callback. libpng does not expect its error function to return, so a picture the
// test cannot write stops the test binary.
static void give_up(png_structp, png_const_charp message)
{
    fprintf(stderr, "test PNG writer: %s\n", message);
    abort();
}

// A PNG as a paint program might write it. samples: width * height pixels of
// `channels` samples each (palette index, grey, grey+alpha, RGB or RGBA),
// stored at bit_depth. rows_written < height leaves a header and no data.
struct TestPng {
    // The defaults describe an exported page: 128x128 pixels, indexed, 8 bits per sample.
    int width = 128, height = 128, colour_type = PNG_COLOR_TYPE_PALETTE, bit_depth = 8;
    bool interlaced = false;
    // Left empty for types other than palette; write_png writes a PLTE only when entries exist.
    std::vector<png_color> palette;
    std::vector<int> samples;
    // When set, write_png stops after the header, with no image data and no end, so a huge
    // declared size costs nothing to write.
    bool header_only = false;
};

static Bytes write_png(const TestPng &p)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, give_up, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, append_bytes, nullptr);
    png_set_IHDR(png, info, (png_uint_32)p.width, (png_uint_32)p.height, p.bit_depth, p.colour_type,
                 p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!p.palette.empty())
        png_set_PLTE(png, info, p.palette.data(), (int)p.palette.size());
    png_write_info(png, info);
    if (!p.header_only) {
        // channels is taken from the header just set: 1 for palette or grey, 2 for grey+alpha, 3
        // for RGB and 4 for RGBA. samples must hold width * height * channels values.
        int channels = png_get_channels(png, info);
        // Samples packed as libpng wants them: below 8 bits several to a byte,
        // leftmost highest; 16 bits high byte first.
        size_t row_bytes = png_get_rowbytes(png, info);
        // Rows start zeroed, because samples below 8 bits are ORed into place.
        std::vector<Bytes> rows((size_t)p.height, Bytes(row_bytes));
        std::vector<png_bytep> pointers;
        for (int y = 0; y < p.height; y++) {
            Bytes &row = rows[(size_t)y];
            for (int i = 0; i < p.width * channels; i++) {
                int v = p.samples[(size_t)y * (size_t)(p.width * channels) + (size_t)i];
                if (p.bit_depth == 16) {
                    row[2 * (size_t)i] = (uint8_t)(v >> 8);
                    row[2 * (size_t)i + 1] = (uint8_t)v;
                } else {
                    int per_byte = 8 / p.bit_depth;
                    // At 2 bits, four samples share a byte, the first in the top bits. Sample i =
                    // 5 goes to byte 5 / 4 = 1 at shift 8 - 2 * (5 % 4 + 1) = 4.
                    int shift = 8 - p.bit_depth * (i % per_byte + 1);
                    row[(size_t)(i / per_byte)] |= (uint8_t)(v << shift);
                }
            }
            pointers.push_back(row.data());
        }
        // png_write_image turns on interlace handling itself, so full rows are enough even for
        // Adam7.
        png_write_image(png, pointers.data());
        png_write_end(png, info);
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

// A page of every value at varied places: tile t, pixel (x, y) is (t + x * y + x) % 4.
static Bytes sample_pixels()
{
    // Picture coordinates give tile y / 8 * 16 + x / 8. Pixel (9, 20), for example, lies in tile
    // 33 and gets (33 + 180 + 9) % 4 = 2.
    Bytes pixels(CHR_PICTURE_PIXELS);
    for (int y = 0; y < CHR_PICTURE_SIDE; y++)
        for (int x = 0; x < CHR_PICTURE_SIDE; x++)
            pixels[(size_t)(y * CHR_PICTURE_SIDE + x)] = (uint8_t)((y / 8 * 16 + x / 8 + x * y + x) % 4);
    return pixels;
}

static Bytes random_page(unsigned seed)
{
    Bytes page(CHR_WINDOW_SIZE);
    // A fixed seed gives the same page on every run with one C library. Shifting by 7 drops rand's
    // lowest bits before the value is cut to a byte.
    srand(seed);
    for (uint8_t &b : page)
        b = (uint8_t)(rand() >> 7);
    return page;
}

// ---- The tile codec -------------------------------------------------------

// A pixel of value v at (x, y) of a tile sets bit 7 - x of the tile's byte y
// (plane 0, the low bit of v) and of byte 8 + y (plane 1, the high bit), and
// nothing else of the page.
TEST(ChrTiles, EachPixelSetsItsBitOfBothPlanes)
{
    const int t = 37;   // column 5, row 2 of the picture: neither edge
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            for (int v = 0; v < 4; v++) {
                SCOPED_TRACE(testing::Message() << "x " << x << " y " << y << " value " << v);
                // The page starts as 0xEE everywhere, so the comparison also proves
                // encode_chr_page writes every byte, not just the set bits.
                Bytes pixels(CHR_PICTURE_PIXELS, 0), page(CHR_WINDOW_SIZE, 0xEE);
                // Row t / 16 * 8 + y and column t % 16 * 8 + x: for x 3 and y 4 in tile 37, that
                // is pixel (43, 20).
                pixels[(size_t)((t / 16 * 8 + y) * CHR_PICTURE_SIDE + t % 16 * 8 + x)] = (uint8_t)v;
                encode_chr_page(pixels.data(), page.data());
                Bytes expected(CHR_WINDOW_SIZE, 0);
                // For v 3 at x 2, bytes 16 * 37 + y and 16 * 37 + 8 + y both become 0x20. For v 1,
                // only the first one does.
                expected[(size_t)(16 * t + y)] = (uint8_t)((v & 1) << (7 - x));
                expected[(size_t)(16 * t + 8 + y)] = (uint8_t)((v >> 1) << (7 - x));
                ASSERT_EQ(page, expected);
                // Filled with 9, which is no pixel value, so any pixel decode_chr_page leaves
                // unwritten shows up as a mismatch.
                Bytes back(CHR_PICTURE_PIXELS, 9);
                decode_chr_page(page.data(), back.data());
                ASSERT_EQ(back, pixels);
            }
}

// The pictures hold what the editor's tile decoder draws: every pixel of
// every tile of a random page, through render_tiles with four distinct
// colours; and the page comes back from its picture bit for bit.
TEST(ChrTiles, DecodingAgreesWithTheEditorsTileSheetAndEncodingUndoesIt)
{
    use_depth(16);
    reset_editor();
    Bytes page = random_page(15);
    // The random page is put in caches.chr_window, where the tile sheet is drawn from, and decoded
    // separately to compare.
    memcpy(caches.chr_window, page.data(), page.size());
    const int colours[4] = {rgb(0, 0, 0), rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255)};
    // All 16 display colours repeat the four, so whichever subpalette tile_bitmaps[0] uses, value
    // v draws as colours[v].
    for (int i = 0; i < 16; i++)
        caches.display_colours[i] = colours[i % 4];
    render_tiles();
    Bytes pixels(CHR_PICTURE_PIXELS);
    decode_chr_page(page.data(), pixels.data());
    for (int t = 0; t < 256; t++)
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                int v = pixels[(size_t)((t / 16 * 8 + y) * CHR_PICTURE_SIDE + t % 16 * 8 + x)];
                ASSERT_EQ(pixel(caches.tile_bitmaps[0][t], x, y), colours[v]) << t << " " << x << " " << y;
            }
    Bytes back(CHR_WINDOW_SIZE);
    encode_chr_page(pixels.data(), back.data());
    EXPECT_EQ(back, page);
}

TEST(ChrColours, PagesAndLevelsAndTheSubpalettesColours)
{
    // The offsets in these comments step by 0x1000 per page: page 18 at 0x52010, page 19 at
    // 0x53010.
    EXPECT_EQ(level_chr_page(0), 18);   // 0x52010
    // With -1, the first level whose graphics start on the page is chosen, and level 0 when none
    // does. A level given as 0 or more comes back unchanged.
    EXPECT_EQ(chr_colour_level(18, -1), 0);
    EXPECT_EQ(chr_colour_level(19, -1), 2);   // 0x53010: levels 2 and 9
    EXPECT_EQ(chr_colour_level(16, -1), 5);
    EXPECT_EQ(chr_colour_level(0, -1), 0);     // no level starts there
    EXPECT_EQ(chr_colour_level(18, 7), 7);

    // In an all-zero image, only the four bytes set here can give chr_colours its result.
    Bytes image(ROM_IMAGE_SIZE, 0);
    // Subpalette 3 of set 2 starts 2 * 20 + 3 * 4 = 52 bytes into the level's palette sets.
    uint8_t *set = &image[(size_t)(PRG_START + level_table[4].data_offset + PALETTE_SETS + 2 * 20 + 3 * 4)];
    const uint8_t values[4] = {0x30, 0x16, 0x0D, 0x80};   // white, a red, black, past the table: black
    memcpy(set, values, 4);
    // The arguments are the level, then the palette set, then the subpalette.
    ChrColours c = chr_colours(*rom_of(image), 4, 2, 3);
    const uint8_t expected[4][3] = {{255, 255, 255}, {205, 67, 67}, {0, 0, 0}, {0, 0, 0}};
    EXPECT_EQ(memcmp(c.rgb, expected, sizeof expected), 0);
    int first;
    // Values 2 and 3 both come out black. The higher one is returned, and first gets the lower.
    EXPECT_EQ(repeated_chr_colour(c, first), 3);
    EXPECT_EQ(first, 2);
    set[3] = 0x21;
    c = chr_colours(*rom_of(image), 4, 2, 3);
    // After 0x21 goes into value 3, no colour repeats and -1 comes back; first is not checked
    // then.
    EXPECT_EQ(repeated_chr_colour(c, first), -1);
}

// ---- Pictures of every kind -----------------------------------------------

const ChrColours GREYS = {{{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}}};

// Builds a picture whose samples are the pixels' subpalette colours in the requested type. Indexed
// pictures instead get the colours as PLTE and the values as indices.
static TestPng picture_of(const Bytes &pixels, int colour_type, int bit_depth, const ChrColours &colours)
{
    TestPng p;
    p.colour_type = colour_type;
    p.bit_depth = bit_depth;
    // 257 widens 8-bit samples to exactly 16 bits: 255 * 257 = 65535 and 85 * 257 = 21845.
    int scale = bit_depth == 16 ? 257 : 1;
    for (int c = 0; c < 4; c++)
        p.palette.push_back(png_color{colours.rgb[c][0], colours.rgb[c][1], colours.rgb[c][2]});
    if (colour_type != PNG_COLOR_TYPE_PALETTE)
        p.palette.clear();
    for (uint8_t v : pixels) {
        const uint8_t *rgb = colours.rgb[v];
        switch (colour_type) {
        case PNG_COLOR_TYPE_PALETTE:
            p.samples.push_back(v);
            break;
        case PNG_COLOR_TYPE_GRAY:
            // Grey takes only the red channel, so it matches a subpalette of greys such as GREYS.
            p.samples.push_back(rgb[0] * scale);
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            p.samples.insert(p.samples.end(), {rgb[0] * scale, 255 * scale});
            break;
        case PNG_COLOR_TYPE_RGB:
            p.samples.insert(p.samples.end(), {rgb[0] * scale, rgb[1] * scale, rgb[2] * scale});
            break;
        default:   // RGBA; value 0 fully transparent, in a colour of no subpalette
            if (v == 0)
                p.samples.insert(p.samples.end(), {1, 2, 3, 0});
            else
                p.samples.insert(p.samples.end(), {rgb[0] * scale, rgb[1] * scale, rgb[2] * scale, 255 * scale});
        }
    }
    return p;
}

TEST(ChrPictures, EveryColourTypeAndDepthGivesThePixelValues)
{
    struct Case {
        const char *name;
        int colour_type, bit_depth;
        bool interlaced;
    };
    const Case cases[] = {
        {"indexed 8", PNG_COLOR_TYPE_PALETTE, 8, false},  {"indexed 2", PNG_COLOR_TYPE_PALETTE, 2, false},
        {"indexed 4", PNG_COLOR_TYPE_PALETTE, 4, false},  {"indexed interlaced", PNG_COLOR_TYPE_PALETTE, 8, true},
        {"RGB 8", PNG_COLOR_TYPE_RGB, 8, false},          {"RGB 16", PNG_COLOR_TYPE_RGB, 16, false},
        {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},   {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false},
        {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false},        {"grey 16", PNG_COLOR_TYPE_GRAY, 16, false},
        {"grey-alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false}, {"grey 2", PNG_COLOR_TYPE_GRAY, 2, false},
        {"RGB interlaced", PNG_COLOR_TYPE_RGB, 8, true},
    };
    const Bytes pixels = sample_pixels();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Greys of 2 bits are 0, 85, 170 and 255 once widened to 8.
        Bytes values = pixels;
        TestPng p = picture_of(values, c.colour_type, c.bit_depth, GREYS);
        // At 2 bits, the grey samples are the values 0..3 themselves, which libpng's widening
        // turns back into GREYS.
        if (c.colour_type == PNG_COLOR_TYPE_GRAY && c.bit_depth == 2)
            for (size_t i = 0; i < values.size(); i++)
                p.samples[i] = values[i];
        p.interlaced = c.interlaced;
        Bytes png = write_png(p);
        Bytes got(CHR_PICTURE_PIXELS, 9);
        std::string problem;
        ASSERT_TRUE(decode_chr_png(png.data(), png.size(), GREYS, got.data(), problem)) << problem;
        EXPECT_EQ(got, pixels);
    }
    // The exported picture of a page reads back as its pixels.
    Bytes png;
    std::string failure;
    // encode_chr_png reports through its own failure string, apart from decode's problem.
    ASSERT_TRUE(encode_chr_png(pixels.data(), GREYS, png, failure));
    Bytes got(CHR_PICTURE_PIXELS);
    std::string problem;
    ASSERT_TRUE(decode_chr_png(png.data(), png.size(), GREYS, got.data(), problem)) << problem;
    EXPECT_EQ(got, pixels);
}

// Paint programs rewrite the palette of a picture they change, by first use:
// the subpalette's colours at other indices are read by colour. A palette of
// the user's own colours keeps indices as values; a mix cannot be told.
TEST(ChrPictures, AReorderedPaletteIsReadByColourAndAnUnclearOneRefused)
{
    const Bytes pixels = sample_pixels();
    const png_color grey[4] = {{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}};
    const png_color other[4] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
    // Copies black from value 0 into value 3, giving a subpalette that holds one colour twice.
    ChrColours twice = GREYS;
    memcpy(twice.rgb[3], twice.rgb[0], 3);
    struct Case {
        const char *name;
        std::vector<png_color> palette;   // entry i holds value order[i]'s colour
        int order[4];
        const ChrColours *colours;
        const char *problem;   // null: read as the pixels
    };
    // Both refused cases move a subpalette colour off its exported index. When every subpalette
    // colour sits at its exported index, the indices are read as values, even with a colour held
    // twice.
    const Case cases[] = {
        {"exported order", {grey[0], grey[1], grey[2], grey[3]}, {0, 1, 2, 3}, &GREYS, nullptr},
        {"reordered", {grey[3], grey[0], grey[2], grey[1]}, {3, 0, 2, 1}, &GREYS, nullptr},
        {"own colours", {other[0], other[1], other[2], other[3]}, {0, 1, 2, 3}, &GREYS, nullptr},
        {"own colour beside a moved one", {grey[1], other[1], grey[2], grey[3]}, {1, 1, 2, 3}, &GREYS,
         "palette index 0 holds #555555, the subpalette's colour of value 1, and index 1 is no subpalette "
         "colour: which index is which value cannot be told; keep the palette as exported"},
        {"reordered with a colour held twice", {grey[1], grey[0], grey[2], grey[0]}, {1, 0, 2, 3}, &twice,
         "palette index 0 holds #555555, the subpalette's colour of value 1, and the subpalette holds one colour "
         "twice (values 0 and 3): which index is which value cannot be told; keep the palette as exported"},
        {"exported order with a colour held twice", {grey[0], grey[1], grey[2], grey[0]}, {0, 1, 2, 3}, &twice,
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestPng p;
        p.palette = c.palette;
        int index_of[4];
        // Inverts order. In "reordered", order {3, 0, 2, 1} gives index_of[3] = 0 and index_of[0]
        // = 1, so value 0 is written as index 1.
        for (int i = 0; i < 4; i++)
            index_of[c.order[i]] = i;
        for (uint8_t v : pixels)
            p.samples.push_back(index_of[v]);
        Bytes png = write_png(p);
        Bytes got(CHR_PICTURE_PIXELS, 9);
        std::string problem;
        bool read = decode_chr_png(png.data(), png.size(), *c.colours, got.data(), problem);
        if (c.problem) {
            EXPECT_FALSE(read);
            EXPECT_EQ(problem, c.problem);
        } else {
            ASSERT_TRUE(read) << problem;
            EXPECT_EQ(got, pixels);
        }
    }
}

// ---- The program ----------------------------------------------------------

static Bytes write_demo()
{
    // After scratch_dir, writes the demo image as the input file for program runs, and returns the
    // bytes for comparison.
    scratch_dir();
    Bytes demo = demo_image_bytes();
    write_bytes("megaman3.nes", demo);
    return demo;
}

// The size, colour type and palette of an exported picture.
static void exported_header(const Bytes &png, int &width, int &height, int &colour_type, std::vector<png_color> &plte)
{
    // Reads only up to the end of the header; no pixel data is decoded.
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, give_up, nullptr);
    png_infop info = png_create_info_struct(reader);
    struct Source {
        const Bytes *bytes;
        size_t at;
    } source{&png, 0};
    // A lambda without captures converts to libpng's read function pointer. A read past the end
    // goes to give_up instead of beyond the vector.
    png_set_read_fn(reader, &source, [](png_structp r, png_bytep to, size_t n) {
        Source *s = static_cast<Source *>(png_get_io_ptr(r));
        // Written as n > size - at, which cannot wrap, because at only grows after this check
        // passes.
        if (n > s->bytes->size() - s->at)
            give_up(r, "short file");
        memcpy(to, s->bytes->data() + s->at, n);
        s->at += n;
    });
    png_read_info(reader, info);
    width = (int)png_get_image_width(reader, info);
    height = (int)png_get_image_height(reader, info);
    colour_type = png_get_color_type(reader, info);
    png_colorp colours;
    int count = 0;
    plte.clear();
    // A picture without a PLTE leaves plte empty, which then fails the size check of four.
    if (png_get_PLTE(reader, info, &colours, &count))
        plte.assign(colours, colours + count);
    png_destroy_read_struct(&reader, &info, nullptr);
}

TEST(ChrRoundTrip, EveryPageOfTheDemoImageExportsAndImportsByteIdentical)
{
    Bytes demo = write_demo();
    mkdir("pages", 0777);
    // --all writes the 32 pages as page-NN.png, with two-digit numbers.
    ToolRun run = run_tool({"chr", "export", "megaman3.nes", "--all", "pages"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "pages: page-00.png .. page-31.png, every chr page, 128x128 each\n");
    std::vector<std::string> names;
    for (int page = 0; page < CHR_PAGE_COUNT; page++) {
        char name[32];
        snprintf(name, sizeof name, "page-%02d.png", page);
        names.push_back(name);
    }
    // The exact list means --all writes no other file into the folder.
    ASSERT_EQ(folder_entries("pages"), names);
    for (int page = 0; page < CHR_PAGE_COUNT; page++) {
        SCOPED_TRACE(page);
        std::string out = "out-" + std::to_string(page) + ".nes";
        // Each picture goes back into the unchanged image under its own page number. "0 bytes
        // changed" and the equal bytes show that decode followed by encode loses nothing.
        run = run_tool({"chr", "import", "megaman3.nes", "pages/" + names[(size_t)page], "--page",
                        std::to_string(page), "-o", out});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, out + ": chr page " + std::to_string(page) + ", 0 bytes changed\n");
        EXPECT_EQ(read_bytes(out), demo);
        remove(out.c_str());
    }

    // Each picture: 128x128 indexed, its palette the four colours of the
    // first level starting on the page (level 0 for page 18, its default).
    Bytes page18 = read_bytes("pages/page-18.png");
    int width, height, type;
    std::vector<png_color> plte;
    exported_header(page18, width, height, type, plte);
    EXPECT_EQ(width, 128);
    EXPECT_EQ(height, 128);
    EXPECT_EQ(type, PNG_COLOR_TYPE_PALETTE);
    // Level 0, set 0, subpalette 0: the colours export uses when no option is given.
    ChrColours expected = chr_colours(*rom_of(demo), 0, 0, 0);
    ASSERT_EQ(plte.size(), 4u);
    for (int c = 0; c < 4; c++)
        EXPECT_EQ((std::vector<int>{plte[(size_t)c].red, plte[(size_t)c].green, plte[(size_t)c].blue}),
                  (std::vector<int>{expected.rgb[c][0], expected.rgb[c][1], expected.rgb[c][2]}));

    // One page by level is the same picture as from --all; --force replaces.
    run = run_tool({"chr", "export", "megaman3.nes", "-o", "level0.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_bytes("level0.png"), page18);
    // Without --force, an existing -o file makes the run fail with status 2, names the file, and
    // leaves its bytes as they were.
    run = run_tool({"chr", "export", "megaman3.nes", "--level", "5", "-o", "level0.png"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("level0.png"), std::string::npos) << run.err;
    EXPECT_EQ(read_bytes("level0.png"), page18);
    run = run_tool({"chr", "export", "megaman3.nes", "--level", "5", "-o", "level0.png", "--force"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_bytes("level0.png"), read_bytes("pages/page-16.png"));   // level 5 starts on page 16
    // --all also refuses when the first page file exists, naming it together with the --force
    // hint.
    run = run_tool({"chr", "export", "megaman3.nes", "--all", "pages"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("pages/page-00.png: already exists (--force replaces it)"), std::string::npos);
    EXPECT_EQ(run_tool({"chr", "export", "megaman3.nes", "--all", "pages", "--force"}).status, 0);
}

// Two values of one colour: a note on export; RGB pictures using that colour
// are refused, indexed ones keep the values apart.
TEST(ChrRoundTrip, RepeatedColoursAreNotedAndOnlyIndexedPicturesKeepThemApart)
{
    Bytes demo = write_demo();
    // Copies level 0's set 0 byte 1 over byte 2, so values 1 and 2 of subpalette 0 share a colour.
    demo[(size_t)(PRG_START + level_table[0].data_offset + PALETTE_SETS + 2)] =
        demo[(size_t)(PRG_START + level_table[0].data_offset + PALETTE_SETS + 1)];
    write_bytes("megaman3.nes", demo);
    ToolRun run = run_tool({"chr", "export", "megaman3.nes", "-o", "page.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "quorvik-tool: note: page.png: values 1 and 2 have one colour in subpalette 0 of palette "
                       "set 0 of level 0; only indexed editing keeps them apart\n");
    // The exported picture is indexed, so importing it back gives exactly the edited image despite
    // the shared colour.
    run = run_tool({"chr", "import", "megaman3.nes", "page.png", "-o", "out.nes"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_bytes("out.nes"), demo);
}

// What --dry-run prints is diff's view of the result, and nothing is written;
// as with import, --dry-run needs no -o, and without either nothing runs.
TEST(ChrImport, DryRunPrintsDiffsLinesAndWritesNothing)
{
    Bytes demo = write_demo();
    Bytes pixels(CHR_PICTURE_PIXELS);
    // Page 18 is level 0's page, the one import uses by default.
    decode_chr_page(demo.data() + chr_page_offset(18), pixels.data());
    // Pixel (10, 3) lies in tile 10 / 8 = 1, at (2, 3). XOR with 3 flips both bits of its value,
    // so one byte of each plane changes: two diff lines.
    pixels[(size_t)(3 * CHR_PICTURE_SIDE + 10)] ^= 3;   // tile 1, (2, 3): both planes
    Bytes png;
    std::string failure;
    ASSERT_TRUE(encode_chr_png(pixels.data(), chr_colours(*rom_of(demo), 0, 0, 0), png, failure));
    write_bytes("edited.png", png);
    // A real import followed by diff gives the reference output that every dry run must print.
    ASSERT_EQ(run_tool({"chr", "import", "megaman3.nes", "edited.png", "-o", "out.nes"}).status, 0);
    ToolRun diff = run_tool({"diff", "megaman3.nes", "out.nes"});
    remove("out.nes");
    // The dry run is tried with and without -o; either way, out.nes must not appear.
    const std::vector<std::string> dry_runs[] = {{"-o", "out.nes", "--dry-run"}, {"--dry-run"}};
    for (const std::vector<std::string> &options : dry_runs) {
        std::vector<std::string> args = {"chr", "import", "megaman3.nes", "edited.png"};
        args.insert(args.end(), options.begin(), options.end());
        ToolRun run = run_tool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(folder_entries("."), (std::vector<std::string>{"edited.png", "megaman3.nes"}));
        EXPECT_EQ(run.out, diff.out);
        EXPECT_EQ(lines(run.out).size(), 2u) << run.out;
        EXPECT_NE(run.out.find("chr page 18  tile 1 plane 0 row 3"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("chr page 18  tile 1 plane 1 row 3"), std::string::npos) << run.out;
    }
    // With neither -o nor --dry-run, the run fails with usage status 2. Only the first line of
    // stderr is compared.
    ToolRun neither = run_tool({"chr", "import", "megaman3.nes", "edited.png"});
    EXPECT_EQ(neither.status, 2);
    EXPECT_EQ(neither.err.substr(0, neither.err.find('\n')), "quorvik-tool chr import: give -o OUT, or --dry-run");
    // import says the same in its own name.
    ToolRun tiled = run_tool({"import", "megaman3.nes", "level-03.tmx"});
    EXPECT_EQ(tiled.err.substr(0, tiled.err.find('\n')), "quorvik-tool import: give -o OUT, or --dry-run");
}

// README's ImageMagick example, the lines after its marker run as README
// shows them, on README's page (level 3) and on a subpalette without its
// colour: the picture it leaves imports, changing at most tile 0's row 2.
TEST(ChrImport, ReadmesImageMagickExampleRunsAsWritten)
{
    // system returns nonzero when convert cannot run, and the test is then skipped instead of
    // failed.
    if (system("convert -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    std::string man_page = QUORVIK_MAN_PAGE;
    // The man page's directory, whose parent is where README.md is read from.
    std::string docs = man_page.substr(0, man_page.rfind('/'));
    Bytes readme_bytes = read_bytes(docs.substr(0, docs.rfind('/')) + "/README.md");
    const std::string readme(readme_bytes.begin(), readme_bytes.end());
    const std::string marker = "<!-- example: chr-imagemagick -->";
    size_t at = readme.find(marker);
    ASSERT_NE(at, std::string::npos) << "README.md has no " << marker;
    // The indented block after the marker (blank lines before it skipped).
    std::string commands;
    // Starts just after the marker's line; the blank lines before the block are skipped next.
    at = readme.find('\n', at) + 1;
    while (readme.compare(at, 1, "\n") == 0)
        at++;
    // Every line that begins with a space joins the commands, with its leading spaces removed. An
    // unindented line, or a last line without a newline, ends the block.
    for (size_t end; at < readme.size() && readme[at] == ' ' && (end = readme.find('\n', at)) != std::string::npos;
         at = end + 1)
        commands += readme.substr(readme.find_first_not_of(' ', at), end - readme.find_first_not_of(' ', at)) + "\n";
    // Makes sure the right block was found: the example has to convert tiles.png.
    ASSERT_NE(commands.find("convert tiles.png"), std::string::npos) << commands;

    Bytes demo = write_demo();
    // Level 3's own page, then level 0 with subpalette 1.
    const std::vector<std::string> pages[] = {{"--level", "3"}, {"--level", "0", "--subpalette", "1"}};
    for (const std::vector<std::string> &page : pages) {
        SCOPED_TRACE(page[1]);
        remove("tiles.png");
        remove("edited.nes");
        std::vector<std::string> args = {"chr", "export", "megaman3.nes", "-o", "tiles.png"};
        args.insert(args.end(), page.begin(), page.end());
        ASSERT_EQ(run_tool(args).status, 0);
        // sh -e stops at the first failing command, so a broken step shows as a nonzero status.
        ToolRun example = run_program("sh", {"-e", "-c", commands});
        ASSERT_EQ(example.status, 0) << commands << example.err;
        args = {"chr", "import", "megaman3.nes", "tiles.png", "-o", "edited.nes"};
        args.insert(args.end(), page.begin(), page.end());
        ToolRun run = run_tool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        ToolRun diff = run_tool({"diff", "megaman3.nes", "edited.nes"});
        // An empty diff passes both loops, which is how "at most" is allowed for.
        for (const std::string &line : lines(diff.out))
            EXPECT_NE(line.find("tile 0 plane "), std::string::npos) << line;
        for (const std::string &line : lines(diff.out))
            EXPECT_NE(line.find(" row 2"), std::string::npos) << line;
    }
}

// ImageMagick as the paint program: pixels drawn in the subpalette's colours
// on an exported page, written indexed (PNG8:) and as RGB (PNG24:). Both
// imports change exactly the bits of those pixels.
TEST(ChrImport, PixelsDrawnWithImageMagickChangeExactlyTheirBits)
{
    if (system("convert -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    Bytes demo = write_demo();
    ASSERT_EQ(run_tool({"chr", "export", "megaman3.nes", "-o", "page.png"}).status, 0);
    ChrColours colours = chr_colours(*rom_of(demo), 0, 0, 0);
    Bytes pixels(CHR_PICTURE_PIXELS);
    long base = chr_page_offset(18);
    decode_chr_page(demo.data() + base, pixels.data());
    struct Point {
        int x, y;
    };
    // Corners, tile edges and interior points: (8, 0) is tile 1's first pixel, and (127, 127) is
    // tile 255's last.
    const Point points[] = {{0, 0}, {7, 7}, {8, 0}, {64, 37}, {127, 127}, {100, 3}};
    std::string draw;
    for (const Point &p : points) {
        uint8_t &v = pixels[(size_t)(p.y * CHR_PICTURE_SIDE + p.x)];
        // Each point moves to the next value, with 3 wrapping to 0, so every point changes.
        v = (uint8_t)((v + 1) % 4);
        char step[96];
        // convert gets the new value's subpalette colour as #rrggbb.
        snprintf(step, sizeof step, " -fill '#%02x%02x%02x' -draw 'point %d,%d'", colours.rgb[v][0],
                 colours.rgb[v][1], colours.rgb[v][2], p.x, p.y);
        draw += step;
    }
    Bytes expected = demo;
    // The expected image is built by encoding the edited pixels into a copy, without going through
    // the tool's import.
    encode_chr_page(pixels.data(), expected.data() + base);
    std::set<long> expected_offsets;
    for (long i = 0; i < ROM_IMAGE_SIZE; i++)
        if (expected[(size_t)i] != demo[(size_t)i])
            expected_offsets.insert(i);
    // Each point lies in a different tile row, so each changes at least one byte that no other
    // point changes.
    ASSERT_GE(expected_offsets.size(), 6u);

    for (const char *format : {"PNG8", "PNG24"}) {
        SCOPED_TRACE(format);
        // PNG8: forces an indexed picture and PNG24: an RGB one, whatever convert would otherwise
        // choose.
        std::string command = "convert page.png" + draw + " " + format + ":drawn.png";
        ASSERT_EQ(system(command.c_str()), 0) << command;
        remove("out.nes");
        ToolRun run = run_tool({"chr", "import", "megaman3.nes", "drawn.png", "-o", "out.nes"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(read_bytes("out.nes"), expected);
        ToolRun diff = run_tool({"diff", "megaman3.nes", "out.nes"});
        // diff exits with 1 when the images differ.
        EXPECT_EQ(diff.status, 1) << diff.err;
        std::set<long> offsets;
        for (const std::string &line : lines(diff.out)) {
            // Each diff line starts with the hex offset, which strtol reads in base 16. The line
            // must also show the old and new byte.
            long offset = strtol(line.c_str(), nullptr, 16);
            offsets.insert(offset);
            char values[16];
            snprintf(values, sizeof values, ": %02x -> %02x", demo[(size_t)offset], expected[(size_t)offset]);
            EXPECT_NE(line.find(values), std::string::npos) << line;
            EXPECT_NE(line.find("chr page 18  tile "), std::string::npos) << line;
        }
        EXPECT_EQ(offsets, expected_offsets);
    }
}

// ---- Refusals -------------------------------------------------------------

struct Refusal {
    const char *name;
    Bytes picture;
    const char *words;   // in the one line, after "quorvik-tool: picture.png: "
};

TEST(ChrImport, BadPicturesAreRefusedWithOneLineAndNoFile)
{
    Bytes demo = write_demo();
    ChrColours colours = chr_colours(*rom_of(demo), 0, 0, 0);
    Bytes pixels = sample_pixels();
    Bytes good;
    std::string failure;
    ASSERT_TRUE(encode_chr_png(pixels.data(), colours, good, failure));

    TestPng index4 = picture_of(pixels, PNG_COLOR_TYPE_PALETTE, 8, colours);
    index4.palette.push_back(png_color{1, 2, 3});
    // Index 4 is one past the four subpalette entries, and the added fifth colour is no subpalette
    // colour.
    index4.samples[(size_t)(20 * 128 + 9)] = 4;   // tile 33, pixel (9, 20)
    TestPng stranger = picture_of(pixels, PNG_COLOR_TYPE_RGB, 8, colours);
    size_t at = (size_t)(5 * 128 + 120) * 3;        // tile 15, pixel (120, 5)
    stranger.samples[at] = 1;
    stranger.samples[at + 1] = 2;
    stranger.samples[at + 2] = 3;
    TestPng half = picture_of(pixels, PNG_COLOR_TYPE_RGB_ALPHA, 8, colours);
    // Alpha is each pixel's fourth sample; 128 is neither fully opaque nor fully transparent.
    half.samples[(size_t)(127 * 128 + 127) * 4 + 3] = 128;
    // 127 pixels wide, with samples to match, so the size is the only fault.
    TestPng narrow;
    narrow.width = 127;
    narrow.palette = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    narrow.samples.assign(127 * 128, 0);
    TestPng huge;
    // 100000x100000 is declared but no data follows, so the refusal has to come from the header
    // alone.
    huge.width = huge.height = 100000;
    huge.palette = narrow.palette;
    huge.header_only = true;
    // Half of a valid export, so the PNG reader runs out of bytes partway through.
    Bytes truncated(good.begin(), good.begin() + (long)good.size() / 2);

    const Refusal cases[] = {
        {"index 4", write_png(index4),
         "pixel (9, 20) of tile 33 has palette index 4 (#010203), not one of the subpalette's colours #5a9ad2, "
         "#ffffff, #cdcdcd, #8b8b8b at indices 0 to 3"},
        {"colour not in the subpalette", write_png(stranger),
         "pixel (120, 5) of tile 15 is #010203, not one of the subpalette's colours #5a9ad2, #ffffff, #cdcdcd, "
         "#8b8b8b"},
        {"partly transparent", write_png(half),
         "pixel (127, 127) of tile 255 is partly transparent (alpha 128): a tile pixel is opaque, or fully "
         "transparent for value 0"},
        {"127x128", write_png(narrow), "127x128 pixels; a CHR page is 128x128"},
        {"100000x100000 header", write_png(huge), "100000x100000 pixels; a CHR page is 128x128"},
        {"truncated", truncated, "not a readable PNG: the file ends too early"},
        {"not a PNG", Bytes(demo.begin(), demo.begin() + 100), "not a readable PNG: Not a PNG file"},
        {"empty", Bytes(), "not a readable PNG: the file ends too early"},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a freshly written image and picture, so the listing check only sees that
        // case's files.
        scratch_dir();
        write_bytes("megaman3.nes", demo);
        write_bytes("picture.png", c.picture);
        ToolRun run = run_tool({"chr", "import", "megaman3.nes", "picture.png", "-o", "out.nes"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("quorvik-tool: picture.png: ") + c.words + "\n");
        // The listing proves no out.nes, not even a partial one, is left behind.
        EXPECT_EQ(folder_entries("."), (std::vector<std::string>{"megaman3.nes", "picture.png"}));
    }

    // A repeated colour in an RGB picture.
    scratch_dir();
    Bytes twice = demo;
    // Bytes 1 and 3 of the palette sets at the bank's start are made equal, so two values share
    // one colour. sample_pixels gives pixel (1, 0) value (0 + 0 + 1) % 4 = 1, the first pixel in
    // that colour.
    twice[(size_t)(PRG_START + PALETTE_SETS + 3)] = twice[(size_t)(PRG_START + PALETTE_SETS + 1)];
    write_bytes("megaman3.nes", twice);
    write_bytes("picture.png", write_png(picture_of(pixels, PNG_COLOR_TYPE_RGB, 8, colours)));
    ToolRun run = run_tool({"chr", "import", "megaman3.nes", "picture.png", "-o", "out.nes"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "quorvik-tool: picture.png: pixel (1, 0) of tile 0 is #ffffff, which the subpalette holds "
                       "as value 1 and as value 3: keep the picture indexed to tell them apart\n");
    EXPECT_FALSE(file_exists("out.nes"));
}

TEST(ChrImport, OutputIsNeverAnInputAndReplacedOnlyWithForce)
{
    Bytes demo = write_demo();
    ASSERT_EQ(run_tool({"chr", "export", "megaman3.nes", "-o", "page.png"}).status, 0);
    Bytes page = read_bytes("page.png");
    // The image and the picture are both inputs, and --force does not allow writing over either of
    // them.
    const std::vector<std::string> cases[] = {
        {"-o", "megaman3.nes", "--force"},
        {"-o", "page.png", "--force"},
    };
    for (const std::vector<std::string> &c : cases) {
        std::vector<std::string> args = {"chr", "import", "megaman3.nes", "page.png"};
        args.insert(args.end(), c.begin(), c.end());
        ToolRun run = run_tool(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("is the input"), std::string::npos) << run.err;
        // The refusal is a single line on stderr.
        EXPECT_EQ(lines(run.err).size(), 1u);
    }
    // Export refuses an -o that names its input too, and both files keep their bytes.
    ToolRun run = run_tool({"chr", "export", "megaman3.nes", "-o", "megaman3.nes", "--force"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(read_bytes("megaman3.nes"), demo);
    EXPECT_EQ(read_bytes("page.png"), page);

    // An existing unrelated file is kept as it was without --force, and replaced with it.
    write_bytes("out.nes", {1, 2, 3});
    run = run_tool({"chr", "import", "megaman3.nes", "page.png", "-o", "out.nes"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(read_bytes("out.nes"), (Bytes{1, 2, 3}));
    run = run_tool({"chr", "import", "megaman3.nes", "page.png", "-o", "out.nes", "--force"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_bytes("out.nes"), demo);
}

TEST(ChrExport, BadArgumentsGiveStatusTwoAndNoFile)
{
    struct Case {
        std::vector<std::string> args;
        const char *words;
    };
    // The messages give the ranges: 32 pages, 19 levels and 4 subpalettes. Each bad value is one
    // past the top.
    const Case cases[] = {
        {{"megaman3.nes"}, "give -o OUT.png for one page, or --all DIR for all 32"},
        {{"megaman3.nes", "-o", "a.png", "--all", "folder"}, "give -o OUT.png for one page, or --all DIR"},
        {{"megaman3.nes", "--all", "folder", "--page", "3"}, "--all DIR writes every page; it takes no --page"},
        {{"megaman3.nes", "--all", "missing"}, "missing: no such folder"},
        {{"megaman3.nes", "--page", "32", "-o", "a.png"}, "chr export takes a number from 0 to 31 for --page, not '32'"},
        {{"megaman3.nes", "--level", "19", "-o", "a.png"}, "chr export takes a number from 0 to 18 for --level, not '19'"},
        {{"megaman3.nes", "--subpalette", "4", "-o", "a.png"}, "chr export takes a number from 0 to 3 for --subpalette, not '4'"},
        {{"nothing.nes", "-o", "a.png"}, "nothing.nes: No such file or directory"},
    };
    Bytes demo = demo_image_bytes();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words);
        scratch_dir();
        write_bytes("megaman3.nes", demo);
        // folder exists in every case, so only "missing" names an absent folder.
        mkdir("folder", 0777);
        std::vector<std::string> args = {"chr", "export"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ToolRun run = run_tool(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // rfind from position 0 tests a prefix, either the tool's own name or the subcommand's.
        EXPECT_TRUE(run.err.rfind("quorvik-tool: ", 0) == 0 || run.err.rfind("quorvik-tool chr export: ", 0) == 0)
            << run.err;
        EXPECT_NE(lines(run.err)[0].find(c.words), std::string::npos) << run.err;
        // No case may write into the folder or beside the image.
        EXPECT_EQ(folder_entries("."), (std::vector<std::string>{"folder", "megaman3.nes"}));
        EXPECT_EQ(folder_entries("folder"), std::vector<std::string>{});
    }
}

// Two values of one colour (level 5's subpalette 2 in the demo image): an
// indexed picture whose palette a paint program rewrote without the
// repeated colour (as ImageMagick's PNG8: does) cannot tell them apart, and
// a pixel that would go from one to the other is refused; the palette as
// exported keeps them apart, and an RGB picture is refused as before.
TEST(ChrImport, ValuesOfOneColourAreNotMergedByAPictureThatCannotTellThemApart)
{
    write_demo();
    Bytes demo = demo_image_bytes();
    // Level 5, set 0, subpalette 2.
    ChrColours colours = chr_colours(*rom_of(demo), 5, 0, 2);
    // twice is the higher value of the repeated pair, and first the lower.
    int first, twice = repeated_chr_colour(colours, first);
    ASSERT_GE(twice, 0) << "the demo image no longer has a subpalette with one colour twice";
    const int page = level_chr_page(5);
    Bytes pixels(CHR_PICTURE_PIXELS);
    decode_chr_page(demo.data() + chr_page_offset(page), pixels.data());
    pixels[0] = (uint8_t)twice;   // at least one pixel of the higher value
    // Writes the picture, then imports it into the given image for level 5, subpalette 2.
    auto import = [&](const std::string &image, const TestPng &picture, const std::string &out) {
        write_bytes("picture.png", write_png(picture));
        return run_tool({"chr", "import", image, "picture.png", "--level", "5", "--subpalette", "2", "-o", out});
    };
    // The palette as exported: index is value, the pixel as drawn.
    ToolRun run = import("megaman3.nes", picture_of(pixels, PNG_COLOR_TYPE_PALETTE, 8, colours), "base.nes");
    ASSERT_EQ(run.status, 0) << run.err;
    Bytes base = read_bytes("base.nes"), decoded(CHR_PICTURE_PIXELS);
    decode_chr_page(base.data() + chr_page_offset(page), decoded.data());
    EXPECT_EQ(decoded, pixels);

    // The same page with the repeated colour's entry dropped from the palette
    // and its pixels pointing at the other.
    TestPng merged = picture_of(pixels, PNG_COLOR_TYPE_PALETTE, 8, colours);
    // Dropping entry twice moves every later index down by one, and pixels of value twice now
    // point at first, as a paint program that merges the colour would leave them.
    merged.palette.erase(merged.palette.begin() + twice);
    for (int &index : merged.samples)
        index = index == twice ? first : index > twice ? index - 1 : index;
    // base.nes holds value twice at pixel 0. Reading the merged picture would turn that pixel into
    // first, so the import is refused and no out.nes is written.
    run = import("base.nes", merged, "out.nes");
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("which have one colour"), std::string::npos) << run.err;
    EXPECT_FALSE(file_exists("out.nes"));
    // The RGB form of the same pixels cannot tell the two values apart either, and is refused with
    // no file.
    run = import("base.nes", picture_of(pixels, PNG_COLOR_TYPE_RGB, 8, colours), "out.nes");
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_FALSE(file_exists("out.nes"));
}
