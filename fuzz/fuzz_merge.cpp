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
// Checks: the merge always yields a whole image; resolving the conflicts
// with either --prefer finds the same conflicts; a side equal to base, or
// both sides equal, merge to the other side without a conflict; a merge
// without conflicts is a side's byte wherever the two sides agree outside
// the sprite tables. Six merges a run, and no image copied whole: the
// fuzzer's speed is the merge's own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demo_image.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "tool/lib/image_merge.h"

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

// One merge, and with resolve the same merge with each --prefer, which must
// find the same conflicts. merged is the caller's, kept between runs: no
// image-sized buffer is made anew for each merge.
static void check_merge(const std::vector<uint8_t> &base, const std::vector<uint8_t> &ours,
                        const std::vector<uint8_t> &theirs, const std::vector<uint8_t> *expected, bool resolve,
                        std::vector<uint8_t> &merged, std::vector<std::string> &conflicts)
{
    merge_images(base.data(), ours.data(), theirs.data(), MERGE_PREFER_NONE, merged, conflicts);
    if (merged.size() != (size_t)ROM_IMAGE_SIZE)
        abort();
    if (expected && (merged != *expected || !conflicts.empty()))
        abort();
    static std::vector<uint8_t> again;
    for (MergePrefer prefer : {MERGE_PREFER_OURS, MERGE_PREFER_THEIRS}) {
        if (!resolve)
            break;
        std::vector<std::string> resolved;
        merge_images(base.data(), ours.data(), theirs.data(), prefer, again, resolved);
        if (resolved != conflicts || again.size() != (size_t)ROM_IMAGE_SIZE)
            abort();
    }
}

static bool sprite_byte(long i)
{
    long in_bank = (i - PRG_START) % BANK_SIZE;
    return i >= PRG_START && i < CHR_WINDOW_LOWEST && in_bank >= SPRITE_SCREENS && in_bank < SCREEN_LAYOUTS;
}

// The three images live from run to run as the demo image; a run writes its
// bytes into them and puts the demo's back at the offsets it wrote, so that
// no run copies a whole image.
static std::vector<uint8_t> images[3];

static void run_merges()
{
    const std::vector<uint8_t> &base = images[0], &ours = images[1], &theirs = images[2];
    static std::vector<uint8_t> merged, trivial;
    std::vector<std::string> conflicts, none;
    check_merge(base, ours, theirs, nullptr, true, merged, conflicts);
    check_merge(base, base, theirs, &theirs, false, trivial, none);
    check_merge(base, ours, base, &ours, false, trivial, none);
    check_merge(base, ours, ours, &ours, false, trivial, none);
    if (!conflicts.empty())
        return;
    // Bytes both sides agree on stay, outside the sprite tables: compared a
    // block at a time, byte by byte only where the merge changed ours.
    constexpr long BLOCK = 4096;
    for (long at = 0; at < ROM_IMAGE_SIZE; at += BLOCK) {
        const long end = std::min<long>(at + BLOCK, ROM_IMAGE_SIZE);
        if (memcmp(merged.data() + at, ours.data() + at, (size_t)(end - at)) == 0)
            continue;
        for (long i = at; i < end; i++)
            if (!sprite_byte(i) && ours[(size_t)i] == theirs[(size_t)i] && merged[(size_t)i] != ours[(size_t)i])
                abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    if (images[0].empty())
        for (std::vector<uint8_t> &image : images)
            image = demo();
    const int level = data[0] % LEVEL_COUNT;
    const long bank = PRG_START + level_table[level].data_offset;
    static std::vector<long> written;
    written.clear();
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
        written.push_back(offset);
    }
    run_merges();
    for (long offset : written)
        for (std::vector<uint8_t> &image : images)
            image[(size_t)offset] = demo()[(size_t)offset];
    return 0;
}
