// quorvik-tool merge: a table of merge cases on edits made with the editor's
// own functions, new sprite entries placed as insert_sprite places them, the
// property that disjoint random edits merge to both edits made in turn, and
// the program's statuses and refusals.
#include <gtest/gtest.h>

#include <random>

#include "edit_support.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "rom/sprite_list.h"
#include "shell/editor_state.h"
#include "support/headless.h"
#include "tool/lib/image_merge.h"
#include "tool_support.h"

namespace {

// One sprite list record. Its fields are in the order write_list stores them into the
// sprite_screens, sprite_xs, sprite_ys and sprite_types arrays, so brace lists in the tables read
// as screen, x, y, type.
struct Entry {
    uint8_t screen, x, y, type;
};
// All four bytes are 0xFF. write_list puts it right after the entries, and random_edit stops
// reading a base list at the first screen byte of 0xFF.
constexpr Entry END = {0xFF, 0xFF, 0xFF, 0xFF};

// The sprite list of the current bank: entries, then the end marker, then
// slots that tell their slot apart (screen 0xF0, x = slot).
void write_list(const std::vector<Entry> &entries)
{
    // Every one of the 256 slots is rewritten, not just the entries. With LIST's four entries,
    // slot 4 gets END and slot 5 gets {0xF0, 5, 1, 2}. Because each filler differs, a merge that
    // shifts the slots behind the marker other than as the editor does shows up as a byte
    // difference.
    for (int k = 0; k < 256; k++) {
        // With 256 or more entries, no slot gets the marker, and entries past index 255 are not
        // written.
        Entry e = k < (int)entries.size() ? entries[k] : k == (int)entries.size() ? END : Entry{0xF0, (uint8_t)k, 1, 2};
        sprite_screens(k) = e.screen;
        sprite_xs(k) = e.x;
        sprite_ys(k) = e.y;
        sprite_types(k) = e.type;
    }
}

// Level 2: A (screen 1), B and C (screen 2), D (screen 5); layout 1 row 2
// column 3 holds 0x10.
const std::vector<Entry> LIST = {{1, 10, 0x60, 0x21}, {2, 20, 0x70, 0x22}, {2, 40, 0x80, 0x23}, {5, 30, 0x90, 0x24}};
// Every edit through edited(..., LEVEL, ...) lands in this level, which is why the expected
// conflict lines say "level 2".
constexpr int LEVEL = 2;

// setup runs after LIST and the layout cell are written, so it can replace them. The full-list
// case replaces LIST with 254 entries this way.
std::vector<uint8_t> base_image(const Edit &setup = [] {})
{
    return edited(demo_image_bytes(), LEVEL, [&] {
        write_list(LIST);
        screen_layouts(1, 2, 3) = 0x10;
        setup();
    });
}

// Moves the entry with these fields, when there is one (made twice, the
// same move finds none the second time).
void set_x(uint8_t screen, uint8_t x, uint8_t y, uint8_t new_x)
{
    // find_sprite gives a negative index when no entry has these three fields. In that case
    // nothing changes, so a move whose entry has already moved has no effect.
    int k = find_sprite(screen, x, y);
    if (k >= 0)
        sprite_xs(k) = new_x;
}

// merge_images takes raw pointers, so all three images are passed by data(). conflicts is handed
// on as given, and the merge's lines are added to it.
std::vector<uint8_t> merged(const std::vector<uint8_t> &base, const std::vector<uint8_t> &ours,
                            const std::vector<uint8_t> &theirs, std::vector<std::string> &conflicts,
                            MergePrefer prefer = MERGE_PREFER_NONE)
{
    std::vector<uint8_t> result;
    merge_images(base.data(), ours.data(), theirs.data(), prefer, result, conflicts);
    return result;
}

// The first differing offset, for messages.
long first_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    // Equal vectors return -1 at once. Otherwise the common length is scanned, and the first
    // offset whose bytes differ is returned.
    if (a == b)
        return -1;
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (a[i] != b[i])
            return (long)i;
    return -1;
}

// One row of the merge table. ours and theirs are each made separately from the same base, after
// setup has run on it.
struct MergeCase {
    const char *name;
    Edit ours, theirs;
    const char *conflict;   // the one conflict line, or null: merges to ours' then theirs' edits
    bool both_orders;       // theirs' then ours' edits give the same image
    // Runs while the base image is built, before either side's edit. By default it does nothing.
    Edit setup = [] {};
};

// Cases with a conflict check only the start of the single conflict line. Every other case checks
// the merge against ours' then theirs' edits, and against the reverse order when both_orders is
// set.
const MergeCase MERGE_CASES[] = {
    {"same change on both sides, taken once", [] { screen_layouts(1, 2, 3) = 0x44; },
     [] { screen_layouts(1, 2, 3) = 0x44; }, nullptr, true},
    {"neighbouring cells", [] { screen_layouts(1, 2, 3) = 0x44; }, [] { screen_layouts(1, 2, 4) = 0x45; }, nullptr,
     true},
    {"one cell changed differently", [] { screen_layouts(1, 2, 3) = 0x44; },
     [] { screen_layouts(1, 2, 3) = 0x45; },
     "0x04f63  level 2  screen_layouts layout 1 row 2 column 3: base 10, ours 44, theirs 45", false},
    {"a block's tile and its attribute, a palette and a command", [] {
         // Both sides touch block 7, one through its tile table and one through its attribute.
         // This case expects those to merge as separate units, together with a palette, screen
         // order and screen command bytes.
         block_table(7, 1) = 9;
         palette_sets(22) = 0x30;
         screen_direction(3) = 0x12;
     },
     [] {
         // block_attr(7) is the same block as ours' block_table(7, 1), but a different table.
         block_attr(7) = 3;
         screen_order(5) = 7;
         screen_chr_data(3) = 0x21;
     },
     nullptr, true},
    {"a CHR byte changed differently", [] { rom.bytes[CHR_WINDOW_LOWEST + 18 * 0x1000 + 16 * 5 + 1] = 0x11; },
     [] { rom.bytes[CHR_WINDOW_LOWEST + 18 * 0x1000 + 16 * 5 + 1] = 0x22; },
     "0x52061  chr page 18  tile 5 plane 0 row 1 (window of levels 0, 8): base", false},
    {"sprite deleted on one side, edited on the other", [] { delete_sprite_at(1); }, [] { set_x(2, 20, 0x70, 0x22); },
     "0x04b11  level 2  sprite 1: base screen 2 x 0x14 y 0x70 type 0x22, ours deleted, theirs screen 2 x 0x22 y "
     "0x70 type 0x22",
     false},
    {"sprite moved differently", [] { set_x(2, 20, 0x70, 0x22); }, [] { set_x(2, 20, 0x70, 0x23); },
     "0x04b11  level 2  sprite 1: base screen 2 x 0x14 y 0x70 type 0x22, ours screen 2 x 0x22 y 0x70 type 0x22, "
     "theirs screen 2 x 0x23 y 0x70 type 0x22",
     false},
    {"sprite moved the same on both sides", [] { set_x(2, 20, 0x70, 0x22); }, [] { set_x(2, 20, 0x70, 0x22); },
     nullptr, true},
    {"one inserts, the other moves another of that screen", [] { insert_typed_sprite(2, 30, 0x50, 0x31); },
     [] { set_x(2, 40, 0x80, 0x50); }, nullptr, true},
    // The two shifts of the slots behind the marker meet: only ours' then
    // theirs' edits give the merge.
    {"one deletes, the other inserts", [] { delete_sprite_at(0); }, [] { insert_typed_sprite(5, 10, 0x50, 0x32); },
     nullptr, false},
    {"inserts on both sides on one screen", [] { insert_typed_sprite(2, 30, 0x50, 0x31); },
     [] { insert_typed_sprite(2, 50, 0x51, 0x32); }, nullptr, true},
    {"inserts on both sides between the same entries", [] { insert_typed_sprite(3, 0, 0x50, 0x31); },
     [] { insert_typed_sprite(4, 0, 0x51, 0x32); }, nullptr, true},
    {"slots behind the end marker move as the editor moves them", [] { set_x(1, 10, 0x60, 0x11); },
     [] { insert_typed_sprite(5, 40, 0x50, 0x33); }, nullptr, true},
    {"a full sprite list", [] { insert_typed_sprite(0, 1, 0x50, 0x31); }, [] { insert_typed_sprite(9, 1, 0x50, 0x32); },
     "0x04b10  level 2  sprite list: 256 entries after the merge (base 254, ours 255, theirs 255): no slot left "
     "for the end marker",
     false, [] {
         // 254 entries on screen 4, each with x equal to its index so that they differ. Each
         // side's insertion makes 255 entries, and the two together make 256, leaving no slot for
         // the end marker. That is the expected conflict.
         std::vector<Entry> many(254, Entry{4, 0, 0, 0});
         for (int k = 0; k < 254; k++)
             many[k].x = (uint8_t)k;
         write_list(many);
     }},
};

}   // namespace

// Each case builds its base, edits both sides from it, merges, and checks either the conflict text
// or the resulting bytes.
TEST(Merge, CasesTable)
{
    for (const MergeCase &c : MERGE_CASES) {
        // Names the case in every failure message inside this loop iteration.
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> base = base_image(c.setup);
        const std::vector<uint8_t> ours = edited(base, LEVEL, c.ours), theirs = edited(base, LEVEL, c.theirs);
        std::vector<std::string> conflicts;
        const std::vector<uint8_t> result = merged(base, ours, theirs, conflicts);
        if (c.conflict) {
            ASSERT_EQ(conflicts.size(), 1u);
            // rfind with position 0 is a starts-with test. The expected text may stop early, as
            // the CHR case does after "base", and the conflict line may carry more after it.
            EXPECT_EQ(conflicts[0].rfind(c.conflict, 0), 0u) << conflicts[0];
            // A conflicting case makes no claim about the merged image.
            continue;
        }
        // The message after << is evaluated only when the expectation fails, so conflicts[0] is
        // read only when there is one.
        EXPECT_TRUE(conflicts.empty()) << conflicts[0];
        // The expected merge: theirs' edit made on top of ours' image.
        const std::vector<uint8_t> both = edited(ours, LEVEL, c.theirs);
        EXPECT_EQ(first_difference(result, both), -1);
        // When set, theirs' then ours' edits must give the same image, which shows the two edits
        // do not interact. The delete-versus-insert case leaves it unset.
        if (c.both_orders) {
            EXPECT_EQ(first_difference(edited(theirs, LEVEL, c.ours), both), -1) << "the case is not disjoint";
        }
    }
}

// Theirs writes slot 200, which lies behind the end marker, and gives entry 0 screen 9, which puts
// it ahead of screen 2 and out of order. The merge must keep both exactly as theirs has them.
TEST(Merge, UnchangedSideTakesTheOtherSidesListByteForByte)
{
    const std::vector<uint8_t> base = base_image();
    // Behind the end marker, and an entry out of screen order: kept as is.
    const std::vector<uint8_t> theirs = edited(base, LEVEL, [] {
        sprite_types(200) = 0x33;
        sprite_screens(0) = 9;
    });
    // Ours changes only a block attribute, so the sprite list is unchanged on ours' side.
    const std::vector<uint8_t> ours = edited(base, LEVEL, [] { block_attr(3) = 2; });
    std::vector<std::string> conflicts;
    EXPECT_EQ(first_difference(merged(base, ours, theirs, conflicts), edited(ours, LEVEL, [] {
                  sprite_types(200) = 0x33;
                  sprite_screens(0) = 9;
              })),
              -1);
    EXPECT_TRUE(conflicts.empty());
}

// The layout cell and sprite 1 each conflict, so each preference must resolve exactly two
// conflicts.
TEST(Merge, PreferResolvesEveryConflictThatWay)
{
    const std::vector<uint8_t> base = base_image();
    const std::vector<uint8_t> ours = edited(base, LEVEL, [] {
        screen_layouts(1, 2, 3) = 0x44;
        delete_sprite_at(1);
    });
    const std::vector<uint8_t> theirs = edited(base, LEVEL, [] {
        screen_layouts(1, 2, 3) = 0x45;
        set_x(2, 20, 0x70, 0x22);
    });
    for (MergePrefer prefer : {MERGE_PREFER_OURS, MERGE_PREFER_THEIRS}) {
        std::vector<std::string> conflicts;
        std::vector<uint8_t> result = merged(base, ours, theirs, conflicts, prefer);
        EXPECT_EQ(conflicts.size(), 2u);
        // Every change on each side is one of the two conflicts. Taking a side for both therefore
        // reproduces that side's image byte for byte.
        EXPECT_EQ(first_difference(result, prefer == MERGE_PREFER_OURS ? ours : theirs), -1);
    }
}

// Two insertions into the same gap of the list: the second is placed as the
// editor's insert_sprite places it in the list that holds the first.
struct PlacementCase {
    // The base sprite list, written with write_list into the demo image, not LIST.
    std::vector<Entry> list;
    // The single entry each side inserts into that list.
    Entry ours, theirs;
};

// The cases cover an empty list, insertions before and after a lone entry on another screen,
// same-screen insertions ordered by x, an x tie broken by y, screens falling between two entries,
// and screens on both sides of 0x80.
const PlacementCase PLACEMENT_CASES[] = {
    {{}, {3, 100, 50, 0x31}, {3, 100, 51, 0x32}},
    {{{5, 1, 2, 0x11}}, {2, 9, 8, 0x31}, {1, 9, 8, 0x32}},
    {{{5, 1, 2, 0x11}}, {2, 9, 8, 0x31}, {3, 9, 8, 0x32}},
    {{{1, 1, 1, 0x11}, {2, 2, 2, 0x22}}, {5, 40, 30, 0x31}, {5, 20, 30, 0x32}},
    {{{4, 10, 0, 0x41}, {4, 20, 0, 0x42}, {4, 30, 0, 0x43}, {4, 40, 0, 0x44}, {4, 50, 0, 0x45}},
     {4, 60, 7, 0x31}, {4, 55, 7, 0x32}},
    {{{4, 10, 0, 0x41}, {4, 20, 0, 0x42}, {4, 30, 0, 0x43}, {4, 40, 0, 0x44}}, {4, 45, 7, 0x31}, {4, 42, 7, 0x32}},
    {{{4, 10, 0, 0x41}, {4, 20, 0, 0x42}}, {4, 20, 9, 0x31}, {4, 20, 8, 0x32}},
    {{{2, 5, 5, 0x11}, {7, 5, 5, 0x22}}, {5, 0, 0, 0x31}, {6, 0, 0, 0x32}},
    {{{2, 5, 5, 0x11}, {7, 5, 5, 0x22}}, {6, 0, 0, 0x31}, {5, 200, 0, 0x32}},
    {{{0x80, 5, 5, 0x11}}, {0x7F, 0, 0, 0x31}, {0xFE, 0, 0, 0x32}},
};

// For each case, both sides insert from the same base. The merge must equal theirs' insertion made
// on ours' image, with no conflict.
TEST(Merge, SecondInsertionIsPlacedAsInsertSpritePlacesIt)
{
    for (const PlacementCase &c : PLACEMENT_CASES) {
        SCOPED_TRACE(testing::Message() << "ours " << int(c.ours.screen) << "," << int(c.ours.x) << " theirs "
                                        << int(c.theirs.screen) << "," << int(c.theirs.x));
        const std::vector<uint8_t> base = edited(demo_image_bytes(), LEVEL, [&] { write_list(c.list); });
        // Builds an Edit that holds its own copy of the Entry, so the edit does not depend on the
        // loop's reference.
        auto insert = [](Entry e) { return [e] { insert_typed_sprite(e.screen, e.x, e.y, e.type); }; };
        const std::vector<uint8_t> ours = edited(base, LEVEL, insert(c.ours));
        const std::vector<uint8_t> theirs = edited(base, LEVEL, insert(c.theirs));
        std::vector<std::string> conflicts;
        EXPECT_EQ(first_difference(merged(base, ours, theirs, conflicts), edited(ours, LEVEL, insert(c.theirs))), -1);
        EXPECT_TRUE(conflicts.empty());
    }
}

// Random edits on disjoint units: one side edits units of even index (and
// sprites of even screens), the other of odd. Each edit is fixed against the
// base image, so that it does the same whichever side's edits came first.
namespace {

// Carries its level because apply_edits switches the editor to it before each edit.
struct RandomEdit {
    int level;
    Edit edit;
};

using Rng = std::mt19937;
// n must be positive. The result lies in 0..n-1.
int below(Rng &rng, int n) { return (int)(rng() % (unsigned)n); }
uint8_t any_byte(Rng &rng) { return (uint8_t)rng(); }
// Picks a number below n with the parity of side. For example, n = 8 and side 1 give 1, 3, 5 or 7.
// n must be even and at least 2.
int with_parity(Rng &rng, int n, int side) { return below(rng, n / 2) * 2 + side; }

RandomEdit random_edit(Rng &rng, const std::vector<uint8_t> &base, int side)
{
    // These draws happen before the switch, whatever kind is chosen. Only the CHR and sprite kinds
    // draw more.
    const int level = below(rng, LEVEL_COUNT);
    const uint8_t v = any_byte(rng);
    // e keeps its parity through % 80, % 64 and % 16, because those moduli are even. For example,
    // e = 131 from side 1 gives palette entry 51, which is still odd.
    const int a = below(rng, 256), q = below(rng, 4), e = with_parity(rng, 256, side);
    const int column = with_parity(rng, 8, side);
    // Results 0 to 7 choose a table or CHR edit. Results 8 to 10, three of eleven, fall through to
    // a sprite edit.
    switch (below(rng, 11)) {
    case 0:
        // Only column carries the side's parity. The layout index and row can be anything.
        return {level, [=] { screen_layouts(a % 32, q, column) = v; }};
    case 1:
        return {level, [=] { structure_table(e, q) = v; }};
    case 2:
        return {level, [=] { block_table(e, q) = v; }};
    case 3:
        return {level, [=] { block_attr(e) = v; }};
    case 4:
        return {level, [=] { palette_sets(e % 80) = v; }};
    case 5:
        return {level, [=] { screen_order(e % 64) = v; }};
    case 6:
        return {level, [=] {
                    screen_direction(e % 16) = v;
                    screen_palette(e % 16) = (uint8_t)(v & 3);
                }};
    case 7: {
        // The offset is the window start plus an even number plus side. Parity is taken relative
        // to CHR_WINDOW_LOWEST, so the two sides never write the same CHR byte.
        long offset = CHR_WINDOW_LOWEST + 2 * below(rng, (ROM_IMAGE_SIZE - CHR_WINDOW_LOWEST) / 2) + side;
        return {level, [=] { rom.bytes[offset] = v; }};
    }
    default:
        break;
    }
    // A sprite of this side's screens in the base list, found again by its
    // fields when the edit is made.
    const long bank = PRG_START + level_table[level].data_offset;
    std::vector<Entry> mine;
    // The scan stops at the end marker or after 256 slots, whichever comes first.
    for (int k = 0; k < 256 && base[bank + SPRITE_SCREENS + k] != 0xFF; k++)
        if (base[bank + SPRITE_SCREENS + k] % 2 == side)
            mine.push_back({base[bank + SPRITE_SCREENS + k], base[bank + SPRITE_XS + k], base[bank + SPRITE_YS + k],
                            base[bank + SPRITE_TYPES + k]});
    // The new screen is one of this side's screens in 0..63. An insertion uses v as its y.
    const uint8_t screen = (uint8_t)with_parity(rng, 64, side), x = any_byte(rng), type = any_byte(rng);
    const int kind = below(rng, 4);
    // An insertion is chosen when this side has no base entry, or for kind 0.
    if (mine.empty() || kind == 0)
        return {level, [=] { insert_typed_sprite(screen, x, v, type); }};
    // The chosen base entry is looked up again by screen, x and y when the edit runs. An earlier
    // edit of the same side may have moved or deleted it, in which case the edit does nothing.
    const Entry s = mine[(size_t)below(rng, (int)mine.size())];
    return {level, [=] {
                int k = find_sprite(s.screen, s.x, s.y);
                if (k < 0)
                    return;
                if (kind == 1)
                    delete_sprite_at(k);
                else if (kind == 2)
                    sprite_xs(k) = x;
                else
                    sprite_screens(k) = screen;
            }};
}

// edited opens level 0, and then each edit sets the editor's level and data offset to its own
// level before running. The edits run in the order they were drawn.
std::vector<uint8_t> apply_edits(const std::vector<uint8_t> &image, const std::vector<RandomEdit> &edits)
{
    return edited(image, 0, [&] {
        for (const RandomEdit &e : edits) {
            editor.level = (uint8_t)e.level;
            editor.data_offset = level_table[e.level].data_offset;
            e.edit();
        }
    });
}

}   // namespace

TEST(Merge, DisjointRandomEditsMergeToBothEditsInEitherOrder)
{
    // The fixed seed 22 makes every run draw the same pairs.
    constexpr int PAIRS = 1500;
    const std::vector<uint8_t> base = demo_image_bytes();
    Rng rng(22);
    int merged_pairs = 0, not_disjoint = 0;
    for (int pair = 0; pair < PAIRS; pair++) {
        std::vector<RandomEdit> edits[2];
        for (int side = 0; side < 2; side++)
            for (int n = 1 + below(rng, 6); n > 0; n--)
                edits[side].push_back(random_edit(rng, base, side));
        const std::vector<uint8_t> a = apply_edits(base, edits[0]), b = apply_edits(base, edits[1]);
        const std::vector<uint8_t> ab = apply_edits(a, edits[1]);
        // Sprite edits of different screens can still meet: a screen changed
        // on one side can stop the other side's insertion search earlier.
        if (first_difference(ab, apply_edits(b, edits[0])) != -1) {
            // Pairs whose two orders differ are counted and skipped; they are not checked as
            // merges.
            not_disjoint++;
            continue;
        }
        std::vector<std::string> conflicts;
        // Both argument orders must give ours' then theirs' edits, since for these pairs the order
        // does not matter.
        ASSERT_EQ(first_difference(merged(base, a, b, conflicts), ab), -1) << "pair " << pair;
        ASSERT_EQ(first_difference(merged(base, b, a, conflicts), ab), -1) << "pair " << pair;
        ASSERT_TRUE(conflicts.empty()) << "pair " << pair << ": " << conflicts[0];
        merged_pairs++;
    }
    // Stores the count in gtest's XML report, alongside the printed line.
    RecordProperty("merged_pairs", merged_pairs);
    printf("%d random pairs merged, %d drawn pairs not disjoint\n", merged_pairs, not_disjoint);
    // At least 1125 of the 1500 pairs must reach the merge checks, so the skip above cannot hide
    // most of the test.
    EXPECT_GT(merged_pairs, PAIRS * 3 / 4);
}

TEST(MergeProgram, StatusesOutputsAndRefusals)
{
    scratch_dir();
    const std::vector<uint8_t> base = base_image();
    const std::vector<uint8_t> ours = edited(base, LEVEL, [] { screen_layouts(1, 2, 3) = 0x44; });
    const std::vector<uint8_t> theirs = edited(base, LEVEL, [] { screen_layouts(1, 2, 3) = 0x45; });
    // A block attribute that neither ours nor theirs touches, so merging it with ours is clean.
    const std::vector<uint8_t> other = edited(base, LEVEL, [] { block_attr(1) ^= 1; });
    write_bytes("base.nes", base);
    write_bytes("ours.nes", ours);
    write_bytes("theirs.nes", theirs);
    write_bytes("other.nes", other);

    ToolRun run = run_tool({"merge", "base.nes", "ours.nes", "theirs.nes", "-o", "out.nes"});
    // A conflict gives status 1, prints each conflict line and a count, and writes no output.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("quorvik-tool: conflict: 0x04f63  level 2  screen_layouts layout 1 row 2 column 3: "
                           "base 10, ours 44, theirs 45\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("1 conflict; nothing written"), std::string::npos) << run.err;
    EXPECT_FALSE(file_exists("out.nes"));

    // With the single conflict resolved toward theirs, the output is theirs byte for byte.
    run = run_tool({"merge", "base.nes", "ours.nes", "theirs.nes", "-o", "out.nes", "--prefer", "theirs"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_bytes("out.nes"), theirs);
    // out.nes exists from the previous run, so writing it again without --force is refused with
    // status 2.
    run = run_tool({"merge", "base.nes", "ours.nes", "other.nes", "-o", "out.nes"});
    EXPECT_EQ(run.status, 2) << "replaced without --force";
    run = run_tool({"merge", "base.nes", "ours.nes", "other.nes", "-o", "out.nes", "--force"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_bytes("out.nes"), edited(ours, LEVEL, [] { block_attr(1) ^= 1; }));

    // As git's driver: the result into OURS; on a conflict OURS stays.
    write_bytes("a.nes", ours);
    // With --git, the three files are positional, and the result replaces the second one. a.nes is
    // a copy, so ours.nes stays as it was.
    run = run_tool({"merge", "--git", "base.nes", "a.nes", "other.nes"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The same inputs as the --force run above, so the result must match out.nes.
    EXPECT_EQ(read_bytes("a.nes"), read_bytes("out.nes"));
    write_bytes("a.nes", ours);
    // On a conflict the status is 1 and a.nes keeps ours' bytes.
    EXPECT_EQ(run_tool({"merge", "--git", "base.nes", "a.nes", "theirs.nes"}).status, 1);
    EXPECT_EQ(read_bytes("a.nes"), ours);

    struct Refusal {
        std::vector<std::string> args;
        const char *says;
        int status;
    };
    // One byte short of the base size. Next to it, an image of the right size with every byte
    // zero. Both are refused as not editable.
    std::vector<uint8_t> short_image(base.begin(), base.end() - 1);
    write_bytes("short.nes", short_image);
    write_bytes("zeros.nes", std::vector<uint8_t>(base.size()));
    // Unusable inputs give status 1. Argument errors give status 2: no -o, -o together with --git,
    // and an output that names an input even with --force.
    const Refusal refusals[] = {
        {{"base.nes", "ours.nes", "short.nes", "-o", "x.nes"}, "short.nes: not editable", 1},
        {{"base.nes", "zeros.nes", "theirs.nes", "-o", "x.nes"}, "zeros.nes: not editable", 1},
        {{"base.nes", "ours.nes", "theirs.nes"}, "Give -o OUT", 2},
        {{"--git", "base.nes", "ours.nes", "theirs.nes", "-o", "x.nes"}, "no -o with it", 2},
        {{"base.nes", "ours.nes", "theirs.nes", "-o", "ours.nes", "--force"}, "is the input", 2},
    };
    for (const Refusal &r : refusals) {
        std::vector<std::string> args = {"merge"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        run = run_tool(args);
        EXPECT_EQ(run.status, r.status) << r.says;
        EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
        // No refusal may create the output file.
        EXPECT_FALSE(file_exists("x.nes"));
    }
    // The refusal whose output named ours.nes must not have touched it.
    EXPECT_EQ(read_bytes("ours.nes"), ours);
}

// Combining two hacks: each patch applied to the clean image, the results
// merged with the clean image as their base, as README shows it.
TEST(MergeProgram, TwoPatchesOfOneSourceCombine)
{
    scratch_dir();
    const std::vector<uint8_t> clean = base_image();
    // Changes a layout cell and inserts a sprite on screen 0, ahead of every LIST entry, which
    // shifts D's index.
    const Edit first = [] {
        screen_layouts(4, 0, 0) = 0x21;
        insert_typed_sprite(0, 0x10, 0x20, 0x30);
    };
    const Edit second = [] {
        block_attr(8) = 2;
        // Applied after first, as in the expected image, D's index has shifted, so it is found by
        // its fields.
        delete_sprite_at(find_sprite(5, 30, 0x90));   // D, wherever it stands
    };
    write_bytes("clean.nes", clean);
    write_bytes("hack1.nes", edited(clean, LEVEL, first));
    write_bytes("hack2.nes", edited(clean, LEVEL, second));
    // The steps run in order, and each later step reads files written by earlier ones.
    const std::vector<std::vector<std::string>> steps = {
        {"patch", "create", "clean.nes", "hack1.nes", "-o", "hack1.bps"},
        {"patch", "create", "clean.nes", "hack2.nes", "-o", "hack2.bps"},
        {"patch", "apply", "hack1.bps", "clean.nes", "-o", "one.nes"},
        {"patch", "apply", "hack2.bps", "clean.nes", "-o", "two.nes"},
        {"merge", "clean.nes", "one.nes", "two.nes", "-o", "both.nes"},
    };
    for (const std::vector<std::string> &step : steps) {
        ToolRun run = run_tool(step);
        ASSERT_EQ(run.status, 0) << step[0] << ": " << run.err;
    }
    // The combined result must equal first's edits followed by second's, made in the editor.
    EXPECT_EQ(read_bytes("both.nes"), edited(edited(clean, LEVEL, first), LEVEL, second));
}
