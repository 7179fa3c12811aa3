// quorvik-tool usage IMAGE [LEVEL] [--json]: level_usage of every level (or
// one), as a table:
//   level 0  chr page 18 (window of levels 0, 8)
//     sprites      23 of 255 used, 232 free (of 256 slots, one holds the end marker)
//     layouts      12 of 32 used: 0-11; free: 12-31
//     structures   40 of 256 used: 0-39; free: 40-255
//     blocks       ...
//     tiles        ...
// or as one JSON document with the same numbers as lists.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rom/rom_image.h"
#include "tool/cmd/commands.h"
#include "tool/cli/json_output.h"
#include "tool/cli/unicode_text.h"
#include "tool/lib/rom_names.h"
#include "tool/lib/tool.h"
#include "tool/lib/usage.h"

// "0-11, 14, 20-31" of the numbers below limit that are (or are not) members.
static std::string ranges(const std::bitset<USAGE_NUMBERS> &set, int limit, bool members)
{
    // Collects the matching numbers in ascending order for number_ranges to join into runs: with
    // limit 32 and 0-11 set, members true gives the used list and members false the free 12-31.
    std::vector<int> numbers;
    for (int n = 0; n < limit; n++)
        if (set[n] == members)
            numbers.push_back(n);
    return number_ranges(numbers);
}

// Makes the same selection as ranges, but as a JSON array of single numbers. It starts at from, so
// the layouts at or above USAGE_LAYOUTS can be listed apart; an empty selection gives an empty
// array.
static JsonValue numbers(const std::bitset<USAGE_NUMBERS> &set, int from, int limit, bool members)
{
    JsonValue list = JsonValue::array();
    for (int n = from; n < limit; n++)
        if (set[n] == members)
            list.push_back(n);
    return list;
}

static std::string share_text(const LevelUsage &u)
{
    // write_window_note fills the buffer and its return value is taken as the length of the note,
    // so the string holds only those characters.
    char text[BYTE_NAME_LIMIT];
    return std::string(text, write_window_note(u.page_levels, text));
}

static std::string usage_text(const LevelUsage &u)
{
    std::string text = printed("level %d  chr page %d", u.level, u.chr_page) + share_text(u) + "\n";
    // ended means an end marker was found, which takes one of the SPRITE_SLOTS slots: with 256
    // slots and 23 sprites the line reads 23 of 255 used, 232 free. Without a marker the line
    // reports that every slot is taken.
    if (u.ended)
        text += printed("  sprites      %d of %d used, %d free (of %d slots, one holds the end marker)\n", u.sprites,
                        SPRITE_SLOTS - 1, SPRITE_SLOTS - 1 - u.sprites, SPRITE_SLOTS);
    else
        text += printed("  sprites      all %d slots used: no end marker\n", SPRITE_SLOTS);
    // Copies the layout set and clears every number below USAGE_LAYOUTS, so above holds only
    // layouts at 32 or higher. Subtracting its count keeps the used figure within the
    // USAGE_LAYOUTS range.
    std::bitset<USAGE_NUMBERS> above = u.layouts;
    for (int n = 0; n < USAGE_LAYOUTS; n++)
        above.reset(n);
    text += printed("  layouts      %d of %d used: ", (int)(u.layouts.count() - above.count()), USAGE_LAYOUTS) +
            ranges(u.layouts, USAGE_LAYOUTS, true) + "; free: " + ranges(u.layouts, USAGE_LAYOUTS, false) + "\n";
    // The extra line appears only when such layouts exist; the low bits were cleared, so ranges
    // over all USAGE_NUMBERS lists just those.
    if (above.any())
        text += "               also above 31: " + ranges(above, USAGE_NUMBERS, true) + "\n";
    // Structures, blocks and tiles share one format, each counted out of USAGE_NUMBERS.
    const std::pair<const char *, const std::bitset<USAGE_NUMBERS> *> layers[] = {
        {"structures", &u.structures}, {"blocks", &u.blocks}, {"tiles", &u.tiles}};
    for (const auto &layer : layers)
        text += printed("  %-12s %d of %d used: ", layer.first, (int)layer.second->count(), USAGE_NUMBERS) +
                ranges(*layer.second, USAGE_NUMBERS, true) + "; free: " +
                ranges(*layer.second, USAGE_NUMBERS, false) + "\n";
    return text;
}

static JsonValue usage_json(const LevelUsage &u)
{
    JsonValue shared = JsonValue::array();
    // Drops the level's own bit, then removes the lowest set bit on each pass while __builtin_ctz
    // gives its index, so the other levels come out in ascending order. For level 0 with
    // page_levels 0x101 the list is [8].
    for (uint32_t rest = u.page_levels & ~(1u << u.level); rest; rest &= rest - 1)
        shared.push_back(__builtin_ctz(rest));
    // slots is SPRITE_SLOTS - 1, the same "of 255" as the text, leaving out the end marker's slot.
    JsonValue level = {{"level", u.level},
                       {"sprites", {{"used", u.sprites}, {"slots", SPRITE_SLOTS - 1}, {"ended", u.ended}}},
                       {"layouts",
                        {{"used", numbers(u.layouts, 0, USAGE_LAYOUTS, true)},
                         {"free", numbers(u.layouts, 0, USAGE_LAYOUTS, false)},
                         {"above_31", numbers(u.layouts, USAGE_LAYOUTS, USAGE_NUMBERS, true)}}}};
    const std::pair<const char *, const std::bitset<USAGE_NUMBERS> *> layers[] = {
        {"structures", &u.structures}, {"blocks", &u.blocks}, {"tiles", &u.tiles}};
    for (const auto &layer : layers)
        level[layer.first] = {{"used", numbers(*layer.second, 0, USAGE_NUMBERS, true)},
                              {"free", numbers(*layer.second, 0, USAGE_NUMBERS, false)}};
    level["chr_page"] = u.chr_page;
    level["page_shared_with"] = shared;
    return level;
}

struct UsageOptions {
    ImageArgument image;
    std::string level;
    // -1 means every level; the check sets it from level when a LEVEL argument is given.
    int only = -1;
    bool json = false;
};

static int run_usage(const UsageOptions &o)
{
    const int only = o.only;
    const RomImage &image = *o.image.opened.image;
    std::string text;
    JsonValue levels = JsonValue::array();
    // Walks the levels in order and skips all but the requested one when only is set. Each level
    // goes either to the text or to the JSON list, depending on the flag.
    for (int level = 0; level < LEVEL_COUNT; level++) {
        if (only >= 0 && level != only)
            continue;
        LevelUsage u = level_usage(image, level);
        if (o.json)
            levels.push_back(usage_json(u));
        else
            text += usage_text(u);
    }
    // The JSON form wraps the level objects with the file path, passed through unicode_text, and
    // replaces the unused text, so one print_result call serves both forms.
    if (o.json) {
        JsonValue document;
        document["file"] = unicode_text(o.image.path);
        document["levels"] = levels;
        text = json_document(document);
    }
    // A failure of print_result is the only error this function reports. It dereferences
    // o.image.opened.image, so that pointer must be set before the run.
    return print_result(text) ? STATUS_OK : STATUS_ERROR;
}

Command add_usage_command(CLI::App &command)
{
    command.description("Show the room a level has left: sprites of 255, the layouts its map uses and those "
                        "none does, the structures, blocks and tiles they use and those free to reuse, and the "
                        "levels that share its CHR page. Status 0, 2 trouble.");
    auto options = std::make_shared<UsageOptions>();
    command.add_option("IMAGE", options->image.path, "the image")->required();
    command.add_option("LEVEL", options->level, "level 0 to 18 (default: every level)");
    command.add_flag("--json", options->json, "one JSON document on standard output");
    // Both lambdas hold the shared_ptr, so the options outlive this function. The image argument
    // is handed to the Command along with the run.
    Command setup{[options] { return run_usage(*options); }, {&options->image}};
    // An empty LEVEL passes and leaves only at -1. Otherwise parse_option_number must accept a
    // number from 0 to LEVEL_COUNT - 1 and store it in only.
    setup.check = [options] {
        return options->level.empty() ||
               parse_option_number("usage", options->level, 0, LEVEL_COUNT - 1, "LEVEL", options->only);
    };
    return setup;
}
