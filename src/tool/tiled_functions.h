// Tiled's maps in quorvik-tool: the reader and writers of formats/tiled.h,
// with pugixml and libzstd, are the module quorvik-tiled.so (modules.h),
// loaded by export and import alone, so that every other command starts
// without pugixml's start-up and without libm, which pugixml's XPath code
// needs. The tests, the benchmark, the fuzzers and the Windows build link
// the code in. Between the two sides pass only C types, each carrying its own
// C++ runtime: the documents, rules and tilesets travel as MessagePack,
// nlohmann's binary JSON, which holds every double exactly (tiled_wire.h),
// and whose reader, unlike CBOR's, needs nothing of libm.
#pragma once

#include <cstddef>
#include <cstdint>

typedef void (*TiledSink)(void *context, const uint8_t *bytes, size_t size);

// The layout number of TiledFunctions and of the structures it passes (the
// MessagePack of tiled_wire.h): a new number whenever one of them changes.
constexpr int TILED_MODULE_LAYOUT = 1;

struct TiledFunctions {
    int layout;   // TILED_MODULE_LAYOUT of the module's build (modules.h)
    int (*read)(const uint8_t *file, size_t size, const uint8_t *rules, size_t rules_size, TiledSink sink,
                void *context, char *problem, size_t problem_size);
    // read_tiled of file under rules: 1 and the document to sink, or 0 with
    // the reason in problem.
    int (*map_text)(const uint8_t *map, size_t size, TiledSink sink, void *context);
    // tiled_map_text of map to sink: 1, or 0 when map is not a document.
    int (*tileset_text)(const uint8_t *tileset, size_t size, TiledSink sink, void *context);
    // tiled_tileset_text of tileset to sink: 1, or 0.
};

extern "C" const TiledFunctions *quorvik_tiled_functions();
// The module's one entry point.
