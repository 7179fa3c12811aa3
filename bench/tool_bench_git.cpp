// What git runs per image: text (the diff driver's textconv) of the demo
// image, and merge (the merge driver) of two copies with 1% of their bytes
// changed each, scattered over the whole image, sprite tables included.
// Both read their inputs from files, as the drivers do.
//
// The floors read the same files and make one pass of comparisons over
// them: memcmp of the image with an equal copy (text), of base with ours
// and base with theirs (merge). The aim is 20 ms per image.
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "demo_image.h"
#include "rom/rom_image.h"
#include "tool/lib/image_merge.h"
#include "tool/lib/image_text.h"
#include "tool/lib/tool.h"
#include "tool_bench.h"

constexpr double DRIVER_AIM_MICROS = 20000;

// base, ours and theirs written once to a scratch folder.
static const std::vector<std::string> &image_files()
{
    static std::vector<std::string> paths;
    if (!paths.empty())
        return paths;
    static char folder[] = "/tmp/quorvik-bench-git-XXXXXX";
    if (!mkdtemp(folder))
        abort();
    static RomImage demo;
    build_demo_image(demo);
    std::vector<uint8_t> images[3];
    images[0].assign(demo.bytes, demo.bytes + ROM_IMAGE_SIZE);
    std::mt19937 random(22);
    for (int side = 1; side <= 2; side++) {
        images[side] = images[0];
        for (int n = 0; n < ROM_IMAGE_SIZE / 100; n++)
            images[side][random() % ROM_IMAGE_SIZE] ^= (uint8_t)(1 + random() % 255);
    }
    for (int i = 0; i < 3; i++) {
        paths.push_back(std::string(folder) + "/" + "bot"[i] + ".nes");
        std::string problem;
        if (!write_output_file(paths.back(), images[i].data(), images[i].size(), true, problem))
            abort();
    }
    atexit([] {
        for (const std::string &path : paths)
            unlink(path.c_str());
        rmdir(folder);
    });
    return paths;
}

static bool read_files(int count, std::vector<uint8_t> (&images)[3])
{
    for (int i = 0; i < count; i++)
        if (std::string problem; !read_input_file(image_files()[(size_t)i], images[i], problem))
            return false;
    return true;
}

static void work_text(benchmark::State &state)
{
    std::vector<uint8_t> images[3];
    std::string text;
    for (auto _ : state) {
        if (!read_files(1, images))
            state.SkipWithError("cannot read the image");
        text.clear();
        write_image_text(images[0].data(), images[0].size(), text);
        benchmark::DoNotOptimize(text.data());
    }
}

static void floor_text(benchmark::State &state)
{
    std::vector<uint8_t> images[3];
    static std::vector<uint8_t> copy;
    for (auto _ : state) {
        if (!read_files(1, images))
            state.SkipWithError("cannot read the image");
        if (copy.empty())
            copy = images[0];
        int result = memcmp(images[0].data(), copy.data(), copy.size());
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
}

static void work_merge(benchmark::State &state)
{
    std::vector<uint8_t> images[3], merged;
    std::vector<std::string> conflicts;
    for (auto _ : state) {
        if (!read_files(3, images))
            state.SkipWithError("cannot read the images");
        conflicts.clear();
        merge_images(images[0].data(), images[1].data(), images[2].data(), MERGE_PREFER_NONE, merged, conflicts);
        benchmark::DoNotOptimize(merged.data());
    }
}

static void floor_merge(benchmark::State &state)
{
    std::vector<uint8_t> images[3];
    for (auto _ : state) {
        if (!read_files(3, images))
            state.SkipWithError("cannot read the images");
        int a = memcmp(images[0].data(), images[1].data(), images[0].size());
        int b = memcmp(images[0].data(), images[2].data(), images[0].size());
        benchmark::DoNotOptimize(a + b);
        benchmark::ClobberMemory();
    }
}

static int text_registered = register_tool_bench({"text_of_an_image", 0, DRIVER_AIM_MICROS}, work_text, floor_text);
static int merge_registered =
    register_tool_bench({"merge_of_1pc_changes", 0, DRIVER_AIM_MICROS}, work_merge, floor_merge);
