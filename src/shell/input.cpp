#include <allegro.h>

#include "gfx/caches.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "rom/sprite_list.h"
#include "shell/editor_state.h"
#include "shell/frame.h"

// One reading of the pointer per input step, so that every region test and
// index formula of the step sees the same position.
static int px, py, buttons;

static bool inside(int x1, int y1, int x2, int y2)   // strict on all four sides
{
    return px > x1 && px < x2 && py > y1 && py < y2;
}

// A key that acts once per press is cleared as it acts.
static bool pressed(int k)
{
    if (!key[k])
        return false;
    key[k] = 0;
    return true;
}

static void update_click_latch()
{
    editor.left_click = (buttons & 1) && editor.left_armed;
    if (editor.left_click)
        editor.left_armed = 0;
    if (buttons == 0)
        editor.left_armed = 1;
    editor.right_click = (buttons & 2) && editor.right_armed;
    if (editor.right_click)
        editor.right_armed = 0;
    if (buttons == 0)
        editor.right_armed = 1;
}

// Quadrant 0..3 of a 2x2 square of side 2*half under the pointer, whose
// top-left corner is (x0, y0); -1 on its centre lines.
static int quadrant(int x0, int y0, int half)
{
    int dx = px - x0, dy = py - y0;
    if (dx == half || dy == half)
        return -1;
    return (dx > half ? 1 : 0) + (dy > half ? 2 : 0);
}

// The map view's current screen shows rows 220..475 of the pointer. The rows
// below it (476..479, the outline and under it) would compute a ninth cell
// row that belongs to the next layout, so a click there changes nothing.
static bool on_current_screen_cells()
{
    return inside(192, 220, 448, 476);
}

static uint8_t &map_cell_under_pointer()
{
    return screen_layouts(screen_order(editor.map_screen), (py - 220) / 32, (px - 192) / 32);
}

static int palette_index_under_pointer()
{
    return ((py - 106) / 16) * 20 + (px - 290) / 16;
}

// The sprite field rows and the map screen line share one shape: a "<" box
// that lowers and a ">" box that raises a byte.
static int arrow_step(int left_x1, int left_x2, int right_x1, int right_x2)
{
    if (px > left_x1 && px < left_x2)
        return -1;
    if (px > right_x1 && px < right_x2)
        return +1;
    return 0;
}

struct SpriteFieldRow {
    int y;
    uint8_t &(*table)(int k);
};
constexpr SpriteFieldRow SPRITE_FIELD_ROWS[] = {
    {64, sprite_xs}, {72, sprite_ys}, {80, sprite_screens}, {88, sprite_types},
};
static_assert(sizeof SPRITE_FIELD_ROWS / sizeof SPRITE_FIELD_ROWS[0] == 4);

static void left_button_commands()
{
    if (px < 129 && py < 129)
        editor.selected_tile = (uint8_t)((px + 1) / 8 + ((py + 1) / 8) * 16);

    if (inside(290, 106, 610, 170)) {
        palette_sets(palette_index_under_pointer())++;
        rebuild_colours_and_grid();
    }

    if (py > 136 && py < 152 && px / 16 < 9 && px / 16 != 4)
        editor.selected_block = (uint8_t)(editor.selected_block + px / 16 - 4);

    if (inside(64, 136, 80, 152)) {
        int q = quadrant(64, 136, 8);
        if (q >= 0)
            block_table(editor.selected_block, q) = editor.selected_tile;
        rebuild_blocks();
    }

    if (py > 160 && py < 192 && px / 32 < 9 && px / 32 != 4)
        editor.selected_structure = (uint8_t)(editor.selected_structure + px / 32 - 4);

    if (inside(128, 160, 160, 192)) {
        int q = quadrant(128, 160, 16);
        if (q >= 0)
            structure_table(editor.selected_structure, q) = editor.selected_block;
        rebuild_structures();
    }

    if (py > 220 && px < 192 && editor.map_screen > 0) {
        editor.map_screen--;
        render_screens(editor.map_screen);
    }
    if (py > 220 && px > 448 && editor.map_screen < 63) {
        editor.map_screen++;
        render_screens(editor.map_screen);
    }

    if (on_current_screen_cells() && !editor.sprite_mode) {
        map_cell_under_pointer() = editor.selected_structure;
        render_screens(editor.map_screen);
    }

    // Sprite placement stores X eight pixels right of the column clicked, the
    // label's left edge sitting at X - 8; both wrap to a byte.
    if (py >= 220 && px >= 192 && px < 448 && editor.sprite_mode && !key[KEY_INSERT]) {
        sprite_screens(editor.current_sprite) = editor.map_screen;
        sprite_xs(editor.current_sprite) = (uint8_t)(px - 184);
        sprite_ys(editor.current_sprite) = (uint8_t)(py - 220);
        render_screens(editor.map_screen);
    }

    if (inside(232, 136, 256, 144)) {
        uint8_t &attribute = block_attr(editor.selected_block);
        attribute = (uint8_t)((attribute & 0xF0) | ((attribute + 1) & 0x0F));
        rebuild_blocks();
    }
    if (inside(240, 144, 264, 152)) {
        block_attr(editor.selected_block) += 0x10;
        rebuild_blocks();
    }

    // The level arrows press E or R for this frame; the key rows act on them.
    if (inside(396, 203, 404, 211))
        key[KEY_E] = 1;
    if (inside(564, 203, 572, 211))
        key[KEY_R] = 1;

    if (py > 56 && py < 64) {
        if (int step = arrow_step(300, 308, 468, 474)) {
            editor.current_sprite = (uint8_t)(editor.current_sprite + step);
            render_screens(editor.map_screen);
        }
    }
    for (const SpriteFieldRow &row : SPRITE_FIELD_ROWS) {
        if (py > row.y && py < row.y + 8) {
            if (int step = arrow_step(300, 308, 468, 474)) {
                row.table(editor.current_sprite) = (uint8_t)(row.table(editor.current_sprite) + step);
                render_screens(editor.map_screen);
            }
        }
    }
    if (py > 211 && py < 219) {
        if (int step = arrow_step(396, 404, 564, 572)) {
            screen_order(editor.map_screen) = (uint8_t)(screen_order(editor.map_screen) + step);
            render_screens(editor.map_screen);
        }
    }

    if (inside(130, 64, 234, 72))
        editor.command++;
    if (inside(130, 72, 280, 80))
        screen_direction(editor.command) += 0x10;
    if (inside(130, 80, 264, 88))
        screen_palette(editor.command) = (uint8_t)((screen_palette(editor.command) + 1) & 3);
    if (inside(130, 88, 272, 96))
        screen_chr_data(editor.command) += 0x10;
}

static void raise_low_nibble(uint8_t &byte)
{
    byte = (uint8_t)((byte & 0xF0) | ((byte + 1) & 0x0F));
}

static void right_button_commands()
{
    if (inside(290, 106, 610, 170)) {
        palette_sets(palette_index_under_pointer())--;
        rebuild_colours_and_grid();
    }

    if (on_current_screen_cells())
        editor.selected_structure = map_cell_under_pointer();

    if (inside(128, 160, 160, 192)) {
        int q = quadrant(128, 160, 16);
        if (q >= 0)
            editor.selected_block = structure_table(editor.selected_structure, q);
        rebuild_structures();
    }

    if (inside(130, 64, 234, 72))
        editor.command--;
    if (inside(130, 72, 280, 80))
        raise_low_nibble(screen_direction(editor.command));
    if (inside(130, 88, 272, 96))
        raise_low_nibble(screen_chr_data(editor.command));
}

// Keys 1..0 step the current sprite and its four bytes down and up.
struct SpriteKey {
    int key_down;
    int key_up;
    uint8_t &(*table)(int k);   // null for current_sprite itself
};
constexpr SpriteKey SPRITE_KEYS[] = {
    {KEY_1, KEY_2, nullptr},
    {KEY_3, KEY_4, sprite_xs},
    {KEY_5, KEY_6, sprite_ys},
    {KEY_7, KEY_8, sprite_screens},
    {KEY_9, KEY_0, sprite_types},
};
static_assert(sizeof SPRITE_KEYS / sizeof SPRITE_KEYS[0] == 5);

static void step_sprite_byte(const SpriteKey &row, int step)
{
    uint8_t &byte = row.table ? row.table(editor.current_sprite) : editor.current_sprite;
    byte = (uint8_t)(byte + step);
    render_screens(editor.map_screen);
}

static void key_commands()
{
    if (pressed(KEY_P)) {
        editor.selected_palette = (editor.selected_palette + 1) & 3;
        rebuild_colours();
    }
    if (pressed(KEY_X))
        editor.selected_block++;
    if (pressed(KEY_Z))
        editor.selected_block--;
    if (pressed(KEY_A))
        editor.selected_structure--;
    if (pressed(KEY_S))
        editor.selected_structure++;
    if (pressed(KEY_LEFT) && editor.map_screen > 0) {
        editor.map_screen--;
        render_screens(editor.map_screen);
    }
    if (pressed(KEY_RIGHT) && editor.map_screen < 63) {
        editor.map_screen++;
        render_screens(editor.map_screen);
    }
    if (pressed(KEY_Q)) {
        if (editor.tile_sheet_palette > 0)
            editor.tile_sheet_palette--;
        render_tiles();
    }
    if (pressed(KEY_W)) {
        if (editor.tile_sheet_palette < 3)
            editor.tile_sheet_palette++;
        render_tiles();
    }

    bool want_previous = pressed(KEY_E);
    bool want_next = pressed(KEY_R);
    step_level(want_previous, want_next);
    if (pressed(KEY_D))
        step_chr_window(-1);
    if (pressed(KEY_F))
        step_chr_window(+1);

    if (pressed(KEY_SPACE)) {
        editor.sprite_mode = !editor.sprite_mode;
        render_screens(editor.map_screen);
    }
    // Table order within a frame: 1, 2, 3, ... 0.
    for (const SpriteKey &row : SPRITE_KEYS) {
        if (pressed(row.key_down))
            step_sprite_byte(row, -1);
        if (pressed(row.key_up))
            step_sprite_byte(row, +1);
    }

    // Insert is held, not consumed: each left click inserts one sprite.
    if (key[KEY_INSERT] && editor.left_click && py > 220 && px > 192 && px < 448) {
        insert_sprite(editor.map_screen, (uint8_t)(px - 184), (uint8_t)(py - 220));
        render_screens(editor.map_screen);
    }
    if (pressed(KEY_DEL)) {
        delete_sprite();
        render_screens(editor.map_screen);
    }

    if (pressed(KEY_F2) && save_pcx("snapshot.pcx", caches.back_buffer, nullptr) != 0)
        fatal_error("error saving pcx");
    if (pressed(KEY_F4)) {
        if (load_rom() != 0)
            fatal_error("Failed to load Megaman3.nes");
        rebuild_all();
    }
    if (pressed(KEY_F5) && save_rom() != 0)
        fatal_error("Failed to save Megaman3.nes");
}

void process_input()
{
    px = mouse_x;
    py = mouse_y;
    buttons = mouse_b;

    update_click_latch();
    if (editor.left_click)
        left_button_commands();
    if (editor.right_click)
        right_button_commands();
    editor.command &= 0x0F;
    if (key[KEY_LSHIFT]) {
        editor.left_armed = 1;
        editor.right_armed = 1;
    }
    key_commands();
}
