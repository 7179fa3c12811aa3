/*
 * Checks an opened ROM image for problems and reports each as a finding tied to a file offset,
 * named as diff names that byte. check_image first turns the verdict's reasons into not-editable
 * findings. When the image was opened, it indexes the levels, optionally compares against a base
 * image for changed bytes that no table uses, and walks each level's bank for bad screen-order
 * layouts, palette values and sprite-list entries. Every finding goes through add, which names its
 * place and item from the Checker's shared index, and the list is sorted by offset at the end.
 */
#include "tool/lib/check.h"

#include <algorithm>
#include <cstring>

#include "rom/level_bank.h"
#include "rom/nes_colours.h"
#include "rom/rom_image.h"
#include "rom/sprite_list.h"
#include "tool/lib/info.h"
#include "tool/lib/rom_names.h"
#include "tool/lib/tool.h"

// find_check_rule returns a rule's position in this table, so the order here gives each name its
// number.
const CheckRuleInfo CHECK_RULES[CHECK_RULE_COUNT] = {
    {"not-editable", true},          {"layout-past-bank", true},       {"layout-in-tables", false},
    {"sprite-list-unended", true},   {"damaged-marker", false},        {"sprite-screen-unshown", false},
    {"sprite-out-of-order", false},  {"palette-not-nes", false},       {"changed-unused", false},
};
static_assert(sizeof CHECK_RULES / sizeof CHECK_RULES[0] == CHECK_RULE_COUNT);

// Layout numbers from FIRST_TABLE_LAYOUT on lie on the bank's structure,
// block and attribute tables; from FIRST_PAST_LAYOUT on, past the bank.
constexpr int FIRST_PAST_LAYOUT = (BANK_SIZE - SCREEN_LAYOUTS) / 64;
// Layout n starts 64n bytes after SCREEN_LAYOUTS, so layout 68 starts 4352 bytes after it, which
// this assert makes the bank's end.
static_assert(FIRST_PAST_LAYOUT == 68);

int find_check_rule(const std::string &name)
{
    for (int r = 0; r < CHECK_RULE_COUNT; r++)
        if (name == CHECK_RULES[r].name)
            return r;
    return -1;
}

// Shared by every check: the image's bytes, the level index that add names offsets from, and the
// findings in the order they were found.
struct Checker {
    const uint8_t *image;   // ROM_IMAGE_SIZE bytes
    LevelIndex index;
    std::vector<Finding> findings;
};

// A finding at offset, its place named as diff names the byte; item replaces
// the byte's own item when given.
static void add(Checker &c, CheckRule rule, long offset, const std::string &message, const char *item = nullptr)
{
    ByteName name = name_image_byte(c.index, offset);
    char text[BYTE_NAME_LIMIT];
    // write_byte_place fills text and returns its length, which sizes the string; the same buffer
    // is then reused for the item.
    Finding finding{rule, offset, std::string(text, write_byte_place(name, text)), name.levels, "", message};
    finding.item = item ? std::string(item) : std::string(text, write_byte_item(c.index, offset, name, text));
    c.findings.push_back(finding);
}

static long file_offset(LevelBank bank, int t) { return PRG_START + bank.data_offset + t; }

// What the bytes of a layout above 31 are: which of the bank's tables, or
// whose bank past it.
static std::string layout_home(const Checker &c, LevelBank bank, int layout)
{
    int t = SCREEN_LAYOUTS + 64 * layout;
    long start = file_offset(bank, t);
    std::string bytes = printed("0x%05lx..0x%05lx", start, start + 63);
    // Layouts from BANK_LAYOUTS up to here still start inside the bank, on one of its own tables.
    if (layout < FIRST_PAST_LAYOUT) {
        ByteName name = name_image_byte(c.index, start);
        return std::string("the bank's ") + byte_table_name(name) + " (" + bytes + ")";
    }
    ByteName name = name_image_byte(c.index, start);
    // Past the bank, the bytes may belong to another level's bank; otherwise only the bank's
    // number can be named.
    if (name.area == AREA_LEVEL_BANK) {
        char levels[BYTE_NAME_LIMIT];
        return "the bank of " + std::string(levels, write_byte_place(name, levels)) + " (" + bytes + ")";
    }
    return printed("bank %d, which no level owns (", name.number) + bytes + ")";
}

static void check_screen_order(Checker &c, LevelBank bank)
{
    for (int p = 0; p < MAP_POSITION_COUNT; p++) {
        int layout = screen_order(bank, p);
        // Layouts below BANK_LAYOUTS are real layouts and need no finding.
        if (layout < BANK_LAYOUTS)
            continue;
        long offset = file_offset(bank, SCREEN_ORDER + p);
        if (layout >= FIRST_PAST_LAYOUT)
            add(c, RULE_LAYOUT_PAST_BANK, offset,
                printed("layout %d lies past the level's bank, on ", layout) + layout_home(c, bank, layout) +
                    ": this position shows those bytes, and painting it changes them");
        else
            add(c, RULE_LAYOUT_IN_TABLES, offset,
                printed("layout %d is no layout (0..31): it lies on ", layout) + layout_home(c, bank, layout) +
                    ", which this position shows as structure numbers; painting it changes them");
    }
}

static void check_sprites(Checker &c, LevelBank bank)
{
    int length = sprite_list_length(bank);
    // sprite_list_length gives SPRITE_SLOTS only when no end marker was found.
    if (length == SPRITE_SLOTS)
        add(c, RULE_SPRITE_LIST_UNENDED, file_offset(bank, SPRITE_SCREENS),
            "no end marker (ff ff ff ff) in slots 0..255: the list runs through every slot, and an insertion loses "
            "slot 255",
            "sprite list");
    char item[32];
    for (int k = 0; k < length; k++) {
        SpriteEntry e = sprite_entry(bank, k);
        snprintf(item, sizeof item, "sprite %d", k);
        // Counts how many of the entry's four bytes are ff; one to three marks a partly damaged
        // end marker.
        int ff = (e.screen == 0xFF) + (e.x == 0xFF) + (e.y == 0xFF) + (e.type == 0xFF);
        if (ff > 0)   // four would be the end marker itself, which ends the list before k
            add(c, RULE_DAMAGED_MARKER, file_offset(bank, SPRITE_SCREENS + k),
                printed("screen %02x x %02x y %02x type %02x: %d of its 4 bytes ff, as in the end marker%s", e.screen,
                        e.x, e.y, e.type, ff,
                        e.type == 0xFF ? " (an entry inserted before the marker takes its type ff)" : ""),
                item);
        if (e.screen >= MAP_POSITION_COUNT)
            add(c, RULE_SPRITE_SCREEN_UNSHOWN, file_offset(bank, SPRITE_SCREENS + k),
                printed("screen %d is no map position (0..63): the sprite is never shown", e.screen));
        // Only neighbours are compared: screens 3, 1, 2 give one finding, for sprite 1, since 2
        // follows 1 in order.
        if (k > 0 && e.screen < sprite_screens(bank, k - 1))
            add(c, RULE_SPRITE_OUT_OF_ORDER, file_offset(bank, SPRITE_SCREENS + k),
                printed("screen %d after screen %d of sprite %d: out of ascending order (shown in green)", e.screen,
                        sprite_screens(bank, k - 1), k - 1));
    }
}

static void check_palettes(Checker &c, LevelBank bank)
{
    // Only the first PALETTE_DRAWN_BYTES of each set are checked.
    for (int set = 0; set < PALETTE_SET_COUNT; set++)
        for (int k = 0; k < PALETTE_DRAWN_BYTES; k++) {
            int value = palette_sets(bank, set * PALETTE_SET_SIZE + k);
            if (value >= NES_COLOUR_COUNT)
                add(c, RULE_PALETTE_NOT_NES, file_offset(bank, PALETTE_SETS + set * PALETTE_SET_SIZE + k),
                    printed("%02x is no NES colour (00..3f): drawn black", value));
        }
}

// Whether the editor's tables leave the byte alone: the header, a level
// bank's unused bytes, the banks of no level.
static bool unused_by_tables(const ByteName &name)
{
    return name.area == AREA_HEADER || name.area == AREA_OTHER_BANK ||
           (name.area == AREA_LEVEL_BANK && name.table == BANK_UNUSED);
}

static bool same_run(const ByteName &a, const ByteName &b)
{
    // Within a level bank a run also stays in one table, so one finding never spans two tables.
    return a.area == b.area && a.number == b.number && (a.area != AREA_LEVEL_BANK || a.table == b.table);
}

static void check_changes(Checker &c, const uint8_t *base)
{
    long offset = 0;
    // Only bytes below CHR_WINDOW_LOWEST are compared.
    while (offset < CHR_WINDOW_LOWEST) {
        if (c.image[offset] == base[offset]) {
            offset++;
            continue;
        }
        ByteName name = name_image_byte(c.index, offset);
        // A changed byte that an editor table covers is not a finding under this rule and is
        // passed over one at a time.
        if (!unused_by_tables(name)) {
            offset++;
            continue;
        }
        long end = offset + 1;
        // The run grows while bytes still differ and stay in the same area; if offset and offset+1
        // differ and offset+2 matches, end is offset+2 and the message reads "2 bytes".
        while (end < CHR_WINDOW_LOWEST && c.image[end] != base[end] && same_run(name, name_image_byte(c.index, end)))
            end++;
        const char *what = name.area == AREA_HEADER ? "the editor never reads the header"
                           : name.area == AREA_LEVEL_BANK ? "no table of the editor names them"
                                                          : "no level owns this bank";
        char table[BYTE_NAME_LIMIT];
        const char *table_name = byte_table_name(name);
        // A header change is named by its byte's item; other areas use the table's name.
        std::string item = name.area == AREA_HEADER ? std::string(table, write_byte_item(c.index, offset, name, table))
                                                    : std::string(table_name);
        add(c, RULE_CHANGED_UNUSED, offset,
            printed("%ld byte%s changed from the base, 0x%05lx..0x%05lx: ", end - offset, end - offset == 1 ? "" : "s",
                    offset, end - 1) + what,
            item.c_str());
        // Resumes after the run, so no byte is reported twice.
        offset = end;
    }
}

std::vector<Finding> check_image(const OpenedImage &image, const RomImage *base)
{
    // Value-initialised, so image is null and findings empty until set.
    Checker c{};
    // These findings carry offset -1, so after the sort they come before every finding on a byte.
    for (const std::string &reason : image.verdict.reasons)
        c.findings.push_back({RULE_NOT_EDITABLE, -1, "image", 0, "", reason});
    // Without an opened image there are no bytes to check.
    if (!image.image)
        return c.findings;

    c.image = image.image->bytes;
    // Must run before any add, because name_image_byte reads this index.
    index_levels(c.index);
    if (base)
        check_changes(c, base->bytes);
    for (int level = 0; level < LEVEL_COUNT; level++) {
        LevelBank bank = read_bank(*image.image, level);
        check_screen_order(c, bank);
        check_palettes(c, bank);
        check_sprites(c, bank);
    }
    // File order: the levels' banks are not in level order.
    std::stable_sort(c.findings.begin(), c.findings.end(),
                     [](const Finding &a, const Finding &b) { return a.offset < b.offset; });
    // The stable sort above keeps findings at the same offset in the order they were added, such
    // as a damaged marker before an out-of-order report for the same sprite.
    return c.findings;
}
