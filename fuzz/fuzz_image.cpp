// libFuzzer target: arbitrary bytes as an image through quorvik-tool's info
// (text and JSON) and diff (lines, summary and JSON), all written to
// /dev/null.
//
// Input layout:
//   bytes 0-2   at, little end first, % (ROM_IMAGE_SIZE + 64): where the rest
//               lands in the new image of the diff
//   the rest    the image given to info whole, and written over a zero image
//               of ROM_IMAGE_SIZE + 64 bytes from `at` on (cut at its end) to
//               make the diff's new image, so that every area (header, level
//               banks, other banks, CHR pages, past the image) gets named
// info sees the header fields exactly as they come; diff sees the new image
// against the zero one, and against its own first half (sizes that differ).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rom/rom_image.h"
#include "tool/lib/diff.h"
#include "tool/lib/info.h"
#include "tool/lib/tool.h"

constexpr size_t DIFF_SIZE = ROM_IMAGE_SIZE + 64;

static FILE *sink()
{
    static FILE *null_file = fopen("/dev/null", "w");
    if (!null_file)
        abort();
    return null_file;
}

static void diff_all_ways(const DiffInput &old_image, const DiffInput &new_image)
{
    for (int way = 0; way < 4; way++) {
        bool differ = false;
        if (!write_image_diff(old_image, new_image, way & 1, way & 2, sink(), differ))
            abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    size_t at = (data[0] | data[1] << 8 | data[2] << 16) % DIFF_SIZE;
    std::vector<uint8_t> image(data + 3, data + size);

    for (bool json : {false, true})
        if (write_image_info("fuzz.nes", image, json, sink()) == STATUS_ERROR)
            abort();

    static std::vector<uint8_t> zero(DIFF_SIZE), changed(DIFF_SIZE);
    memset(changed.data(), 0, DIFF_SIZE);
    size_t count = std::min(image.size(), DIFF_SIZE - at);
    if (count)
        memcpy(changed.data() + at, image.data(), count);
    diff_all_ways({"old", zero.data(), DIFF_SIZE}, {"new", changed.data(), DIFF_SIZE});
    diff_all_ways({"old", changed.data(), DIFF_SIZE}, {"half", changed.data(), at});
    return 0;
}
