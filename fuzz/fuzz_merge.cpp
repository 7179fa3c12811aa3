// libFuzzer target: three images made from the demo image and the input,
// merged by quorvik-tool's merge_images with each choice of --prefer.
//
// Input layout:
//   byte 0      the level whose bank the records aim at (% 19)
//   then        records of 4 bytes: target, low, high, value
//     target bits 0-1  which images get value: 0 base, 1 ours, 2 theirs,
//                      3 ours and theirs
//     target bits 2-3  where: 0 and 1 the level's sprite tables (offset
//                      % 1024: the list merge), 2 anywhere in its bank
//                      (% 8192), 3 anywhere in the image (target bits 4-7
//                      above high, % ROM_IMAGE_SIZE)
// Checks: the merge always yields a whole image; resolving conflicts finds
// the same conflicts; a side equal to base, or both sides equal, merge to
// the other side without a conflict; a merge without conflicts is a side's
// byte wherever the two sides agree outside the sprite tables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demo_image.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "tool/image_merge.h"

static const std::vector<uint8_t> &demo()
{
    static std::vector<uint8_t> bytes;
    if (bytes.empty()) {
        static RomImage built;
        build_demo_image(built);
        bytes.assign(built.bytes, built.bytes + ROM_IMAGE_SIZE);
    }
    return bytes;
}

static void check_merge(const std::vector<uint8_t> &base, const std::vector<uint8_t> &ours,
                        const std::vector<uint8_t> &theirs, const std::vector<uint8_t> *expected,
                        std::vector<std::string> &conflicts)
{
    std::vector<uint8_t> merged;
    merge_images(base.data(), ours.data(), theirs.data(), MERGE_PREFER_NONE, merged, conflicts);
    if (merged.size() != (size_t)ROM_IMAGE_SIZE)
        abort();
    if (expected && (merged != *expected || !conflicts.empty()))
        abort();
    for (MergePrefer prefer : {MERGE_PREFER_OURS, MERGE_PREFER_THEIRS}) {
        std::vector<std::string> resolved;
        std::vector<uint8_t> again;
        merge_images(base.data(), ours.data(), theirs.data(), prefer, again, resolved);
        if (resolved != conflicts || again.size() != (size_t)ROM_IMAGE_SIZE)
            abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int level = data[0] % LEVEL_COUNT;
    const long bank = PRG_START + level_table[level].data_offset;
    std::vector<uint8_t> images[3] = {demo(), demo(), demo()};
    for (size_t at = 1; at + 4 <= size; at += 4) {
        const uint8_t target = data[at], value = data[at + 3];
        const long raw = data[at + 1] | data[at + 2] << 8;
        long offset;
        switch (target >> 2 & 3) {
        case 0:
        case 1:
            offset = bank + SPRITE_SCREENS + raw % 1024;
            break;
        case 2:
            offset = bank + raw % BANK_SIZE;
            break;
        default:
            offset = (raw | (long)(target >> 4) << 16) % ROM_IMAGE_SIZE;
        }
        int which = target & 3;
        if (which == 3) {
            images[1][(size_t)offset] = value;
            images[2][(size_t)offset] = value;
        } else {
            images[which][(size_t)offset] = value;
        }
    }
    const std::vector<uint8_t> &base = images[0], &ours = images[1], &theirs = images[2];
    std::vector<std::string> conflicts;
    check_merge(base, ours, theirs, nullptr, conflicts);
    std::vector<std::string> none;
    check_merge(base, base, theirs, &theirs, none);
    check_merge(base, ours, base, &ours, none);
    check_merge(base, ours, ours, &ours, none);

    if (conflicts.empty()) {
        std::vector<uint8_t> merged;
        merge_images(base.data(), ours.data(), theirs.data(), MERGE_PREFER_NONE, merged, conflicts);
        for (long i = 0; i < ROM_IMAGE_SIZE; i++) {
            long in_bank = (i - PRG_START) % BANK_SIZE;
            bool sprite_byte = i >= PRG_START && i < CHR_WINDOW_LOWEST && in_bank >= SPRITE_SCREENS &&
                               in_bank < SCREEN_LAYOUTS;
            if (!sprite_byte && ours[(size_t)i] == theirs[(size_t)i] && merged[(size_t)i] != ours[(size_t)i])
                abort();
        }
    }
    return 0;
}
