// libFuzzer target: arbitrary bytes as an image through quorvik-tool's info
// report and its verdict, diff's comparison with every differing byte named
// as its lines name it and its summary, check (against the zero image as its
// base) and usage of every level.
//
// Input layout:
//   bytes 0-2   at, little end first, % (ROM_IMAGE_SIZE + 64): where the rest
//               lands in the new image of the diff
//   the rest    the image given to info whole, and written over a zero image
//               of ROM_IMAGE_SIZE + 64 bytes from `at` on (cut at its end) to
//               make the diff's new image, so that every area (header, level
//               banks, other banks, CHR pages, past the image) gets named
// info sees the header fields exactly as they come; diff sees the new image
// against the zero one, and against its own first half (sizes that differ);
// check and usage see the new image cut to ROM_IMAGE_SIZE with the game's
// header in front, so that its tables are looked at whatever the input's
// header says.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rom/rom_image.h"
#include "rom/ines.h"
#include "rom/level_bank.h"
#include "tool/lib/check.h"
#include "tool/lib/diff.h"
#include "tool/lib/image.h"
#include "tool/lib/info.h"
#include "tool/lib/tool.h"
#include "tool/lib/usage.h"

constexpr size_t DIFF_SIZE = ROM_IMAGE_SIZE + 64;

static void diff_all_ways(const DiffInput &old_image, const DiffInput &new_image)
{
    static LevelIndex index;
    index_levels(index);
    ImageDiff diff = compare_images(old_image, new_image);
    long named = 0;
    static char text[2 * BYTE_NAME_LIMIT];
    for (size_t at = next_difference(diff, 0); at < diff.compared; at = next_difference(diff, at + 1), named++) {
        ByteName name = name_image_byte(index, (long)at);
        char *end = write_byte_place(name, text);
        end = write_byte_item(index, (long)at, name, end);
        if (end <= text || end > text + sizeof text)
            abort();
    }
    long counted = 0;
    for (const DiffGroup &group : summarise_diff(diff, index))
        counted += group.count;
    if (named != diff.differing || counted != diff.differing)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    size_t at = (data[0] | data[1] << 8 | data[2] << 16) % DIFF_SIZE;
    std::vector<uint8_t> image(data + 3, data + size);

    ImageReport report = image_report("fuzz.nes", image);
    if (report.size != image.size() || (report.verdict.reasons.empty() && image.size() != (size_t)ROM_IMAGE_SIZE))
        abort();

    static std::vector<uint8_t> zero(DIFF_SIZE), changed(DIFF_SIZE);
    memset(changed.data(), 0, DIFF_SIZE);
    size_t count = std::min(image.size(), DIFF_SIZE - at);
    if (count)
        memcpy(changed.data() + at, image.data(), count);
    diff_all_ways({"old", zero.data(), DIFF_SIZE}, {"new", changed.data(), DIFF_SIZE});
    diff_all_ways({"old", changed.data(), DIFF_SIZE}, {"half", changed.data(), at});

    // An editable image: the game's header over the changed bytes.
    std::vector<uint8_t> editable(changed.begin(), changed.begin() + ROM_IMAGE_SIZE);
    memcpy(editable.data(), GAME_HEADER, sizeof GAME_HEADER);
    static RomImage base;   // zero
    for (const std::vector<uint8_t> *file : {&image, &editable})
        for (const Finding &f : check_image(image_from_bytes("fuzz.nes", *file), &base))
            if (f.rule >= CHECK_RULE_COUNT || f.message.empty())
                abort();
    OpenedImage opened = image_from_bytes("fuzz.nes", editable);
    for (int level = 0; opened.image && level < LEVEL_COUNT; level++) {
        LevelUsage u = level_usage(*opened.image, level);
        if (u.sprites < 0 || u.sprites > SPRITE_SLOTS || u.layouts.none())
            abort();
    }
    return 0;
}
