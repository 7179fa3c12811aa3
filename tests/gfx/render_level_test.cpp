// A whole level drawn into a cache of one's own: the same pictures the
// editor's caches show for that image, level, palette set and sprite mode,
// and not a byte of the editor's image, state or caches touched.
#include "gfx_support.h"

#include <cstring>
#include <vector>

#include "gfx/caches.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "shell/editor_state.h"

namespace {

class RenderLevel : public AtDepth {};

// Every byte of the image from a generator: layouts past 31, palette values
// past 63, sprites in and out of order, an end marker where it falls.
void fill_image(RomImage &image, uint32_t seed)
{
    for (uint8_t &byte : image.bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = (uint8_t)(seed >> 16);
    }
}

TEST_P(RenderLevel, OwnCacheShowsWhatTheEditorShowsAndLeavesTheEditorAlone)
{
    static RomImage image;
    fill_image(image, 7);
    struct Case {
        int level, palette_set;
        bool sprites;
    };
    for (const Case c : {Case{0, 0, false}, Case{7, 2, true}, Case{18, 3, true}}) {
        SCOPED_TRACE(c.level);
        // The editor at the level, on the same image.
        reset_editor();
        rom = image;
        select_level(c.level);
        editor.selected_palette = c.palette_set;
        editor.sprite_mode = c.sprites;
        editor.map_screen = 40;
        rebuild_all();
        static RomImage rom_before;
        rom_before = rom;
        EditorState editor_before = editor;
        Scratch screen_before(caches.screen_bitmaps[40]), structure_before(caches.structure_bitmaps[9]);

        GraphicsCache own{};
        ASSERT_TRUE(create_cache_bitmaps(own));
        render_level(own, image.bytes, c.level, c.palette_set, c.sprites);

        EXPECT_EQ(memcmp(&rom, &rom_before, sizeof rom), 0);
        EXPECT_EQ(memcmp(&editor, &editor_before, sizeof editor), 0);
        EXPECT_TRUE(same_pixels(caches.screen_bitmaps[40], screen_before.bitmap));
        EXPECT_TRUE(same_pixels(caches.structure_bitmaps[9], structure_before.bitmap));
        EXPECT_EQ(memcmp(image.bytes, rom.bytes, sizeof image.bytes), 0);

        // As the editor starts: map position 0, current sprite 0.
        editor.map_screen = 0;
        editor.current_sprite = 0;
        for (int s = 0; s < 256; s++)
            ASSERT_TRUE(same_pixels(own.structure_bitmaps[s], caches.structure_bitmaps[s])) << "structure " << s;
        for (int p = 0; p < 64; p++) {
            editor.map_screen = (uint8_t)p;
            render_screens(p);
            ASSERT_TRUE(same_pixels(own.screen_bitmaps[p], caches.screen_bitmaps[p])) << "position " << p;
        }
        EXPECT_TRUE(same_pixels(own.palette_grid, caches.palette_grid));
        destroy_cache_bitmaps(own);
        EXPECT_EQ(own.palette_grid, nullptr);
        EXPECT_EQ(own.screen_bitmaps[63], nullptr);
    }
}

INSTANTIATE_AT_BOTH_DEPTHS(RenderLevel);

}  // namespace
