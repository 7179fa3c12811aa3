/*
 * Runs test edits through the editor's global state: edited copies an image into rom, selects a
 * level's bank and CHR offsets from level_table, runs the edit and returns rom's bytes, while the
 * sprite helpers work on editor.current_sprite and the sprite list.
 */
#include "edit_support.h"

#include <cstring>

#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "rom/sprite_list.h"
#include "shell/editor_state.h"

std::vector<uint8_t> edited(const std::vector<uint8_t> &image, int level, const Edit &edit)
{
    // Reads ROM_IMAGE_SIZE bytes, so image must be at least that long.
    memcpy(rom.bytes, image.data(), ROM_IMAGE_SIZE);
    editor.level = (uint8_t)level;
    editor.data_offset = level_table[level].data_offset;
    editor.chr_offset = level_table[level].chr_offset;
    edit();
    return std::vector<uint8_t>(rom.bytes, rom.bytes + ROM_IMAGE_SIZE);
}

void insert_typed_sprite(uint8_t screen, uint8_t x, uint8_t y, uint8_t type)
{
    insert_sprite(screen, x, y);
    sprite_types(editor.current_sprite) = type;
}

int find_sprite(uint8_t screen, uint8_t x, uint8_t y)
{
    for (int k = 0; k < 256 && !is_end_marker(k); k++)
        if (sprite_screens(k) == screen && sprite_xs(k) == x && sprite_ys(k) == y)
            return k;
    return -1;
}

void delete_sprite_at(int k)
{
    editor.current_sprite = (uint8_t)k;
    delete_sprite();
}
