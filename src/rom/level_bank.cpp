/*
 * Builds a level's bank from its level_table row, and reads, writes and compares one sprite entry
 * as a record made from its byte in each of the four parallel sprite tables.
 */
#include "rom/level_bank.h"

// level indexes level_table unchecked, so it must be 0..18.
LevelBank level_bank(uint8_t *image, int level) { return LevelBank{image, level_table[level].data_offset}; }

SpriteEntry sprite_entry(LevelBank bank, int k)
{
    return {sprite_screens(bank, k), sprite_xs(bank, k), sprite_ys(bank, k), sprite_types(bank, k)};
}

void put_sprite_entry(LevelBank bank, int k, SpriteEntry entry)
{
    sprite_screens(bank, k) = entry.screen;
    sprite_xs(bank, k) = entry.x;
    sprite_ys(bank, k) = entry.y;
    sprite_types(bank, k) = entry.type;
}

bool same_sprite_entry(SpriteEntry a, SpriteEntry b)
{
    return a.screen == b.screen && a.x == b.x && a.y == b.y && a.type == b.type;
}

bool is_end_marker(SpriteEntry entry) { return same_sprite_entry(entry, SPRITE_END_MARKER); }

// The slot form reads all four tables first; k must be 0..255.
bool is_end_marker(LevelBank bank, int k) { return is_end_marker(sprite_entry(bank, k)); }
