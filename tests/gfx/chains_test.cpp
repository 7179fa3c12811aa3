// The rebuild chains: which steps each runs, in which order, and what the
// palette chains do and do not repaint. An idle frame runs no step at all.
#include "gfx_support.h"

#include <cstring>
#include <vector>

#include "gfx/caches.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "shell/editor_state.h"
#include "shell/frame.h"

namespace {

// Each test starts from fully built caches with an empty pipeline log, so a test's log holds only
// the steps its own calls run.
class Chains : public AtDepth {
protected:
    void SetUp() override
    {
        AtDepth::SetUp();
        // Every ROM byte gets a value from its index, so neighbouring bytes differ and any
        // rendered picture has varied content.
        for (int i = 0; i < ROM_IMAGE_SIZE; i++)
            rom.bytes[i] = (uint8_t)(i * 5 + (i >> 8));
        // Four palette sets with nothing in common.
        for (int i = 0; i < 80; i++)
            palette_sets(i) = (uint8_t)((i * 9) % 0x3D);
        // Screen 7 is the position the tests below compare before and after a chain.
        editor.map_screen = 7;
        rebuild_all();
        // Cleared after rebuild_all so its seven steps do not count against the test.
        clear_pipeline_log();
    }
};
INSTANTIATE_AT_BOTH_DEPTHS(Chains);

std::vector<int> logged_steps()
{
    std::vector<int> steps;
    // Bounded by both the count and the log size, so a count that grows past the log's capacity
    // reads only the stored steps.
    for (int i = 0; i < pipeline_log.count && i < PIPELINE_LOG_SIZE; i++)
        steps.push_back(pipeline_log.steps[i]);
    return steps;
}

}  // namespace

TEST_P(Chains, StepsOfEachChainInOrder)
{
    struct Case { const char *name; void (*run)(); std::vector<int> steps; };
    const Case CASES[] = {
        {"rebuild_all", rebuild_all, {1, 2, 3, 4, 5, 6, 7}},
        {"rebuild_colours_and_grid", rebuild_colours_and_grid, {2, 3, 4, 5, 6, 7}},
        {"rebuild_colours", rebuild_colours, {2, 3, 4, 5, 6}},
        {"rebuild_blocks", rebuild_blocks, {4, 5, 6}},
        {"rebuild_structures", rebuild_structures, {5, 6}},
        {"render_screens alone", [] { render_screens(editor.map_screen); }, {6}},
        {"render_tiles alone", render_tiles, {3}},
    };
    // Fixes the numbering of the first and last steps so the plain integers in the step lists
    // above mean what the chain names imply.
    static_assert(STEP_LOAD_CHR_WINDOW == 1 && STEP_RENDER_PALETTE_GRID == 7);
    for (const Case &c : CASES) {
        // Cleared for each case, so each comparison sees only that chain's steps.
        clear_pipeline_log();
        c.run();
        EXPECT_EQ(logged_steps(), c.steps) << c.name;
    }
}

TEST_P(Chains, SwitchingSetsLeavesTheGridButAPaletteEditRepaintsIt)
{
    // A defaced grid shows whether a chain repaints it.
    int defaced = rgb(255, 255, 0);
    clear_to_color(caches.palette_grid, defaced);
    int colours_before[16];
    memcpy(colours_before, caches.display_colours, sizeof colours_before);
    std::vector<int> screen_before = pixels_of(caches.screen_bitmaps[7]);

    // Set 2 shares no byte with set 0, so rebuild_colours (steps 2 to 6) must change the colours
    // and screen 7, while the grid (step 7) keeps its defaced fill.
    editor.selected_palette = 2;
    rebuild_colours();
    EXPECT_NE(memcmp(colours_before, caches.display_colours, sizeof colours_before), 0);
    EXPECT_NE(pixels_of(caches.screen_bitmaps[7]), screen_before);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 320; x++)
            ASSERT_EQ(pixel(caches.palette_grid, x, y), defaced) << x << ", " << y;

    palette_sets(41) = 0x2A;   // set 2, subpalette 0, colour 1
    rebuild_colours_and_grid();
    // Byte 41 is column 41 % 20 = 1 and row 41 / 20 = 2, so its swatch starts at (16, 32). The
    // point (16 + 8, 32 + 12) lies below the label, and 0x2A is rgb(90, 238, 90) in the chart.
    EXPECT_EQ(pixel(caches.palette_grid, 16 + 8, 32 + 12), rgb(90, 238, 90));
    EXPECT_EQ(caches.display_colours[1], rgb(90, 238, 90));
    // Byte 0 lies in set 0, not the selected set, so this shows that the whole grid is repainted.
    EXPECT_EQ(pixel(caches.palette_grid, 8, 12), nes_colour(palette_sets(0)));   // and every other swatch
}

TEST_P(Chains, BytesSixteenToNineteenChangeOnlyTheGrid)
{
    for (int set = 0; set < 4; set++) {
        SCOPED_TRACE(::testing::Message() << "set " << set);
        editor.selected_palette = set;
        rebuild_colours_and_grid();
        int colours_before[16];
        memcpy(colours_before, caches.display_colours, sizeof colours_before);
        std::vector<int> grid_before = pixels_of(caches.palette_grid);
        std::vector<int> screen_before = pixels_of(caches.screen_bitmaps[7]);
        std::vector<int> block_before = pixels_of(caches.block_bitmaps[200]);

        // Adding 0x11 changes every byte modulo 256, so each of the four extra bytes differs
        // afterwards.
        for (int k = 16; k < 20; k++)
            palette_sets(set * 20 + k) = (uint8_t)(palette_sets(set * 20 + k) + 0x11);
        rebuild_colours_and_grid();
        EXPECT_EQ(memcmp(colours_before, caches.display_colours, sizeof colours_before), 0);
        EXPECT_NE(pixels_of(caches.palette_grid), grid_before);
        EXPECT_EQ(pixels_of(caches.screen_bitmaps[7]), screen_before);
        EXPECT_EQ(pixels_of(caches.block_bitmaps[200]), block_before);
        // Byte set * 20 + k sits in column k, row set, so for set 1, k 16 the point is (268, 28),
        // inside the swatch and below its label.
        for (int k = 16; k < 20; k++)
            EXPECT_EQ(pixel(caches.palette_grid, k * 16 + 12, set * 16 + 12), nes_colour(palette_sets(set * 20 + k)));
    }
}

TEST_P(Chains, AnIdleFrameRunsNoStep)
{
    // The test expects that setting sprite mode directly starts no chain, so neither frame adds to
    // the cleared log.
    editor.sprite_mode = 1;
    draw_frame();
    draw_frame();
    EXPECT_EQ(pipeline_log.count, 0);
}
