/*
 * Names any byte of the image. name_image_byte places an offset in the header, a level's own bank,
 * another bank, CHR, or past the image, and fills table and index numbers; the write_ functions
 * render such a name as text into the caller's buffer and return its new end, so the buffer must
 * hold the whole text. index_levels must run first: name_image_byte reads its bank and page masks,
 * and put_reach_item its level table and count. BANK_TABLES, TABLE_NAMES and INDEX_WORDS are tied
 * to BankTable values and checked at compile time.
 */
#include "tool/lib/rom_names.h"

#include <cstring>

// The header's bytes by the iNES and NES 2.0 documents' names; where the two
// formats read a byte differently, the NES 2.0 meaning follows the iNES one.
constexpr const char *HEADER_FIELDS[INES_HEADER_SIZE] = {
    "magic byte 0 (N)",
    "magic byte 1 (E)",
    "magic byte 2 (S)",
    "magic byte 3 (1A)",
    "PRG ROM size (16 KiB units)",
    "CHR ROM size (8 KiB units)",
    "flags 6 (mirroring, battery, trainer, four-screen, mapper low nibble)",
    "flags 7 (console type, NES 2.0 marker, mapper high nibble)",
    "flags 8 (PRG RAM size; NES 2.0 mapper bits 8-11, submapper)",
    "flags 9 (TV system; NES 2.0 ROM size high bits)",
    "flags 10 (TV system, PRG RAM; NES 2.0 PRG RAM sizes)",
    "byte 11 (padding; NES 2.0 CHR RAM sizes)",
    "byte 12 (padding; NES 2.0 CPU/PPU timing)",
    "byte 13 (padding; NES 2.0 Vs. System or extended console type)",
    "byte 14 (padding; NES 2.0 miscellaneous ROMs)",
    "byte 15 (padding; NES 2.0 default expansion device)",
};
static_assert(sizeof HEADER_FIELDS / sizeof HEADER_FIELDS[0] == INES_HEADER_SIZE);

// Every table of a level bank, in bank order, with its length in bytes. The
// gaps between them, and the bank's first 0x0A00 bytes, are not used.
struct TableRange {
    // Offset of the table within the bank, and its length in bytes.
    int start;
    int size;
    BankTable table;
};

// Must ascend without overlap and end exactly at BANK_SIZE, which tables_in_order checks;
// name_bank_byte relies on the ascending order to stop early.
constexpr TableRange BANK_TABLES[] = {
    {SCREEN_ORDER, 64, TABLE_SCREEN_ORDER},
    {SCREEN_DIRECTION, 16, TABLE_SCREEN_DIRECTION},
    {SCREEN_CHR_DATA, 32, TABLE_SCREEN_CHR_DATA},   // pairs: odd bytes are screen_palette
    {PALETTE_SETS, 80, TABLE_PALETTE_SETS},
    {SPRITE_SCREENS, SPRITE_SLOTS, TABLE_SPRITE_SCREENS},
    {SPRITE_XS, SPRITE_SLOTS, TABLE_SPRITE_XS},
    {SPRITE_YS, SPRITE_SLOTS, TABLE_SPRITE_YS},
    {SPRITE_TYPES, SPRITE_SLOTS, TABLE_SPRITE_TYPES},
    {SCREEN_LAYOUTS, 32 * 64, TABLE_SCREEN_LAYOUTS},
    {STRUCTURE_TABLE, 256 * 4, TABLE_STRUCTURE_TABLE},
    {BLOCK_TABLE, 256 * 4, TABLE_BLOCK_TABLE},
    {BLOCK_ATTR, 256, TABLE_BLOCK_ATTR},
};
constexpr int BANK_TABLE_COUNT = sizeof BANK_TABLES / sizeof BANK_TABLES[0];
static_assert(BANK_TABLE_COUNT == 12);

constexpr bool tables_in_order()
{
    // Gaps between tables are allowed; a table starting inside the one before is not.
    for (int i = 1; i < BANK_TABLE_COUNT; i++)
        if (BANK_TABLES[i].start < BANK_TABLES[i - 1].start + BANK_TABLES[i - 1].size)
            return false;
    return BANK_TABLES[BANK_TABLE_COUNT - 1].start + BANK_TABLES[BANK_TABLE_COUNT - 1].size == BANK_SIZE;
}
static_assert(tables_in_order(), "bank tables overlap or miss the bank's end");

// Indexed by BankTable value; the assert checks only that the count reaches BANK_UNREACHED.
constexpr const char *TABLE_NAMES[] = {
    "not used by the editor", "screen_order", "screen_direction", "screen_chr_data", "screen_palette",
    "palette_sets", "sprite_screens", "sprite_xs", "sprite_ys", "sprite_types", "screen_layouts",
    "structure_table", "block_table", "block_attr", "layouts above 31", "not reached by the editor",
};
static_assert(sizeof TABLE_NAMES / sizeof TABLE_NAMES[0] == BANK_UNREACHED + 1);

// The word before each index in a table's item, as in "palette_sets set 2
// colour 5"; the sprite tables name their entry and field instead.
constexpr const char *INDEX_WORDS[][3] = {
    {}, {"position"}, {"command"}, {"command"}, {"command"}, {"set", "colour"}, {}, {}, {}, {},
    {"layout", "row", "column"}, {"structure", "quadrant"}, {"block", "quadrant"}, {"block"}, {}, {},
};
static_assert(sizeof INDEX_WORDS / sizeof INDEX_WORDS[0] == BANK_UNREACHED + 1);

// Indexed by table - TABLE_SPRITE_SCREENS, so the four sprite tables must be consecutive in this
// order.
constexpr const char *SPRITE_FIELDS[] = {"screen", "x", "y", "type"};
static_assert(sizeof SPRITE_FIELDS / sizeof SPRITE_FIELDS[0] == TABLE_SPRITE_TYPES - TABLE_SPRITE_SCREENS + 1);

void index_levels(LevelIndex &index, const LevelEntry *levels, int count)
{
    index = LevelIndex{};
    index.levels = levels;
    // At most 32 levels, since each is one bit of a uint32_t mask.
    index.count = count < 32 ? count : 32;
    for (int l = 0; l < index.count; l++) {
        int32_t bank = levels[l].data_offset;
        // Only a non-negative offset that is a whole number of banks and lies within
        // PRG_BANK_COUNT is recorded; several levels sharing a bank OR their bits together.
        if (bank >= 0 && bank % BANK_SIZE == 0 && bank / BANK_SIZE < PRG_BANK_COUNT)
            index.bank_owners[bank / BANK_SIZE] |= 1u << l;
        int32_t window = levels[l].chr_offset;
        // A window counts only when it lies in range and is a whole number of windows from
        // CHR_WINDOW_LOWEST.
        if (window >= CHR_WINDOW_LOWEST && window <= CHR_WINDOW_HIGHEST &&
            (window - CHR_WINDOW_LOWEST) % CHR_WINDOW_SIZE == 0)
            index.page_levels[(window - CHR_WINDOW_LOWEST) / CHR_WINDOW_SIZE] |= 1u << l;
    }
}

static void name_bank_byte(int t, ByteName &name)
{
    // Bytes before the first table or in a gap stay BANK_UNUSED.
    name.table = BANK_UNUSED;
    for (const TableRange &range : BANK_TABLES) {
        // As the tables ascend, a byte below this table's start lies in a gap.
        if (t < range.start)
            return;
        int i = t - range.start;
        if (i >= range.size)
            continue;
        name.table = range.table;
        switch (range.table) {
        case TABLE_SCREEN_CHR_DATA:
            // Pairs interleaved, even bytes chr data and odd bytes palette, indexed by pair: i = 5
            // is command 2's palette.
            name.table = i % 2 ? TABLE_SCREEN_PALETTE : TABLE_SCREEN_CHR_DATA;
            name.index[0] = i / 2;
            break;
        case TABLE_PALETTE_SETS:
            // 20 bytes a set: i = 45 is set 2 colour 5.
            name.index[0] = i / 20;
            name.index[1] = i % 20;
            break;
        case TABLE_SCREEN_LAYOUTS:
            // 64 bytes a layout, 8 x 8 row by row: i = 75 is layout 1, row 1, column 3.
            name.index[0] = i / 64;
            name.index[1] = i / 8 % 8;
            name.index[2] = i % 8;
            break;
        case TABLE_STRUCTURE_TABLE:
            name.index[0] = i / 4;
            name.index[1] = i % 4;
            break;
        case TABLE_BLOCK_TABLE:   // plane by plane: quadrant, then block
            // Stored as four planes of 256: i = 300 is block 44, quadrant 1.
            name.index[0] = i % 256;
            name.index[1] = i / 256;
            break;
        default:
            // Other tables index by offset within the table, such as the position or the sprite
            // slot.
            name.index[0] = i;
        }
        return;
    }
}

// The levels whose layouts above 31 reach the byte at PRG offset prg: their
// bank lies below it by at most BANK_REACH.
static uint32_t reaching_levels(const LevelIndex &index, long prg)
{
    uint32_t levels = 0;
    // The lowest bank that starts no more than BANK_REACH below prg, rounded up; the loop stops
    // before prg's own bank.
    long lowest = prg > BANK_REACH ? (prg - BANK_REACH + BANK_SIZE - 1) / BANK_SIZE : 0;
    for (long bank = lowest; bank < prg / BANK_SIZE; bank++) {
        // t is the byte's distance from that bank's start; it must fall past the bank's end but
        // within BANK_REACH.
        long t = prg - bank * BANK_SIZE;
        if (t >= BANK_SIZE && t <= BANK_REACH)
            levels |= index.bank_owners[bank];
    }
    return levels;
}

ByteName name_image_byte(const LevelIndex &index, long offset)
{
    ByteName name{};
    // For the header, table holds the byte's index into HEADER_FIELDS.
    if (offset < INES_HEADER_SIZE) {
        name.area = AREA_HEADER;
        name.table = (int)offset;
    } else if (offset < CHR_WINDOW_LOWEST) {
        // Below CHR_WINDOW_LOWEST the byte is PRG; number is its bank counted from PRG_START.
        long prg = offset - PRG_START;
        name.number = (int)(prg / BANK_SIZE);
        name.levels = index.bank_owners[name.number];
        // A bank any level owns is named by its tables; any other bank only by which levels'
        // layouts reach into it.
        if (name.levels) {
            name.area = AREA_LEVEL_BANK;
            name_bank_byte((int)(prg % BANK_SIZE), name);
        } else {
            name.area = AREA_OTHER_BANK;
            name.levels = reaching_levels(index, prg);
            name.table = name.levels ? BANK_REACHED : BANK_UNREACHED;
        }
    } else if (offset < ROM_IMAGE_SIZE) {
        // number is the CHR page, levels the levels whose start window it is.
        long chr = offset - CHR_WINDOW_LOWEST;
        name.area = AREA_CHR;
        name.number = (int)(chr / CHR_WINDOW_SIZE);
        name.levels = index.page_levels[name.number];
        // 256 tiles of 16 bytes: eight rows of plane 0, then eight of plane 1.
        name.index[0] = (int)(chr % CHR_WINDOW_SIZE / 16);
        name.index[1] = (int)(chr % 16 / 8);
        name.index[2] = (int)(chr % 8);
    } else {
        // At or beyond ROM_IMAGE_SIZE.
        name.area = AREA_PAST_IMAGE;
    }
    return name;
}

// Names are built for up to 400,000 lines a run: they are written straight
// into the caller's buffer, numbers from the right of a small one.
template <size_t N> static void put(char *&out, const char (&text)[N])
{
    // N - 1 leaves out the literal's terminating zero.
    memcpy(out, text, N - 1);
    out += N - 1;
}

static void put_text(char *&out, const char *text)
{
    size_t n = strlen(text);
    memcpy(out, text, n);
    out += n;
}

static void put_number(char *&out, long value)
{
    // Negating in unsigned keeps the most negative long correct.
    unsigned long v = (unsigned long)value;
    if (value < 0) {
        *out++ = '-';
        v = 0 - v;
    }
    // Counts the digits, moves out past them, then fills from the right: 407 takes three places
    // and writes 7, 0, 4 backwards.
    int digits = 1;
    for (unsigned long rest = v / 10; rest; rest /= 10)
        digits++;
    out += digits;
    char *p = out;
    do {
        *--p = (char)('0' + v % 10);
        v /= 10;
    } while (v);
}

template <size_t N> static void put_word_number(char *&out, const char (&word)[N], long value)
{
    put(out, word);
    put_number(out, value);
}

char *write_level_list(uint32_t levels, char *out)
{
    // rest & (rest - 1) clears the lowest set bit and ctz gives its level: 0x101 writes "0, 8". An
    // empty mask writes nothing.
    for (uint32_t rest = levels; rest; rest &= rest - 1) {   // lowest set bit first
        if (rest != levels)
            put(out, ", ");
        put_number(out, __builtin_ctz(rest));
    }
    return out;
}

// "level 3" or "levels 0, 8".
static char *write_levels(uint32_t levels, char *out)
{
    // More than one bit set takes the plural.
    if (levels & (levels - 1))
        put(out, "levels ");
    else
        put(out, "level ");
    return write_level_list(levels, out);
}

char *write_window_note(uint32_t levels, char *out)
{
    // With no level, only the note is written and no list.
    if (!levels) {
        put(out, " (no level's start window)");
        return out;
    }
    put(out, " (window of ");
    out = write_levels(levels, out);
    *out++ = ')';
    return out;
}

char *write_byte_place(const ByteName &name, char *out)
{
    // write_byte_place gives where a byte lies, write_byte_item what it is within that place.
    switch (name.area) {
    case AREA_HEADER:
        put(out, "header");
        break;
    case AREA_LEVEL_BANK:
        out = write_levels(name.levels, out);
        break;
    case AREA_OTHER_BANK:
        put_word_number(out, "bank ", name.number);
        break;
    case AREA_CHR:
        put_word_number(out, "chr page ", name.number);
        break;
    case AREA_PAST_IMAGE:
        put(out, "past the image");
        break;
    }
    return out;
}

static void put_bank_item(const ByteName &name, char *&out)
{
    const int *i = name.index;
    // Sprite tables read "sprite 5 x": the entry, then the field.
    if (name.table >= TABLE_SPRITE_SCREENS && name.table <= TABLE_SPRITE_TYPES) {
        put_word_number(out, "sprite ", i[0]);
        *out++ = ' ';
        put_text(out, SPRITE_FIELDS[name.table - TABLE_SPRITE_SCREENS]);
        return;
    }
    put_text(out, TABLE_NAMES[name.table]);
    // Up to three index words, stopping at the first null: "palette_sets set 2 colour 5".
    for (int k = 0; k < 3 && INDEX_WORDS[name.table][k]; k++) {
        *out++ = ' ';
        put_text(out, INDEX_WORDS[name.table][k]);
        *out++ = ' ';
        put_number(out, i[k]);
    }
}

// "layouts above 31 only (level 15 layout 68 row 0 column 0, ...)": the cell
// of each reaching level's layout that falls on the byte.
static void put_reach_item(const LevelIndex &index, long offset, const ByteName &name, char *&out)
{
    put(out, "layouts above 31 only (");
    bool first = true;
    for (int l = 0; l < index.count; l++) {
        if (!(name.levels >> l & 1))
            continue;
        // The cell's offset from that level's screen_layouts start; past 32 layouts this gives
        // layout numbers above 31: cell 4352 is layout 68, row 0, column 0.
        long cell = offset - PRG_START - index.levels[l].data_offset - SCREEN_LAYOUTS;
        if (!first)
            put(out, ", ");
        put_word_number(out, "level ", l);
        put_word_number(out, " layout ", cell / 64);
        put_word_number(out, " row ", cell / 8 % 8);
        put_word_number(out, " column ", cell % 8);
        first = false;
    }
    *out++ = ')';
}

char *write_byte_item(const LevelIndex &index, long offset, const ByteName &name, char *out)
{
    switch (name.area) {
    case AREA_HEADER:
        // For the header, table is the byte's index.
        put_text(out, HEADER_FIELDS[name.table]);
        break;
    case AREA_LEVEL_BANK:
        put_bank_item(name, out);
        break;
    case AREA_OTHER_BANK:
        // Bytes some layout reaches list each reaching level's cell; others read "not reached by
        // the editor".
        if (name.table == BANK_REACHED)
            put_reach_item(index, offset, name, out);
        else
            put_text(out, TABLE_NAMES[BANK_UNREACHED]);
        break;
    case AREA_CHR:
        put_word_number(out, "tile ", name.index[0]);
        put_word_number(out, " plane ", name.index[1]);
        put_word_number(out, " row ", name.index[2]);
        out = write_window_note(name.levels, out);
        break;
    case AREA_PAST_IMAGE:
        put(out, "not read by the editor");
        break;
    }
    return out;
}

const char *byte_table_name(const ByteName &name)
{
    // The name of the table a byte belongs to rather than its item: "fields" for the header,
    // "tiles" for CHR.
    switch (name.area) {
    case AREA_HEADER:
        return "fields";
    case AREA_LEVEL_BANK:
    case AREA_OTHER_BANK:
        return TABLE_NAMES[name.table];
    case AREA_CHR:
        return "tiles";
    case AREA_PAST_IMAGE:
        break;
    }
    return "not read by the editor";
}
