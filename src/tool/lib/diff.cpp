/*
 * Compares two image buffers over their common length and names each differing byte for the
 * summary. next_difference is the one scanner: compare_images counts with it and summarise_diff
 * groups with it, each restarting it one past the last difference found. The sizes reported drop a
 * lent header, so a lent header alone makes the files differ.
 */
#include "tool/lib/diff.h"

#include <cstring>
#include <map>
#include <tuple>

#include "rom/ines.h"

// A block is compared at once only from an offset that is a multiple of it and that lies wholly
// within compared; a shorter tail goes byte by byte.
constexpr size_t EQUAL_BLOCK = 256;   // bytes compared at once where the images are equal

size_t next_difference(const ImageDiff &diff, size_t from)
{
    const uint8_t *a = diff.old_image.bytes, *b = diff.new_image.bytes;
    for (size_t offset = from; offset < diff.compared; offset++) {
        // Equal runs, most of two images, are passed over a block at a time.
        if (offset % EQUAL_BLOCK == 0 && offset + EQUAL_BLOCK <= diff.compared
            && memcmp(a + offset, b + offset, EQUAL_BLOCK) == 0) {
            // The loop's offset++ supplies the last step: an equal block at 512 leaves offset 767,
            // and the next pass starts at 768.
            offset += EQUAL_BLOCK - 1;
            continue;
        }
        if (a[offset] != b[offset])
            return offset;
    }
    return diff.compared;
}

ImageDiff compare_images(const DiffInput &old_image, const DiffInput &new_image)
{
    ImageDiff diff{old_image, new_image, 0, 0, 0, 0, false};
    diff.compared = old_image.size < new_image.size ? old_image.size : new_image.size;
    diff.old_size = old_image.size - (old_image.header_lent ? INES_HEADER_SIZE : 0);
    diff.new_size = new_image.size - (new_image.header_lent ? INES_HEADER_SIZE : 0);
    for (size_t at = next_difference(diff, 0); at < diff.compared; at = next_difference(diff, at + 1))
        diff.differing++;
    // Sizes count too: equal common bytes with one file 16 bytes shorter still differ.
    diff.differ = diff.differing > 0 || diff.old_size != diff.new_size;
    return diff;
}

using GroupKey = std::tuple<int, int, int>;

static GroupKey group_key(const ByteName &name)
{
    // Ranks header 0, banks 1, CHR 2, past image 3, so the map's tuple order gives file order.
    int rank = name.area == AREA_HEADER ? 0 : name.area == AREA_CHR ? 2 : name.area == AREA_PAST_IMAGE ? 3 : 1;
    bool by_table = name.area == AREA_LEVEL_BANK || name.area == AREA_OTHER_BANK;
    return {rank, name.number, by_table ? name.table : 0};
}

std::vector<DiffGroup> summarise_diff(const ImageDiff &diff, const LevelIndex &index)
{
    std::map<GroupKey, DiffGroup> groups;
    for (size_t at = next_difference(diff, 0); at < diff.compared; at = next_difference(diff, at + 1)) {
        ByteName name = name_image_byte(index, (long)at);
        // When the key is there already, emplace keeps the first byte's name; only the count and
        // levels grow.
        auto found = groups.emplace(group_key(name), DiffGroup{name, 0}).first;
        found->second.count++;
        found->second.name.levels |= name.levels;
    }
    std::vector<DiffGroup> list;
    for (const auto &entry : groups)
        list.push_back(entry.second);
    return list;
}
