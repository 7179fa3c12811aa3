/*
 * Turns palette files into colour tables and lays a level's palette set over a table.
 * palette_from_bytes accepts only the two file sizes and keeps the first 64 entries;
 * read_palette_file adds the file read and puts the path in front of any problem.
 * palette_index_rgb starts from index_rgb's colours and, when a table is given, replaces the set's
 * entries with that table's.
 */
#include "tool/lib/palette_file.h"

#include <cstring>
#include <vector>

#include "rom/level_bank.h"
#include "tool/lib/tool.h"

NesColourTable editor_colour_table()
{
    NesColourTable table;
    for (int v = 0; v < NES_COLOUR_COUNT; v++) {
        table.rgb[v][0] = (uint8_t)nes_colour_reds[v];
        table.rgb[v][1] = (uint8_t)nes_colour_greens[v];
        table.rgb[v][2] = (uint8_t)nes_colour_blues[v];
    }
    return table;
}

bool same_colour_table(const NesColourTable &a, const NesColourTable &b)
{
    // Compares the whole 64 x 3 array byte for byte, so two tables are the same only when every
    // channel of every value matches.
    return memcmp(a.rgb, b.rgb, sizeof a.rgb) == 0;
}

bool palette_from_bytes(const uint8_t *bytes, size_t size, NesColourTable &table, std::string &problem)
{
    if (size != PALETTE_FILE_SIZE && size != PALETTE_FILE_EMPHASIS_SIZE) {
        problem = printed("%zu bytes: a palette file is %zu bytes (64 colours of red, green, blue) or %zu (eight "
                          "emphasis sets of them)",
                          size, PALETTE_FILE_SIZE, PALETTE_FILE_EMPHASIS_SIZE);
        return false;
    }
    // For a 1,536-byte file only its first 192 bytes are copied; the seven emphasis sets after
    // them are ignored.
    memcpy(table.rgb, bytes, sizeof table.rgb);   // the first set: no emphasis
    return true;
}

bool read_palette_file(const std::string &path, NesColourTable &table, std::string &problem)
{
    std::vector<uint8_t> bytes;
    // A 1 MiB limit is passed to read_input_file.
    if (!read_input_file(path, bytes, problem, size_t(1) << 20))
        return false;
    if (palette_from_bytes(bytes.data(), bytes.size(), table, problem))
        return true;
    problem = path + ": " + problem;
    return false;
}

void palette_index_rgb(LevelBank bank, int palette_set, const NesColourTable *table,
                       uint8_t rgb[PIXEL_INDICES][3])
{
    // index_rgb fills all PIXEL_INDICES entries first; with a null table that is the result. With
    // a table, only the first LABEL_CELL entries are replaced below, and the rest keep index_rgb's
    // colours.
    index_rgb(bank, palette_set, rgb);
    if (!table)
        return;
    for (int i = 0; i < LABEL_CELL; i++) {
        // The set's i-th value is read at palette_set * PALETTE_SET_SIZE + i.
        int value = palette_sets(bank, palette_set * PALETTE_SET_SIZE + i);
        if (value < NES_COLOUR_COUNT)
            memcpy(rgb[i], table->rgb[value], 3);
        else
            memset(rgb[i], 0, 3);   // no NES colour: black, as the editor shows it
    }
}
