/*
 * Follows one level's bank from the screen order down: the layouts it names, the structures in
 * their cells, the blocks of those structures and the tiles of those blocks, plus the sprite count
 * and the levels sharing its CHR page.
 */
#include "tool/lib/usage.h"

#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "rom/sprite_list.h"
#include "tool/lib/image.h"
#include "tool/lib/rom_names.h"

// Eight rows of eight, split as cell / 8 and cell % 8: cell 13 is row 1, column 5.
constexpr int LAYOUT_CELLS = 64;

LevelUsage level_usage(const RomImage &image, int level)
{
    LevelBank bank = read_bank(image, level);
    LevelUsage u{};
    u.level = level;
    u.sprites = sprite_list_length(bank);
    u.ended = u.sprites < SPRITE_SLOTS;
    for (int p = 0; p < MAP_POSITION_COUNT; p++)
        u.layouts.set(screen_order(bank, p));
    // Each layer names the next: layouts their structures, structures their
    // blocks, blocks their tiles.
    for (int n = 0; n < USAGE_NUMBERS; n++)
        if (u.layouts[n])
            for (int cell = 0; cell < LAYOUT_CELLS; cell++)
                u.structures.set(screen_layouts(bank, n, cell / 8, cell % 8));
    // Each pass reads only the set the pass before filled, so the passes must run in this order.
    for (int s = 0; s < USAGE_NUMBERS; s++)
        if (u.structures[s])
            for (int q = 0; q < 4; q++)
                u.blocks.set(structure_table(bank, s, q));
    for (int b = 0; b < USAGE_NUMBERS; b++)
        if (u.blocks[b])
            for (int q = 0; q < 4; q++)
                u.tiles.set(block_table(bank, b, q));
    u.chr_page = (level_table[level].chr_offset - CHR_WINDOW_LOWEST) / CHR_WINDOW_SIZE;
    LevelIndex index;
    index_levels(index);
    u.page_levels = index.page_levels[u.chr_page];
    return u;
}
