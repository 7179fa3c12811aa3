// The level table and the two operations that change the level and the CHR
// window, observed through the editor state and the pipeline log.
#include <gtest/gtest.h>

#include <cstring>

#include "gfx/caches.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "shell/editor_state.h"
#include "support/headless.h"

namespace {

// Checks the level table's rows and the two editor steps, step_level and step_chr_window, through
// the editor fields they leave and the rebuild steps they append to pipeline_log. The fixture
// fills the whole image with a position-dependent pattern, so a CHR window copied from the wrong
// page fails the memcmp in expect_full_rebuild. go_to_level sets the editor fields directly, with
// no rebuild, and clears the log, so each test's log holds only the steps taken after it.
class LevelStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        use_depth(15);
        reset_editor();
        // A pattern that tells every page of the image apart, so a CHR window
        // copy taken from the wrong place shows.
        for (int i = 0; i < ROM_IMAGE_SIZE; i++)
            rom.bytes[i] = (uint8_t)(i * 7 + (i >> 12));
    }

    static void go_to_level(int level)
    {
        editor.level = (uint8_t)level;
        editor.data_offset = level_table[level].data_offset;
        editor.chr_offset = level_table[level].chr_offset;
        clear_pipeline_log();
    }
};

void expect_full_rebuild()
{
    // A full rebuild is exactly seven steps, logged in enum order starting from
    // STEP_LOAD_CHR_WINDOW.
    ASSERT_EQ(pipeline_log.count, 7);
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(pipeline_log.steps[i], (PipelineStep)(STEP_LOAD_CHR_WINDOW + i)) << "step " << i;
    // The window must equal the CHR_WINDOW_SIZE bytes at the new chr_offset.
    EXPECT_EQ(memcmp(caches.chr_window, rom.bytes + editor.chr_offset, CHR_WINDOW_SIZE), 0);
}

}  // namespace

TEST(LevelTable, AllRows)
{
    struct Row { int data_offset, chr_offset; };
    constexpr Row EXPECTED[] = {
        {0x00000, 0x52010}, {0x02000, 0x51010}, {0x04000, 0x53010}, {0x06000, 0x54010},
        {0x08000, 0x56010}, {0x0A000, 0x50010}, {0x0C000, 0x55010}, {0x0E000, 0x57010},
        {0x10000, 0x52010}, {0x12000, 0x53010}, {0x14000, 0x55010}, {0x16000, 0x57010},
        {0x18000, 0x58010}, {0x1A000, 0x59010}, {0x1E000, 0x58010}, {0x22000, 0x59010},
        {0x1C000, 0x5C010}, {0x20000, 0x5E010}, {0x26000, 0x5D010},
    };
    // The row count must match LEVEL_COUNT. Data offsets are not ascending (row 16 holds 0x1C000,
    // after 0x22000), and some CHR offsets repeat, such as 0x52010 for levels 0 and 8.
    static_assert(sizeof EXPECTED / sizeof EXPECTED[0] == LEVEL_COUNT);
    for (int level = 0; level < LEVEL_COUNT; level++) {
        EXPECT_EQ(level_table[level].data_offset, EXPECTED[level].data_offset) << "level " << level;
        EXPECT_EQ(level_table[level].chr_offset, EXPECTED[level].chr_offset) << "level " << level;
    }
}

TEST_F(LevelStep, PreviousAndNextRequests)
{
    struct Case { int from; bool previous, next; int to; };
    // Previous wins when both are requested, except at level 0, where next applies. At either end
    // a single blocked request leaves the level unchanged. Levels 13 to 14 to 15 follow row order
    // across the gaps between data offsets 0x1A000, 0x1E000 and 0x22000.
    constexpr Case CASES[] = {
        {5, true, false, 4},   {5, false, true, 6},   {5, true, true, 4},
        {0, true, true, 1},    {18, true, true, 17},  {0, false, true, 1},
        {18, true, false, 17}, {0, true, false, 0},   {18, false, true, 18},
        {5, false, false, 5},  {13, false, true, 14}, {14, false, true, 15},
    };
    for (const Case &c : CASES) {
        SCOPED_TRACE(::testing::Message() << "from " << c.from << " previous " << c.previous
                                          << " next " << c.next);
        go_to_level(c.from);
        // A window chosen by hand and the other fields must survive as the case demands.
        editor.chr_offset = 0x40010;
        editor.map_screen = 9;
        editor.selected_block = 33;
        editor.selected_palette = 2;
        editor.current_sprite = 7;
        editor.sprite_mode = 1;
        step_level(c.previous, c.next);
        EXPECT_EQ(editor.level, c.to);
        // No level change means nothing is rebuilt and the hand-set window is kept.
        if (c.to == c.from) {
            EXPECT_EQ(pipeline_log.count, 0);
            EXPECT_EQ(editor.data_offset, level_table[c.from].data_offset);
            EXPECT_EQ(editor.chr_offset, 0x40010);
        } else {
            EXPECT_EQ(editor.data_offset, level_table[c.to].data_offset);
            EXPECT_EQ(editor.chr_offset, level_table[c.to].chr_offset);
            expect_full_rebuild();
        }
        // Neither outcome touches the other editor fields.
        EXPECT_EQ(editor.map_screen, 9);
        EXPECT_EQ(editor.selected_block, 33);
        EXPECT_EQ(editor.selected_palette, 2);
        EXPECT_EQ(editor.current_sprite, 7);
        EXPECT_EQ(editor.sprite_mode, 1);
    }
}

TEST_F(LevelStep, ScreenOrderReadsTheNewBankAfterAStep)
{
    go_to_level(0);
    rom.bytes[PRG_START + level_table[1].data_offset + SCREEN_ORDER] = 0x77;
    rom.bytes[PRG_START + level_table[0].data_offset + SCREEN_ORDER] = 0x11;
    EXPECT_EQ(screen_order(0), 0x11);
    step_level(false, true);
    // After a step from level 0, the accessor resolves through level 1's data_offset, 0x2000.
    EXPECT_EQ(&screen_order(0), &rom.bytes[PRG_START + 0x2000 + 0x0A00]);
    EXPECT_EQ(screen_order(0), 0x77);
}

TEST_F(LevelStep, WindowDownToTheLowestPage)
{
    go_to_level(0);
    for (int i = 1; i <= 18; i++) {
        clear_pipeline_log();
        step_chr_window(-1);
        // Each step moves by one 0x1000 page; 18 steps from 0x52010 reach 0x40010.
        EXPECT_EQ(editor.chr_offset, 0x52010 - 0x1000 * i);
        expect_full_rebuild();
    }
    EXPECT_EQ(editor.chr_offset, 0x40010);
    clear_pipeline_log();
    // A step past the lowest page is clamped but still logs a full rebuild.
    step_chr_window(-1);
    EXPECT_EQ(editor.chr_offset, 0x40010);
    expect_full_rebuild();
    EXPECT_EQ(editor.level, 0);
    EXPECT_EQ(editor.data_offset, 0);
}

TEST_F(LevelStep, WindowUpToTheHighestPage)
{
    go_to_level(0);
    for (int i = 1; i <= 13; i++) {
        clear_pipeline_log();
        step_chr_window(+1);
        EXPECT_EQ(editor.chr_offset, 0x52010 + 0x1000 * i);
        expect_full_rebuild();
    }
    // 13 steps from 0x52010 reach 0x5F010, the highest page.
    EXPECT_EQ(editor.chr_offset, 0x5F010);
    clear_pipeline_log();
    step_chr_window(+1);
    EXPECT_EQ(editor.chr_offset, 0x5F010);
    expect_full_rebuild();   // the window ends at the last byte of the image
    EXPECT_EQ(editor.level, 0);
}

TEST_F(LevelStep, DownThenUpInOneFrame)
{
    // At the lowest page the down step is clamped, so the pair ends a page up.
    go_to_level(5);
    editor.chr_offset = 0x40010;
    step_chr_window(-1);
    step_chr_window(+1);
    EXPECT_EQ(editor.chr_offset, 0x41010);
    // Two full rebuilds of seven steps each, because the clamped down step rebuilds too.
    EXPECT_EQ(pipeline_log.count, 14);
    // Elsewhere they cancel out.
    go_to_level(5);
    step_chr_window(-1);
    step_chr_window(+1);
    EXPECT_EQ(editor.chr_offset, level_table[5].chr_offset);
}

TEST_F(LevelStep, LevelStepRestoresTheLevelsOwnWindow)
{
    go_to_level(3);
    step_chr_window(+1);
    step_chr_window(+1);
    clear_pipeline_log();
    step_level(true, false);
    // A level step discards the two pages of window stepping and restores level 2's own window,
    // 0x53010.
    EXPECT_EQ(editor.chr_offset, level_table[2].chr_offset);
    expect_full_rebuild();
}
