/*
 * Composes one editor frame into caches.back_buffer from cached bitmaps and the current editor and
 * level-bank values. It draws the tile sheet, the block and structure strips centred on the
 * selection, three map screens, the palette grid, and the text fields with their arrow boxes and
 * outlines. The mouse cursor goes last, so it sits over everything. draw_frame only reads state,
 * and the caches it draws must already be built. draw_help_frame replaces the whole frame with a
 * single line.
 */
#include <allegro.h>

#include "gfx/caches.h"
#include "rom/level_bank.h"
#include "shell/editor_state.h"
#include "shell/frame.h"
#include "shell/panels.h"

static int white() { return makecol(255, 255, 255); }
static int red() { return makecol(255, 0, 0); }

static void outline(BITMAP *bitmap, const Panel &p, int colour) { rect(bitmap, p.x1, p.y1, p.x2, p.y2, colour); }

// Sprite field rows: each a 22-character line with "<" and ">" arrow boxes.
struct SpriteField {
    const char *format;
    uint8_t &(*table)(int k);   // null for the sprite number itself
};
constexpr SpriteField SPRITE_FIELDS[] = {
    {"< CURRENT SPRITE %3d >", nullptr},
    {"<    SPRITE X %3d    >", sprite_xs},
    {"<    SPRITE Y %3d    >", sprite_ys},
    {"<  SPRITE SCREEN %3d >", sprite_screens},
    {"<  SPRITE TYPE 0x%2x  >", sprite_types},
};
// draw_frame walks rows 0..4 by index, so the table must hold exactly five rows.
static_assert(sizeof SPRITE_FIELDS / sizeof SPRITE_FIELDS[0] == 5);

// Command field rows: each line stands at the top-left corner of its box.
struct CommandField {
    PanelId box;
    const char *format;
    uint8_t &(*table)(int n);   // null for the command number itself
};
constexpr CommandField COMMAND_FIELDS[] = {
    {PANEL_COMMAND_BOX, "COMMAND = %3d", nullptr},
    {PANEL_DIRECTION_BOX, "SCREEN DIRECTION %2x", screen_direction},
    {PANEL_PALETTE_BYTE_BOX, "SCREEN PALLETE %2x", screen_palette},
    {PANEL_CHR_BYTE_BOX, "SCREEN CHR DATA %2x", screen_chr_data},
};
static_assert(sizeof COMMAND_FIELDS / sizeof COMMAND_FIELDS[0] == 4);

void draw_frame()
{
    BITMAP *bb = caches.back_buffer;
    clear_bitmap(bb);

    const Panel &sheet = panel(PANEL_TILE_SHEET);
    // 256 tiles sit 16 to a row, 8 pixels each, one pixel inside the outline; tile 37 is column 5,
    // row 2, drawn at (41, 17).
    for (int i = 0; i < 256; i++)
        draw_cached(bb, caches.tile_bitmaps[editor.tile_sheet_palette][i], sheet.x1 + 1 + 8 * (i % 16),
                    sheet.y1 + 1 + 8 * (i / 16));

    const Panel &blocks = panel(PANEL_BLOCK_STRIP);
    // Slot k shows block selected_block + k - 4 wrapped to a byte, so slot 4 (x 64) is the
    // selection under the marker; with block 2 selected the strip runs 254, 255, 0 .. 6.
    for (int k = 0; k < 9; k++)
        draw_cached(bb, caches.block_bitmaps[(uint8_t)(editor.selected_block + k - 4)], blocks.x1 + 16 * k, blocks.y1);
    outline(bb, panel(PANEL_BLOCK_MARKER), red());

    const Panel &structures = panel(PANEL_STRUCTURE_STRIP);
    // Same scheme at 32 pixels a structure: slot 4, at x 128, sits under the structure marker.
    for (int k = 0; k < 9; k++)
        draw_cached(bb, caches.structure_bitmaps[(uint8_t)(editor.selected_structure + k - 4)],
                    structures.x1 + 32 * k, structures.y1);
    outline(bb, panel(PANEL_STRUCTURE_MARKER), red());

    // The neighbours are drawn 64 pixels off the edges so that 192 columns
    // of each show beside the current screen.
    const Panel &map = panel(PANEL_MAP_SCREEN);
    // The & 63 wraps the neighbours' indices: on screen 0 the left neighbour shows screen 63, and
    // on screen 63 the right one shows screen 0.
    draw_cached(bb, caches.screen_bitmaps[(editor.map_screen - 1) & 63], map.x1 - SCREEN_SIDE, map.y1);
    draw_cached(bb, caches.screen_bitmaps[editor.map_screen & 63], map.x1, map.y1);
    draw_cached(bb, caches.screen_bitmaps[(editor.map_screen + 1) & 63], map.x2, map.y1);
    outline(bb, panel(PANEL_MAP_OUTLINE), red());

    const Panel &palette = panel(PANEL_PALETTE);
    draw_cached(bb, caches.palette_grid, palette.x1, palette.y1);
    outline(bb, palette, white());

    // Only layouts 0..31 lie inside the bank's layout table.
    int layout = screen_order(editor.map_screen);
    const Panel &map_line = panel(PANEL_MAP_SCREEN_DOWN), &level_line = panel(PANEL_LEVEL_DOWN);
    print_text(bb, map_line.x1, map_line.y1, layout > 31 ? red() : white(), "<    Map Screen %3d  >", layout);
    print_text(bb, level_line.x1, level_line.y1, white(), "<    LEVEL %5d     >", editor.level);

    for (int row = 0; row < 5; row++) {
        const SpriteField &field = SPRITE_FIELDS[row];
        Panel down = sprite_row_box(PANEL_SPRITE_DOWN, row);
        // Row 0 shows the sprite number itself; rows 1..4 show that sprite's X, Y, screen and type
        // bytes, each row 8 pixels below the last.
        int value = field.table ? field.table(editor.current_sprite) : editor.current_sprite;
        print_text(bb, down.x1, down.y1, white(), field.format, value);
        outline(bb, down, white());
        outline(bb, sprite_row_box(PANEL_SPRITE_UP, row), white());
    }
    // Row 5's box serves only as a position, y 96, for the end-of-list line; it is never outlined.
    Panel below = sprite_row_box(PANEL_SPRITE_DOWN, 5);
    if (is_end_marker(editor.current_sprite))
        print_text(bb, below.x1, below.y1, white(), "NULL END OF SPRITES");

    for (const CommandField &field : COMMAND_FIELDS) {
        const Panel &box = panel(field.box);
        // Each field after the first reads its table at the current command's index.
        int value = field.table ? field.table(editor.command) : editor.command;
        print_text(bb, box.x1, box.y1, white(), field.format, value);
        outline(bb, box, white());
    }
    print_text(bb, 130, 97, red(), "^NOT ALL DECODED YET^");

    print_text(bb, 130, 0, white(), "Selected Block = %d   ", editor.selected_block);
    print_text(bb, 130, 8, white(), "Structure = %d  ", editor.selected_structure);
    print_text(bb, 130, 16, white(), "Selected Pallete = %d  ", editor.selected_palette);
    print_text(bb, 130, 24, white(), "Data Offset = 0x%x", editor.data_offset);
    print_text(bb, 130, 32, white(), "Chr Offset = 0x%x", editor.chr_offset);
    print_text(bb, 130, 40, white(), "Mouse Location %d, %d", mouse_x, mouse_y);

    // The low nibble is shown as blockpal and the high nibble as blockdata: an attribute of 0x3A
    // shows 0xa and 0x3.
    int attribute = block_attr(editor.selected_block);
    print_text(bb, 144, 136, white(), "blockpal = 0x%x", attribute & 0x0F);
    print_text(bb, 144, 144, white(), "blockdata = 0x%x", (attribute >> 4) & 0x0F);

    print_text(bb, 300, 0, white(), "Quorvik 1.01 (Win32)");
    print_text(bb, 300, 8, white(), "NES level editor for");
    print_text(bb, 300, 16, white(), "megaman3.nes");
    print_text(bb, 300, 24, white(), "F5 saves, F4 reloads");
    print_text(bb, 300, 32, white(), "hold F1 for help");

    outline(bb, panel(PANEL_BLOCKPAL_BOX), white());
    outline(bb, panel(PANEL_BLOCKDATA_BOX), white());

    outline(bb, sheet, white());
    int t = editor.selected_tile;
    // Same placement as the sheet loop, so the 8x8 rectangle covers exactly the selected tile's
    // pixels tx..tx+7.
    int tx = sheet.x1 + 1 + 8 * (t % 16), ty = sheet.y1 + 1 + 8 * (t / 16);
    rect(bb, tx, ty, tx + 7, ty + 7, white());

    outline(bb, panel(PANEL_LEVEL_DOWN), white());
    outline(bb, panel(PANEL_LEVEL_UP), white());
    outline(bb, panel(PANEL_MAP_SCREEN_DOWN), white());
    outline(bb, panel(PANEL_MAP_SCREEN_UP), white());

    // Drawn last so no panel covers it; masked_blit leaves out the cursor's mask-colour pixels.
    masked_blit(caches.cursor_bitmap, bb, 0, 0, mouse_x, mouse_y, 16, 16);
}

void draw_help_frame()
{
    clear_bitmap(caches.back_buffer);
    print_text(caches.back_buffer, 0, 0, white(), "PLEASE SEE README.TXT FOR HELP");
}
