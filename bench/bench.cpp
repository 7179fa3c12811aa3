// Timings of every pipeline step, every rebuild chain and an idle frame on
// the demo image, headless at 15 bits per pixel, each beside a floor: the
// time to write the same number of destination bytes once with memset or
// memcpy. The summary after the run prints each figure, its floor and their
// ratio, and the aim where there is one.
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "demo_image.h"
#include "gfx/caches.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "shell/editor_state.h"
#include "shell/frame.h"

namespace {

constexpr int PIXEL_BYTES = 2;   // 15 and 16 bits per pixel alike
constexpr int MAP_SCREEN = 5;    // away from the wrap, so the three screens are 4, 5, 6

BITMAP *shown_screen;   // stands in for the display in the idle frame

void start_headless()
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        fprintf(stderr, "the library did not start\n");
        exit(2);
    }
    set_color_depth(15);
    create_cache_bitmaps();
    caches.back_buffer = create_bitmap(640, 480);
    clear_bitmap(caches.back_buffer);
    caches.cursor_bitmap = create_bitmap(16, 16);
    clear_to_color(caches.cursor_bitmap, bitmap_mask_color(caches.cursor_bitmap));
    rectfill(caches.cursor_bitmap, 0, 0, 1, 1, makecol(255, 255, 255));
    shown_screen = create_bitmap(640, 480);

    build_demo_image(rom);
    editor = EditorState{};
    editor.data_offset = level_table[0].data_offset;
    editor.chr_offset = level_table[0].chr_offset;
    editor.map_screen = MAP_SCREEN;
    mouse_x = 320;
    mouse_y = 240;
    rebuild_all();
}

// ---- The editor's work -------------------------------------------------

void run_and_time(benchmark::State &state, void (*work)())
{
    for (auto _ : state) {
        work();
        benchmark::ClobberMemory();
    }
}

void screens_plain() { render_screens(editor.map_screen); }

void idle_frame()
{
    draw_frame();
    blit(caches.back_buffer, shown_screen, 0, 0, 0, 0, 640, 480);
}

void with_sprite_mode(benchmark::State &state, bool full_list)
{
    // The full list: 255 entries spread over the three shown screens in
    // ascending screen order, then the end marker in the last slot.
    static uint8_t saved[4][256];
    for (int k = 0; k < 256; k++) {
        saved[0][k] = sprite_screens(k);
        saved[1][k] = sprite_xs(k);
        saved[2][k] = sprite_ys(k);
        saved[3][k] = sprite_types(k);
    }
    if (full_list) {
        for (int k = 0; k < 255; k++) {
            sprite_screens(k) = (uint8_t)(MAP_SCREEN - 1 + k / 85);
            sprite_xs(k) = (uint8_t)(8 + (k * 53) % 240);
            sprite_ys(k) = (uint8_t)((k * 29) % 248);
            sprite_types(k) = (uint8_t)(k * 7);
        }
        sprite_screens(255) = sprite_xs(255) = sprite_ys(255) = sprite_types(255) = 0xFF;
    }
    editor.sprite_mode = 1;
    editor.current_sprite = 100;
    run_and_time(state, screens_plain);
    editor.sprite_mode = 0;
    for (int k = 0; k < 256; k++) {
        sprite_screens(k) = saved[0][k];
        sprite_xs(k) = saved[1][k];
        sprite_ys(k) = saved[2][k];
        sprite_types(k) = saved[3][k];
    }
}

// ---- Floors ---------------------------------------------------------------

// One write of the destination bytes: a fill, or a copy from elsewhere.
struct FloorWrite {
    int bytes;
    bool copy;
};

constexpr int TILES_BYTES = 1024 * 64 * PIXEL_BYTES;
constexpr int BLOCKS_BYTES = 256 * 256 * PIXEL_BYTES;
constexpr int STRUCTURES_BYTES = 256 * 1024 * PIXEL_BYTES;
constexpr int SCREENS_BYTES = 3 * 65536 * PIXEL_BYTES;
constexpr int GRID_BYTES = 320 * 64 * PIXEL_BYTES;
constexpr int FRAME_BYTES = 640 * 480 * PIXEL_BYTES;
// What draw_frame copies out of the caches: the tile sheet, nine blocks, nine
// structures, the map view (640 columns of 256 rows after clipping) and the
// palette grid; the text is left out.
constexpr int FRAME_DRAWN_BYTES = (128 * 128 + 9 * 16 * 16 + 9 * 32 * 32 + 640 * 256 + 320 * 64) * PIXEL_BYTES;

constexpr FloorWrite FLOOR_CHR[] = {{CHR_WINDOW_SIZE, true}};
constexpr FloorWrite FLOOR_COLOURS[] = {{16 * (int)sizeof(int), false}};
constexpr FloorWrite FLOOR_TILES[] = {{TILES_BYTES, false}};
constexpr FloorWrite FLOOR_BLOCKS[] = {{BLOCKS_BYTES, false}};
constexpr FloorWrite FLOOR_STRUCTURES[] = {{STRUCTURES_BYTES, false}};
constexpr FloorWrite FLOOR_SCREENS[] = {{SCREENS_BYTES, false}};
constexpr FloorWrite FLOOR_GRID[] = {{GRID_BYTES, false}};
constexpr FloorWrite FLOOR_ALL[] = {
    {CHR_WINDOW_SIZE, true}, {16 * (int)sizeof(int), false}, {TILES_BYTES, false}, {BLOCKS_BYTES, false},
    {STRUCTURES_BYTES, false}, {SCREENS_BYTES, false}, {GRID_BYTES, false},
};
constexpr FloorWrite FLOOR_COLOURS_AND_GRID[] = {
    {16 * (int)sizeof(int), false}, {TILES_BYTES, false}, {BLOCKS_BYTES, false},
    {STRUCTURES_BYTES, false}, {SCREENS_BYTES, false}, {GRID_BYTES, false},
};
constexpr FloorWrite FLOOR_COLOURS_CHAIN[] = {
    {16 * (int)sizeof(int), false}, {TILES_BYTES, false}, {BLOCKS_BYTES, false},
    {STRUCTURES_BYTES, false}, {SCREENS_BYTES, false},
};
constexpr FloorWrite FLOOR_BLOCKS_CHAIN[] = {
    {BLOCKS_BYTES, false}, {STRUCTURES_BYTES, false}, {SCREENS_BYTES, false},
};
constexpr FloorWrite FLOOR_STRUCTURES_CHAIN[] = {{STRUCTURES_BYTES, false}, {SCREENS_BYTES, false}};
constexpr FloorWrite FLOOR_FRAME[] = {{FRAME_BYTES, false}, {FRAME_DRAWN_BYTES, true}, {FRAME_BYTES, true}};

// Big enough for the largest single write; every write starts at the front.
uint8_t floor_source[STRUCTURES_BYTES > FRAME_BYTES ? STRUCTURES_BYTES : FRAME_BYTES];
uint8_t floor_target[sizeof floor_source];

template <size_t N>
void floor_of(benchmark::State &state, const FloorWrite (&writes)[N])
{
    int value = 0;
    for (auto _ : state) {
        for (const FloorWrite &w : writes) {
            if (w.copy)
                memcpy(floor_target, floor_source, (size_t)w.bytes);
            else
                memset(floor_target, ++value, (size_t)w.bytes);
            benchmark::DoNotOptimize(floor_target);
            benchmark::ClobberMemory();
        }
    }
}

// ---- Registration and summary ----------------------------------------------

struct Measured {
    const char *name;
    double aim;   // largest acceptable ratio to the floor, 0 for none
};

constexpr Measured MEASURED[] = {
    {"load_chr_window", 0}, {"derive_palettes", 0}, {"render_tiles", 0}, {"render_blocks", 0},
    {"render_structures", 0}, {"render_screens", 10}, {"render_screens/sprite_mode", 0},
    {"render_screens/sprite_mode_full_list", 0}, {"render_palette_grid", 0},
    {"rebuild_all", 25}, {"rebuild_colours_and_grid", 0}, {"rebuild_colours", 0},
    {"rebuild_blocks", 0}, {"rebuild_structures", 0}, {"idle_frame", 10},
};
static_assert(sizeof MEASURED / sizeof MEASURED[0] == 15);

template <size_t N>
void add(const char *name, void (*work)(benchmark::State &), const FloorWrite (&writes)[N])
{
    benchmark::RegisterBenchmark((std::string("work/") + name).c_str(), work)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("floor/") + name).c_str(),
                                 [&writes](benchmark::State &state) { floor_of(state, writes); })
        ->Unit(benchmark::kMicrosecond);
}

void register_all()
{
    add("load_chr_window", [](benchmark::State &s) {
        run_and_time(s, [] { load_chr_window(editor.chr_offset); });
    }, FLOOR_CHR);
    add("derive_palettes", [](benchmark::State &s) { run_and_time(s, derive_palettes); }, FLOOR_COLOURS);
    add("render_tiles", [](benchmark::State &s) { run_and_time(s, render_tiles); }, FLOOR_TILES);
    add("render_blocks", [](benchmark::State &s) { run_and_time(s, render_blocks); }, FLOOR_BLOCKS);
    add("render_structures", [](benchmark::State &s) { run_and_time(s, render_structures); }, FLOOR_STRUCTURES);
    add("render_screens", [](benchmark::State &s) { run_and_time(s, screens_plain); }, FLOOR_SCREENS);
    add("render_screens/sprite_mode", [](benchmark::State &s) { with_sprite_mode(s, false); }, FLOOR_SCREENS);
    add("render_screens/sprite_mode_full_list", [](benchmark::State &s) { with_sprite_mode(s, true); },
        FLOOR_SCREENS);
    add("render_palette_grid", [](benchmark::State &s) { run_and_time(s, render_palette_grid); }, FLOOR_GRID);
    add("rebuild_all", [](benchmark::State &s) { run_and_time(s, rebuild_all); }, FLOOR_ALL);
    add("rebuild_colours_and_grid", [](benchmark::State &s) { run_and_time(s, rebuild_colours_and_grid); },
        FLOOR_COLOURS_AND_GRID);
    add("rebuild_colours", [](benchmark::State &s) { run_and_time(s, rebuild_colours); }, FLOOR_COLOURS_CHAIN);
    add("rebuild_blocks", [](benchmark::State &s) { run_and_time(s, rebuild_blocks); }, FLOOR_BLOCKS_CHAIN);
    add("rebuild_structures", [](benchmark::State &s) { run_and_time(s, rebuild_structures); },
        FLOOR_STRUCTURES_CHAIN);
    add("idle_frame", [](benchmark::State &s) { run_and_time(s, idle_frame); }, FLOOR_FRAME);
}

// Prints as usual and keeps each run's CPU and real time per iteration for
// the summary. On a loaded machine real time swells with waiting; CPU time
// is the steadier figure, and both are shown.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    struct Times {
        double cpu, real;
    };
    std::map<std::string, Times> micros;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                micros[run.benchmark_name()] = {run.GetAdjustedCPUTime(), run.GetAdjustedRealTime()};
        ConsoleReporter::ReportRuns(runs);
    }
};

int print_summary(const RecordingReporter &reporter)
{
    int missed = 0;
    printf("\n%-38s %10s %10s %7s %10s %10s %7s %5s\n", "", "cpu us", "floor", "ratio", "real us", "floor",
           "ratio", "aim");
    for (const Measured &m : MEASURED) {
        auto work = reporter.micros.find(std::string("work/") + m.name);
        auto floor = reporter.micros.find(std::string("floor/") + m.name);
        if (work == reporter.micros.end() || floor == reporter.micros.end())
            continue;   // filtered out of this run
        double ratio = work->second.cpu / floor->second.cpu;
        double real_ratio = work->second.real / floor->second.real;
        char aim[16] = "";
        bool miss = m.aim > 0 && ratio > m.aim;
        if (m.aim > 0)
            snprintf(aim, sizeof aim, "%.0fx", m.aim);
        missed += miss;
        printf("%-38s %10.2f %10.2f %7.1f %10.2f %10.2f %7.1f %5s%s\n", m.name, work->second.cpu,
               floor->second.cpu, ratio, work->second.real, floor->second.real, real_ratio, aim,
               miss ? "  MISSED" : "");
    }
    return missed;
}

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    start_headless();
    register_all();
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    int missed = print_summary(reporter);
    if (missed)
        printf("%d aim(s) missed (judged on CPU time)\n", missed);
    return 0;
}
