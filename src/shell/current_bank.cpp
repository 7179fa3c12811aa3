// The editor's names for the tables of the current level's bank and its
// sprite list operations: the image rom at editor.data_offset, as the
// editor's commands, frame and rebuilds use them. Declared in rom's headers
// beside the forms they wrap; defined here, where the editor's state is.
#include "rom/level_bank.h"
#include "rom/sprite_list.h"
#include "shell/editor_state.h"

LevelBank current_bank() { return LevelBank{rom.bytes, editor.data_offset}; }

uint8_t &bank_byte(int t) { return bank_byte(current_bank(), t); }
uint8_t &screen_order(int p) { return screen_order(current_bank(), p); }
uint8_t &screen_direction(int n) { return screen_direction(current_bank(), n); }
uint8_t &screen_chr_data(int n) { return screen_chr_data(current_bank(), n); }
uint8_t &screen_palette(int n) { return screen_palette(current_bank(), n); }
uint8_t &palette_sets(int i) { return palette_sets(current_bank(), i); }
uint8_t &sprite_screens(int k) { return sprite_screens(current_bank(), k); }
uint8_t &sprite_xs(int k) { return sprite_xs(current_bank(), k); }
uint8_t &sprite_ys(int k) { return sprite_ys(current_bank(), k); }
uint8_t &sprite_types(int k) { return sprite_types(current_bank(), k); }
uint8_t &screen_layouts(int n, int r, int j) { return screen_layouts(current_bank(), n, r, j); }
uint8_t &structure_table(int s, int q) { return structure_table(current_bank(), s, q); }
uint8_t &block_table(int b, int q) { return block_table(current_bank(), b, q); }
uint8_t &block_attr(int b) { return block_attr(current_bank(), b); }
bool is_end_marker(int k) { return is_end_marker(current_bank(), k); }

void insert_sprite(uint8_t screen, uint8_t x, uint8_t y)
{
    int at = insert_sprite(current_bank(), screen, x, y);
    if (at >= 0)
        editor.current_sprite = (uint8_t)at;
}

void delete_sprite() { delete_sprite(current_bank(), editor.current_sprite); }
