#include <allegro.h>

#include "gfx/caches.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "rom/sprite_list.h"
#include "shell/editor_state.h"
#include "shell/frame.h"
#include "shell/panels.h"

// One reading of the pointer per input step, so that every region test and
// index formula of the step sees the same position.
static int px, py, buttons;

static bool inside(const Panel &p)   // strict on all four sides
{
    return px > p.x1 && px < p.x2 && py > p.y1 && py < p.y2;
}

static bool inside(PanelId id) { return inside(panel(id)); }

// Quadrant 0..3 of a panel's 2x2 square under the pointer; -1 on its centre
// lines.
static int quadrant(PanelId id)
{
    const Panel &p = panel(id);
    int half = (p.x2 - p.x1) / 2;
    int dx = px - p.x1, dy = py - p.y1;
    if (dx == half || dy == half)
        return -1;
    return (dx > half ? 1 : 0) + (dy > half ? 2 : 0);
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

// The map view's current screen shows rows 220..475 of the pointer. The rows
// below it (476..479, the outline and under it) would compute a ninth cell
// row that belongs to the next layout, so a click there changes nothing.
static bool on_current_screen_cells()
{
    return inside(PANEL_MAP_SCREEN);
}

static uint8_t &map_cell_under_pointer()
{
    const Panel &map = panel(PANEL_MAP_SCREEN);
    return screen_layouts(screen_order(editor.map_screen), (py - map.y1) / 32, (px - map.x1) / 32);
}

static int palette_index_under_pointer()
{
    const Panel &palette = panel(PANEL_PALETTE);
    return ((py - palette.y1) / 16) * 20 + (px - palette.x1) / 16;
}

// The sprite field rows and the map screen line share one shape: a "<" box
// that lowers and a ">" box that raises a byte; the rows between their top
// and bottom edges, strictly, take the click.
static int arrow_step(const Panel &down, const Panel &up)
{
    if (py <= down.y1 || py >= down.y2)
        return 0;
    if (px > down.x1 && px < down.x2)
        return -1;
    if (px > up.x1 && px < up.x2)
        return +1;
    return 0;
}

// Sprite field rows 1..4 below the current sprite's row 0.
constexpr uint8_t &(*SPRITE_FIELD_TABLES[])(int k) = {sprite_xs, sprite_ys, sprite_screens, sprite_types};
static_assert(sizeof SPRITE_FIELD_TABLES / sizeof SPRITE_FIELD_TABLES[0] == 4);

static void left_button_commands()
{
    const Panel &sheet = panel(PANEL_TILE_SHEET);
    if (px < sheet.x2 && py < sheet.y2)
        editor.selected_tile = (uint8_t)((px + 1) / 8 + ((py + 1) / 8) * 16);

    if (inside(PANEL_PALETTE)) {
        palette_sets(palette_index_under_pointer())++;
        rebuild_colours_and_grid();
    }

    const Panel &blocks = panel(PANEL_BLOCK_STRIP);
    if (py > blocks.y1 && py < blocks.y2 && px / 16 < 9 && px / 16 != 4)
        editor.selected_block = (uint8_t)(editor.selected_block + px / 16 - 4);

    if (inside(PANEL_BLOCK_MARKER)) {
        int q = quadrant(PANEL_BLOCK_MARKER);
        if (q >= 0)
            block_table(editor.selected_block, q) = editor.selected_tile;
        rebuild_blocks();
    }

    const Panel &structures = panel(PANEL_STRUCTURE_STRIP);
    if (py > structures.y1 && py < structures.y2 && px / 32 < 9 && px / 32 != 4)
        editor.selected_structure = (uint8_t)(editor.selected_structure + px / 32 - 4);

    if (inside(PANEL_STRUCTURE_MARKER)) {
        int q = quadrant(PANEL_STRUCTURE_MARKER);
        if (q >= 0)
            structure_table(editor.selected_structure, q) = editor.selected_block;
        rebuild_structures();
    }

    const Panel &map = panel(PANEL_MAP_SCREEN);
    if (py > map.y1 && px < map.x1 && editor.map_screen > 0) {
        editor.map_screen--;
        render_screens(editor.map_screen);
    }
    if (py > map.y1 && px > map.x2 && editor.map_screen < 63) {
        editor.map_screen++;
        render_screens(editor.map_screen);
    }

    if (on_current_screen_cells() && !editor.sprite_mode) {
        map_cell_under_pointer() = editor.selected_structure;
        render_screens(editor.map_screen);
    }

    // Sprite placement stores the column clicked as the sprite's X, biased
    // and wrapped to a byte as sprite_x_of_column says.
    if (py >= map.y1 && px >= map.x1 && px < map.x2 && editor.sprite_mode && !key[KEY_INSERT]) {
        sprite_screens(editor.current_sprite) = editor.map_screen;
        sprite_xs(editor.current_sprite) = sprite_x_of_column(px - map.x1);
        sprite_ys(editor.current_sprite) = (uint8_t)(py - map.y1);
        render_screens(editor.map_screen);
    }

    if (inside(PANEL_BLOCKPAL_BOX)) {
        uint8_t &attribute = block_attr(editor.selected_block);
        attribute = (uint8_t)((attribute & 0xF0) | ((attribute + 1) & 0x0F));
        rebuild_blocks();
    }
    if (inside(PANEL_BLOCKDATA_BOX)) {
        block_attr(editor.selected_block) += 0x10;
        rebuild_blocks();
    }

    // The level arrows press E or R for this frame; the key rows act on them.
    if (inside(PANEL_LEVEL_DOWN))
        key[KEY_E] = 1;
    if (inside(PANEL_LEVEL_UP))
        key[KEY_R] = 1;

    if (int step = arrow_step(sprite_row_box(PANEL_SPRITE_DOWN, 0), sprite_row_box(PANEL_SPRITE_UP, 0))) {
        editor.current_sprite = (uint8_t)(editor.current_sprite + step);
        render_screens(editor.map_screen);
    }
    for (int row = 1; row <= 4; row++) {
        uint8_t &(*table)(int k) = SPRITE_FIELD_TABLES[row - 1];
        if (int step = arrow_step(sprite_row_box(PANEL_SPRITE_DOWN, row), sprite_row_box(PANEL_SPRITE_UP, row))) {
            table(editor.current_sprite) = (uint8_t)(table(editor.current_sprite) + step);
            render_screens(editor.map_screen);
        }
    }
    if (int step = arrow_step(panel(PANEL_MAP_SCREEN_DOWN), panel(PANEL_MAP_SCREEN_UP))) {
        screen_order(editor.map_screen) = (uint8_t)(screen_order(editor.map_screen) + step);
        render_screens(editor.map_screen);
    }

    if (inside(PANEL_COMMAND_BOX))
        editor.command++;
    if (inside(PANEL_DIRECTION_BOX))
        screen_direction(editor.command) += 0x10;
    if (inside(PANEL_PALETTE_BYTE_BOX))
        screen_palette(editor.command) = (uint8_t)((screen_palette(editor.command) + 1) & 3);
    if (inside(PANEL_CHR_BYTE_BOX))
        screen_chr_data(editor.command) += 0x10;
}

static void raise_low_nibble(uint8_t &byte)
{
    byte = (uint8_t)((byte & 0xF0) | ((byte + 1) & 0x0F));
}

static void right_button_commands()
{
    if (inside(PANEL_PALETTE)) {
        palette_sets(palette_index_under_pointer())--;
        rebuild_colours_and_grid();
    }

    if (on_current_screen_cells())
        editor.selected_structure = map_cell_under_pointer();

    if (inside(PANEL_STRUCTURE_MARKER)) {
        int q = quadrant(PANEL_STRUCTURE_MARKER);
        if (q >= 0)
            editor.selected_block = structure_table(editor.selected_structure, q);
        rebuild_structures();
    }

    if (inside(PANEL_COMMAND_BOX))
        editor.command--;
    if (inside(PANEL_DIRECTION_BOX))
        raise_low_nibble(screen_direction(editor.command));
    if (inside(PANEL_CHR_BYTE_BOX))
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
    const Panel &map = panel(PANEL_MAP_SCREEN);
    if (key[KEY_INSERT] && editor.left_click && py > map.y1 && px > map.x1 && px < map.x2) {
        insert_sprite(editor.map_screen, sprite_x_of_column(px - map.x1), (uint8_t)(py - map.y1));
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
