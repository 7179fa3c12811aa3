// quorvik-tool patch: creating and applying a BPS patch between the demo
// image and a copy with 1% of its bytes changed, each beside the floor of
// one memcmp and one memcpy of the image.
#include <cstring>
#include <vector>

#include "demo_image.h"
#include "rom/rom_image.h"
#include "tool/lib/patch_formats.h"
#include "tool_bench.h"

namespace {

struct Pair {
    std::vector<uint8_t> clean, edited, patch;
};

const Pair &pair()
{
    static const Pair made = [] {
        static RomImage image;
        build_demo_image(image);
        Pair p;
        p.clean.assign(image.bytes, image.bytes + ROM_IMAGE_SIZE);
        p.edited = p.clean;
        // One byte in each hundred, at a place in its hundred that wanders
        // (7919 is prime), so that the changes fall nowhere in step.
        for (size_t k = 0; k * 100 < p.edited.size(); k++) {
            size_t at = k * 100 + (k * 7919) % 100;
            if (at < p.edited.size())
                p.edited[at] ^= 0x5A;
        }
        p.patch = bps_create(p.clean, p.edited, "");
        return p;
    }();
    return made;
}

void floor_image(benchmark::State &state)
{
    // A compare that runs the whole length (two equal images; the edited
    // copy would stop it at its first change) and a copy.
    const Pair &p = pair();
    std::vector<uint8_t> same = p.clean, copy(p.clean.size());
    for (auto _ : state) {
        int order = memcmp(p.clean.data(), same.data(), p.clean.size());
        memcpy(copy.data(), p.edited.data(), copy.size());
        benchmark::DoNotOptimize(order);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}

void work_create(benchmark::State &state)
{
    const Pair &p = pair();
    for (auto _ : state) {
        std::vector<uint8_t> patch = bps_create(p.clean, p.edited, "");
        benchmark::DoNotOptimize(patch.data());
    }
    state.counters["patch_bytes"] = (double)p.patch.size();
}

void work_apply(benchmark::State &state)
{
    const Pair &p = pair();
    std::vector<uint8_t> target;
    if (apply_patch(p.patch, p.clean, target, false).code != PATCH_OK || target != p.edited) {
        state.SkipWithError("the patch does not give the edited image");
        return;
    }
    for (auto _ : state) {
        apply_patch(p.patch, p.clean, target, false);
        benchmark::DoNotOptimize(target.data());
    }
}

const int registered = register_tool_bench({"patch_create_bps", 20, 0}, work_create, floor_image) +
                       register_tool_bench({"patch_apply_bps", 10, 0}, work_apply, floor_image);

}  // namespace
