// The fixed regions of the 640x480 frame, in back_buffer pixels: where
// draw_frame puts each panel and where process_input finds it under the
// pointer. A region is an outline with both corners inclusive, as rect
// draws it; a click falls in a region when it lies strictly inside the
// outline.
#pragma once

struct Panel {
    int x1, y1, x2, y2;
};

enum PanelId {
    PANEL_TILE_SHEET,         // tiles at 1..128 x 1..128, one pixel inside the outline
    PANEL_PALETTE,            // palette_grid at its top-left corner
    PANEL_BLOCK_STRIP,        // nine 16x16 blocks from its top-left corner
    PANEL_BLOCK_MARKER,       // the selected block, its quadrants clicked
    PANEL_STRUCTURE_STRIP,    // nine 32x32 structures from its top-left corner
    PANEL_STRUCTURE_MARKER,   // the selected structure, its quadrants clicked
    PANEL_MAP_OUTLINE,        // one row above and below the screens
    PANEL_MAP_SCREEN,         // the current screen's 256x256 from (x1, y1); its neighbours left and right
    PANEL_BLOCKPAL_BOX,
    PANEL_BLOCKDATA_BOX,
    PANEL_LEVEL_DOWN,         // the level line at its top-left corner
    PANEL_LEVEL_UP,
    PANEL_MAP_SCREEN_DOWN,    // the map screen line at its top-left corner
    PANEL_MAP_SCREEN_UP,
    PANEL_SPRITE_DOWN,        // the first sprite field row; the others follow every SPRITE_ROW_STEP
    PANEL_SPRITE_UP,
    PANEL_COMMAND_BOX,        // the command fields, one under the other
    PANEL_DIRECTION_BOX,
    PANEL_PALETTE_BYTE_BOX,
    PANEL_CHR_BYTE_BOX,
    PANEL_COUNT
};

constexpr Panel PANELS[] = {
    {0, 0, 129, 129},       {290, 106, 610, 170},   {0, 136, 144, 152},     {64, 136, 80, 152},
    {0, 160, 288, 192},     {128, 160, 160, 192},   {192, 219, 448, 476},   {192, 220, 448, 476},
    {232, 136, 256, 144},   {240, 144, 264, 152},   {396, 203, 404, 211},   {564, 203, 572, 211},
    {396, 211, 404, 219},   {564, 211, 572, 219},   {300, 56, 308, 64},     {468, 56, 474, 64},
    {130, 64, 234, 72},     {130, 72, 280, 80},     {130, 80, 264, 88},     {130, 88, 272, 96},
};
static_assert(sizeof PANELS / sizeof PANELS[0] == PANEL_COUNT);

constexpr int SPRITE_ROW_STEP = 8;   // sprite field rows: current sprite, X, Y, screen, type
constexpr int SCREEN_SIDE = 256;

constexpr const Panel &panel(PanelId id) { return PANELS[id]; }

constexpr Panel sprite_row_box(PanelId arrow, int row)   // the arrow box of sprite field row 0..4
{
    return Panel{panel(arrow).x1, panel(arrow).y1 + SPRITE_ROW_STEP * row, panel(arrow).x2,
                 panel(arrow).y2 + SPRITE_ROW_STEP * row};
}
