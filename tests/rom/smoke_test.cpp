/*
 * Runs the full rebuild without a display at 15-bit depth and checks the seven logged pipeline
 * steps, the back buffer's depth and NES colour 0x30 as white.
 */
#include <gtest/gtest.h>
#include <allegro.h>

#include "gfx/caches.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "shell/editor_state.h"
#include "support/headless.h"

TEST(Smoke, RebuildAllRunsHeadless)
{
    use_depth(15);
    reset_editor();
    rebuild_all();
    EXPECT_EQ(pipeline_log.count, 7);
    EXPECT_EQ(bitmap_color_depth(caches.back_buffer), 15);
    EXPECT_EQ(nes_colour(0x30), makecol(255, 255, 255));
}
