// Insertion and deletion on the sprite list of one bank. Each case states the
// leading entries before and after; every slot behind them holds a filler
// entry that tells its slot apart, so a shift of the whole table by one (and
// the loss of slot 255) shows as well as the entries written. Then the
// list's length and the stored X of a screen column.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "rom/sprite_list.h"
#include "shell/editor_state.h"
#include "support/headless.h"

namespace {

struct Entry {
    uint8_t screen, x, y, type;
    bool operator==(const Entry &o) const
    {
        return screen == o.screen && x == o.x && y == o.y && type == o.type;
    }
};
using Table = std::array<Entry, 256>;

constexpr Entry END = {0xFF, 0xFF, 0xFF, 0xFF};

// Screen 0xFE keeps fillers behind every searched entry; x and type carry the
// slot it was written to, y makes it never an end marker.
Entry filler(int k) { return {0xFE, (uint8_t)k, 0x5A, (uint8_t)k}; }

// prefix in the leading slots, then the fillers moved by shift slots (+1
// after an insertion, -1 after a deletion, slot 255 keeping its own).
Table make_table(const std::vector<Entry> &prefix, int shift)
{
    Table t;
    for (int k = 0; k < 256; k++) {
        int from = k - shift;
        t[k] = filler(from > 255 ? 255 : from);
    }
    for (size_t k = 0; k < prefix.size(); k++)
        t[k] = prefix[k];
    return t;
}

void write_table(const Table &t)
{
    for (int k = 0; k < 256; k++) {
        sprite_screens(k) = t[k].screen;
        sprite_xs(k) = t[k].x;
        sprite_ys(k) = t[k].y;
        sprite_types(k) = t[k].type;
    }
}

Table read_table()
{
    Table t;
    for (int k = 0; k < 256; k++)
        t[k] = {sprite_screens(k), sprite_xs(k), sprite_ys(k), sprite_types(k)};
    return t;
}

RomImage old_rom;

class SpriteList : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_editor();
        // A bank other than the first, so that a stray absolute offset shows.
        editor.level = 3;
        editor.data_offset = level_table[3].data_offset;
        editor.chr_offset = level_table[3].chr_offset;
        for (int i = 0; i < ROM_IMAGE_SIZE; i++)
            rom.bytes[i] = (uint8_t)(i * 7 + 3);
    }

    // Loads `before`, runs the operation, then checks the sprite tables
    // against `after` and every other byte of the image against its old value.
    void run(const Table &before, int current_before, void (*operation)(), const Table &after,
             int current_after)
    {
        write_table(before);
        editor.current_sprite = (uint8_t)current_before;
        old_rom = rom;
        operation();
        Table actual = read_table();
        for (int k = 0; k < 256; k++) {
            EXPECT_TRUE(actual[k] == after[k])
                << "slot " << k << ": got " << int(actual[k].screen) << "," << int(actual[k].x) << ","
                << int(actual[k].y) << "," << int(actual[k].type) << " want " << int(after[k].screen)
                << "," << int(after[k].x) << "," << int(after[k].y) << "," << int(after[k].type);
        }
        EXPECT_EQ(editor.current_sprite, current_after);
        // With the old tables put back the image must be the old one.
        write_table(before);
        EXPECT_EQ(memcmp(rom.bytes, old_rom.bytes, ROM_IMAGE_SIZE), 0) << "bytes outside the sprite tables changed";
        write_table(actual);
    }
};

uint8_t insert_args[3];   // screen, x, y of the running case
void do_insert() { insert_sprite(insert_args[0], insert_args[1], insert_args[2]); }

struct InsertCase {
    const char *name;
    std::vector<Entry> before;
    uint8_t screen, x, y;
    std::vector<Entry> after;
    int current_after;
};

const InsertCase INSERT_CASES[] = {
    {"empty list takes the marker's type", {END}, 3, 100, 50, {{3, 100, 50, 0xFF}, END}, 0},
    {"before the first entry",
     {{5, 1, 2, 0x11}, {6, 3, 4, 0x22}, END}, 2, 9, 8,
     {{2, 9, 8, 0x11}, {5, 1, 2, 0x11}, {6, 3, 4, 0x22}, END}, 0},
    {"past every lower screen, before the end marker",
     {{1, 1, 1, 0x11}, {2, 2, 2, 0x22}, END}, 5, 40, 30,
     {{1, 1, 1, 0x11}, {2, 2, 2, 0x22}, {5, 40, 30, 0xFF}, END}, 2},
    {"four steps at most: X 60 goes before X 50",
     {{3, 200, 0, 0x30}, {4, 10, 0, 0x41}, {4, 20, 0, 0x42}, {4, 30, 0, 0x43}, {4, 40, 0, 0x44},
      {4, 50, 0, 0x45}, END}, 4, 60, 7,
     {{3, 200, 0, 0x30}, {4, 10, 0, 0x41}, {4, 20, 0, 0x42}, {4, 30, 0, 0x43}, {4, 40, 0, 0x44},
      {4, 60, 7, 0x45}, {4, 50, 0, 0x45}, END}, 5},
    {"X 25 goes between X 20 and X 30",
     {{4, 10, 0, 0x41}, {4, 20, 0, 0x42}, {4, 30, 0, 0x43}, {4, 40, 0, 0x44}, {4, 50, 0, 0x45}, END},
     4, 25, 7,
     {{4, 10, 0, 0x41}, {4, 20, 0, 0x42}, {4, 25, 7, 0x43}, {4, 30, 0, 0x43}, {4, 40, 0, 0x44},
      {4, 50, 0, 0x45}, END}, 2},
    {"equal screen and X lands before",
     {{4, 10, 0, 0x41}, {4, 20, 0, 0x42}, END}, 4, 20, 9,
     {{4, 10, 0, 0x41}, {4, 20, 9, 0x42}, {4, 20, 0, 0x42}, END}, 1},
    {"type from the following entry on another screen",
     {{2, 5, 5, 0x11}, {7, 5, 5, 0x22}, END}, 5, 0, 0,
     {{2, 5, 5, 0x11}, {5, 0, 0, 0x22}, {7, 5, 5, 0x22}, END}, 1},
    {"screens compare unsigned",
     {{0x10, 5, 5, 0x11}, {0x90, 5, 5, 0x22}, END}, 0x80, 1, 1,
     {{0x10, 5, 5, 0x11}, {0x80, 1, 1, 0x22}, {0x90, 5, 5, 0x22}, END}, 1},
    {"X compares unsigned",
     {{4, 0x7F, 0, 0x41}, {4, 0xF0, 0, 0x42}, END}, 4, 0x80, 0,
     {{4, 0x7F, 0, 0x41}, {4, 0x80, 0, 0x42}, {4, 0xF0, 0, 0x42}, END}, 1},
};

TEST_F(SpriteList, InsertCases)
{
    for (const InsertCase &c : INSERT_CASES) {
        SCOPED_TRACE(c.name);
        insert_args[0] = c.screen;
        insert_args[1] = c.x;
        insert_args[2] = c.y;
        run(make_table(c.before, 0), 77, do_insert, make_table(c.after, 1), c.current_after);
    }
}

struct DeleteCase {
    const char *name;
    std::vector<Entry> before;
    int current;
    std::vector<Entry> after;
    int shift;
};

const DeleteCase DELETE_CASES[] = {
    {"slot 0: the next entry moves in", {{5, 1, 2, 0x11}, {6, 3, 4, 0x22}, END}, 0,
     {{6, 3, 4, 0x22}, END}, -1},
    {"a middle entry", {{5, 1, 2, 0x11}, {6, 3, 4, 0x22}, {7, 5, 6, 0x33}, END}, 1,
     {{5, 1, 2, 0x11}, {7, 5, 6, 0x33}, END}, -1},
    {"the end marker: the slots behind it move down", {{5, 1, 2, 0x11}, END}, 1, {{5, 1, 2, 0x11}},
     -1},
    {"slot 255 changes nothing", {{5, 1, 2, 0x11}, END}, 255, {{5, 1, 2, 0x11}, END}, 0},
};

TEST_F(SpriteList, DeleteCases)
{
    for (const DeleteCase &c : DELETE_CASES) {
        SCOPED_TRACE(c.name);
        run(make_table(c.before, 0), c.current, delete_sprite, make_table(c.after, c.shift), c.current);
    }
}

// Slot 254 loses its entry to slot 255's, which stays where it was too.
TEST_F(SpriteList, DeleteLeavesSlot255Doubled)
{
    Table before = make_table({}, 0);
    Table after = before;
    for (int k = 10; k < 255; k++)
        after[k] = before[k + 1];
    run(before, 10, delete_sprite, after, 10);
    EXPECT_TRUE(read_table()[254] == filler(255));
}

// 255 entries on screen 0 and the end marker in slot 255.
Table marker_in_slot_255()
{
    Table t;
    for (int k = 0; k < 255; k++)
        t[k] = {0, (uint8_t)k, 1, (uint8_t)(k + 1)};
    t[255] = END;
    return t;
}

TEST_F(SpriteList, MarkerInSlot255IsOverwrittenByALaterScreen)
{
    Table before = marker_in_slot_255();
    Table after = before;
    after[255] = {1, 9, 9, 0xFF};   // the type of the entry it replaces
    insert_args[0] = 1;
    insert_args[1] = 9;
    insert_args[2] = 9;
    run(before, 0, do_insert, after, 255);
    for (int k = 0; k < 256; k++)
        EXPECT_FALSE(is_end_marker(k)) << k;
}

TEST_F(SpriteList, MarkerInSlot255IsShiftedOutByAnEarlierEntry)
{
    Table before = marker_in_slot_255();
    Table after;
    after[0] = {0, 0, 4, 1};
    for (int k = 1; k < 256; k++)
        after[k] = before[k - 1];
    insert_args[0] = 0;
    insert_args[1] = 0;
    insert_args[2] = 4;
    run(before, 9, do_insert, after, 0);
    for (int k = 0; k < 256; k++)
        EXPECT_FALSE(is_end_marker(k)) << k;
}

// No place in the table: the list, the rest of the image and current_sprite
// stay as they were.
TEST_F(SpriteList, NoPlaceLeftChangesNothing)
{
    struct Case {
        const char *name;
        int first_same_screen;   // slots from here to 255 lie on screen 5 with X 1, 2, ...
        uint8_t x;
    };
    const Case cases[] = {
        {"all 256 slots on lower screens", 256, 0},
        {"four same-screen steps past slot 255", 252, 9},
        {"three same-screen steps past slot 255", 253, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Table before;
        for (int k = 0; k < 256; k++)
            before[k] = k < c.first_same_screen ? Entry{4, (uint8_t)k, 0, 0x40}
                                                : Entry{5, (uint8_t)(k - c.first_same_screen + 1), 0, 0x50};
        insert_args[0] = 5;
        insert_args[1] = c.x;
        insert_args[2] = 3;
        run(before, 123, do_insert, before, 123);
    }
}

// Three steps end on slot 255 itself: the new entry replaces it, takes its
// type, and nothing else moves.
TEST_F(SpriteList, StepsEndingOnSlot255ReplaceIt)
{
    Table before;
    for (int k = 0; k < 252; k++)
        before[k] = {4, (uint8_t)k, 0, 0x40};
    before[252] = {5, 1, 0, 0x51};
    before[253] = {5, 2, 0, 0x52};
    before[254] = {5, 3, 0, 0x53};
    before[255] = {5, 10, 0, 0x42};
    Table after = before;
    after[255] = {5, 9, 3, 0x42};
    insert_args[0] = 5;
    insert_args[1] = 9;
    insert_args[2] = 3;
    run(before, 0, do_insert, after, 255);
}

}  // namespace

// The list's length is the slot of its first end marker; an entry with
// three 0xFF bytes does not end it, and a full table has no marker at all.
TEST(SpriteListShape, LengthIsTheFirstEndMarkersSlot)
{
    struct Case { int marker, near_marker; int length; };
    constexpr Case CASES[] = {
        {0, -1, 0},
        {17, 3, 17},
        {255, 254, 255},
        {-1, 40, SPRITE_SLOTS},
    };
    reset_editor();
    const LevelBank bank = level_bank(rom.bytes, 2);
    for (const Case &c : CASES) {
        for (int k = 0; k < SPRITE_SLOTS; k++)
            put_sprite_entry(bank, k, {0xFE, (uint8_t)k, 0x5A, (uint8_t)k});
        if (c.near_marker >= 0)
            put_sprite_entry(bank, c.near_marker, {0xFF, 0xFF, 0x00, 0xFF});
        if (c.marker >= 0)
            put_sprite_entry(bank, c.marker, SPRITE_END_MARKER);
        if (c.marker >= 0 && c.marker + 9 < SPRITE_SLOTS)
            put_sprite_entry(bank, c.marker + 9, SPRITE_END_MARKER);   // a later marker does not count
        EXPECT_EQ(sprite_list_length(bank), c.length) << "marker at " << c.marker;
    }
}

// Column to stored X and back: X is the column plus 8, wrapped to a byte;
// read back, an X below 8 lies left of the screen's edge.
TEST(SpriteListShape, StoredXIsTheColumnPlusEight)
{
    struct Case { int column; uint8_t x; };
    constexpr Case CASES[] = {{0, 0x08}, {100, 0x6C}, {247, 0xFF}, {248, 0x00}, {255, 0x07}, {-8, 0x00}};
    for (const Case &c : CASES)
        EXPECT_EQ(sprite_x_of_column(c.column), c.x) << c.column;
    EXPECT_EQ(sprite_column_of_x(0x08), 0);
    EXPECT_EQ(sprite_column_of_x(0xFF), 247);
    EXPECT_EQ(sprite_column_of_x(0x00), -8);
    for (int column = 0; column < 256; column++)
        EXPECT_EQ(sprite_column_of_x(sprite_x_of_column(column)) & 0xFF, column);
}
