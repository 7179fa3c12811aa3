#include "tool/palette_file.h"

#include <cstring>
#include <vector>

#include "rom/level_bank.h"
#include "tool/tool.h"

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
    memcpy(table.rgb, bytes, sizeof table.rgb);   // the first set: no emphasis
    return true;
}

bool read_palette_file(const std::string &path, NesColourTable &table)
{
    std::vector<uint8_t> bytes;
    if (!read_input_file(path, bytes, size_t(1) << 20))
        return false;
    std::string problem;
    if (palette_from_bytes(bytes.data(), bytes.size(), table, problem))
        return true;
    tool_error("%s: %s", path.c_str(), problem.c_str());
    return false;
}

// Stand-ins for the 16 drawn bytes of a set: values whose colours in the
// editor's table differ from each other and from every colour the pictures
// draw besides the palette's (labels in white, green and red on black, the
// grid's yellow).
constexpr uint8_t STAND_INS[16] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                   0x09, 0x0A, 0x0B, 0x0C, 0x11, 0x12, 0x13, 0x14};
static_assert(sizeof STAND_INS == 16);
constexpr int SET_BYTES = 20;

bool draw_in_colour_table(uint8_t *image, int level, int palette_set, const NesColourTable *table, uint8_t *rgb,
                          size_t pixels, const std::function<bool()> &draw)
{
    static const NesColourTable editor = editor_colour_table();
    if (!table || same_colour_table(*table, editor))
        return draw();
    LevelBank bank = level_bank(image, level);
    uint8_t kept[16];
    for (int i = 0; i < 16; i++) {
        uint8_t &value = palette_sets(bank, palette_set * SET_BYTES + i);
        kept[i] = value;
        value = STAND_INS[i];
    }
    bool drawn = draw();
    for (int i = 0; i < 16; i++)
        palette_sets(bank, palette_set * SET_BYTES + i) = kept[i];
    if (!drawn)
        return false;
    uint8_t to[16][3];
    for (int i = 0; i < 16; i++) {
        if (kept[i] < NES_COLOUR_COUNT)
            memcpy(to[i], table->rgb[kept[i]], 3);
        else
            memset(to[i], 0, 3);   // no NES colour: black, as the editor shows it
    }
    // Runs of one colour are common: the last match is tried first.
    int last = 0;
    for (size_t p = 0; p < pixels; p++) {
        uint8_t *pixel = rgb + 3 * p;
        if (memcmp(pixel, editor.rgb[STAND_INS[last]], 3) != 0) {
            int i = 0;
            while (i < 16 && memcmp(pixel, editor.rgb[STAND_INS[i]], 3) != 0)
                i++;
            if (i == 16)
                continue;
            last = i;
        }
        memcpy(pixel, to[last], 3);
    }
    return true;
}
