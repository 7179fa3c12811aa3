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

// The program's own MessagePack: a value that is not one refuses the call,
// and no exception leaves the module.
template <typename T> static bool take(const uint8_t *bytes, size_t size, T &value)
{
    try {
        nlohmann::json::from_msgpack(bytes, bytes + size).get_to(value);
        return true;
    } catch (const nlohmann::json::exception &) {
        return false;
    }
}

static int read_map(const uint8_t *file, size_t size, const uint8_t *rules_packed, size_t rules_size,
                    TiledSink sink, void *context, char *problem, size_t problem_size)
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

// One of formats/tiled.h's writers over the value it takes as MessagePack.
template <typename T, bool (*WRITE)(const T &, std::string &, std::string &)>
static int write_text(const uint8_t *packed, size_t size, TiledSink sink, void *context)
{
    T value;
    std::string text, problem;
    if (!take(packed, size, value) || !WRITE(value, text, problem))
        return 0;
    sink(context, (const uint8_t *)text.data(), text.size());
    return 1;
}

extern "C" MODULE_ENTRY const TiledFunctions *quorvik_tiled_functions()
{
    static const TiledFunctions functions = {TILED_MODULE_LAYOUT, read_map, write_text<TiledDocument, tiled_map_text>,
                                             write_text<TiledTileset, tiled_tileset_text>};
    return &functions;
}
