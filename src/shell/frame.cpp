#include <allegro.h>

#include "gfx/caches.h"
#include "rom/level_bank.h"
#include "shell/editor_state.h"
#include "shell/frame.h"

static int white() { return makecol(255, 255, 255); }
static int red() { return makecol(255, 0, 0); }

// Sprite field rows: each a 22-character line with "<" and ">" arrow boxes.
struct SpriteField {
    int y;
    const char *format;
    uint8_t &(*table)(int k);   // null for the sprite number itself
};
constexpr SpriteField SPRITE_FIELDS[] = {
    {56, "< CURRENT SPRITE %3d >", nullptr},
    {64, "<    SPRITE X %3d    >", sprite_xs},
    {72, "<    SPRITE Y %3d    >", sprite_ys},
    {80, "<  SPRITE SCREEN %3d >", sprite_screens},
    {88, "<  SPRITE TYPE 0x%2x  >", sprite_types},
};
static_assert(sizeof SPRITE_FIELDS / sizeof SPRITE_FIELDS[0] == 5);

// Command field rows: each line is followed by a box around it.
struct CommandField {
    int y;
    const char *format;
    uint8_t &(*table)(int n);   // null for the command number itself
    int box_right;
};
constexpr CommandField COMMAND_FIELDS[] = {
    {64, "COMMAND = %3d", nullptr, 234},
    {72, "SCREEN DIRECTION %2x", screen_direction, 280},
    {80, "SCREEN PALLETE %2x", screen_palette, 264},
    {88, "SCREEN CHR DATA %2x", screen_chr_data, 272},
};
static_assert(sizeof COMMAND_FIELDS / sizeof COMMAND_FIELDS[0] == 4);

void draw_frame()
{
    BITMAP *bb = caches.back_buffer;
    clear_bitmap(bb);

    for (int i = 0; i < 256; i++)
        draw_cached(bb, caches.tile_bitmaps[editor.tile_sheet_palette][i], 8 * (i % 16) + 1, 8 * (i / 16) + 1);

    for (int k = 0; k < 9; k++)
        draw_cached(bb, caches.block_bitmaps[(uint8_t)(editor.selected_block + k - 4)], 16 * k, 136);
    rect(bb, 64, 136, 80, 152, red());

    for (int k = 0; k < 9; k++)
        draw_cached(bb, caches.structure_bitmaps[(uint8_t)(editor.selected_structure + k - 4)], 32 * k, 160);
    rect(bb, 128, 160, 160, 192, red());

    // The neighbours are drawn 64 pixels off the edges so that 192 columns
    // of each show beside the current screen.
    draw_cached(bb, caches.screen_bitmaps[(editor.map_screen - 1) & 63], -64, 220);
    draw_cached(bb, caches.screen_bitmaps[editor.map_screen & 63], 192, 220);
    draw_cached(bb, caches.screen_bitmaps[(editor.map_screen + 1) & 63], 448, 220);
    rect(bb, 192, 219, 448, 476, red());

    draw_cached(bb, caches.palette_grid, 290, 106);
    rect(bb, 290, 106, 610, 170, white());

    // Only layouts 0..31 lie inside the bank's layout table.
    int layout = screen_order(editor.map_screen);
    print_text(bb, 396, 211, layout > 31 ? red() : white(), "<    Map Screen %3d  >", layout);
    print_text(bb, 396, 203, white(), "<    LEVEL %5d     >", editor.level);

    for (const SpriteField &field : SPRITE_FIELDS) {
        int value = field.table ? field.table(editor.current_sprite) : editor.current_sprite;
        print_text(bb, 300, field.y, white(), field.format, value);
        rect(bb, 300, field.y, 308, field.y + 8, white());
        rect(bb, 468, field.y, 474, field.y + 8, white());
    }
    if (is_end_marker(editor.current_sprite))
        print_text(bb, 300, 96, white(), "NULL END OF SPRITES");

    for (const CommandField &field : COMMAND_FIELDS) {
        int value = field.table ? field.table(editor.command) : editor.command;
        print_text(bb, 130, field.y, white(), field.format, value);
        rect(bb, 130, field.y, field.box_right, field.y + 8, white());
    }
    print_text(bb, 130, 97, red(), "^NOT ALL DECODED YET^");

    print_text(bb, 130, 0, white(), "Selected Block = %d   ", editor.selected_block);
    print_text(bb, 130, 8, white(), "Structure = %d  ", editor.selected_structure);
    print_text(bb, 130, 16, white(), "Selected Pallete = %d  ", editor.selected_palette);
    print_text(bb, 130, 24, white(), "Data Offset = 0x%x", editor.data_offset);
    print_text(bb, 130, 32, white(), "Chr Offset = 0x%x", editor.chr_offset);
    print_text(bb, 130, 40, white(), "Mouse Location %d, %d", mouse_x, mouse_y);

    int attribute = block_attr(editor.selected_block);
    print_text(bb, 144, 136, white(), "blockpal = 0x%x", attribute & 0x0F);
    print_text(bb, 144, 144, white(), "blockdata = 0x%x", (attribute >> 4) & 0x0F);

    print_text(bb, 300, 0, white(), "Quorvik 1.01 (Win32)");
    print_text(bb, 300, 8, white(), "NES level editor for");
    print_text(bb, 300, 16, white(), "megaman3.nes");
    print_text(bb, 300, 24, white(), "F5 saves, F4 reloads");
    print_text(bb, 300, 32, white(), "hold F1 for help");

    rect(bb, 232, 136, 256, 144, white());
    rect(bb, 240, 144, 264, 152, white());

    rect(bb, 0, 0, 129, 129, white());
    int t = editor.selected_tile;
    rect(bb, 8 * (t % 16) + 1, 8 * (t / 16) + 1, 8 * (t % 16) + 8, 8 * (t / 16) + 8, white());

    rect(bb, 396, 203, 404, 211, white());
    rect(bb, 564, 203, 572, 211, white());
    rect(bb, 396, 211, 404, 219, white());
    rect(bb, 564, 211, 572, 219, white());

    masked_blit(caches.cursor_bitmap, bb, 0, 0, mouse_x, mouse_y, 16, 16);
}

void draw_help_frame()
{
    clear_bitmap(caches.back_buffer);
    print_text(caches.back_buffer, 0, 0, white(), "PLEASE SEE README.TXT FOR HELP");
}
