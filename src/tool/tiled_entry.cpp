// The entry point of the module quorvik-tiled.so (tiled_functions.h): the
// reader and writers of formats/tiled.h behind C types and MessagePack.
#include "tool/tiled_functions.h"

#include <cstdio>
#include <string>
#include <vector>

#include "tool/modules.h"
#include "tool/tiled_wire.h"

static void give(TiledSink sink, void *context, const nlohmann::json &value)
{
    const std::vector<uint8_t> bytes = nlohmann::json::to_msgpack(value);
    sink(context, bytes.data(), bytes.size());
}

static void give_text(TiledSink sink, void *context, const std::string &text)
{
    sink(context, (const uint8_t *)text.data(), text.size());
}

// The program's own MessagePack: a value that is not one refuses the call, and no
// exception leaves the module.
template <typename T> static bool take(const uint8_t *bytes, size_t size, T &value)
{
    try {
        nlohmann::json::from_msgpack(bytes, bytes + size).get_to(value);
        return true;
    } catch (const nlohmann::json::exception &) {
        return false;
    }
}

static int read_map(const uint8_t *file, size_t size, const uint8_t *rules_packed, size_t rules_size, TiledSink sink,
                void *context, char *problem, size_t problem_size)
{
    TiledRules rules;
    if (!take(rules_packed, rules_size, rules)) {
        snprintf(problem, problem_size, "the Tiled module was given no rules");
        return 0;
    }
    TiledDocument document;
    std::string message;
    if (!read_tiled(file, size, rules, document, message)) {
        snprintf(problem, problem_size, "%s", message.c_str());
        return 0;
    }
    give(sink, context, document);
    return 1;
}

static int map_text(const uint8_t *map, size_t size, TiledSink sink, void *context)
{
    TiledDocument document;
    if (!take(map, size, document))
        return 0;
    std::string text, problem;
    if (!tiled_map_text(document, text, problem))
        return 0;
    give_text(sink, context, text);
    return 1;
}

static int tileset_text(const uint8_t *tileset_packed, size_t size, TiledSink sink, void *context)
{
    TiledTileset tileset;
    if (!take(tileset_packed, size, tileset))
        return 0;
    std::string text, problem;
    if (!tiled_tileset_text(tileset, text, problem))
        return 0;
    give_text(sink, context, text);
    return 1;
}

extern "C" MODULE_ENTRY const TiledFunctions *quorvik_tiled()
{
    static const TiledFunctions functions = {read_map, map_text, tileset_text};
    return &functions;
}
