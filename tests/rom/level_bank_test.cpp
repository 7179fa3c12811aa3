// Where each bank accessor lands in the image, for several levels, and the
// sprite list's entries and end marker.
#include <gtest/gtest.h>

#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "shell/editor_state.h"
#include "support/headless.h"

namespace {

// Checks where each level-bank accessor lands in rom.bytes, for every level in level_table. The
// address is 0x10 plus the level's data_offset plus a fixed bank offset. Each AccessorCase pairs a
// captureless lambda, which converts to a plain function pointer, with that offset. The accessors
// are called after editor.data_offset is set, so their references follow the editor state of that
// moment. The sprite tests cover the four parallel tables at 0x0B00, 0x0C00, 0x0D00 and 0x0E00,
// whose slot k together forms one entry, and the end marker.
struct AccessorCase {
    const char *name;
    // Called afresh for each level, so the reference it returns reflects that level's data_offset.
    uint8_t &(*byte)();
    // Offset within the bank. The strides checked are 64 per screen and 8 per row for
    // screen_layouts, 4 per structure, 0x100 per quadrant for block_table, and 2 per screen for
    // the interleaved chr data and palette bytes; for example screen_layouts(40,1,0) = 0x0F00 +
    // 40*64 + 8 = 0x1908.
    int bank_offset;
};

// Each case names the accessor call and the bank offset it must reach,
// written out from the bank layout rather than from the named constants.
const AccessorCase ACCESSOR_CASES[] = {
    {"bank_byte(0)", [] () -> uint8_t & { return bank_byte(0); }, 0x0000},
    {"bank_byte(0x4EFF)", [] () -> uint8_t & { return bank_byte(0x4EFF); }, 0x4EFF},
    {"screen_order(0)", [] () -> uint8_t & { return screen_order(0); }, 0x0A00},
    {"screen_order(63)", [] () -> uint8_t & { return screen_order(63); }, 0x0A3F},
    {"screen_direction(0)", [] () -> uint8_t & { return screen_direction(0); }, 0x0A40},
    {"screen_direction(15)", [] () -> uint8_t & { return screen_direction(15); }, 0x0A4F},
    {"screen_chr_data(0)", [] () -> uint8_t & { return screen_chr_data(0); }, 0x0A60},
    {"screen_chr_data(15)", [] () -> uint8_t & { return screen_chr_data(15); }, 0x0A7E},
    {"screen_palette(0)", [] () -> uint8_t & { return screen_palette(0); }, 0x0A61},
    {"screen_palette(15)", [] () -> uint8_t & { return screen_palette(15); }, 0x0A7F},
    {"palette_sets(0)", [] () -> uint8_t & { return palette_sets(0); }, 0x0A82},
    {"palette_sets(79)", [] () -> uint8_t & { return palette_sets(79); }, 0x0AD1},
    {"sprite_screens(0)", [] () -> uint8_t & { return sprite_screens(0); }, 0x0B00},
    {"sprite_screens(255)", [] () -> uint8_t & { return sprite_screens(255); }, 0x0BFF},
    {"sprite_xs(1)", [] () -> uint8_t & { return sprite_xs(1); }, 0x0C01},
    {"sprite_xs(255)", [] () -> uint8_t & { return sprite_xs(255); }, 0x0CFF},
    {"sprite_ys(2)", [] () -> uint8_t & { return sprite_ys(2); }, 0x0D02},
    {"sprite_ys(255)", [] () -> uint8_t & { return sprite_ys(255); }, 0x0DFF},
    {"sprite_types(3)", [] () -> uint8_t & { return sprite_types(3); }, 0x0E03},
    {"sprite_types(255)", [] () -> uint8_t & { return sprite_types(255); }, 0x0EFF},
    {"screen_layouts(0,0,0)", [] () -> uint8_t & { return screen_layouts(0, 0, 0); }, 0x0F00},
    {"screen_layouts(1,2,3)", [] () -> uint8_t & { return screen_layouts(1, 2, 3); }, 0x0F53},
    {"screen_layouts(31,7,7)", [] () -> uint8_t & { return screen_layouts(31, 7, 7); }, 0x16FF},
    {"screen_layouts(32,0,0)", [] () -> uint8_t & { return screen_layouts(32, 0, 0); }, 0x1700},
    {"screen_layouts(40,1,0)", [] () -> uint8_t & { return screen_layouts(40, 1, 0); }, 0x1908},
    {"screen_layouts(255,7,7)", [] () -> uint8_t & { return screen_layouts(255, 7, 7); }, 0x4EFF},
    {"structure_table(0,0)", [] () -> uint8_t & { return structure_table(0, 0); }, 0x1700},
    {"structure_table(5,1)", [] () -> uint8_t & { return structure_table(5, 1); }, 0x1715},
    {"structure_table(255,3)", [] () -> uint8_t & { return structure_table(255, 3); }, 0x1AFF},
    {"block_table(0,0)", [] () -> uint8_t & { return block_table(0, 0); }, 0x1B00},
    {"block_table(5,1)", [] () -> uint8_t & { return block_table(5, 1); }, 0x1C05},
    {"block_table(9,2)", [] () -> uint8_t & { return block_table(9, 2); }, 0x1D09},
    {"block_table(255,3)", [] () -> uint8_t & { return block_table(255, 3); }, 0x1EFF},
    {"block_attr(0)", [] () -> uint8_t & { return block_attr(0); }, 0x1F00},
    {"block_attr(255)", [] () -> uint8_t & { return block_attr(255); }, 0x1FFF},
};

}  // namespace

TEST(LevelBank, EveryAccessorReachesItsByteInEveryLevel)
{
    reset_editor();
    for (int level = 0; level < LEVEL_COUNT; level++) {
        editor.level = (uint8_t)level;
        editor.data_offset = level_table[level].data_offset;
        for (const AccessorCase &c : ACCESSOR_CASES) {
            // For level 1 (data_offset 0x2000) and screen_order(63) this is 0x10 + 0x2000 + 0x0A3F
            // = 0x2A4F.
            int file_offset = 0x10 + level_table[level].data_offset + c.bank_offset;
            // Every accessor, even screen_layouts(255,7,7) at 0x4EFF, must stay below the lowest
            // CHR window position.
            ASSERT_LT(file_offset, CHR_WINDOW_LOWEST) << c.name << " level " << level;
            // Comparing addresses rather than values shows that the accessor returns a reference
            // into the image itself.
            EXPECT_EQ(&c.byte(), &rom.bytes[file_offset]) << c.name << " level " << level;
            // A write through the reference is the edit.
            c.byte() = (uint8_t)(level + 1);
            EXPECT_EQ(rom.bytes[file_offset], level + 1) << c.name << " level " << level;
            // Clears the byte again, so cases that share a byte, such as screen_layouts(32,0,0)
            // and structure_table(0,0) at 0x1700, leave no written value behind.
            rom.bytes[file_offset] = 0;
        }
    }
}

TEST(LevelBank, OverlapsOfTheTables)
{
    reset_editor();
    // 0x0F00 + 32 * 64 = 0x1700, so the layouts of screens 32 and above share their bytes with the
    // structure table.
    EXPECT_EQ(&screen_layouts(32, 0, 0), &structure_table(0, 0));
    EXPECT_NE(&block_table(5, 1), &structure_table(5, 1));
    // The offset of screen_layouts(255,7,7): 0x0F00 + 16320 + 63 = 0x4EFF.
    EXPECT_EQ(BANK_REACH, 0x0F00 + 255 * 64 + 63);
    // The farthest reach of the bank at the top of the table stays in the PRG region.
    editor.data_offset = level_table[18].data_offset;
    // Level 18's row has the highest data_offset, 0x26000, so this is the highest byte any bank
    // reaches: 0x10 + 0x26000 + 0x4EFF = 0x2AF0F.
    EXPECT_EQ(&screen_layouts(255, 7, 7), &rom.bytes[0x10 + 0x26000 + 0x4EFF]);
    EXPECT_LT(&screen_layouts(255, 7, 7), rom.bytes + CHR_WINDOW_LOWEST);
}

TEST(LevelBank, EndMarkerNeedsAllFourBytes)
{
    struct Case { uint8_t screen, x, y, type; bool marker; };
    constexpr Case CASES[] = {
        {0xFF, 0xFF, 0xFF, 0xFF, true},
        {0xFE, 0xFF, 0xFF, 0xFF, false},
        {0xFF, 0xFE, 0xFF, 0xFF, false},
        {0xFF, 0xFF, 0x00, 0xFF, false},
        {0xFF, 0xFF, 0xFF, 0x7F, false},
        {0x00, 0x00, 0x00, 0x00, false},
    };
    reset_editor();
    editor.data_offset = level_table[4].data_offset;
    // The first, a middle and the last slot.
    for (int k : {0, 17, 255}) {
        for (const Case &c : CASES) {
            sprite_screens(k) = c.screen;
            sprite_xs(k) = c.x;
            sprite_ys(k) = c.y;
            sprite_types(k) = c.type;
            // Only the first case, all four bytes 0xFF, is a marker; a single byte off by any
            // amount is not, nor is an all-zero entry.
            EXPECT_EQ(is_end_marker(k), c.marker)
                << "entry " << k << " bytes " << (int)c.screen << " " << (int)c.x << " " << (int)c.y
                << " " << (int)c.type;
        }
    }
}

// An entry read and written as one record lands in the four tables at its
// slot, in the bank named and no other.
TEST(LevelBank, SpriteEntryIsOneByteOfEachTable)
{
    reset_editor();
    const LevelBank bank = level_bank(rom.bytes, 5);
    const LevelBank other = level_bank(rom.bytes, 6);
    // The two levels must use different banks, or the check against other below proves nothing.
    ASSERT_NE(bank.data_offset, other.data_offset);
    for (int k : {0, 100, 255}) {
        const SpriteEntry entry = {(uint8_t)(k / 2), 0x18, 0x90, (uint8_t)(k ^ 0x33)};
        // Writes through the given bank, not through the editor's, one byte into each of the four
        // tables at slot k.
        put_sprite_entry(bank, k, entry);
        EXPECT_EQ(rom.bytes[0x10 + bank.data_offset + 0x0B00 + k], entry.screen);
        EXPECT_EQ(rom.bytes[0x10 + bank.data_offset + 0x0C00 + k], entry.x);
        EXPECT_EQ(rom.bytes[0x10 + bank.data_offset + 0x0D00 + k], entry.y);
        EXPECT_EQ(rom.bytes[0x10 + bank.data_offset + 0x0E00 + k], entry.type);
        EXPECT_TRUE(same_sprite_entry(sprite_entry(bank, k), entry)) << k;
        EXPECT_FALSE(same_sprite_entry(sprite_entry(other, k), entry)) << k;
    }
    EXPECT_TRUE(is_end_marker(SPRITE_END_MARKER));
    // Differs from the marker only in its type byte.
    EXPECT_FALSE(is_end_marker(SpriteEntry{0xFF, 0xFF, 0xFF, 0xFE}));
}
