// diff of the demo image against a copy with every byte changed: 393,232
// lines written to /dev/null, all the command does but the terminal.
//
// The floor is one memcmp over the whole image. memcmp of these two images
// would stop at their first byte, so it compares the demo image with an
// equal copy: the least work that looks at every byte once.
#include <cstdio>
#include <cstring>
#include <vector>

#include "demo_image.h"
#include "rom/rom_image.h"
#include "tool/lib/diff.h"
#include "tool_bench.h"

static const std::vector<uint8_t> &image(int which)   // 0 demo, 1 equal copy, 2 every byte changed
{
    static std::vector<uint8_t> images[3];
    if (images[0].empty()) {
        static RomImage demo;
        build_demo_image(demo);
        images[0].assign(demo.bytes, demo.bytes + ROM_IMAGE_SIZE);
        images[1] = images[0];
        images[2] = images[0];
        for (uint8_t &byte : images[2])
            byte ^= 0xFF;
    }
    return images[which];
}

static void work_diff(benchmark::State &state)
{
    const std::vector<uint8_t> &a = image(0), &b = image(2);
    FILE *sink = fopen("/dev/null", "w");
    if (!sink) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    for (auto _ : state) {
        bool differ = false;
        bool ok = write_image_diff({"a", a.data(), a.size()}, {"b", b.data(), b.size()}, false, false, sink, differ);
        benchmark::DoNotOptimize(ok);
    }
    fclose(sink);
}

static void floor_diff(benchmark::State &state)
{
    const std::vector<uint8_t> &a = image(0), &b = image(1);
    for (auto _ : state) {
        int result = memcmp(a.data(), b.data(), a.size());
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
}

static int registered = register_tool_bench({"diff_every_byte", 50, 0}, work_diff, floor_diff);
