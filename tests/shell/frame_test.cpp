// The composed frame, headless, at both colour depths. Every cached bitmap is
// a solid colour of its own (an id coded into red, green and blue), so a
// pixel of back_buffer tells which tile, block, structure or screen it came
// from; the screens carry marked columns to show which part of them is seen.
// Text is compared with the library's own drawing of the expected string.
#include <gtest/gtest.h>
#include <allegro.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/caches.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "shell/editor_state.h"
#include "shell/frame.h"
#include "support/headless.h"

namespace {

// Ids below 4096 give blue 16..19 of 31: never black, white, red, green or the
// mask colour.
int id_colour(int id) { return rgb((id & 31) << 3, ((id >> 5) & 31) << 3, (16 + (id >> 10)) << 3); }

// Tile ids run 0..1023, four palettes of 256 tiles; palette 2, tile 0x35 gives id 565, so red
// 21<<3 = 168, green 17<<3 = 136 and blue 16<<3 = 128.
int tile_colour(int palette, int tile) { return id_colour(palette * 256 + tile); }
// Block ids follow at 1024..1279; the & 255 lets strip tests pass a selection plus an offset, so
// block_colour(-2) equals block_colour(254) and block_colour(258) equals block_colour(2).
int block_colour(int block) { return id_colour(1024 + (block & 255)); }
// Structure ids take 1280..1535 and wrap by & 255 in the same way as blocks.
int structure_colour(int structure) { return id_colour(1280 + (structure & 255)); }
// Screen ids take 1536..1599; & 63 makes position 64 the same as 0, matching the wrap of the
// previous and next screens in the map view.
int screen_colour(int position) { return id_colour(1536 + (position & 63)); }

// Columns of each screen bitmap painted in a colour of their own.
constexpr int MARKED_COLUMNS[] = {63, 64, 191, 192, 255};
// column_colour sets aside exactly five ids per screen, so the list must hold five columns or ids
// would run into the next screen's.
static_assert(sizeof MARKED_COLUMNS / sizeof MARKED_COLUMNS[0] == 5);
// Column ids run from 1600 to 1600 + 5*63 + 4 = 1919, below the 1950..1953 used for the palette
// grid; j indexes MARKED_COLUMNS, so j = 1 is column 64.
int column_colour(int position, int j) { return id_colour(1600 + 5 * (position & 63) + j); }

// Outlines, the tile sheet frame, the palette panel and plain text are expected in white.
int white() { return rgb(255, 255, 255); }
// Markers, the map view outline and the warning lines are expected in red.
int red() { return rgb(255, 0, 0); }
// Black is what the frame's clear leaves where no panel draws.
int black() { return rgb(0, 0, 0); }

// Corners are inclusive: a box from (300,56) to (308,64) covers nine columns and nine rows.
struct Box {
    int x1, y1, x2, y2;
};

// Only the one-pixel border counts; for Box{300,56,308,64}, (300,60) and (304,56) lie on it but
// (304,60) does not.
bool on_outline(const Box &b, int x, int y)
{
    bool on_column = (x == b.x1 || x == b.x2) && y >= b.y1 && y <= b.y2;
    bool on_row = (y == b.y1 || y == b.y2) && x >= b.x1 && x <= b.x2;
    return on_column || on_row;
}

// Made again in each SetUp, after the depth is chosen, because its pixels are compared value for
// value with back_buffer's.
BITMAP *scratch;

// The cells of `text` at (x, y) must equal the library's drawing of it into
// a cleared 640x480 bitmap at the same place, except for pixels on the
// outlines drawn over the line and for columns from clip_x on (where a later
// line overlaps it).
void expect_text(int x, int y, int colour, const char *text, const std::vector<Box> &over = {},
                 int clip_x = 640)
{
    // Background 0 fills each glyph cell, so the background pixels of the expected cells are
    // compared too, not only the glyphs.
    clear_bitmap(scratch);
    textprintf_ex(scratch, font, x, y, colour, 0, "%s", text);
    // The compared span ends at the drawn text's width, or at clip_x when another line starts
    // inside it.
    int right = x + text_length(font, text);
    if (right > clip_x)
        right = clip_x;
    int mismatches = 0, first_x = -1, first_y = -1;
    // Eight rows from y are compared, one character cell high.
    for (int yy = y; yy < y + 8; yy++) {
        for (int xx = x; xx < right; xx++) {
            bool covered = false;
            for (const Box &b : over)
                covered = covered || on_outline(b, xx, yy);
            // Pixels under an outline belong to the box drawn over the text, so they are skipped
            // rather than counted.
            if (covered || pixel(caches.back_buffer, xx, yy) == pixel(scratch, xx, yy))
                continue;
            // Every difference is counted, but only the first one's position is kept for the
            // message.
            if (mismatches++ == 0) {
                first_x = xx;
                first_y = yy;
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << "\"" << text << "\" at (" << x << "," << y << "), first difference at ("
                             << first_x << "," << first_y << ")";
}

// The pixel value read back at the test's depth must equal the colour exactly; no tolerance is
// allowed.
void expect_pixel(int x, int y, int colour, const char *what)
{
    EXPECT_EQ(pixel(caches.back_buffer, x, y), colour) << what << " at (" << x << "," << y << ")";
}

// Both corners are inclusive, and all wrong pixels add to one count, so a whole region fails as a
// single expectation.
void expect_rect_colour(int x1, int y1, int x2, int y2, int colour, const char *what)
{
    int wrong = 0;
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            wrong += pixel(caches.back_buffer, x, y) != colour;
    EXPECT_EQ(wrong, 0) << what << " in (" << x1 << "," << y1 << ")-(" << x2 << "," << y2 << ")";
}

// Every cache bitmap gets its own solid colour, so a sampled pixel of the frame names its source.
void paint_caches()
{
    // Four palettes of 256 tile bitmaps, each filled from tile_colour.
    for (int p = 0; p < 4; p++)
        for (int i = 0; i < 256; i++)
            clear_to_color(caches.tile_bitmaps[p][i], tile_colour(p, i));
    // Blocks and structures share one index range and one loop.
    for (int i = 0; i < 256; i++) {
        clear_to_color(caches.block_bitmaps[i], block_colour(i));
        clear_to_color(caches.structure_bitmaps[i], structure_colour(i));
    }
    // Each of the 64 screen bitmaps is filled and then crossed by full-height lines at the five
    // marked columns, which show which columns of a screen the map view shows.
    for (int p = 0; p < 64; p++) {
        clear_to_color(caches.screen_bitmaps[p], screen_colour(p));
        // Rows 0..255 give each mark the screen's full height.
        for (int j = 0; j < 5; j++)
            vline(caches.screen_bitmaps[p], MARKED_COLUMNS[j], 0, 255, column_colour(p, j));
    }
    // The grid's fill, plus three single pixels, show where it is placed and how far it reaches in
    // the panel test.
    clear_to_color(caches.palette_grid, id_colour(1950));
    // Pixel (0,0) is expected to end up under the panel's white outline at (290,106), so its
    // colour never shows.
    putpixel(caches.palette_grid, 0, 0, id_colour(1951));
    putpixel(caches.palette_grid, 1, 1, id_colour(1952));
    // The grid's far corner, (319,63), is expected at (609,169), which puts the grid at 290..609
    // by 106..169.
    putpixel(caches.palette_grid, 319, 63, id_colour(1953));
}

// Each test runs once per colour depth given to INSTANTIATE_TEST_SUITE_P.
class Frame : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        // The depth is set first; scratch and the painted colours that follow are then made at the
        // depth under test.
        use_depth(GetParam());
        reset_editor();
        // The previous instance's scratch is freed before a new one is made at the new depth.
        if (scratch)
            destroy_bitmap(scratch);
        scratch = create_bitmap(640, 480);
        // The caches are painted after reset_editor, so the tests see the id colours and not
        // whatever the reset left.
        paint_caches();
        // The same byte pattern as in the sprite tests, so any ROM value a case does not set is
        // the same on every run.
        for (int i = 0; i < ROM_IMAGE_SIZE; i++)
            rom.bytes[i] = (uint8_t)(i * 7 + 3);
        // Out of the way of every panel.
        mouse_x = 620;
        // This position is what the first text test expects in "Mouse Location 620, 0".
        mouse_y = 0;
        // Stale content that the clear must remove.
        clear_to_color(caches.back_buffer, id_colour(3000));
    }
};

// Names the instances depth15 and depth16.
INSTANTIATE_TEST_SUITE_P(Depths, Frame, ::testing::Values(15, 16),
                         [](const ::testing::TestParamInfo<int> &depth) { return "depth" + std::to_string(depth.param); });

// Tile i covers x 8*(i%16)+1 .. +8 and the same in y, inside a white frame on rows and columns 0
// and 129.
TEST_P(Frame, TileSheetAndSelectedTileOutline)
{
    struct Case {
        int sheet_palette, selected;
    };
    // The cases cover a middle tile, the last tile and the first tile, each on a different sheet
    // palette.
    const Case cases[] = {{2, 0x35}, {0, 255}, {3, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selected);
        editor.tile_sheet_palette = c.sheet_palette;
        editor.selected_tile = (uint8_t)c.selected;
        draw_frame();
        // The sample takes in row and column edges (15/16, 240, 254/255); the selected tile is
        // skipped because its corner pixel is white.
        for (int i : {0, 1, 15, 16, 0x35, 0x36, 240, 254, 255}) {
            if (i == c.selected)
                continue;
            expect_pixel(8 * (i % 16) + 4, 8 * (i / 16) + 4, tile_colour(c.sheet_palette, i), "tile middle");
            expect_pixel(8 * (i % 16) + 1, 8 * (i / 16) + 1, tile_colour(c.sheet_palette, i), "tile corner");
        }
        for (int x : {0, 129})
            for (int y : {0, 64, 129})
                expect_pixel(x, y, white(), "tile sheet outline");
        // Midpoint checks show the frame is drawn whole, not only at its corners.
        expect_pixel(64, 0, white(), "tile sheet outline");
        expect_pixel(64, 129, white(), "tile sheet outline");
        // The frame ends at 129; the pixel just past it must stay black.
        expect_pixel(130, 130, black(), "one past the tile sheet outline");

        // For 0x35 (53): column 5 and row 3 give left 41 and top 25; the outline runs over the
        // tile's own outer pixels, left..left+7.
        int left = 8 * (c.selected % 16) + 1, top = 8 * (c.selected / 16) + 1;
        // The Boxes are used only as points here, through x1 and y1.
        for (Box corner : {Box{left, top, 0, 0}, Box{left + 7, top, 0, 0}, Box{left, top + 7, 0, 0},
                           Box{left + 7, top + 7, 0, 0}, Box{left + 3, top, 0, 0}, Box{left, top + 3, 0, 0}})
            expect_pixel(corner.x1, corner.y1, white(), "selected tile outline");
        // The outline leaves the tile's six-by-six interior in the tile's colour.
        expect_pixel(left + 1, top + 1, tile_colour(c.sheet_palette, c.selected), "inside the selected tile");
        expect_pixel(left + 6, top + 6, tile_colour(c.sheet_palette, c.selected), "inside the selected tile");
    }
}

// Nine 16-wide block slots and nine 32-wide structure slots show the selection minus 4 to plus 4;
// selected 254 puts block 2 in slot 8, and selected 2 puts block 254 in slot 0.
TEST_P(Frame, StripsWrapAroundTheSelection)
{
    for (int selected : {2, 254, 0x80}) {
        SCOPED_TRACE(selected);
        editor.selected_block = (uint8_t)selected;
        editor.selected_structure = (uint8_t)selected;
        draw_frame();
        for (int k = 0; k < 9; k++) {
            expect_pixel(16 * k + 4, 140, block_colour(selected + k - 4), "block strip slot");
            expect_pixel(16 * k + 15, 151, block_colour(selected + k - 4), "block strip slot's last pixel");
            expect_pixel(32 * k + 8, 170, structure_colour(selected + k - 4), "structure strip slot");
            expect_pixel(32 * k + 31, 191, structure_colour(selected + k - 4), "structure strip slot's last pixel");
        }
    }
}

// With selection 2 in slot 4, the block spans x 64..79 and its red marker 64..80 by 136..152, one
// pixel past the block on the right and bottom; the structure slot 128..159 gets its marker at
// 128..160 by 160..192.
TEST_P(Frame, MarkersSitOnePixelPastTheirBlockAndStructure)
{
    editor.selected_block = 2;
    editor.selected_structure = 2;
    draw_frame();
    for (int x : {64, 72, 80})
        for (int y : {136, 152})
            expect_pixel(x, y, red(), "block marker");
    expect_pixel(64, 144, red(), "block marker");
    // The marker's right edge covers column 80, the first column of block 3.
    expect_pixel(80, 144, red(), "block marker over the next block's first column");
    expect_pixel(65, 137, block_colour(2), "selected block inside its marker");
    expect_pixel(79, 151, block_colour(2), "selected block inside its marker");
    expect_pixel(81, 144, block_colour(3), "next block beside the marker");
    expect_pixel(63, 144, block_colour(1), "previous block beside the marker");
    // Rows 135 and 153 lie outside both the strip and the marker.
    expect_pixel(72, 153, black(), "below the block marker");
    expect_pixel(72, 135, black(), "above the block marker");

    for (int x : {128, 144, 160})
        for (int y : {160, 192})
            expect_pixel(x, y, red(), "structure marker");
    expect_pixel(160, 176, red(), "structure marker over the next structure's first column");
    expect_pixel(129, 161, structure_colour(2), "selected structure inside its marker");
    expect_pixel(159, 191, structure_colour(2), "selected structure inside its marker");
    expect_pixel(161, 176, structure_colour(3), "next structure beside the marker");
    expect_pixel(127, 176, structure_colour(1), "previous structure beside the marker");
    expect_pixel(144, 193, black(), "below the structure marker");
}

// Screens are 256 by 256, drawn at rows 220..475: the previous one shifted left by 64 to x 0..191,
// the current one at 192..447, and the next at x 448 plus its column.
TEST_P(Frame, MapViewShowsThreeScreensClippedAndOutlined)
{
    for (int m : {0, 63, 10}) {
        SCOPED_TRACE(m);
        editor.map_screen = (uint8_t)m;
        // m = 0 gives previous 63 and next 1, and m = 63 gives next 0, both wrapping within the 64
        // screens.
        int previous = (m + 63) & 63, next = (m + 1) & 63;
        draw_frame();
        // Previous screen: its columns 64..255 at 0..191.
        expect_pixel(0, 300, column_colour(previous, 1), "previous screen column 64");
        expect_pixel(100, 300, screen_colour(previous), "previous screen");
        expect_pixel(191, 300, column_colour(previous, 4), "previous screen column 255");
        expect_pixel(100, 220, screen_colour(previous), "previous screen's top row");
        expect_pixel(100, 475, screen_colour(previous), "previous screen's bottom row");
        // Current screen at 192..447, its first column under the outline.
        expect_pixel(193, 300, screen_colour(m), "current screen");
        expect_pixel(255, 300, column_colour(m, 0), "current screen column 63");
        expect_pixel(256, 300, column_colour(m, 1), "current screen column 64");
        expect_pixel(447, 300, column_colour(m, 4), "current screen column 255");
        expect_pixel(300, 220, screen_colour(m), "current screen's top row");
        expect_pixel(300, 475, screen_colour(m), "current screen's bottom row");
        // Next screen: its columns 1..191 at 449..639.
        expect_pixel(449, 300, screen_colour(next), "next screen");
        expect_pixel(639, 300, column_colour(next, 2), "next screen column 191");
        expect_pixel(638, 300, screen_colour(next), "next screen column 190");
        expect_pixel(500, 475, screen_colour(next), "next screen's bottom row");

        // The red outline runs x 192..448 and y 219..476, around the current screen only; its
        // right edge covers the next screen's column 0.
        for (int x : {192, 300, 448})
            for (int y : {219, 476})
                expect_pixel(x, y, red(), "map view outline");
        for (int y : {220, 300, 475}) {
            expect_pixel(192, y, red(), "map view outline on the current screen's first column");
            expect_pixel(448, y, red(), "map view outline on the next screen's first column");
        }
        // Outside the outline's x span, the rows just above and below the map view stay black.
        for (int x : {100, 191, 449, 600}) {
            expect_pixel(x, 219, black(), "above the map view, outside the outline");
            expect_pixel(x, 476, black(), "below the map view, outside the outline");
        }
        expect_pixel(300, 477, black(), "below the map view outline");
    }
}

// The white outline spans 290..610 by 106..170: its left and top edges lie over the grid's first
// column and row, and its right and bottom edges lie one past the grid.
TEST_P(Frame, PalettePanelAndItsOutline)
{
    draw_frame();
    expect_pixel(291, 107, id_colour(1952), "palette grid pixel (1,1)");
    expect_pixel(450, 140, id_colour(1950), "palette grid");
    expect_pixel(609, 169, id_colour(1953), "palette grid pixel (319,63)");
    for (int x : {290, 450, 610})
        for (int y : {106, 170})
            expect_pixel(x, y, white(), "palette panel outline");
    expect_pixel(290, 140, white(), "palette panel outline over the grid's first column");
    expect_pixel(610, 140, white(), "palette panel outline one past the grid");
    expect_pixel(611, 140, black(), "right of the palette panel");
    expect_pixel(450, 171, black(), "below the palette panel");
    expect_pixel(289, 140, black(), "left of the palette panel");
}

// These are the boxes later passed as `over` to the text checks. Each is checked at its four
// corners and at the middle of its right edge; rows 203..211 give row 207.
TEST_P(Frame, BoxesAndArrowOutlines)
{
    draw_frame();
    const Box boxes[] = {
        {396, 203, 404, 211}, {564, 203, 572, 211}, {396, 211, 404, 219}, {564, 211, 572, 219},
        {232, 136, 256, 144}, {240, 144, 264, 152}, {130, 64, 234, 72},   {130, 72, 280, 80},
        {130, 80, 264, 88},   {130, 88, 272, 96},   {300, 56, 308, 64},   {468, 56, 474, 64},
        {300, 88, 308, 96},   {468, 88, 474, 96},
    };
    for (const Box &b : boxes) {
        SCOPED_TRACE(testing::Message() << b.x1 << "," << b.y1 << "-" << b.x2 << "," << b.y2);
        expect_pixel(b.x1, b.y1, white(), "box corner");
        expect_pixel(b.x2, b.y2, white(), "box corner");
        expect_pixel(b.x1, b.y2, white(), "box corner");
        expect_pixel(b.x2, b.y1, white(), "box corner");
        expect_pixel(b.x2, (b.y1 + b.y2) / 2, white(), "box right edge");
    }
    // Column 573 is one past the map screen line's right-hand box, which ends at 572.
    expect_pixel(573, 215, black(), "right of the map screen line's box");
    expect_pixel(500, 219, black(), "under the map screen line");
}

// Everything a frame prints, in two states that use every format: "%3d",
// "%5d", "%2x" with one and two digits, "0x%x" and "%d".
struct TextLine {
    // Top left of the line's first character cell.
    int x, y;
    bool red;
    const char *text;
    std::vector<Box> over;
    // Zero stands for the full width; expect_lines turns it into 640.
    int clip_x;
};

// Arrow boxes at the left and right ends of the level line and the map screen line.
const Box LEVEL_BOXES[] = {{396, 203, 404, 211}, {564, 203, 572, 211}, {396, 211, 404, 219}, {564, 211, 572, 219}};
// Expands to a braced list that can initialise a TextLine's `over` vector.
#define LEVEL_LINE_BOXES {LEVEL_BOXES[0], LEVEL_BOXES[1], LEVEL_BOXES[2], LEVEL_BOXES[3]}
// Left arrow box 300..308 and right arrow box 468..474 of the sprite row at y, each eight pixels
// tall.
#define SPRITE_BOXES(y) {Box{300, y, 308, y + 8}, Box{468, y, 474, y + 8}}

void expect_lines(const TextLine *lines, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const TextLine &l = lines[i];
        // A red flag picks red for a line, and anything else draws in white.
        expect_text(l.x, l.y, l.red ? red() : white(), l.text, l.over, l.clip_x ? l.clip_x : 640);
    }
}

// block_attr 0x5A prints as blockpal 0xa (low nibble) and blockdata 0x5 (high nibble); sprite 0x21
// prints through "%3d" as 33; type 0x0A prints through "%2x" as " a"; screen_order(5) = 31 keeps
// the map screen line white.
TEST_P(Frame, TextLinesAtLevel0)
{
    editor.selected_block = 2;
    block_attr(2) = 0x5A;
    editor.selected_structure = 7;
    editor.selected_palette = 3;
    editor.current_sprite = 0x21;
    sprite_xs(0x21) = 5;
    sprite_ys(0x21) = 200;
    sprite_screens(0x21) = 63;
    sprite_types(0x21) = 0x0A;
    editor.command = 9;
    screen_direction(9) = 0x4B;
    screen_palette(9) = 0x03;
    screen_chr_data(9) = 0xE0;
    editor.map_screen = 5;
    screen_order(5) = 31;
    draw_frame();
    const TextLine lines[] = {
        {130, 0, false, "Selected Block = 2   ", {}, 0},
        {130, 8, false, "Structure = 7  ", {}, 0},
        {130, 16, false, "Selected Pallete = 3  ", {}, 300},   // the title block overlaps its end
        {130, 24, false, "Data Offset = 0x0", {}, 0},
        {130, 32, false, "Chr Offset = 0x52010", {}, 0},
        {130, 40, false, "Mouse Location 620, 0", {}, 0},
        {300, 0, false, "Quorvik 1.01 (Win32)", {}, 0},
        {300, 56, false, "< CURRENT SPRITE  33 >", SPRITE_BOXES(56), 0},
        {300, 64, false, "<    SPRITE X   5    >", SPRITE_BOXES(64), 0},
        {300, 72, false, "<    SPRITE Y 200    >", SPRITE_BOXES(72), 0},
        {300, 80, false, "<  SPRITE SCREEN  63 >", SPRITE_BOXES(80), 0},
        {300, 88, false, "<  SPRITE TYPE 0x a  >", SPRITE_BOXES(88), 0},
        {130, 64, false, "COMMAND =   9", {{130, 64, 234, 72}}, 0},
        {130, 72, false, "SCREEN DIRECTION 4b", {{130, 72, 280, 80}}, 0},
        {130, 80, false, "SCREEN PALLETE  3", {{130, 80, 264, 88}}, 0},
        {130, 88, false, "SCREEN CHR DATA e0", {{130, 88, 272, 96}}, 0},
        {130, 97, true, "^NOT ALL DECODED YET^", {}, 0},
        {144, 136, false, "blockpal = 0xa", {{232, 136, 256, 144}}, 0},
        {144, 144, false, "blockdata = 0x5", {{232, 136, 256, 144}, {240, 144, 264, 152}}, 0},
        {396, 203, false, "<    LEVEL     0     >", LEVEL_LINE_BOXES, 0},
        {396, 211, false, "<    Map Screen  31  >", LEVEL_LINE_BOXES, 0},
    };
    // The offsets expected are those level_table holds for level 0, which SetUp's reset leaves in
    // editor.
    expect_lines(lines, sizeof lines / sizeof lines[0]);
}

// The other extreme: 255 in the three-digit fields, two-digit hex (0xAB, 0x25), one-digit hex with
// a leading space (0x0F as " f", 0 as " 0"), and block_attr 0xF0 splitting into blockpal 0x0 and
// blockdata 0xf.
TEST_P(Frame, TextLinesAtLevel18)
{
    editor.level = 18;
    editor.data_offset = level_table[18].data_offset;
    editor.chr_offset = level_table[18].chr_offset;
    editor.selected_block = 255;
    block_attr(255) = 0xF0;
    editor.selected_structure = 128;
    editor.selected_palette = 0;
    editor.current_sprite = 255;
    sprite_xs(255) = 0;
    sprite_ys(255) = 99;
    sprite_screens(255) = 0;
    sprite_types(255) = 0xAB;
    editor.command = 15;
    screen_direction(15) = 0x00;
    screen_palette(15) = 0x25;
    screen_chr_data(15) = 0x0F;
    editor.map_screen = 63;
    // A layout value of 255 is above 31, so the map screen line is expected in red.
    screen_order(63) = 255;
    mouse_x = 639;
    mouse_y = 479;
    draw_frame();
    const TextLine lines[] = {
        {130, 0, false, "Selected Block = 255   ", {}, 300},
        {130, 8, false, "Structure = 128  ", {}, 0},
        {130, 16, false, "Selected Pallete = 0  ", {}, 300},
        {130, 24, false, "Data Offset = 0x26000", {}, 0},
        {130, 32, false, "Chr Offset = 0x5d010", {}, 0},
        {130, 40, false, "Mouse Location 639, 479", {}, 0},
        {300, 56, false, "< CURRENT SPRITE 255 >", SPRITE_BOXES(56), 0},
        {300, 64, false, "<    SPRITE X   0    >", SPRITE_BOXES(64), 0},
        {300, 72, false, "<    SPRITE Y  99    >", SPRITE_BOXES(72), 0},
        {300, 80, false, "<  SPRITE SCREEN   0 >", SPRITE_BOXES(80), 0},
        {300, 88, false, "<  SPRITE TYPE 0xab  >", SPRITE_BOXES(88), 0},
        {130, 64, false, "COMMAND =  15", {{130, 64, 234, 72}}, 0},
        {130, 72, false, "SCREEN DIRECTION  0", {{130, 72, 280, 80}}, 0},
        {130, 80, false, "SCREEN PALLETE 25", {{130, 80, 264, 88}}, 0},
        {130, 88, false, "SCREEN CHR DATA  f", {{130, 88, 272, 96}}, 0},
        {144, 136, false, "blockpal = 0x0", {{232, 136, 256, 144}}, 0},
        {144, 144, false, "blockdata = 0xf", {{232, 136, 256, 144}, {240, 144, 264, 152}}, 0},
        {396, 203, false, "<    LEVEL    18     >", LEVEL_LINE_BOXES, 0},
        {396, 211, true, "<    Map Screen 255  >", LEVEL_LINE_BOXES, 0},
    };
    expect_lines(lines, sizeof lines / sizeof lines[0]);
}

// The line turns red only above 31: 31 stays white and 32 is red. Only screen_order(0) is written,
// the entry for the map screen as reset_editor leaves it.
TEST_P(Frame, MapScreenLineTurnsRedAbove31)
{
    for (int layout : {0, 31, 32, 200}) {
        SCOPED_TRACE(layout);
        screen_order(0) = (uint8_t)layout;
        draw_frame();
        char text[32];
        // The expected text uses the same "%3d" field, so 0 prints as "  0".
        snprintf(text, sizeof text, "<    Map Screen %3d  >", layout);
        expect_text(396, 211, layout > 31 ? red() : white(), text, LEVEL_LINE_BOXES);
    }
}

// The end-of-list line stands under the sprite fields only when all four
// bytes of the current entry are 0xFF.
TEST_P(Frame, EndOfListLine)
{
    // other -1 leaves all four bytes 0xFF; 0..3 changes only one byte, e.g. other 2 sets y to
    // 0x7F, and that one byte alone must stop the line.
    for (int other = -1; other < 4; other++) {
        SCOPED_TRACE(other);
        editor.current_sprite = 40;
        sprite_screens(40) = other == 0 ? 0xFE : 0xFF;
        sprite_xs(40) = other == 1 ? 0x00 : 0xFF;
        sprite_ys(40) = other == 2 ? 0x7F : 0xFF;
        sprite_types(40) = other == 3 ? 0xF0 : 0xFF;
        draw_frame();
        if (other < 0) {
            // Printed after the sprite boxes: it blanks the left box's bottom edge.
            expect_text(300, 96, white(), "NULL END OF SPRITES");
        } else {
            // With no line, its rows stay black, and so does row 96 from column 309 on; the left
            // box's bottom edge at (304,96) stays white because nothing prints over it.
            expect_rect_colour(300, 97, 467, 103, black(), "no end-of-list line");
            expect_rect_colour(309, 96, 467, 96, black(), "no end-of-list line");
            expect_pixel(304, 96, white(), "left sprite type box, bottom edge");
        }
        // The right box's bottom edge stays white in both cases, so the line's cells never reach
        // column 470.
        expect_pixel(470, 96, white(), "right sprite type box, bottom edge");
    }
}

// At (10,10) the cursor's white pixels show, and its mask pixels let the tiles through: (12,10)
// lies in tile column (12-1)/8 = 1, row 1, which is tile 17, and (25,25) lies in tile 51.
TEST_P(Frame, CursorIsDrawnLastAndClipped)
{
    mouse_x = 10;
    mouse_y = 10;
    editor.tile_sheet_palette = 1;
    draw_frame();
    expect_pixel(10, 10, white(), "cursor dot");
    expect_pixel(11, 11, white(), "cursor dot");
    expect_pixel(12, 10, tile_colour(1, 17), "the cursor's mask colour leaves the tile");
    expect_pixel(25, 25, tile_colour(1, 51), "the cursor's mask colour leaves the tile");

    // At the bottom-right corner only the cursor's top-left pixel fits; black at its left and
    // above shows the cursor is clipped rather than moved inward.
    mouse_x = 639;
    mouse_y = 479;
    draw_frame();
    expect_pixel(639, 479, white(), "cursor's top-left pixel");
    expect_pixel(638, 479, black(), "left of the clipped cursor");
    expect_pixel(639, 478, black(), "above the clipped cursor");
    expect_text(130, 40, white(), "Mouse Location 639, 479");
}

// SetUp filled back_buffer with id 3000, so these spots, where no panel draws, show whether the
// frame clears first.
TEST_P(Frame, ClearsTheOldPicture)
{
    draw_frame();
    expect_pixel(620, 150, black(), "an empty spot right of the palette panel");
    expect_pixel(0, 200, black(), "an empty spot under the structure strip");
    expect_pixel(639, 0, black(), "the top-right corner");
}

// Non-default editor fields, a held X key and a latched left click must all come through one draw
// unchanged, with no pipeline step logged.
TEST_P(Frame, ChangesNoStateAndRebuildsNothing)
{
    editor.level = 7;
    editor.data_offset = level_table[7].data_offset;
    editor.chr_offset = level_table[7].chr_offset;
    editor.map_screen = 40;
    editor.selected_tile = 9;
    editor.selected_block = 200;
    editor.selected_structure = 100;
    editor.current_sprite = 255;
    editor.sprite_mode = 1;
    editor.command = 15;
    editor.left_armed = 1;
    key[KEY_X] = 1;
    static RomImage rom_before;
    rom_before = rom;
    EditorState state_before = editor;
    draw_frame();
    EXPECT_EQ(memcmp(&state_before, &editor, sizeof editor), 0);
    EXPECT_EQ(memcmp(rom_before.bytes, rom.bytes, ROM_IMAGE_SIZE), 0);
    EXPECT_EQ(pipeline_log.count, 0);
    // The mouse position stays as SetUp left it, and X is not consumed by drawing.
    EXPECT_EQ(mouse_x, 620);
    EXPECT_EQ(key[KEY_X], 1);
}

// The help frame as the library draws it alone: one line at (0,0).
void expect_help_frame_only()
{
    // The whole 640x480 buffer must match a bitmap holding only the help line, so nothing of the
    // previous frame may remain.
    clear_bitmap(scratch);
    textprintf_ex(scratch, font, 0, 0, white(), 0, "%s", "PLEASE SEE README.TXT FOR HELP");
    int wrong = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            wrong += pixel(caches.back_buffer, x, y) != pixel(scratch, x, y);
    EXPECT_EQ(wrong, 0) << "pixels that differ from the help line alone";
}

TEST_P(Frame, HelpFrameHoldsOnlyTheHelpLine)
{
    mouse_x = 300;
    mouse_y = 300;
    // A full frame is drawn first, so draw_help_frame has to clear it.
    draw_frame();
    draw_help_frame();
    expect_help_frame_only();
    EXPECT_EQ(pipeline_log.count, 0);
}

// While F1 is held the frame is the help line and nothing else runs: no
// click is latched, no key consumed, Escape not tested. Released with Escape
// still down, the next frame draws the panels and asks to quit.
TEST_P(Frame, EditorFrameWithF1Held)
{
    // Both clicks are latched beforehand and the mouse sits over the tile sheet; the state must
    // still match state_before after every held frame.
    editor.left_armed = 1;
    editor.right_armed = 1;
    editor.selected_tile = 99;
    mouse_x = 20;   // over the tile sheet
    mouse_y = 20;
    key[KEY_F1] = 1;
    key[KEY_X] = 1;
    key[KEY_ESC] = 1;
    EditorState state_before = editor;
    // Press, release, both buttons, release: each of these, while F1 is held, must leave editor
    // unchanged.
    for (int buttons : {1, 0, 3, 0}) {
        mouse_b = buttons;
        editor_frame();
        expect_help_frame_only();
        EXPECT_EQ(memcmp(&state_before, &editor, sizeof editor), 0) << "buttons " << buttons;
        EXPECT_EQ(key[KEY_X], 1);
        EXPECT_EQ(key[KEY_ESC], 1);
        EXPECT_EQ(key[KEY_F1], 1);
        EXPECT_EQ(pipeline_log.count, 0);
    }

    // After F1 is released the frame runs input: Escape sets quit_requested, X, still held, is
    // handled and cleared and moves selected_block to 1, and the earlier click at tile 99 is not
    // applied.
    key[KEY_F1] = 0;
    mouse_b = 0;
    editor_frame();
    EXPECT_EQ(editor.quit_requested, 1);
    EXPECT_EQ(editor.selected_tile, 99) << "the click made while F1 was held was taken after all";
    EXPECT_EQ(editor.selected_block, 1) << "X was not kept for the first frame after F1";
    EXPECT_EQ(key[KEY_X], 0);
    EXPECT_EQ(key[KEY_ESC], 1) << "Escape is not consumed";
    // The block line already shows 1, so input runs before the panels are drawn.
    expect_text(130, 0, white(), "Selected Block = 1   ");   // drawn after the input step
    expect_pixel(129, 129, white(), "tile sheet outline of the full frame");
    expect_pixel(20, 20, white(), "cursor of the full frame");
}

// Escape sets quit_requested without stopping the draw; after the reset and with Escape released,
// the next frame leaves quit_requested at 0.
TEST_P(Frame, EscapeEndsAfterTheFrameIsDrawn)
{
    key[KEY_ESC] = 1;
    editor_frame();
    EXPECT_EQ(editor.quit_requested, 1);
    expect_pixel(129, 129, white(), "the frame in which Escape was seen is drawn");
    key[KEY_ESC] = 0;
    reset_editor();
    editor_frame();
    EXPECT_EQ(editor.quit_requested, 0);
}

}  // namespace
