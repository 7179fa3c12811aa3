/*
 * Turns an image into line-oriented text appended to a string. write_image_text calls
 * write_image_text_part repeatedly, passing back the offset each call returns until it reaches
 * size. For the editor's size, one part writes everything: the header fields, then each PRG bank,
 * and finally every CHR tile. A level's bank is written as its named tables followed by rows of
 * the bytes no table names; any other bank is written as plain offset rows. Any other size gets a
 * notice line on the first part, then plain rows in parts of at most 1 MiB.
 */
#include "tool/lib/image_text.h"

#include <cstring>

#include "rom/sprite_list.h"
#include "tool/lib/rom_names.h"

// Indexed by a nibble 0..15; the static_assert counts the 16 digits plus the terminating NUL.
constexpr char HEX_DIGITS[] = "0123456789abcdef";
static_assert(sizeof HEX_DIGITS == 17);
// Bytes per row in offset rows, unused-byte rows and sprite tail rows; PART_BYTES must be a
// multiple of it so parts start on row boundaries.
constexpr int ROW_BYTES = 16;
// Screen commands listed per level bank, each as its direction, chr_data and palette bytes.
constexpr int COMMANDS = 16;

// The text is some 1.6 MB in 27,000 lines: it is appended in pieces no
// larger than a line, without formatting calls.
static void put(std::string &text, const char *piece) { text.append(piece); }

static void put_hex(std::string &text, uint8_t value)
{
    // High nibble first, so 0x1a appends "1a"; no terminator is appended.
    char digits[2] = {HEX_DIGITS[value >> 4], HEX_DIGITS[value & 15]};
    text.append(digits, 2);
}

static void put_number(std::string &text, long value)
{
    char digits[24];
    char *end = digits + sizeof digits, *p = end;
    // Negating through unsigned long gives the magnitude even for the most negative long, where
    // signed negation would overflow. Digits go backwards from the buffer end: -305 writes 5, 0,
    // 3, then '-', appending "-305". The do-while writes "0" for zero.
    unsigned long v = value < 0 ? 0 - (unsigned long)value : (unsigned long)value;
    do {
        *--p = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    if (value < 0)
        *--p = '-';
    text.append(p, (size_t)(end - p));
}

// " 0f 10 11": count bytes from bytes, each after a space, every stride-th.
static void put_bytes(std::string &text, const uint8_t *bytes, int count, int stride = 1)
{
    // With stride 0x100 the bytes read are bytes[0], bytes[256], bytes[512] and so on.
    for (int i = 0; i < count; i++) {
        text += ' ';
        put_hex(text, bytes[i * stride]);
    }
}

// "0x06a50  ": the file offset as diff writes it, at least five hex digits.
static void put_offset(std::string &text, size_t offset)
{
    // Starts at five digits and adds one while bits remain above them, capped at the digits of
    // size_t: 0x6a50 gives "0x06a50", 0x123456 gives "0x123456".
    int digits = 5;
    while (digits < (int)(2 * sizeof offset) && offset >> (4 * digits))
        digits++;
    text += "0x";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        text += HEX_DIGITS[offset >> shift & 15];
    text += "  ";
}

static void put_place(std::string &text, const ByteName &name)
{
    char place[BYTE_NAME_LIMIT];
    // write_byte_place returns the end of what it wrote, so the difference is the length and no
    // terminator is needed.
    text.append(place, (size_t)(write_byte_place(name, place) - place));
}

static void put_header(std::string &text, const LevelIndex &index, const uint8_t *image)
{
    char item[BYTE_NAME_LIMIT];
    // One line per header byte, named through name_image_byte and write_byte_item, with the byte's
    // value in hex after the colon.
    for (int k = 0; k < INES_HEADER_SIZE; k++) {
        ByteName name = name_image_byte(index, k);
        put(text, "header  ");
        text.append(item, (size_t)(write_byte_item(index, k, name, item) - item));
        put(text, ":");
        put_bytes(text, image + k, 1);
        text += '\n';
    }
}

// The line head "level 3  " of a bank's named tables.
static std::string bank_place(const ByteName &bank)
{
    std::string place;
    put_place(place, bank);
    return place + "  ";
}

static void put_sprites(std::string &text, const std::string &place, LevelBank bank)
{
    // The entry count before the end marker; SPRITE_SLOTS means no marker, so no marker line and
    // no tail rows are written.
    const int end = sprite_list_length(bank);
    for (int k = 0; k < end; k++) {
        const SpriteEntry entry = sprite_entry(bank, k);
        text += place;
        put(text, "sprite ");
        put_number(text, k);
        put(text, ": screen ");
        put_number(text, entry.screen);
        put(text, " x 0x");
        put_hex(text, entry.x);
        put(text, " y 0x");
        put_hex(text, entry.y);
        put(text, " type 0x");
        put_hex(text, entry.type);
        text += '\n';
    }
    if (end == SPRITE_SLOTS)
        return;
    text += place;
    put(text, "sprite ");
    put_number(text, end);
    put(text, ": end\n");
    // The slots behind the marker, which the list ignores, table by table in
    // rows that end at multiples of 16.
    constexpr const char *TABLES[] = {"sprite_screens ", "sprite_xs ", "sprite_ys ", "sprite_types "};
    constexpr int STARTS[] = {SPRITE_SCREENS, SPRITE_XS, SPRITE_YS, SPRITE_TYPES};
    static_assert(sizeof TABLES / sizeof TABLES[0] == sizeof STARTS / sizeof STARTS[0]);
    // For each of the four tables, the slots from just after the marker up to 255, split at
    // multiples of 16.
    for (int t = 0; t < 4; t++)
        for (int first = end + 1; first < SPRITE_SLOTS;) {
            // Worked example with the marker at 40: first 41 gives last (41/16+1)*16-1 = 47; the
            // rows that follow are 48..63 up to 240..255.
            int last = (first / ROW_BYTES + 1) * ROW_BYTES - 1;
            text += place;
            put(text, TABLES[t]);
            put_number(text, first);
            put(text, "..");
            put_number(text, last);
            put(text, " (after the end):");
            put_bytes(text, &bank_byte(bank, STARTS[t] + first), last - first + 1);
            text += '\n';
            first = last + 1;
        }
}

static void put_level_tables(std::string &text, const std::string &place, LevelBank bank)
{
    // Screen order positions 0..63 in four rows of 16.
    for (int p = 0; p < 64; p += ROW_BYTES) {
        text += place;
        put(text, "screen_order positions ");
        put_number(text, p);
        put(text, "..");
        put_number(text, p + ROW_BYTES - 1);
        put(text, ":");
        put_bytes(text, &screen_order(bank, p), ROW_BYTES);
        text += '\n';
    }
    for (int n = 0; n < COMMANDS; n++) {
        text += place;
        put(text, "command ");
        put_number(text, n);
        put(text, ": direction ");
        put_hex(text, screen_direction(bank, n));
        put(text, " chr_data ");
        put_hex(text, screen_chr_data(bank, n));
        put(text, " palette ");
        put_hex(text, screen_palette(bank, n));
        text += '\n';
    }
    for (int s = 0; s < PALETTE_SET_COUNT; s++) {
        text += place;
        put(text, "palette_sets set ");
        put_number(text, s);
        put(text, ":");
        put_bytes(text, &palette_sets(bank, PALETTE_SET_SIZE * s), PALETTE_SET_SIZE);
        text += '\n';
    }
    put_sprites(text, place, bank);
    // Each layout is eight rows of eight structure numbers.
    for (int n = 0; n < BANK_LAYOUTS; n++)
        for (int r = 0; r < 8; r++) {
            text += place;
            put(text, "layout ");
            put_number(text, n);
            put(text, " row ");
            put_number(text, r);
            put(text, ":");
            put_bytes(text, &screen_layouts(bank, n, r, 0), 8);
            text += '\n';
        }
    for (int s = 0; s < 256; s++) {
        text += place;
        put(text, "structure ");
        put_number(text, s);
        put(text, ":");
        put_bytes(text, &structure_table(bank, s, 0), 4);
        text += '\n';
    }
    for (int b = 0; b < 256; b++) {
        text += place;
        put(text, "block ");
        put_number(text, b);
        put(text, ": tiles");
        put_bytes(text, &block_table(bank, b, 0), 4, 0x100);   // quadrant tables 0x100 apart
        put(text, " attr ");
        put_hex(text, block_attr(bank, b));
        text += '\n';
    }
}

// Rows of 16 bytes from file offset first to last (exclusive) where some
// byte is not used by the editor; the other bytes of such a row show as "..".
static void put_unused_rows(std::string &text, const LevelIndex &index, const uint8_t *image, const ByteName &bank,
                            long first, long last)
{
    // Rows in which every byte is named by some table are skipped entirely. Those bytes already
    // appear in the table lines, so ".." marks them here.
    for (long row = first; row < last; row += ROW_BYTES) {
        bool unused[ROW_BYTES];
        bool any = false;
        for (int i = 0; i < ROW_BYTES; i++) {
            unused[i] = name_image_byte(index, row + i).table == BANK_UNUSED;
            any = any || unused[i];
        }
        if (!any)
            continue;
        put_offset(text, (size_t)row);
        put_place(text, bank);
        put(text, "  not used by the editor:");
        for (int i = 0; i < ROW_BYTES; i++) {
            text += ' ';
            if (unused[i])
                put_hex(text, image[row + i]);
            else
                text += "..";
        }
        text += '\n';
    }
}

static void put_plain_rows(std::string &text, const uint8_t *bytes, size_t first, size_t last, const char *place)
{
    for (size_t row = first; row < last; row += ROW_BYTES) {
        put_offset(text, row);
        put(text, place);
        put(text, ":");
        // The last row may be short: with last 20 the rows are 0..15 and then 16..19 with four
        // bytes.
        put_bytes(text, bytes + row, (int)(last - row < (size_t)ROW_BYTES ? last - row : (size_t)ROW_BYTES));
        text += '\n';
    }
}

static void put_chr(std::string &text, const uint8_t *image)
{
    // Each page starts CHR_WINDOW_SIZE bytes after the previous one, from CHR_WINDOW_LOWEST, and
    // is written as 256 tiles of 16 bytes.
    for (int page = 0; page < CHR_PAGE_COUNT; page++) {
        std::string place = "chr page " + std::to_string(page) + " tile ";
        const uint8_t *bytes = image + CHR_WINDOW_LOWEST + (long)CHR_WINDOW_SIZE * page;
        for (int tile = 0; tile < 256; tile++) {
            text += place;
            put_number(text, tile);
            put(text, ":");
            put_bytes(text, bytes + 16 * tile, 16);
            text += '\n';
        }
    }
}

void write_image_text(const uint8_t *image, size_t size, std::string &text)
{
    // The do-while calls the part writer even for size 0, which writes only the notice line and
    // returns 0, ending the loop.
    size_t at = 0;
    do
        at = write_image_text_part(image, size, at, text);
    while (at < size);
}

size_t write_image_text_part(const uint8_t *image, size_t size, size_t at, std::string &text)
{
    // Another size's rows, a little over four times its bytes, go in parts
    // of whole rows.
    constexpr size_t PART_BYTES = size_t(1) << 20;
    static_assert(PART_BYTES % ROW_BYTES == 0);
    if (size != (size_t)ROM_IMAGE_SIZE) {
        if (at == 0)
            text += "not the editor's image (" + std::to_string(size) + " bytes, not " +
                    std::to_string(ROM_IMAGE_SIZE) + "): its bytes in rows\n";
        // The part ends at + 1 MiB later or at size, whichever comes first, so joined parts give
        // the same rows and offsets as one pass.
        size_t end = size - at > PART_BYTES ? at + PART_BYTES : size;
        put_plain_rows(text, image, at, end, "bytes");
        return end;
    }
    // About 1.7 MB is reserved for the whole text, since the editor's size is written in this
    // single part.
    text.reserve(text.size() + (size_t(1700) << 10));
    LevelIndex index;
    index_levels(index);
    put_header(text, index, image);
    for (int b = 0; b < PRG_BANK_COUNT; b++) {
        long start = PRG_START + (long)BANK_SIZE * b;
        // The name of the bank's first byte decides the layout: banks outside AREA_LEVEL_BANK go
        // out as plain rows headed "bank N".
        ByteName bank = name_image_byte(index, start);
        if (bank.area != AREA_LEVEL_BANK) {
            std::string place = "bank " + std::to_string(b);
            put_plain_rows(text, image, (size_t)start, (size_t)(start + BANK_SIZE), place.c_str());
            continue;
        }
        // Read only: nothing is written through the bank's accessors here.
        put_level_tables(text, bank_place(bank), LevelBank{const_cast<uint8_t *>(image), BANK_SIZE * b});
        // The named tables come first, then the rows of unused bytes over the bank's whole file
        // range.
        put_unused_rows(text, index, image, bank, start, start + BANK_SIZE);
    }
    put_chr(text, image);
    // An image of the editor's size is always finished in one part.
    return size;
}
