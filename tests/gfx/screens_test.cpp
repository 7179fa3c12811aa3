// Map screens: which bitmaps are drawn from which layout, and the sprite
// labels with their colours, checked against the same text printed by the
// library into a copy of the unlabelled picture.
#include "gfx_support.h"

#include <vector>

#include "gfx/caches.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "shell/editor_state.h"

namespace {

// Structure s is painted in a colour of its own at both depths.
int structure_colour(int s) { return rgb((s & 15) * 16, (s >> 4) * 16, 64); }

class Screens : public AtDepth {
protected:
    void SetUp() override
    {
        AtDepth::SetUp();
        for (int s = 0; s < 256; s++)
            clear_to_color(caches.structure_bitmaps[s], structure_colour(s));
    }

    static uint8_t &bank(int offset) { return rom.bytes[0x10 + editor.data_offset + offset]; }

    static void go_to_level(int level)
    {
        editor.level = (uint8_t)level;
        editor.data_offset = level_table[level].data_offset;
        editor.chr_offset = level_table[level].chr_offset;
    }

    // Every byte a layout number up to 255 can reach gets a structure number.
    static void patterned_layouts()
    {
        for (int i = 0; i <= 255 * 64 + 63; i++)
            bank(0x0F00 + i) = (uint8_t)(i * 7 + 3);
    }
};
INSTANTIATE_AT_BOTH_DEPTHS(Screens);

}  // namespace

TEST_P(Screens, ThreeScreensAroundThePositionFromTheirLayouts)
{
    struct Case { int level, m, layouts[3]; };   // layouts of positions m-1, m, m+1
    constexpr Case CASES[] = {
        {0, 0, {31, 0, 1}},       // left neighbour wraps to 63
        {0, 63, {5, 6, 7}},       // right neighbour wraps to 0
        {3, 30, {12, 32, 47}},    // layouts on the structure table
        {18, 10, {40, 255, 68}},  // the top bank, up to the farthest byte reached
    };
    int filler = rgb(255, 255, 0);
    for (const Case &c : CASES) {
        SCOPED_TRACE(::testing::Message() << "level " << c.level << " position " << c.m);
        reset_editor();
        go_to_level(c.level);
        patterned_layouts();
        for (int d = -1; d <= 1; d++)
            bank(0x0A00 + ((c.m + d) & 63)) = (uint8_t)c.layouts[d + 1];
        for (int p = 0; p < 64; p++)
            clear_to_color(caches.screen_bitmaps[p], filler);
        render_screens(c.m);

        for (int d = -1; d <= 1; d++) {
            int p = (c.m + d) & 63;
            int layout = c.layouts[d + 1];
            for (int row = 0; row < 8; row++)
                for (int column = 0; column < 8; column++) {
                    int colour = structure_colour(bank(0x0F00 + 64 * layout + 8 * row + column));
                    for (int y = 0; y < 32; y++)
                        for (int x = 0; x < 32; x++)
                            ASSERT_EQ(pixel(caches.screen_bitmaps[p], column * 32 + x, row * 32 + y), colour)
                                << "position " << p << " cell " << row << ", " << column;
                }
        }
        for (int d = 2; d < 63; d++) {
            BITMAP *untouched = caches.screen_bitmaps[(c.m + d) & 63];
            EXPECT_EQ(pixel(untouched, 0, 0), filler);
            EXPECT_EQ(pixel(untouched, 255, 255), filler);
        }
    }
}

namespace {

struct Entry { uint8_t screen, x, y, type; };
constexpr Entry END = {0xFF, 0xFF, 0xFF, 0xFF};
enum LabelColour { WHITE, GREEN, RED };
struct Label { int p, x, y, type; LabelColour colour; };

struct LabelCase {
    const char *name;
    int m;
    int current_sprite;
    std::vector<Entry> entries;
    std::vector<Label> expected;   // in list order
};

const LabelCase LABEL_CASES[] = {
    {"wrap at position 0", 0, 200,
     {{63, 40, 50, 0x1a}, {0, 100, 60, 0x5}, {1, 8, 0, 0xff}, {2, 50, 50, 0x33},
      {64, 60, 100, 0x44}, {0xFF, 0x10, 0xFF, 0x12}, {0, 200, 200, 0x7}, END, {0, 150, 150, 0x9}},
     {{63, 32, 50, 0x1a, WHITE}, {0, 92, 60, 0x5, GREEN}, {1, 0, 0, 0xff, WHITE},
      {0, 192, 200, 0x7, GREEN}}},
    {"wrap at position 63, clipped at every edge", 63, 100,
     {{0, 16, 16, 0xab}, {62, 255, 250, 0x3c}, {63, 3, 100, 0x21}, {63, 7, 120, 0x2}, END},
     {{0, 8, 16, 0xab, WHITE}, {62, 247, 250, 0x3c, WHITE}, {63, -5, 100, 0x21, WHITE},
      {63, -1, 120, 0x2, WHITE}}},
    {"green out of order, red current even when out of order", 5, 2,
     {{5, 20, 20, 0x1}, {6, 40, 40, 0x2}, {4, 60, 60, 0x3}, {5, 80, 80, 0x4}, {6, 100, 100, 0x10},
      {4, 120, 120, 0x11}, END},
     {{5, 12, 20, 0x1, WHITE}, {6, 32, 40, 0x2, WHITE}, {4, 52, 60, 0x3, RED}, {5, 72, 80, 0x4, WHITE},
      {6, 92, 100, 0x10, WHITE}, {4, 112, 120, 0x11, GREEN}}},
    {"entry 0 current", 5, 0,
     {{5, 20, 20, 0x1}, {4, 40, 40, 0x2}, END},
     {{5, 12, 20, 0x1, RED}, {4, 32, 40, 0x2, GREEN}}},
    {"end marker first", 0, 1,
     {END, {0, 40, 40, 0x1}, {1, 40, 40, 0x2}},
     {}},
};

}  // namespace

TEST_P(Screens, SpriteLabels)
{
    for (const LabelCase &c : LABEL_CASES) {
        SCOPED_TRACE(c.name);
        reset_editor();
        go_to_level(2);
        patterned_layouts();
        for (int p = 0; p < 64; p++)
            screen_order(p) = (uint8_t)(p * 3);
        // The bytes before the list and at its far end would make entry 0
        // look out of order if it were compared with either.
        bank(0x0AFF) = 0xFE;
        sprite_screens(255) = 0xFE;
        for (size_t k = 0; k < c.entries.size(); k++) {
            sprite_screens((int)k) = c.entries[k].screen;
            sprite_xs((int)k) = c.entries[k].x;
            sprite_ys((int)k) = c.entries[k].y;
            sprite_types((int)k) = c.entries[k].type;
        }
        editor.map_screen = (uint8_t)c.m;
        editor.current_sprite = (uint8_t)c.current_sprite;

        // The pictures without labels, then the expected labels printed on copies.
        render_screens(c.m);
        int positions[3] = {(c.m - 1) & 63, c.m, (c.m + 1) & 63};
        Scratch left(caches.screen_bitmaps[positions[0]]);
        Scratch middle(caches.screen_bitmaps[positions[1]]);
        Scratch right(caches.screen_bitmaps[positions[2]]);
        BITMAP *expected[3] = {left.bitmap, middle.bitmap, right.bitmap};
        std::vector<int> plain[3] = {pixels_of(left.bitmap), pixels_of(middle.bitmap), pixels_of(right.bitmap)};
        const int colours[3] = {rgb(255, 255, 255), rgb(0, 255, 0), rgb(255, 0, 0)};
        for (const Label &label : c.expected)
            for (int i = 0; i < 3; i++)
                if (positions[i] == label.p)
                    textprintf_ex(expected[i], font, label.x, label.y, colours[label.colour], 0, "%x", label.type);

        editor.sprite_mode = 1;
        render_screens(c.m);
        for (int i = 0; i < 3; i++)
            EXPECT_TRUE(same_pixels(caches.screen_bitmaps[positions[i]], expected[i])) << "position " << positions[i];

        // Leaving sprite mode draws the labels away again.
        editor.sprite_mode = 0;
        render_screens(c.m);
        for (int i = 0; i < 3; i++)
            EXPECT_TRUE(pixels_of(caches.screen_bitmaps[positions[i]]) == plain[i]) << "position " << positions[i];
    }
}
