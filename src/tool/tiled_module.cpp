// formats/tiled.h's reader and writers in quorvik-tool: each call passed to
// the module quorvik-tiled.so (tiled_functions.h), loaded at the first.
#include "tool/tiled_functions.h"

#include <string>
#include <vector>

#include "tool/modules.h"
#include "tool/tiled_wire.h"

// The table is looked up once and kept in a function-local static. While it is still null, each
// call tries the lookup again, so a failed load is retried by the next read or write.
static const TiledFunctions *tiled_functions(std::string &problem)
{
    static const TiledFunctions *functions;
    if (!functions) {
        // Casts the symbol that was found to the entry point's own type and calls it, handing the
        // table back untyped for module_table.
        auto call = [](void *entry) -> const void * {
            return reinterpret_cast<decltype(&quorvik_tiled_functions)>(entry)();
        };
        functions = static_cast<const TiledFunctions *>(module_table(
            "quorvik-tiled.so", "quorvik_tiled_functions", call, TILED_MODULE_LAYOUT, "Tiled module", problem));
    }
    return functions;
}

// A TiledSink that appends each chunk to the std::string given as context, so the module can write
// its output in as many pieces as it likes.
static void append(void *context, const uint8_t *bytes, size_t size)
{
    ((std::string *)context)->append((const char *)bytes, size);
}

bool read_tiled(const uint8_t *bytes, size_t size, const TiledRules &rules, TiledDocument &map, std::string &problem)
{
    const TiledFunctions *tiled = tiled_functions(problem);
    if (!tiled)
        return false;
    const std::vector<uint8_t> rules_packed = nlohmann::json::to_msgpack(nlohmann::json(rules));
    std::string document;
    // why starts empty, so a module that fails without writing a reason leaves problem empty
    // rather than holding stray bytes.
    char why[512] = "";
    if (!tiled->read(bytes, size, rules_packed.data(), rules_packed.size(), append, &document, why, sizeof why)) {
        problem = why;
        return false;
    }
    // The module's document arrives as MessagePack and is unpacked into map; nlohmann's
    // from_msgpack throws if the bytes are not valid MessagePack.
    nlohmann::json::from_msgpack(document).get_to(map);
    return true;
}

// A writer's text of value, written by the module's writer.
template <typename T>
static bool module_text(int (*writer)(const uint8_t *, size_t, TiledSink, void *), const T &value,
                        std::string &text, std::string &problem)
{
    const std::vector<uint8_t> packed = nlohmann::json::to_msgpack(nlohmann::json(value));
    // Cleared first so that text holds only this call's output. When the writer fails, text may
    // keep whatever part of its output it had already written.
    text.clear();
    if (writer(packed.data(), packed.size(), append, &text))
        return true;
    problem = "the Tiled module could not read what it was given";
    return false;
}

bool tiled_map_text(const TiledDocument &map, std::string &text, std::string &problem)
{
    const TiledFunctions *tiled = tiled_functions(problem);
    // If the module cannot be loaded, problem keeps tiled_functions' reason and no writer is
    // called.
    return tiled && module_text(tiled->map_text, map, text, problem);
}

bool tiled_tileset_text(const TiledTileset &tileset, std::string &text, std::string &problem)
{
    const TiledFunctions *tiled = tiled_functions(problem);
    return tiled && module_text(tiled->tileset_text, tileset, text, problem);
}
