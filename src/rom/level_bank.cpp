#include "rom/level_bank.h"

LevelBank level_bank(uint8_t *image, int level) { return LevelBank{image, level_table[level].data_offset}; }

bool is_end_marker(LevelBank bank, int k)
{
    return sprite_screens(bank, k) == 0xFF && sprite_xs(bank, k) == 0xFF
        && sprite_ys(bank, k) == 0xFF && sprite_types(bank, k) == 0xFF;
}
