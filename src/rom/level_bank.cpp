#include "rom/level_bank.h"

#include "rom/rom_image.h"
#include "shell/editor_state.h"

uint8_t &bank_byte(int t) { return rom.bytes[PRG_START + editor.data_offset + t]; }

uint8_t &screen_order(int p) { return bank_byte(SCREEN_ORDER + p); }
uint8_t &screen_direction(int n) { return bank_byte(SCREEN_DIRECTION + n); }
uint8_t &screen_chr_data(int n) { return bank_byte(SCREEN_CHR_DATA + 2 * n); }
uint8_t &screen_palette(int n) { return bank_byte(SCREEN_PALETTE + 2 * n); }
uint8_t &palette_sets(int i) { return bank_byte(PALETTE_SETS + i); }
uint8_t &sprite_screens(int k) { return bank_byte(SPRITE_SCREENS + k); }
uint8_t &sprite_xs(int k) { return bank_byte(SPRITE_XS + k); }
uint8_t &sprite_ys(int k) { return bank_byte(SPRITE_YS + k); }
uint8_t &sprite_types(int k) { return bank_byte(SPRITE_TYPES + k); }
uint8_t &screen_layouts(int n, int r, int j) { return bank_byte(SCREEN_LAYOUTS + 64 * n + 8 * r + j); }
uint8_t &structure_table(int s, int q) { return bank_byte(STRUCTURE_TABLE + 4 * s + q); }
uint8_t &block_table(int b, int q) { return bank_byte(BLOCK_TABLE + 0x100 * q + b); }
uint8_t &block_attr(int b) { return bank_byte(BLOCK_ATTR + b); }

bool is_end_marker(int k)
{
    return sprite_screens(k) == 0xFF && sprite_xs(k) == 0xFF
        && sprite_ys(k) == 0xFF && sprite_types(k) == 0xFF;
}
