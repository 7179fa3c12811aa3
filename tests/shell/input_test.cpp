// process_input, headless: the pointer, buttons and keys are set in the
// library's own variables, one input step runs, and the whole outcome is
// checked: every EditorState field, every byte of the image, every entry of
// key[] and the exact sequence of pipeline steps run.
//
// Each case starts from one base state (level 2, distinctive selections, the
// image filled with a pattern, both click latches armed), applies its setup,
// and states its outcome as the change from that state.
#include <gtest/gtest.h>
#include <allegro.h>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "gfx/caches.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "shell/editor_state.h"
#include "shell/frame.h"
#include "support/headless.h"

namespace {

using Steps = std::vector<int>;
// Drives process_input through tables of cases. Each case gives a pointer position, a button mask,
// optional held keys, a setup and an expectation written as code that edits the globals. run_case
// builds the base state, applies the setup, snapshots editor and rom, and runs one step. It then
// restores the snapshot, applies the expectation plus the click and latch values implied by the
// buttons, and compares: listed state fields, the image byte for byte, the logged step list
// exactly, and key[]. Later tests run several frames in a row, and the FileKeys fixture saves the
// base image first so F2, F4 and F5 work against real files.
const Steps NONE = {};
// Each list is the exact sequence of step numbers a case expects in pipeline_log, compared as a
// whole, so an extra, missing or reordered step fails; TILES is the only list that is not a run
// ending at 6 or 7.
const Steps TILES = {3};
const Steps SCREENS = {6};
const Steps STRUCTURES = {5, 6};
const Steps BLOCKS = {4, 5, 6};
const Steps COLOURS = {2, 3, 4, 5, 6};
const Steps GRID = {2, 3, 4, 5, 6, 7};
const Steps ALL = {1, 2, 3, 4, 5, 6, 7};

// Returns a followed by a copy of itself, for cases where two actions in one step each log the
// same steps. "Both buttons on the palette" expects twice(GRID) and no net change, since the left
// click adds one and the right click takes it away.
Steps twice(const Steps &a)
{
    Steps s = a;
    s.insert(s.end(), a.begin(), a.end());
    return s;
}

// Values for mouse_b: run_case reads bit 0 as the left button and bit 1 as the right, so LR
// presses both.
constexpr int L = 1, R = 2, LR = 3;

// A spot that no region claims, for the key cases.
constexpr int IDLE_X = 620, IDLE_Y = 10;

// Base state.
constexpr uint8_t BASE_TILE = 0x37, BASE_BLOCK = 0x42, BASE_STRUCTURE = 0x63;
// Distinct, non-zero selections, so a handler that reads the wrong field or resets one shows up as
// a changed value.
constexpr uint8_t BASE_SCREEN = 10, BASE_LAYOUT = 3, BASE_COMMAND = 5, BASE_SPRITE = 9;

// Expectations that change level call this too, so data_offset and chr_offset must follow the
// level table. "Level step keeps the other fields" relies on it: a custom chr_offset is replaced
// by the table's, while sprite_mode stays set.
void set_level(int level)
{
    editor.level = (uint8_t)level;
    editor.data_offset = level_table[level].data_offset;
    editor.chr_offset = level_table[level].chr_offset;
}

void base_state()
{
    // reset_editor runs first, so every case and sequence starts from the same fields before the
    // base values below are written over them.
    reset_editor();
    // Pattern i * 7 + 3, truncated to a byte, gives each image byte a known value that differs
    // from its neighbours by 7. A stray write of a different value anywhere is then caught by
    // expect_same_image.
    for (int i = 0; i < ROM_IMAGE_SIZE; i++)
        rom.bytes[i] = (uint8_t)(i * 7 + 3);
    set_level(2);
    editor.map_screen = BASE_SCREEN;
    editor.selected_tile = BASE_TILE;
    editor.selected_block = BASE_BLOCK;
    editor.selected_structure = BASE_STRUCTURE;
    editor.selected_palette = 1;
    editor.tile_sheet_palette = 2;
    editor.current_sprite = BASE_SPRITE;
    editor.command = BASE_COMMAND;
    // Both latches armed means a button pressed in the case's single step counts as a click.
    editor.left_armed = 1;
    editor.right_armed = 1;
    // Screen 10 shows layout 3, so painting and picking cases land on screen_layouts(BASE_LAYOUT,
    // ...).
    screen_order(BASE_SCREEN) = BASE_LAYOUT;
}

void sprite_mode() { editor.sprite_mode = 1; }

void empty_sprite_list()
{
    // Writes 0xFF to all four arrays for all 256 slots; the insertion tests count entries with
    // is_end_marker after this and expect only what they inserted.
    for (int k = 0; k < 256; k++)
        sprite_screens(k) = sprite_xs(k) = sprite_ys(k) = sprite_types(k) = 0xFF;
}

// The entry an insertion into an empty list makes at slot 0.
void inserted_first(uint8_t x, uint8_t y)
{
    // Sprite type is not set, so slot 0 keeps the 0xFF written by empty_sprite_list; the expected
    // insertion changes screen, X, Y and the current sprite only.
    sprite_screens(0) = BASE_SCREEN;
    sprite_xs(0) = x;
    sprite_ys(0) = y;
    editor.current_sprite = 0;
}

// One step of process_input. The pointer and buttons go into Allegro's mouse variables, and keys
// are set in key[] before the step.
struct Case {
    const char *name;
    int x, y, buttons;
    void (*setup)();    // after the base state; may be null
    // Runs after the state before the step has been restored, so it only writes the fields and
    // bytes that should change. Click and latch fields are filled in by run_case from buttons
    // afterwards.
    void (*expect)();   // turns the state before into the state after; null: no change
    Steps steps;
    std::vector<int> keys = {};   // down before the step
};

// Compares field by field instead of with memcmp, so a failure names the field and padding bytes
// cannot cause one.
void expect_state(const EditorState &a, const EditorState &e)
{
    EXPECT_EQ(a.level, e.level) << "level";
    EXPECT_EQ(a.data_offset, e.data_offset) << "data_offset";
    EXPECT_EQ(a.chr_offset, e.chr_offset) << "chr_offset";
    EXPECT_EQ(a.map_screen, e.map_screen) << "map_screen";
    EXPECT_EQ(a.selected_tile, e.selected_tile) << "selected_tile";
    EXPECT_EQ(a.selected_block, e.selected_block) << "selected_block";
    EXPECT_EQ(a.selected_structure, e.selected_structure) << "selected_structure";
    EXPECT_EQ(a.selected_palette, e.selected_palette) << "selected_palette";
    EXPECT_EQ(a.tile_sheet_palette, e.tile_sheet_palette) << "tile_sheet_palette";
    EXPECT_EQ(a.current_sprite, e.current_sprite) << "current_sprite";
    EXPECT_EQ(a.sprite_mode, e.sprite_mode) << "sprite_mode";
    EXPECT_EQ(a.command, e.command) << "command";
    EXPECT_EQ(a.left_click, e.left_click) << "left_click";
    EXPECT_EQ(a.right_click, e.right_click) << "right_click";
    EXPECT_EQ(a.left_armed, e.left_armed) << "left_armed";
    EXPECT_EQ(a.right_armed, e.right_armed) << "right_armed";
    EXPECT_EQ(a.quit_requested, e.quit_requested) << "quit_requested";
}

// Namespace-scope images shared by run_case and the F4 test, which uses rom_before to hold the
// saved file's contents.
RomImage rom_before, rom_after;

// Reports only the first differing byte, with its image index and its offset from PRG_START plus
// data_offset, then stops so one bad write does not flood the output.
void expect_same_image(const RomImage &actual, const RomImage &expected, int data_offset)
{
    for (int i = 0; i < ROM_IMAGE_SIZE; i++) {
        if (actual.bytes[i] != expected.bytes[i]) {
            ADD_FAILURE() << "image byte 0x" << std::hex << i << " (bank offset 0x"
                          << i - PRG_START - data_offset << ") is 0x" << int(actual.bytes[i]) << ", want 0x"
                          << int(expected.bytes[i]);
            return;
        }
    }
}

Steps logged_steps()
{
    Steps s;
    // count can exceed what the log holds, so reading stops at PIPELINE_LOG_SIZE; an overflowing
    // log then shows up as a list that is too short.
    for (int i = 0; i < pipeline_log.count && i < PIPELINE_LOG_SIZE; i++)
        s.push_back(pipeline_log.steps[i]);
    return s;
}

// The two keys process_input leaves down; every other key a case presses is expected back at 0
// after the step.
bool held_key(int k) { return k == KEY_INSERT || k == KEY_LSHIFT; }

void run_case(const Case &c)
{
    // The case name is attached to every failure below, since each table runs in one test.
    SCOPED_TRACE(c.name);
    base_state();
    if (c.setup)
        c.setup();
    mouse_x = c.x;
    mouse_y = c.y;
    mouse_b = c.buttons;
    // LSHIFT held keeps both latches armed after a press; shift records that for the expected
    // latch values.
    bool shift = false;
    for (int k : c.keys) {
        key[k] = 1;
        shift = shift || k == KEY_LSHIFT;
    }
    // Snapshots are taken after setup and input, so the expectation is applied to exactly the
    // state process_input saw.
    EditorState before = editor;
    rom_before = rom;
    // Cleared after setup, so steps logged while building the case are not counted.
    clear_pipeline_log();

    process_input();

    EditorState actual = editor;
    rom_after = rom;
    Steps steps = logged_steps();

    // The globals are turned back into the state before the step, and the expectation is then
    // applied to them. From here on editor and rom hold the expected result, not the actual one.
    editor = before;
    rom = rom_before;
    if (c.expect)
        c.expect();
    // A pressed button on armed latches always gives a click in this step. The latch then disarms
    // unless LSHIFT is held: for L without shift, left_click 1 and left_armed 0, while right_click
    // 0 and right_armed 1.
    editor.left_click = c.buttons & 1;
    editor.right_click = (c.buttons >> 1) & 1;
    editor.left_armed = shift || !(c.buttons & 1);
    editor.right_armed = shift || !(c.buttons & 2);
    expect_state(actual, editor);
    expect_same_image(rom_after, rom, before.data_offset);
    EXPECT_EQ(steps, c.steps) << "pipeline steps";
    // Every key code is checked, not just the pressed ones, so a handler that sets an unrelated
    // key also fails.
    for (int k = 0; k < KEY_MAX; k++) {
        bool down = false;
        for (int held : c.keys)
            down = down || (held == k && held_key(k));
        EXPECT_EQ(key[k] != 0, down) << "key " << k;
    }
}

class Input : public ::testing::Test {
protected:
    // Runs once per suite before its first test; FileKeys inherits it.
    static void SetUpTestSuite() { use_depth(16); }
};

// Left-button table, rows 1 to 24, each region inside, on its edges and just
// outside.
const Case LEFT_CASES[] = {
    // 1 tile sheet: column (x + 1) / 8, row (y + 1) / 8, row 16 wrapping to 0
    {"tile sheet (0,0)", 0, 0, L, [] { editor.selected_tile = 99; }, [] { editor.selected_tile = 0; }, NONE},
    {"tile sheet (6,6)", 6, 6, L, nullptr, [] { editor.selected_tile = 0; }, NONE},
    {"tile sheet (7,0)", 7, 0, L, nullptr, [] { editor.selected_tile = 1; }, NONE},
    {"tile sheet (7,7)", 7, 7, L, nullptr, [] { editor.selected_tile = 17; }, NONE},
    {"tile sheet (127,0)", 127, 0, L, nullptr, [] { editor.selected_tile = 16; }, NONE},
    {"tile sheet (128,128)", 128, 128, L, nullptr, [] { editor.selected_tile = 16; }, NONE},
    {"tile sheet (0,128)", 0, 128, L, [] { editor.selected_tile = 99; }, [] { editor.selected_tile = 0; }, NONE},
    {"right of the tile sheet", 129, 0, L, nullptr, nullptr, NONE},
    {"below the tile sheet", 0, 129, L, nullptr, nullptr, NONE},
    // 2 palette panel
    {"palette set 0 byte 0", 291, 107, L, nullptr, [] { palette_sets(0)++; }, GRID},
    {"palette set 0 byte 1", 306, 107, L, nullptr, [] { palette_sets(1)++; }, GRID},
    {"palette set 1 byte 0", 291, 122, L, nullptr, [] { palette_sets(20)++; }, GRID},
    {"palette set 3 byte 19", 609, 169, L, nullptr, [] { palette_sets(79)++; }, GRID},
    {"palette byte 255 wraps", 291, 107, L, [] { palette_sets(0) = 255; }, [] { palette_sets(0) = 0; }, GRID},
    {"palette outline left", 290, 107, L, nullptr, nullptr, NONE},
    {"palette outline right", 610, 107, L, nullptr, nullptr, NONE},
    {"palette outline top", 291, 106, L, nullptr, nullptr, NONE},
    {"palette outline bottom", 291, 170, L, nullptr, nullptr, NONE},
    {"both buttons on the palette", 291, 107, LR, nullptr, nullptr, twice(GRID)},
    // 3 block strip
    {"block strip slot 0", 0, 137, L, nullptr, [] { editor.selected_block = BASE_BLOCK - 4; }, NONE},
    {"block strip slot 3", 63, 140, L, nullptr, [] { editor.selected_block = BASE_BLOCK - 1; }, NONE},
    {"block strip slot 5, on the marker", 80, 140, L, nullptr, [] { editor.selected_block = BASE_BLOCK + 1; }, NONE},
    {"block strip slot 8", 143, 151, L, nullptr, [] { editor.selected_block = BASE_BLOCK + 4; }, NONE},
    {"block strip wraps", 0, 140, L, [] { editor.selected_block = 1; }, [] { editor.selected_block = 253; }, NONE},
    {"block strip top edge", 10, 136, L, nullptr, nullptr, NONE},
    {"block strip bottom edge", 10, 152, L, nullptr, nullptr, NONE},
    {"block marker left edge", 64, 140, L, nullptr, nullptr, NONE},
    {"right of the block strip", 144, 140, L, nullptr, nullptr, NONE},
    // 4 selected block: selected_tile into a quadrant
    {"block quadrant 0", 65, 137, L, nullptr, [] { block_table(BASE_BLOCK, 0) = BASE_TILE; }, BLOCKS},
    {"block quadrant 0 inner corner", 71, 143, L, nullptr, [] { block_table(BASE_BLOCK, 0) = BASE_TILE; }, BLOCKS},
    {"block quadrant 1", 73, 137, L, nullptr, [] { block_table(BASE_BLOCK, 1) = BASE_TILE; }, BLOCKS},
    {"block quadrant 2", 65, 145, L, nullptr, [] { block_table(BASE_BLOCK, 2) = BASE_TILE; }, BLOCKS},
    {"block quadrant 3", 79, 151, L, nullptr, [] { block_table(BASE_BLOCK, 3) = BASE_TILE; }, BLOCKS},
    {"block centre column", 72, 140, L, nullptr, nullptr, BLOCKS},
    {"block centre row", 68, 144, L, nullptr, nullptr, BLOCKS},
    // 5 structure strip
    {"structure strip slot 0", 0, 161, L, nullptr, [] { editor.selected_structure = BASE_STRUCTURE - 4; }, NONE},
    {"structure strip slot 3", 127, 170, L, nullptr, [] { editor.selected_structure = BASE_STRUCTURE - 1; }, NONE},
    {"structure strip slot 5, on the marker", 160, 170, L, nullptr,
     [] { editor.selected_structure = BASE_STRUCTURE + 1; }, NONE},
    {"structure strip slot 8", 287, 191, L, nullptr, [] { editor.selected_structure = BASE_STRUCTURE + 4; }, NONE},
    {"structure strip wraps", 287, 170, L, [] { editor.selected_structure = 254; },
     [] { editor.selected_structure = 2; }, NONE},
    {"structure strip top edge", 10, 160, L, nullptr, nullptr, NONE},
    {"structure strip bottom edge", 10, 192, L, nullptr, nullptr, NONE},
    {"structure marker left edge", 128, 170, L, nullptr, nullptr, NONE},
    {"right of the structure strip", 288, 170, L, nullptr, nullptr, NONE},
    // 6 selected structure: selected_block into a quadrant
    {"structure quadrant 0", 129, 161, L, nullptr, [] { structure_table(BASE_STRUCTURE, 0) = BASE_BLOCK; }, STRUCTURES},
    {"structure quadrant 0 inner corner", 143, 175, L, nullptr,
     [] { structure_table(BASE_STRUCTURE, 0) = BASE_BLOCK; }, STRUCTURES},
    {"structure quadrant 1", 145, 161, L, nullptr, [] { structure_table(BASE_STRUCTURE, 1) = BASE_BLOCK; }, STRUCTURES},
    {"structure quadrant 2", 129, 177, L, nullptr, [] { structure_table(BASE_STRUCTURE, 2) = BASE_BLOCK; }, STRUCTURES},
    {"structure quadrant 3", 159, 191, L, nullptr, [] { structure_table(BASE_STRUCTURE, 3) = BASE_BLOCK; }, STRUCTURES},
    {"structure centre column", 144, 170, L, nullptr, nullptr, STRUCTURES},
    {"structure centre row", 135, 176, L, nullptr, nullptr, STRUCTURES},
    // 7, 8 previous and next screens
    {"previous screen", 191, 221, L, nullptr, [] { editor.map_screen = BASE_SCREEN - 1; }, SCREENS},
    {"previous screen far corner", 0, 479, L, nullptr, [] { editor.map_screen = BASE_SCREEN - 1; }, SCREENS},
    {"previous screen top row", 100, 220, L, nullptr, nullptr, NONE},
    {"previous screen at map screen 0", 100, 300, L, [] { editor.map_screen = 0; }, nullptr, NONE},
    {"next screen", 449, 221, L, nullptr, [] { editor.map_screen = BASE_SCREEN + 1; }, SCREENS},
    {"next screen far corner", 639, 479, L, nullptr, [] { editor.map_screen = BASE_SCREEN + 1; }, SCREENS},
    {"next screen top row", 500, 220, L, nullptr, nullptr, NONE},
    {"next screen at map screen 63", 500, 300, L, [] { editor.map_screen = 63; }, nullptr, NONE},
    {"map view outline right", 448, 300, L, nullptr, nullptr, NONE},
    // 9 structure painting: cell (y - 220) / 32, (x - 192) / 32 of the current layout
    {"paint cell 0,0", 193, 221, L, nullptr, [] { screen_layouts(BASE_LAYOUT, 0, 0) = BASE_STRUCTURE; }, SCREENS},
    {"paint cell 0,0 inner corner", 223, 251, L, nullptr, [] { screen_layouts(BASE_LAYOUT, 0, 0) = BASE_STRUCTURE; }, SCREENS},
    {"paint cell 1,1", 224, 252, L, nullptr, [] { screen_layouts(BASE_LAYOUT, 1, 1) = BASE_STRUCTURE; }, SCREENS},
    {"paint cell 7,7", 447, 475, L, nullptr, [] { screen_layouts(BASE_LAYOUT, 7, 7) = BASE_STRUCTURE; }, SCREENS},
    {"paint layout 40, past the layout table", 193, 221, L, [] { screen_order(BASE_SCREEN) = 40; },
     [] { screen_layouts(40, 0, 0) = BASE_STRUCTURE; }, SCREENS},
    {"paint on the outline column", 192, 300, L, nullptr, nullptr, NONE},
    {"paint on the top row", 300, 220, L, nullptr, nullptr, NONE},
    {"paint below the screen, y 476", 300, 476, L, nullptr, nullptr, NONE},
    {"paint below the screen, y 479", 300, 479, L, nullptr, nullptr, NONE},
    // 10 sprite placement: X = x - 184, Y = y - 220, both to a byte
    {"place at 192,220", 192, 220, L, sprite_mode,
     [] { sprite_screens(BASE_SPRITE) = BASE_SCREEN; sprite_xs(BASE_SPRITE) = 8; sprite_ys(BASE_SPRITE) = 0; }, SCREENS},
    {"place at 300,300", 300, 300, L, sprite_mode,
     [] { sprite_screens(BASE_SPRITE) = BASE_SCREEN; sprite_xs(BASE_SPRITE) = 116; sprite_ys(BASE_SPRITE) = 80; }, SCREENS},
    {"place at x 440", 440, 300, L, sprite_mode,
     [] { sprite_screens(BASE_SPRITE) = BASE_SCREEN; sprite_xs(BASE_SPRITE) = 0; sprite_ys(BASE_SPRITE) = 80; }, SCREENS},
    {"place at x 447", 447, 300, L, sprite_mode,
     [] { sprite_screens(BASE_SPRITE) = BASE_SCREEN; sprite_xs(BASE_SPRITE) = 7; sprite_ys(BASE_SPRITE) = 80; }, SCREENS},
    {"place at y 476", 300, 476, L, sprite_mode,
     [] { sprite_screens(BASE_SPRITE) = BASE_SCREEN; sprite_xs(BASE_SPRITE) = 116; sprite_ys(BASE_SPRITE) = 0; }, SCREENS},
    {"place at y 479", 300, 479, L, sprite_mode,
     [] { sprite_screens(BASE_SPRITE) = BASE_SCREEN; sprite_xs(BASE_SPRITE) = 116; sprite_ys(BASE_SPRITE) = 3; }, SCREENS},
    {"place left of the screen steps back instead", 191, 300, L, sprite_mode,
     [] { editor.map_screen = BASE_SCREEN - 1; }, SCREENS},
    {"place on the right outline", 448, 300, L, sprite_mode, nullptr, NONE},
    {"place above the screen", 300, 219, L, sprite_mode, nullptr, NONE},
    // 11, 12 block attribute boxes
    {"blockpal 0x5F", 233, 137, L, [] { block_attr(BASE_BLOCK) = 0x5F; }, [] { block_attr(BASE_BLOCK) = 0x50; }, BLOCKS},
    {"blockpal inner corner", 255, 143, L, [] { block_attr(BASE_BLOCK) = 0x12; }, [] { block_attr(BASE_BLOCK) = 0x13; }, BLOCKS},
    {"blockpal left edge", 232, 140, L, nullptr, nullptr, NONE},
    {"blockpal right edge", 256, 140, L, nullptr, nullptr, NONE},
    {"blockpal top edge", 240, 136, L, nullptr, nullptr, NONE},
    {"between the attribute boxes", 250, 144, L, nullptr, nullptr, NONE},
    {"blockdata 0xF5", 241, 145, L, [] { block_attr(BASE_BLOCK) = 0xF5; }, [] { block_attr(BASE_BLOCK) = 0x05; }, BLOCKS},
    {"blockdata inner corner", 263, 151, L, [] { block_attr(BASE_BLOCK) = 0x12; }, [] { block_attr(BASE_BLOCK) = 0x22; }, BLOCKS},
    {"blockdata left edge", 240, 148, L, nullptr, nullptr, NONE},
    {"blockdata right edge", 264, 148, L, nullptr, nullptr, NONE},
    {"blockdata bottom edge", 250, 152, L, nullptr, nullptr, NONE},
    // 13, 14 level arrows, acting through key rows 10 to 12
    {"level <", 397, 204, L, nullptr, [] { set_level(1); }, ALL},
    {"level < inner corner", 403, 210, L, nullptr, [] { set_level(1); }, ALL},
    {"level < with E down: one step", 397, 204, L, nullptr, [] { set_level(1); }, ALL, {KEY_E}},
    {"level < at level 0", 397, 204, L, [] { set_level(0); }, nullptr, NONE},
    {"level < at level 0 with R down", 397, 204, L, [] { set_level(0); }, [] { set_level(1); }, ALL, {KEY_R}},
    {"level < left edge", 396, 204, L, nullptr, nullptr, NONE},
    {"level < right edge", 404, 204, L, nullptr, nullptr, NONE},
    {"level < top edge", 397, 203, L, nullptr, nullptr, NONE},
    {"level < bottom edge", 397, 211, L, nullptr, nullptr, NONE},
    {"level >", 565, 204, L, nullptr, [] { set_level(3); }, ALL},
    {"level > inner corner", 571, 210, L, nullptr, [] { set_level(3); }, ALL},
    {"level > with E down: previous wins", 565, 204, L, nullptr, [] { set_level(1); }, ALL, {KEY_E}},
    {"level > at level 18", 565, 204, L, [] { set_level(18); }, nullptr, NONE},
    {"level > right edge", 572, 204, L, nullptr, nullptr, NONE},
    // 15 to 19 sprite fields
    {"current sprite <", 301, 57, L, nullptr, [] { editor.current_sprite = BASE_SPRITE - 1; }, SCREENS},
    {"current sprite < inner corner", 307, 63, L, nullptr, [] { editor.current_sprite = BASE_SPRITE - 1; }, SCREENS},
    {"current sprite >", 469, 57, L, nullptr, [] { editor.current_sprite = BASE_SPRITE + 1; }, SCREENS},
    {"current sprite > inner corner", 473, 63, L, nullptr, [] { editor.current_sprite = BASE_SPRITE + 1; }, SCREENS},
    {"current sprite wraps", 301, 57, L, [] { editor.current_sprite = 0; }, [] { editor.current_sprite = 255; }, SCREENS},
    {"current sprite < left edge", 300, 60, L, nullptr, nullptr, NONE},
    {"current sprite < right edge", 308, 60, L, nullptr, nullptr, NONE},
    {"current sprite > left edge", 468, 60, L, nullptr, nullptr, NONE},
    {"current sprite > right edge", 474, 60, L, nullptr, nullptr, NONE},
    {"current sprite top edge", 301, 56, L, nullptr, nullptr, NONE},
    {"between sprite rows", 301, 64, L, nullptr, nullptr, NONE},
    {"middle of a sprite line", 380, 60, L, nullptr, nullptr, NONE},
    {"sprite X <", 301, 65, L, nullptr, [] { sprite_xs(BASE_SPRITE)--; }, SCREENS},
    {"sprite X >", 469, 71, L, nullptr, [] { sprite_xs(BASE_SPRITE)++; }, SCREENS},
    {"sprite X wraps", 469, 65, L, [] { sprite_xs(BASE_SPRITE) = 255; }, [] { sprite_xs(BASE_SPRITE) = 0; }, SCREENS},
    {"sprite Y <", 301, 73, L, nullptr, [] { sprite_ys(BASE_SPRITE)--; }, SCREENS},
    {"sprite Y >", 473, 79, L, nullptr, [] { sprite_ys(BASE_SPRITE)++; }, SCREENS},
    {"sprite screen <", 307, 81, L, nullptr, [] { sprite_screens(BASE_SPRITE)--; }, SCREENS},
    {"sprite screen >", 469, 87, L, nullptr, [] { sprite_screens(BASE_SPRITE)++; }, SCREENS},
    {"sprite type <", 301, 89, L, nullptr, [] { sprite_types(BASE_SPRITE)--; }, SCREENS},
    {"sprite type >", 469, 95, L, nullptr, [] { sprite_types(BASE_SPRITE)++; }, SCREENS},
    {"sprite type bottom edge", 301, 96, L, nullptr, nullptr, NONE},
    // 20 map screen line
    {"map screen <", 397, 212, L, nullptr, [] { screen_order(BASE_SCREEN) = BASE_LAYOUT - 1; }, SCREENS},
    {"map screen >", 571, 218, L, nullptr, [] { screen_order(BASE_SCREEN) = BASE_LAYOUT + 1; }, SCREENS},
    {"map screen wraps", 397, 212, L, [] { screen_order(BASE_SCREEN) = 0; }, [] { screen_order(BASE_SCREEN) = 255; }, SCREENS},
    {"map screen < left edge", 396, 215, L, nullptr, nullptr, NONE},
    {"map screen > right edge", 572, 215, L, nullptr, nullptr, NONE},
    {"map screen line middle", 480, 215, L, nullptr, nullptr, NONE},
    {"map screen < bottom edge", 397, 219, L, nullptr, nullptr, NONE},
    // 21 to 24 command fields
    {"COMMAND", 131, 65, L, nullptr, [] { editor.command = BASE_COMMAND + 1; }, NONE},
    {"COMMAND inner corner", 233, 71, L, nullptr, [] { editor.command = BASE_COMMAND + 1; }, NONE},
    {"COMMAND 15 shows 0", 131, 65, L, [] { editor.command = 15; }, [] { editor.command = 0; }, NONE},
    {"COMMAND right edge", 234, 68, L, nullptr, nullptr, NONE},
    {"COMMAND top edge", 131, 64, L, nullptr, nullptr, NONE},
    {"SCREEN DIRECTION 0xF3", 131, 73, L, [] { screen_direction(BASE_COMMAND) = 0xF3; },
     [] { screen_direction(BASE_COMMAND) = 0x03; }, NONE},
    {"SCREEN DIRECTION inner corner", 279, 79, L, [] { screen_direction(BASE_COMMAND) = 0x12; },
     [] { screen_direction(BASE_COMMAND) = 0x22; }, NONE},
    {"SCREEN DIRECTION right edge", 280, 76, L, nullptr, nullptr, NONE},
    {"SCREEN PALLETE 0x25", 131, 81, L, [] { screen_palette(BASE_COMMAND) = 0x25; },
     [] { screen_palette(BASE_COMMAND) = 0x02; }, NONE},
    {"SCREEN PALLETE 0x03", 263, 87, L, [] { screen_palette(BASE_COMMAND) = 0x03; },
     [] { screen_palette(BASE_COMMAND) = 0x00; }, NONE},
    {"SCREEN PALLETE right edge", 264, 84, L, nullptr, nullptr, NONE},
    {"SCREEN CHR DATA 0xF3", 131, 89, L, [] { screen_chr_data(BASE_COMMAND) = 0xF3; },
     [] { screen_chr_data(BASE_COMMAND) = 0x03; }, NONE},
    {"SCREEN CHR DATA inner corner", 271, 95, L, [] { screen_chr_data(BASE_COMMAND) = 0x12; },
     [] { screen_chr_data(BASE_COMMAND) = 0x22; }, NONE},
    {"SCREEN CHR DATA right edge", 272, 92, L, nullptr, nullptr, NONE},
    {"SCREEN CHR DATA bottom edge", 131, 96, L, nullptr, nullptr, NONE},
};

TEST_F(Input, LeftButtonTable)
{
    for (const Case &c : LEFT_CASES)
        run_case(c);
}

// Right-button table, rows 1 to 6, and the regions where the right button
// does nothing.
const Case RIGHT_CASES[] = {
    {"palette set 0 byte 0", 291, 107, R, nullptr, [] { palette_sets(0)--; }, GRID},
    {"palette byte 0 becomes 255", 291, 107, R, [] { palette_sets(0) = 0; }, [] { palette_sets(0) = 255; }, GRID},
    {"palette set 3 byte 19", 609, 169, R, nullptr, [] { palette_sets(79)--; }, GRID},
    {"palette outline", 290, 107, R, nullptr, nullptr, NONE},
    {"pick cell 0,0", 193, 221, R, [] { screen_layouts(BASE_LAYOUT, 0, 0) = 0x77; },
     [] { editor.selected_structure = 0x77; }, NONE},
    {"pick cell 7,7", 447, 475, R, [] { screen_layouts(BASE_LAYOUT, 7, 7) = 0x88; },
     [] { editor.selected_structure = 0x88; }, NONE},
    {"pick in sprite mode", 300, 300, R, [] { sprite_mode(); screen_layouts(BASE_LAYOUT, 2, 3) = 0x99; },
     [] { editor.selected_structure = 0x99; }, NONE},
    {"pick on the outline column", 192, 300, R, nullptr, nullptr, NONE},
    {"pick on the top row", 300, 220, R, nullptr, nullptr, NONE},
    {"pick below the screen, y 476", 300, 476, R, nullptr, nullptr, NONE},
    {"pick below the screen, y 479", 300, 479, R, nullptr, nullptr, NONE},
    {"structure quadrant 0", 129, 161, R, [] { structure_table(BASE_STRUCTURE, 0) = 0x11; },
     [] { editor.selected_block = 0x11; }, STRUCTURES},
    {"structure quadrant 1", 145, 161, R, [] { structure_table(BASE_STRUCTURE, 1) = 0x12; },
     [] { editor.selected_block = 0x12; }, STRUCTURES},
    {"structure quadrant 2", 129, 177, R, [] { structure_table(BASE_STRUCTURE, 2) = 0x13; },
     [] { editor.selected_block = 0x13; }, STRUCTURES},
    {"structure quadrant 3", 159, 191, R, [] { structure_table(BASE_STRUCTURE, 3) = 0x14; },
     [] { editor.selected_block = 0x14; }, STRUCTURES},
    {"structure centre column", 144, 170, R, nullptr, nullptr, STRUCTURES},
    {"structure centre row", 135, 176, R, nullptr, nullptr, STRUCTURES},
    {"COMMAND", 131, 65, R, nullptr, [] { editor.command = BASE_COMMAND - 1; }, NONE},
    {"COMMAND 0 gives 15", 233, 71, R, [] { editor.command = 0; }, [] { editor.command = 15; }, NONE},
    {"SCREEN DIRECTION 0x3F", 131, 73, R, [] { screen_direction(BASE_COMMAND) = 0x3F; },
     [] { screen_direction(BASE_COMMAND) = 0x30; }, NONE},
    {"SCREEN DIRECTION inner corner", 279, 79, R, [] { screen_direction(BASE_COMMAND) = 0x12; },
     [] { screen_direction(BASE_COMMAND) = 0x13; }, NONE},
    {"SCREEN CHR DATA 0x3F", 131, 89, R, [] { screen_chr_data(BASE_COMMAND) = 0x3F; },
     [] { screen_chr_data(BASE_COMMAND) = 0x30; }, NONE},
    {"SCREEN CHR DATA inner corner", 271, 95, R, [] { screen_chr_data(BASE_COMMAND) = 0x12; },
     [] { screen_chr_data(BASE_COMMAND) = 0x13; }, NONE},
    {"SCREEN CHR DATA right edge", 272, 92, R, nullptr, nullptr, NONE},
    // no right-button row
    {"tile sheet", 10, 10, R, nullptr, nullptr, NONE},
    {"block strip", 0, 137, R, nullptr, nullptr, NONE},
    {"selected block", 65, 137, R, nullptr, nullptr, NONE},
    {"structure strip", 0, 161, R, nullptr, nullptr, NONE},
    {"previous screen", 100, 300, R, nullptr, nullptr, NONE},
    {"next screen", 500, 300, R, nullptr, nullptr, NONE},
    {"blockpal", 233, 137, R, nullptr, nullptr, NONE},
    {"blockdata", 241, 145, R, nullptr, nullptr, NONE},
    {"level <", 397, 204, R, nullptr, nullptr, NONE},
    {"level >", 565, 204, R, nullptr, nullptr, NONE},
    {"current sprite <", 301, 57, R, nullptr, nullptr, NONE},
    {"sprite type >", 469, 89, R, nullptr, nullptr, NONE},
    {"map screen <", 397, 212, R, nullptr, nullptr, NONE},
    {"SCREEN PALLETE", 131, 81, R, nullptr, nullptr, NONE},
};

TEST_F(Input, RightButtonTable)
{
    for (const Case &c : RIGHT_CASES)
        run_case(c);
}

// Key table, rows 1 to 27 and the sprite-insert click; the pointer rests on
// no region and no button is down unless a case says so.
struct KeyCase {
    // Key cases have no pointer or buttons; KeyTable converts each into a Case at IDLE_X, IDLE_Y
    // with mouse_b 0.
    const char *name;
    std::vector<int> keys;
    void (*setup)();
    void (*expect)();
    Steps steps;
};

// Expected effect of DEL. Slots from current_sprite to 254 take the entry after them, and slot 255
// keeps its value, so at 255 nothing changes.
void delete_at_current()
{
    for (int k = editor.current_sprite; k < 255; k++) {
        sprite_screens(k) = sprite_screens(k + 1);
        sprite_xs(k) = sprite_xs(k + 1);
        sprite_ys(k) = sprite_ys(k + 1);
        sprite_types(k) = sprite_types(k + 1);
    }
}

// P cycles selected_palette through 0..3. Q and W move tile_sheet_palette within 0..3 and log
// TILES even at a bound. E is checked before R, so both at level 5 give 4, while at level 0, where
// E cannot step, R gives 1.
const KeyCase KEY_CASES[] = {
    {"no key", {}, nullptr, nullptr, NONE},
    {"P", {KEY_P}, nullptr, [] { editor.selected_palette = 2; }, COLOURS},
    {"P wraps", {KEY_P}, [] { editor.selected_palette = 3; }, [] { editor.selected_palette = 0; }, COLOURS},
    {"X", {KEY_X}, nullptr, [] { editor.selected_block = BASE_BLOCK + 1; }, NONE},
    {"X wraps", {KEY_X}, [] { editor.selected_block = 255; }, [] { editor.selected_block = 0; }, NONE},
    {"Z", {KEY_Z}, nullptr, [] { editor.selected_block = BASE_BLOCK - 1; }, NONE},
    {"Z wraps", {KEY_Z}, [] { editor.selected_block = 0; }, [] { editor.selected_block = 255; }, NONE},
    {"A", {KEY_A}, nullptr, [] { editor.selected_structure = BASE_STRUCTURE - 1; }, NONE},
    {"A wraps", {KEY_A}, [] { editor.selected_structure = 0; }, [] { editor.selected_structure = 255; }, NONE},
    {"S", {KEY_S}, nullptr, [] { editor.selected_structure = BASE_STRUCTURE + 1; }, NONE},
    {"S wraps", {KEY_S}, [] { editor.selected_structure = 255; }, [] { editor.selected_structure = 0; }, NONE},
    {"LEFT", {KEY_LEFT}, nullptr, [] { editor.map_screen = BASE_SCREEN - 1; }, SCREENS},
    {"LEFT at 0", {KEY_LEFT}, [] { editor.map_screen = 0; }, nullptr, NONE},
    {"RIGHT", {KEY_RIGHT}, nullptr, [] { editor.map_screen = BASE_SCREEN + 1; }, SCREENS},
    {"RIGHT at 63", {KEY_RIGHT}, [] { editor.map_screen = 63; }, nullptr, NONE},
    {"Q", {KEY_Q}, nullptr, [] { editor.tile_sheet_palette = 1; }, TILES},
    {"Q at 0", {KEY_Q}, [] { editor.tile_sheet_palette = 0; }, nullptr, TILES},
    {"W", {KEY_W}, nullptr, [] { editor.tile_sheet_palette = 3; }, TILES},
    {"W at 3", {KEY_W}, [] { editor.tile_sheet_palette = 3; }, nullptr, TILES},
    {"E", {KEY_E}, nullptr, [] { set_level(1); }, ALL},
    {"E at level 0", {KEY_E}, [] { set_level(0); }, nullptr, NONE},
    {"R", {KEY_R}, nullptr, [] { set_level(3); }, ALL},
    {"R at level 18", {KEY_R}, [] { set_level(18); }, nullptr, NONE},
    {"E and R at level 5", {KEY_E, KEY_R}, [] { set_level(5); }, [] { set_level(4); }, ALL},
    {"E and R at level 0", {KEY_E, KEY_R}, [] { set_level(0); }, [] { set_level(1); }, ALL},
    {"E and R at level 18", {KEY_E, KEY_R}, [] { set_level(18); }, [] { set_level(17); }, ALL},
    {"level step keeps the other fields", {KEY_R}, [] { editor.chr_offset = 0x40010; editor.sprite_mode = 1; },
     [] { set_level(3); }, ALL},
    {"D", {KEY_D}, nullptr, [] { editor.chr_offset = 0x52010; }, ALL},
    {"D at the lower bound", {KEY_D}, [] { editor.chr_offset = 0x40010; }, nullptr, ALL},
    {"F", {KEY_F}, nullptr, [] { editor.chr_offset = 0x54010; }, ALL},
    {"F at the upper bound", {KEY_F}, [] { editor.chr_offset = 0x5F010; }, nullptr, ALL},
    {"D and F at the lower bound", {KEY_D, KEY_F}, [] { editor.chr_offset = 0x40010; },
     [] { editor.chr_offset = 0x41010; }, twice(ALL)},
    {"D and F cancel", {KEY_D, KEY_F}, nullptr, nullptr, twice(ALL)},
    {"E then D from the new level's window", {KEY_E, KEY_D}, [] { editor.chr_offset = 0x5F010; },
     [] { set_level(1); editor.chr_offset = 0x50010; }, twice(ALL)},
    {"SPACE", {KEY_SPACE}, nullptr, [] { editor.sprite_mode = 1; }, SCREENS},
    {"SPACE back", {KEY_SPACE}, sprite_mode, [] { editor.sprite_mode = 0; }, SCREENS},
    {"1", {KEY_1}, nullptr, [] { editor.current_sprite = BASE_SPRITE - 1; }, SCREENS},
    {"1 wraps", {KEY_1}, [] { editor.current_sprite = 0; }, [] { editor.current_sprite = 255; }, SCREENS},
    {"2", {KEY_2}, nullptr, [] { editor.current_sprite = BASE_SPRITE + 1; }, SCREENS},
    {"3", {KEY_3}, nullptr, [] { sprite_xs(BASE_SPRITE)--; }, SCREENS},
    {"4", {KEY_4}, nullptr, [] { sprite_xs(BASE_SPRITE)++; }, SCREENS},
    {"4 wraps", {KEY_4}, [] { sprite_xs(BASE_SPRITE) = 255; }, [] { sprite_xs(BASE_SPRITE) = 0; }, SCREENS},
    {"5", {KEY_5}, nullptr, [] { sprite_ys(BASE_SPRITE)--; }, SCREENS},
    {"6", {KEY_6}, nullptr, [] { sprite_ys(BASE_SPRITE)++; }, SCREENS},
    {"7", {KEY_7}, nullptr, [] { sprite_screens(BASE_SPRITE)--; }, SCREENS},
    {"8", {KEY_8}, nullptr, [] { sprite_screens(BASE_SPRITE)++; }, SCREENS},
    {"9", {KEY_9}, nullptr, [] { sprite_types(BASE_SPRITE)--; }, SCREENS},
    {"0", {KEY_0}, nullptr, [] { sprite_types(BASE_SPRITE)++; }, SCREENS},
    {"2 with 4: the next sprite's X", {KEY_4, KEY_2}, nullptr,
     [] { editor.current_sprite = BASE_SPRITE + 1; sprite_xs(BASE_SPRITE + 1)++; }, twice(SCREENS)},
    {"1 with 2 cancel", {KEY_1, KEY_2}, nullptr, nullptr, twice(SCREENS)},
    {"DEL", {KEY_DEL}, nullptr, delete_at_current, SCREENS},
    {"DEL at 255", {KEY_DEL}, [] { editor.current_sprite = 255; }, nullptr, SCREENS},
    {"INSERT without a click", {KEY_INSERT}, nullptr, nullptr, NONE},
    {"LSHIFT without a button", {KEY_LSHIFT}, nullptr, nullptr, NONE},
};

TEST_F(Input, KeyTable)
{
    // With no buttons, run_case expects both clicks 0 and both latches armed, whatever keys are
    // down.
    for (const KeyCase &k : KEY_CASES)
        run_case({k.name, IDLE_X, IDLE_Y, 0, k.setup, k.expect, k.steps, k.keys});
}

// Key row 26: a left click on the current screen with INSERT held inserts
// at (x - 184, y - 220), in either mode; in structure mode the click has
// painted first.
const Case INSERT_CASES[] = {
    {"sprite mode: insert only", 300, 300, L, [] { sprite_mode(); empty_sprite_list(); },
     [] { inserted_first(116, 80); }, SCREENS, {KEY_INSERT}},
    {"structure mode: paint and insert", 300, 300, L, empty_sprite_list,
     [] { screen_layouts(BASE_LAYOUT, 2, 3) = BASE_STRUCTURE; inserted_first(116, 80); }, twice(SCREENS), {KEY_INSERT}},
    {"x 447 stores X 7", 447, 300, L, [] { sprite_mode(); empty_sprite_list(); },
     [] { inserted_first(7, 80); }, SCREENS, {KEY_INSERT}},
    {"y 477 stores Y 1", 300, 477, L, [] { sprite_mode(); empty_sprite_list(); },
     [] { inserted_first(116, 1); }, SCREENS, {KEY_INSERT}},
    {"on the outline column", 192, 300, L, [] { sprite_mode(); empty_sprite_list(); }, nullptr, NONE, {KEY_INSERT}},
    {"on the top row", 300, 220, L, [] { sprite_mode(); empty_sprite_list(); }, nullptr, NONE, {KEY_INSERT}},
    {"on the previous screen", 100, 300, L, empty_sprite_list, [] { editor.map_screen = BASE_SCREEN - 1; }, SCREENS,
     {KEY_INSERT}},
    {"right button: a pick, no insert", 300, 300, R, [] { empty_sprite_list(); screen_layouts(BASE_LAYOUT, 2, 3) = 0x21; },
     [] { editor.selected_structure = 0x21; }, NONE, {KEY_INSERT}},
};

TEST_F(Input, InsertClick)
{
    for (const Case &c : INSERT_CASES)
        run_case(c);
}

// The click latch over several frames. The pointer is on the COMMAND box,
// where a left click adds one and a right click takes one away.
TEST_F(Input, ClickLatchSequences)
{
    // One frame: the mouse_b mask, whether LSHIFT is down, and the clicks expected after it.
    struct Frame {
        int buttons;
        bool shift;
        int left_click, right_click;
    };
    struct Sequence {
        const char *name;
        bool armed;   // both latches at the start
        std::vector<Frame> frames;
    };
    // Both latches arm again only in a frame with no button down, so a left release while right is
    // held gives no new left click. With LSHIFT held every pressed button clicks each frame, and
    // the frame after LSHIFT is released still clicks once.
    const Sequence sequences[] = {
        {"a button down at start gives no click until all are up", false,
         {{1, false, 0, 0}, {1, false, 0, 0}, {0, false, 0, 0}, {1, false, 1, 0}, {1, false, 0, 0}}},
        {"right held blocks a second left click", true,
         {{1, false, 1, 0}, {3, false, 0, 1}, {2, false, 0, 0}, {3, false, 0, 0}, {0, false, 0, 0}, {1, false, 1, 0}}},
        {"release and press again", true, {{1, false, 1, 0}, {0, false, 0, 0}, {1, false, 1, 0}, {2, false, 0, 1}}},
        {"both in one frame", true, {{3, false, 1, 1}, {3, false, 0, 0}, {0, false, 0, 0}, {3, false, 1, 1}}},
        {"LSHIFT repeats a held button every frame", true,
         {{1, true, 1, 0}, {1, true, 1, 0}, {3, true, 1, 1}, {3, true, 1, 1}, {3, false, 1, 1}, {3, false, 0, 0}}},
        {"LSHIFT re-arms after the latch step", false, {{1, true, 0, 0}, {1, true, 1, 0}}},
    };
    for (const Sequence &s : sequences) {
        SCOPED_TRACE(s.name);
        base_state();
        editor.left_armed = editor.right_armed = s.armed;
        mouse_x = 131;
        mouse_y = 65;
        // Running total of the clicks: left adds one and right takes one away, mod 16, as the
        // COMMAND box does.
        int command = BASE_COMMAND;
        for (size_t i = 0; i < s.frames.size(); i++) {
            const Frame &f = s.frames[i];
            mouse_b = f.buttons;
            key[KEY_LSHIFT] = f.shift;
            process_input();
            // The left and right effects apply in the same frame, so frame {3, 1, 1} leaves
            // command unchanged.
            command = (command + f.left_click - f.right_click) & 15;
            EXPECT_EQ(editor.left_click, f.left_click) << "frame " << i;
            EXPECT_EQ(editor.right_click, f.right_click) << "frame " << i;
            EXPECT_EQ(editor.command, command) << "frame " << i;
            EXPECT_EQ(key[KEY_LSHIFT] != 0, f.shift) << "frame " << i;
        }
    }
}

// INSERT is not consumed: with LSHIFT and the left button held one sprite is
// inserted in every frame; without LSHIFT only in the first.
TEST_F(Input, HeldInsertAndShiftInsertEveryFrame)
{
    // With LSHIFT the left click repeats each of the 3 frames, giving 3 entries. Without it only
    // the first frame clicks, giving 1, even though INSERT stays down throughout.
    for (bool shift : {true, false}) {
        SCOPED_TRACE(shift);
        base_state();
        sprite_mode();
        empty_sprite_list();
        mouse_x = 300;
        mouse_y = 300;
        mouse_b = 1;
        key[KEY_INSERT] = 1;
        key[KEY_LSHIFT] = shift;
        for (int frame = 0; frame < 3; frame++)
            process_input();
        int entries = 0;
        // Counts entries up to the first end marker, stopping after 256 if there is none.
        while (entries < 256 && !is_end_marker(entries))
            entries++;
        EXPECT_EQ(entries, shift ? 3 : 1);
        for (int k = 0; k < entries; k++) {
            EXPECT_EQ(sprite_screens(k), BASE_SCREEN);
            EXPECT_EQ(sprite_xs(k), 116);
            EXPECT_EQ(sprite_ys(k), 80);
        }
        EXPECT_EQ(key[KEY_INSERT], 1);
    }
}

// A command key acts once per press: held down over frames it acts once.
TEST_F(Input, ConsumedKeyActsOncePerPress)
{
    base_state();
    // process_input clears key[KEY_X] once it acts, so the second call sees it up. Pressing again
    // gives a second step.
    key[KEY_X] = 1;
    process_input();
    process_input();
    EXPECT_EQ(editor.selected_block, BASE_BLOCK + 1);
    key[KEY_X] = 1;
    process_input();
    EXPECT_EQ(editor.selected_block, BASE_BLOCK + 2);
}

// The file keys, in a scratch folder holding a saved image.

void read_file(const char *name, std::vector<uint8_t> &bytes)
{
    bytes.clear();
    FILE *f = fopen(name, "rb");
    // ASSERT_NE returns only from read_file, so the caller's size check fails next if the file
    // could not be opened.
    ASSERT_NE(f, nullptr) << name;
    int c;
    while ((c = fgetc(f)) != EOF)
        bytes.push_back((uint8_t)c);
    fclose(f);
}

class FileKeys : public Input {
protected:
    void SetUp() override
    {
        // base_state is saved with save_rom before each test, so the file on disk holds the
        // pattern image until a test changes it.
        scratch_dir();
        base_state();
        ASSERT_EQ(save_rom(), 0);
        clear_pipeline_log();
        mouse_x = IDLE_X;
        mouse_y = IDLE_Y;
    }
};

TEST_F(FileKeys, F5WritesTheImage)
{
    // Changes made after the save; F5 must write them out, and the file is compared with rom in
    // memory afterwards.
    palette_sets(0) ^= 0xFF;
    screen_layouts(BASE_LAYOUT, 4, 4) ^= 0xFF;
    EditorState before = editor;
    key[KEY_F5] = 1;
    process_input();
    std::vector<uint8_t> file;
    read_file(ROM_FILE_NAME, file);
    ASSERT_EQ(file.size(), (size_t)ROM_IMAGE_SIZE);
    EXPECT_EQ(memcmp(file.data(), rom.bytes, ROM_IMAGE_SIZE), 0);
    EXPECT_EQ(key[KEY_F5], 0);
    EXPECT_EQ(pipeline_log.count, 0);
    // Saving must not touch editor state, and it logs no pipeline steps.
    EXPECT_EQ(memcmp(&before, &editor, sizeof editor), 0);
}

TEST_F(FileKeys, F4RestoresTheFileAndKeepsTheView)
{
    // Equals the saved file, since nothing has changed since SetUp.
    rom_before = rom;
    palette_sets(0) ^= 0xFF;
    block_table(BASE_BLOCK, 2) ^= 0xFF;
    rom.bytes[0x50000] ^= 0xFF;
    editor.chr_offset = 0x4F010;   // a window moved away from the level's own
    editor.map_screen = 33;
    editor.sprite_mode = 1;
    EditorState before = editor;
    key[KEY_F4] = 1;
    process_input();
    // F4 reloads the image from disk, undoing all three edits, but leaves every editor field
    // alone, including the moved chr_offset and map_screen 33, and then logs all steps.
    EXPECT_EQ(memcmp(rom.bytes, rom_before.bytes, ROM_IMAGE_SIZE), 0);
    EXPECT_EQ(memcmp(&before, &editor, sizeof editor), 0);
    EXPECT_EQ(logged_steps(), ALL);
    // chr_window must be rebuilt from rom at the editor's current chr_offset, 0x4F010, not at the
    // level table's offset.
    EXPECT_EQ(memcmp(caches.chr_window, rom.bytes + 0x4F010, sizeof caches.chr_window), 0)
        << "rebuilt from the window in use";
    EXPECT_EQ(key[KEY_F4], 0);
}

// The snapshot is back_buffer as the previous frame left it, cursor included.
TEST_F(FileKeys, F2WritesTheShownFrame)
{
    // Block n gets red 8 * (n % 32) and blue 255 - n, so strip slots are told apart by colour.
    // Slot 0 shows block 0x3E: red 240, blue 193.
    for (int n = 0; n < 256; n++)
        clear_to_color(caches.block_bitmaps[n], rgb(8 * (n % 32), 0, 255 - n));
    mouse_x = 300;
    mouse_y = 300;
    // The frame is drawn before F2 is pressed, with the pointer at 300,300; F2 saves what that
    // frame left in back_buffer and logs no step.
    draw_frame();
    key[KEY_F2] = 1;
    process_input();
    EXPECT_EQ(key[KEY_F2], 0);
    EXPECT_EQ(pipeline_log.count, 0);

    BITMAP *loaded = load_pcx("snapshot.pcx", nullptr);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->w, 640);
    ASSERT_EQ(loaded->h, 480);
    BITMAP *shot = create_bitmap(640, 480);
    blit(loaded, shot, 0, 0, 0, 0, 640, 480);
    destroy_bitmap(loaded);
    EXPECT_EQ(pixel(shot, 300, 300), rgb(255, 255, 255)) << "cursor";
    EXPECT_EQ(pixel(shot, 129, 129), rgb(255, 255, 255)) << "tile sheet outline";
    EXPECT_EQ(pixel(shot, 192, 219), rgb(255, 0, 0)) << "map view outline";
    EXPECT_EQ(pixel(shot, 4, 140), rgb(8 * (BASE_BLOCK - 4) % 256, 0, 255 - (BASE_BLOCK - 4))) << "block strip";
    int wrong = 0;
    // Every pixel of the loaded file must match back_buffer, not just the four sampled above.
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            wrong += pixel(shot, x, y) != pixel(caches.back_buffer, x, y);
    EXPECT_EQ(wrong, 0) << "pixels that differ from the frame shown";
    destroy_bitmap(shot);
}

// Each failure ends the program with its message on standard output and
// status 1; the child sends standard output to standard error, where the
// death test can read it.
TEST_F(FileKeys, FailuresEndTheProgram)
{
    // The threadsafe style runs the child as a fresh copy of the test program that reruns up to
    // the death test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Failure {
        const char *name;
        void (*setup)();
        int key_code;
        const char *message;
    };
    // Each setup breaks the path the key needs: removing the file, or putting a folder where the
    // file goes. The messages are regular expressions, so the dot is escaped.
    const Failure cases[] = {
        {"F4 without the file", [] { unlink(ROM_FILE_NAME); }, KEY_F4, "Failed to load Megaman3\\.nes"},
        {"F4 with a folder of that name",
         [] { unlink(ROM_FILE_NAME); mkdir(ROM_FILE_NAME, 0755); }, KEY_F4, "Failed to load Megaman3\\.nes"},
        {"F5 with a folder of that name",
         [] { unlink(ROM_FILE_NAME); mkdir(ROM_FILE_NAME, 0755); }, KEY_F5, "Failed to save Megaman3\\.nes"},
        {"F2 with a folder named snapshot.pcx", [] { mkdir("snapshot.pcx", 0755); }, KEY_F2, "error saving pcx"},
    };
    for (const Failure &c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        key[c.key_code] = 1;
        // Inside the child, stdout is flushed and then pointed at stderr, so the failure message
        // printed there is what EXPECT_EXIT matches.
        EXPECT_EXIT(
            {
                fflush(stdout);
                dup2(2, 1);
                process_input();
            },
            ::testing::ExitedWithCode(1), c.message);
        // The setup ran in this process, so the key, the folders and the saved file are put back
        // before the next case.
        key[c.key_code] = 0;
        rmdir(ROM_FILE_NAME);
        rmdir("snapshot.pcx");
        ASSERT_EQ(save_rom(), 0);
    }
}

}  // namespace
