// Reading the maps that Tiled saves: TMX through pugixml, JSON through
// nlohmann's parser, layer data through nettle's base64 decoder, zlib and
// libzstd. The files come from anywhere: every count, index and size is
// checked before use, and no decompression produces more than the one
// layer's 16 KiB (plus one byte, to see that there is more).
#include <nettle/base64.h>
#include <zlib.h>
#include <zstd.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rom/rom_image.h"
#include "tool/tiled.h"

// Four bytes per cell, each holding one gid in little-endian order, as decode_layer_data
// reassembles them.
constexpr size_t LAYER_BYTES = (size_t)TILED_CELL_COUNT * 4;
// zstd frames may ask for a window of up to 2 GiB; the layer needs 16 KiB.
constexpr int ZSTD_WINDOW_LOG_LIMIT = 20;

// Formats into a 512-byte line, so vsnprintf cuts longer messages short. It always returns false,
// so callers can write return fail(...).
bool fail(std::string &problem, const char *format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    problem = line;
    return false;
}

// ---- Layer data ----------------------------------------------------------

static bool inflate_layer(const uint8_t *in, size_t size, bool gzip, uint8_t *out, std::string &problem)
{
    const char *kind = gzip ? "gzip" : "zlib";
    z_stream z;
    memset(&z, 0, sizeof z);
    // 16 + MAX_WBITS makes zlib expect a gzip header and trailer; plain MAX_WBITS expects a zlib
    // header.
    if (inflateInit2(&z, gzip ? 16 + MAX_WBITS : MAX_WBITS) != Z_OK)
        return fail(problem, "the structures layer: %s could not start", kind);
    z.next_in = const_cast<uint8_t *>(in);
    z.avail_in = (uInt)size;   // size is below TILED_MAP_LIMIT
    z.next_out = out;
    // One byte more than the layer. If inflate fills that byte, the data is too long, and this is
    // seen without inflating any further.
    z.avail_out = (uInt)(LAYER_BYTES + 1);
    // One call with Z_FINISH, since all input and all output space are given at once. Z_STREAM_END
    // means the stream ended; Z_BUF_ERROR means output space or input ran out first.
    int rc = inflate(&z, Z_FINISH);
    size_t produced = LAYER_BYTES + 1 - z.avail_out;
    bool more_input = z.avail_in != 0;
    // The message is taken before inflateEnd releases the stream.
    const char *message = z.msg;
    inflateEnd(&z);
    // Success needs an exact 16 KiB, an ended stream, and every input byte consumed.
    if (rc == Z_STREAM_END && produced == LAYER_BYTES && !more_input)
        return true;
    // Checked before Z_BUF_ERROR, because a full output buffer also stops inflate with that code.
    // Too-long data must be reported as too long, not as cut short.
    if (produced > LAYER_BYTES)
        return fail(problem, "the structures layer: %s data inflates to more than %zu bytes", kind, LAYER_BYTES);
    if (rc == Z_STREAM_END && produced < LAYER_BYTES)
        return fail(problem, "the structures layer: %s data inflates to %zu bytes, not %zu", kind, produced,
                    LAYER_BYTES);
    // The stream ended at exactly LAYER_BYTES, but input was left over.
    if (rc == Z_STREAM_END)
        return fail(problem, "the structures layer: bytes after the end of the %s stream", kind);
    // Output space remained, so the input ran out before the stream ended.
    if (rc == Z_BUF_ERROR)
        return fail(problem, "the structures layer: the %s stream is cut short", kind);
    return fail(problem, "the structures layer: not valid %s data (%s)", kind, message ? message : "error");
}

static bool unzstd_layer(const uint8_t *in, size_t size, uint8_t *out, std::string &problem)
{
    ZSTD_DCtx *context = ZSTD_createDCtx();
    if (!context)
        return fail(problem, "the structures layer: zstd could not start");
    // Frames asking for a window larger than 2^20 bytes are refused with an error instead of being
    // given that memory.
    ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, ZSTD_WINDOW_LOG_LIMIT);
    ZSTD_inBuffer from{in, size, 0};
    // The spare byte plays the same part as in inflate_layer: filling it means the data is too
    // long.
    ZSTD_outBuffer to{out, LAYER_BYTES + 1, 0};
    size_t rc;
    for (;;) {
        size_t read_before = from.pos, written_before = to.pos;
        // A return of 0 means the frame is complete and flushed. The loop also stops on an error,
        // or when the spare byte is reached.
        rc = ZSTD_decompressStream(context, &to, &from);
        if (ZSTD_isError(rc) || rc == 0 || to.pos == to.size)
            break;
        // With all input used, or no progress in a whole call, the frame cannot finish. rc is set
        // to a nonzero non-error value so that it reads as cut short below.
        if (from.pos == from.size || (from.pos == read_before && to.pos == written_before)) {
            rc = 1;   // wants input that is not there
            break;
        }
    }
    ZSTD_freeDCtx(context);
    if (ZSTD_isError(rc))
        return fail(problem, "the structures layer: not valid zstd data (%s)", ZSTD_getErrorName(rc));
    // Checked before the cut-short test, so a frame that overflows the buffer reports its size,
    // not a truncation.
    if (to.pos > LAYER_BYTES)
        return fail(problem, "the structures layer: zstd data inflates to more than %zu bytes", LAYER_BYTES);
    if (rc != 0)
        return fail(problem, "the structures layer: the zstd stream is cut short");
    if (to.pos != LAYER_BYTES)
        return fail(problem, "the structures layer: zstd data inflates to %zu bytes, not %zu", to.pos, LAYER_BYTES);
    // Bytes after a complete frame are refused, a second frame among them.
    if (from.pos != from.size)
        return fail(problem, "the structures layer: bytes after the end of the zstd stream");
    return true;
}

// Unsigned decimal values separated by commas, with spaces, tabs and line breaks allowed around
// them. No sign is accepted. A trailing comma fails, since the value after it is missing: "1,2,"
// fails at value 3.
static bool parse_csv(const char *text, size_t size, std::vector<uint32_t> &cells, std::string &problem)
{
    const char *p = text, *end = text + size;
    auto skip_space = [&] {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            p++;
    };
    cells.clear();
    for (;;) {
        skip_space();
        if (p == end || *p < '0' || *p > '9')
            return fail(problem, "the structures layer: CSV value %zu is not a number", cells.size() + 1);
        uint64_t value = 0;
        // Stops reading digits once value passes 0xFFFFFFFF, so at most one digit more is taken
        // and the uint64_t cannot overflow. For example, "4294967296" reaches 4294967296 and is
        // refused as too large.
        while (p < end && *p >= '0' && *p <= '9' && value <= 0xFFFFFFFFu)
            value = value * 10 + (uint64_t)(*p++ - '0');
        if (value > 0xFFFFFFFFu)
            return fail(problem, "the structures layer: CSV value %zu is too large", cells.size() + 1);
        // Tested before the push, so cells never holds more than TILED_CELL_COUNT values.
        if (cells.size() == (size_t)TILED_CELL_COUNT)
            return fail(problem, "the structures layer: more than %d CSV values", TILED_CELL_COUNT);
        cells.push_back((uint32_t)value);
        skip_space();
        if (p == end)
            break;
        if (*p++ != ',')
            return fail(problem, "the structures layer: CSV value %zu is not followed by a comma", cells.size());
    }
    if (cells.size() != (size_t)TILED_CELL_COUNT)
        return fail(problem, "the structures layer: %zu CSV values, not %d", cells.size(), TILED_CELL_COUNT);
    return true;
}

// Anything but CSV is taken as base64. The decoded bytes are then inflated, unzstd'ed or used as
// they are, and must come to exactly LAYER_BYTES. On success, cells holds TILED_CELL_COUNT gids.
bool decode_layer_data(const char *text, size_t size, LayerEncoding encoding, LayerCompression compression,
                       std::vector<uint32_t> &cells, std::string &problem)
{
    if (encoding == LAYER_CSV)
        return parse_csv(text, size, cells, problem);
    std::vector<uint8_t> raw(BASE64_DECODE_LENGTH(size) + 1);
    base64_decode_ctx context;
    base64_decode_init(&context);
    // After the call, decoded holds the count of bytes written.
    size_t decoded = raw.size();
    // base64_decode_final fails when the text ends partway through a group of characters.
    if (!base64_decode_update(&context, &decoded, raw.data(), size, text) || !base64_decode_final(&context))
        return fail(problem, "the structures layer: the base64 data is not valid or cut short");
    // Sized to the decompressors' limit, with the spare byte that shows when data is too long.
    std::vector<uint8_t> bytes(LAYER_BYTES + 1);
    bool ok;
    switch (compression) {
    case COMPRESS_ZLIB:
    case COMPRESS_GZIP:
        ok = inflate_layer(raw.data(), decoded, compression == COMPRESS_GZIP, bytes.data(), problem);
        break;
    case COMPRESS_ZSTD:
        ok = unzstd_layer(raw.data(), decoded, bytes.data(), problem);
        break;
    default:
        // With no compression, the decoded size must already be exact. fail is reached only when
        // it is not, since || stops at a true size test.
        ok = decoded == LAYER_BYTES ||
             fail(problem, "the structures layer: %zu bytes of base64 data, not %zu", decoded, LAYER_BYTES);
        if (ok)
            memcpy(bytes.data(), raw.data(), LAYER_BYTES);
        break;
    }
    if (!ok)
        return false;
    cells.resize(TILED_CELL_COUNT);
    for (size_t i = 0; i < cells.size(); i++) {
        const uint8_t *b = &bytes[4 * i];
        // Little-endian: the bytes 01 02 00 00 give 0x201, that is 513.
        cells[i] = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    }
    return true;
}

// xml_default chooses the meaning of a missing encoding. For TMX it means <tile> elements; for
// JSON it means a plain array, which is taken as CSV. Compression is accepted only with base64.
// Unknown names are quoted up to 40 characters.
static bool layer_format(const std::string &encoding, const std::string &compression, bool xml_default,
                         LayerEncoding &e, LayerCompression &c, std::string &problem)
{
    if (encoding.empty())
        e = xml_default ? LAYER_XML : LAYER_CSV;
    else if (encoding == "csv")
        e = LAYER_CSV;
    else if (encoding == "base64")
        e = LAYER_BASE64;
    else
        return fail(problem, "the structures layer: unknown encoding '%.40s'", encoding.c_str());
    if (compression.empty())
        c = COMPRESS_NONE;
    else if (compression == "zlib")
        c = COMPRESS_ZLIB;
    else if (compression == "gzip")
        c = COMPRESS_GZIP;
    else if (compression == "zstd")
        c = COMPRESS_ZSTD;
    else
        return fail(problem, "the structures layer: unknown compression '%.40s'", compression.c_str());
    if (c != COMPRESS_NONE && e != LAYER_BASE64)
        return fail(problem, "the structures layer: compression without base64 encoding");
    return true;
}

// ---- Values --------------------------------------------------------------

// A whole decimal number, the whole text ("12", "-3"), as property values
// and attributes hold them.
static bool whole(const char *text, long long &value)
{
    // Empty text is refused here because strtoll would return 0 and leave end at the terminator.
    // Leading spaces and a plus sign pass strtoll; trailing characters, as in "12 ", do not.
    if (!text || !*text)
        return false;
    char *end = nullptr;
    // Reset so that a nonzero errno comes from this strtoll alone, as with ERANGE on overflow.
    errno = 0;
    value = strtoll(text, &end, 10);
    return !*end && !errno;
}

static bool real(const char *text, double &value)
{
    if (!text || !*text)
        return false;
    char *end = nullptr;
    value = strtod(text, &end);
    // isfinite refuses "inf", "nan" and overflow such as "1e999"; strtod turns all of these into
    // non-finite values.
    return !*end && std::isfinite(value);
}

static std::string object_label(const TiledObject &o)
{
    char label[160];
    // The name is cut at 100 characters so the label fits in 160.
    snprintf(label, sizeof label, "object %lld (\"%.100s\")", o.id, o.name.c_str());
    return label;
}

// One property of an object: integers for layout, type and slot; others are
// the user's own and ignored.
static bool object_property(TiledObject &o, const std::string &name, bool integer, long long value,
                            std::string &problem)
{
    // Only the three names pick a flag. Other properties return before the integer test, so they
    // may hold any value. A repeated property overwrites the earlier one.
    bool *has = name == "layout" ? &o.has_layout : name == "type" ? &o.has_type : name == "slot" ? &o.has_slot
                                                                                                 : nullptr;
    if (!has)
        return true;
    if (!integer)
        return fail(problem, "%s: property %s is not a whole number", object_label(o).c_str(), name.c_str());
    *has = true;
    (name == "layout" ? o.layout : name == "type" ? o.type : o.slot) = value;
    return true;
}

static std::string file_stem(const std::string &path)
{
    // Both separators are tried. Only the last dot is removed: "maps/structures-03.tsx" gives
    // "structures-03", and "a.b.tsx" gives "a.b".
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Which of our layers a layer is: 0 structures, 1 screens, 2 sprites, -1 none.
enum { OUR_STRUCTURES, OUR_SCREENS, OUR_SPRITES };

static int our_layer(const std::string &name, bool tiles)
{
    // A tile layer counts only when named structures; a tile layer named screens is not ours.
    if (tiles)
        return name == "structures" ? OUR_STRUCTURES : -1;
    return name == "screens" ? OUR_SCREENS : name == "sprites" ? OUR_SPRITES : -1;
}

// Sorts a layer by its kind and name: one of ours (which), claimed once, or
// another (which -1), noted as ignored.
static bool sort_layer(TiledMap &map, bool tiles, bool objects, const std::string &name, int &which,
                       std::string &problem)
{
    static const char *const names[] = {"structures", "screens", "sprites"};
    // Layers that are neither tile nor object layers, such as image layers and groups, are never
    // ours, whatever their name. Their names, repeats included, go to ignored.
    which = tiles || objects ? our_layer(name, tiles) : -1;
    if (which < 0) {
        map.ignored.push_back(name);
        return true;
    }
    // Indexed by OUR_STRUCTURES, OUR_SCREENS and OUR_SPRITES, in that order.
    bool *has[] = {&map.has_structures, &map.has_screens, &map.has_sprites};
    if (*has[which])
        return fail(problem, "two layers are named %s; keep one", names[which]);
    *has[which] = true;
    return true;
}

// ---- TMX -----------------------------------------------------------------

static bool xml_int(const pugi::xml_node &node, const char *name, long long &value)
{
    // A missing attribute counts as false, the same as one that is not a whole number.
    pugi::xml_attribute attribute = node.attribute(name);
    return attribute && whole(attribute.value(), value);
}

static const char *property_text(const pugi::xml_node &property)
{
    pugi::xml_attribute value = property.attribute("value");
    // Takes the value attribute when there is one; otherwise the element's text holds the value.
    return value ? value.value() : property.text().get();
}

static bool read_tmx_object(const pugi::xml_node &node, TiledObject &o, std::string &problem)
{
    // Reset so that fields from an earlier object never carry over. The name is read first so that
    // the missing-id message can show it.
    o = TiledObject{};
    o.name = node.attribute("name").value();
    if (!xml_int(node, "id", o.id))
        return fail(problem, "an object (\"%.100s\") has no id", o.name.c_str());
    for (const char *axis : {"x", "y"}) {
        pugi::xml_attribute attribute = node.attribute(axis);
        // x and y are optional. An absent one keeps TiledObject's default, but one that is present
        // must be a finite number.
        if (attribute && !real(attribute.value(), axis[0] == 'x' ? o.x : o.y))
            return fail(problem, "%s: %s is not a number", object_label(o).c_str(), axis);
    }
    for (pugi::xml_node property : node.child("properties").children("property")) {
        long long value = 0;
        bool integer = whole(property_text(property), value);
        if (!object_property(o, property.attribute("name").value(), integer, value, problem))
            return false;
    }
    return true;
}

static bool read_tmx_tiles(const pugi::xml_node &layer, TiledMap &map, std::string &problem)
{
    long long width = 0, height = 0;
    if (!xml_int(layer, "width", width) || !xml_int(layer, "height", height) || width != TILED_MAP_WIDTH ||
        height != TILED_MAP_HEIGHT)
        return fail(problem, "the structures layer is not %d x %d cells", TILED_MAP_WIDTH, TILED_MAP_HEIGHT);
    pugi::xml_node data = layer.child("data");
    if (!data)
        return fail(problem, "the structures layer has no data");
    // Chunks are refused outright, whatever width and height say.
    if (data.child("chunk"))
        return fail(problem, "the structures layer is in chunks (an infinite map)");
    LayerEncoding encoding;
    LayerCompression compression;
    if (!layer_format(data.attribute("encoding").value(), data.attribute("compression").value(), true, encoding,
                      compression, problem))
        return false;
    if (encoding != LAYER_XML) {
        // pugixml's text().get() gives an empty string when there is no text, so strlen always has
        // a string to measure.
        const char *text = data.text().get();
        return decode_layer_data(text, strlen(text), encoding, compression, map.cells, problem);
    }
    map.cells.clear();
    for (pugi::xml_node tile : data.children("tile")) {
        if (map.cells.size() == (size_t)TILED_CELL_COUNT)
            return fail(problem, "the structures layer: more than %d tiles", TILED_CELL_COUNT);
        long long gid = 0;
        // A tile with no gid is cell 0. A gid that is negative or needs more than 32 bits is
        // refused.
        if (tile.attribute("gid") && (!xml_int(tile, "gid", gid) || gid < 0 || gid > 0xFFFFFFFFll))
            return fail(problem, "the structures layer: tile %zu has a bad gid", map.cells.size() + 1);
        map.cells.push_back((uint32_t)gid);
    }
    if (map.cells.size() != (size_t)TILED_CELL_COUNT)
        return fail(problem, "the structures layer: %zu tiles, not %d", map.cells.size(), TILED_CELL_COUNT);
    return true;
}

static bool read_tmx(const uint8_t *bytes, size_t size, TiledMap &map, std::string &problem)
{
    pugi::xml_document document;
    // DOCTYPEs are kept as nodes so that they can be refused; pugixml itself
    // never fetches or expands an entity beyond the five predefined ones.
    pugi::xml_parse_result result =
        document.load_buffer(bytes, size, pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
    // result.offset is a ptrdiff_t, hence %td.
    if (!result)
        return fail(problem, "not a map Tiled writes: %s at byte %td", result.description(), result.offset);
    // Only the document's top-level nodes are searched, which is where a DOCTYPE stands.
    for (pugi::xml_node node : document.children())
        if (node.type() == pugi::node_doctype)
            return fail(problem, "a DOCTYPE (entity declarations) is not part of a Tiled map");
    pugi::xml_node root = document.child("map");
    if (!root)
        return fail(problem, "no <map> element");
    // The four attributes only have to be present and whole here; check_shape later compares them
    // with the sizes this tool accepts.
    if (!xml_int(root, "width", map.width) || !xml_int(root, "height", map.height) ||
        !xml_int(root, "tilewidth", map.tile_width) || !xml_int(root, "tileheight", map.tile_height))
        return fail(problem, "the map has no size or tile size");
    // Only the text "1" marks a map as infinite.
    map.infinite = std::string(root.attribute("infinite").value()) == "1";

    for (pugi::xml_node property : root.child("properties").children("property")) {
        std::string name = property.attribute("name").value();
        // A level that is not a whole number leaves has_level false. When level appears twice, the
        // last one decides.
        if (name == "level")
            map.has_level = whole(property_text(property), map.level);
        else if (name == "image_crc32")
            map.image_crc32 = property_text(property);
    }
    for (pugi::xml_node tileset : root.children("tileset")) {
        long long first = 0;
        if (!xml_int(tileset, "firstgid", first))
            return fail(problem, "a tileset has no firstgid");
        pugi::xml_attribute source = tileset.attribute("source");
        // An external tileset is known by the stem of its file name, an embedded one by its name
        // attribute.
        map.tilesets.emplace_back(first, source ? file_stem(source.value()) : tileset.attribute("name").value());
    }
    // Only direct children of <map> are visited. A <group> is recorded as ignored and its inner
    // layers are never looked at.
    for (pugi::xml_node layer : root.children()) {
        std::string kind = layer.name(), name = layer.attribute("name").value();
        bool tiles = kind == "layer";
        if (!tiles && kind != "objectgroup" && kind != "imagelayer" && kind != "group")
            continue;   // properties, tilesets, editor settings
        int which;
        if (!sort_layer(map, tiles, kind == "objectgroup", name, which, problem))
            return false;
        if (which < 0)
            continue;
        if (which == OUR_STRUCTURES) {
            if (!read_tmx_tiles(layer, map, problem))
                return false;
            continue;
        }
        std::vector<TiledObject> &objects = which == OUR_SCREENS ? map.screens : map.sprites;
        for (pugi::xml_node node : layer.children("object")) {
            objects.emplace_back();
            if (!read_tmx_object(node, objects.back(), problem))
                return false;
        }
    }
    return true;
}

// ---- JSON ----------------------------------------------------------------

using nlohmann::json;

static bool json_int(const json &object, const char *name, long long &value)
{
    auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer())
        return false;
    // An unsigned value above INT64_MAX becomes -1, which fails every later range check instead of
    // wrapping to a large negative number. Floating-point values such as 30.0 are refused, since
    // they are not integers.
    value = it->is_number_unsigned() && it->get<uint64_t>() > (uint64_t)INT64_MAX ? -1 : it->get<long long>();
    return true;
}

static std::string json_text(const json &object, const char *name)
{
    auto it = object.find(name);
    // A missing or non-string member reads as an empty string.
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A property's value as a whole number: an int, a float with no fraction,
// or text holding one.
static bool json_whole(const json &value, long long &number)
{
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() && value.get<uint64_t>() > (uint64_t)INT64_MAX)
            return false;
        number = value.get<long long>();
        return true;
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        // The 1e15 bound keeps the cast exact and in range: 3.0 gives 3, while 2.5 and 1e20 are
        // refused.
        if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 1e15)
            return false;
        number = (long long)d;
        return true;
    }
    return value.is_string() && whole(value.get<std::string>().c_str(), number);
}

static const json &json_properties(const json &object)
{
    // A static empty array, so the returned reference stays valid when properties is missing or is
    // not an array.
    static const json none = json::array();
    auto it = object.find("properties");
    return it != object.end() && it->is_array() ? *it : none;
}

static bool read_json_object(const json &node, TiledObject &o, std::string &problem)
{
    o = TiledObject{};
    if (!node.is_object())
        return fail(problem, "an object of a layer is not a JSON object");
    o.name = json_text(node, "name");
    if (!json_int(node, "id", o.id))
        return fail(problem, "an object (\"%.100s\") has no id", o.name.c_str());
    for (const char *axis : {"x", "y"}) {
        auto it = node.find(axis);
        if (it == node.end())
            continue;
        // is_number covers integers as well, which get<double> converts.
        if (!it->is_number() || !std::isfinite(it->get<double>()))
            return fail(problem, "%s: %s is not a number", object_label(o).c_str(), axis);
        (axis[0] == 'x' ? o.x : o.y) = it->get<double>();
    }
    for (const json &property : json_properties(node)) {
        // Property entries that are not objects are skipped, not refused.
        if (!property.is_object())
            continue;
        long long value = 0;
        auto it = property.find("value");
        bool integer = it != property.end() && json_whole(*it, value);
        if (!object_property(o, json_text(property, "name"), integer, value, problem))
            return false;
    }
    return true;
}

static bool read_json_tiles(const json &layer, TiledMap &map, std::string &problem)
{
    long long width = 0, height = 0;
    if (!json_int(layer, "width", width) || !json_int(layer, "height", height) || width != TILED_MAP_WIDTH ||
        height != TILED_MAP_HEIGHT)
        return fail(problem, "the structures layer is not %d x %d cells", TILED_MAP_WIDTH, TILED_MAP_HEIGHT);
    if (layer.contains("chunks"))
        return fail(problem, "the structures layer is in chunks (an infinite map)");
    LayerEncoding encoding;
    LayerCompression compression;
    // With xml_default false, a missing encoding means a plain array of numbers.
    if (!layer_format(json_text(layer, "encoding"), json_text(layer, "compression"), false, encoding, compression,
                      problem))
        return false;
    auto data = layer.find("data");
    if (data == layer.end())
        return fail(problem, "the structures layer has no data");
    if (encoding == LAYER_BASE64) {
        if (!data->is_string())
            return fail(problem, "the structures layer: base64 data is not a string");
        const std::string &text = data->get_ref<const std::string &>();
        return decode_layer_data(text.data(), text.size(), encoding, compression, map.cells, problem);
    }
    if (!data->is_array() || data->size() != (size_t)TILED_CELL_COUNT)
        return fail(problem, "the structures layer: data is not an array of %d numbers", TILED_CELL_COUNT);
    map.cells.resize(TILED_CELL_COUNT);
    for (size_t i = 0; i < map.cells.size(); i++) {
        const json &gid = (*data)[i];
        // nlohmann parses every non-negative integer as unsigned. This test therefore refuses
        // negative numbers, floats and anything else that is not a number.
        if (!gid.is_number_unsigned() || gid.get<uint64_t>() > 0xFFFFFFFFu)
            return fail(problem, "the structures layer: value %zu is not a tile ID", i + 1);
        map.cells[i] = (uint32_t)gid.get<uint64_t>();
    }
    return true;
}

static bool read_json_map(const json &root, TiledMap &map, std::string &problem)
{
    if (!root.is_object())
        return fail(problem, "not a map Tiled writes: no JSON object");
    if (!json_int(root, "width", map.width) || !json_int(root, "height", map.height) ||
        !json_int(root, "tilewidth", map.tile_width) || !json_int(root, "tileheight", map.tile_height))
        return fail(problem, "the map has no size or tile size");
    auto infinite = root.find("infinite");
    // Only the boolean true marks a map as infinite; "1" or 1 do not.
    map.infinite = infinite != root.end() && infinite->is_boolean() && infinite->get<bool>();
    for (const json &property : json_properties(root)) {
        if (!property.is_object() || !property.contains("value"))
            continue;
        std::string name = json_text(property, "name");
        if (name == "level")
            map.has_level = json_whole(property["value"], map.level);
        else if (name == "image_crc32")
            map.image_crc32 = json_text(property, "value");
    }
    auto tilesets = root.find("tilesets");
    // tilesets is optional; a missing one leaves the list empty, and check_shape refuses the map
    // later.
    if (tilesets != root.end() && tilesets->is_array())
        for (const json &tileset : *tilesets) {
            long long first = 0;
            if (!tileset.is_object() || !json_int(tileset, "firstgid", first))
                return fail(problem, "a tileset has no firstgid");
            std::string source = json_text(tileset, "source");
            map.tilesets.emplace_back(first, !source.empty() ? file_stem(source) : json_text(tileset, "name"));
        }
    auto layers = root.find("layers");
    if (layers == root.end() || !layers->is_array())
        return fail(problem, "the map has no layers");
    for (const json &layer : *layers) {
        if (!layer.is_object())
            return fail(problem, "a layer is not a JSON object");
        std::string kind = json_text(layer, "type"), name = json_text(layer, "name");
        int which;
        // Groups and image layers have other type strings and are ignored without looking inside
        // them.
        if (!sort_layer(map, kind == "tilelayer", kind == "objectgroup", name, which, problem))
            return false;
        if (which < 0)
            continue;
        if (which == OUR_STRUCTURES) {
            if (!read_json_tiles(layer, map, problem))
                return false;
            continue;
        }
        std::vector<TiledObject> &objects = which == OUR_SCREENS ? map.screens : map.sprites;
        auto list = layer.find("objects");
        // An object layer with no objects array still counts as present, with no objects.
        if (list == layer.end() || !list->is_array())
            continue;
        for (const json &node : *list) {
            objects.emplace_back();
            if (!read_json_object(node, objects.back(), problem))
                return false;
        }
    }
    return true;
}

// The deepest nesting of arrays and objects, strings skipped: a document of
// megabytes of brackets would otherwise cost the parser seconds and
// hundreds of megabytes before it is refused.
static int json_depth(const uint8_t *bytes, size_t size)
{
    int depth = 0, deepest = 0;
    bool in_string = false;
    for (size_t i = 0; i < size; i++) {
        uint8_t c = bytes[i];
        if (in_string) {
            // A backslash skips the byte after it, so \" does not end the string.
            if (c == '\\')
                i++;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            // Stray closers may make depth negative; only the deepest value reached is returned.
            // For example, [{"a":[1]}] gives 3.
            depth--;
        }
    }
    return deepest;
}

static bool read_json(const uint8_t *bytes, size_t size, TiledMap &map, std::string &problem)
{
    if (json_depth(bytes, size) > JSON_DEPTH_LIMIT)
        return fail(problem, "not a map Tiled writes: JSON nested more than %d deep", JSON_DEPTH_LIMIT);
    // With allow_exceptions false, bad JSON gives a discarded value instead of an exception.
    json root = json::parse(bytes, bytes + size, nullptr, false);
    if (root.is_discarded())
        return fail(problem, "not a map Tiled writes: the JSON is not valid");
    // Any json::exception thrown while walking the tree becomes a problem rather than escaping to
    // the caller.
    try {
        return read_json_map(root, map, problem);
    } catch (const json::exception &e) {
        return fail(problem, "not a map Tiled writes: %s", e.what());
    }
}

// ---- Both ----------------------------------------------------------------

static bool check_shape(TiledMap &map, std::string &problem)
{
    // Infinite is tested first, so such a map gets this message rather than a size mismatch.
    if (map.infinite)
        return fail(problem, "an infinite map; export made a fixed one of %d x %d", TILED_MAP_WIDTH,
                    TILED_MAP_HEIGHT);
    if (map.width != TILED_MAP_WIDTH || map.height != TILED_MAP_HEIGHT)
        return fail(problem, "the map is %lld x %lld cells, not %d x %d", map.width, map.height, TILED_MAP_WIDTH,
                    TILED_MAP_HEIGHT);
    if (map.tile_width != TILED_CELL_SIZE || map.tile_height != TILED_CELL_SIZE)
        return fail(problem, "the tiles are %lld x %lld pixels, not %d x %d", map.tile_width, map.tile_height,
                    TILED_CELL_SIZE, TILED_CELL_SIZE);
    if (!map.has_level || map.level < 0 || map.level >= LEVEL_COUNT)
        return fail(problem, "the map has no property level from 0 to %d", LEVEL_COUNT - 1);
    static const char *const names[] = {"structures", "screens", "sprites"};
    bool has[] = {map.has_structures, map.has_screens, map.has_sprites};
    for (int i = 0; i < 3; i++)
        if (!has[i])
            return fail(problem, "the map has no %s layer", names[i]);
    char stem[32];
    // Level 3 gives "structures-03", and level 12 gives "structures-12".
    snprintf(stem, sizeof stem, "structures-%02lld", map.level);
    map.structures_firstgid = 0;
    for (const auto &tileset : map.tilesets)
        if (tileset.second == stem && tileset.first > 0 && tileset.first <= 0x0FFFFFFF - STRUCTURE_COUNT)
            map.structures_firstgid = tileset.first;
    // 0 means no tileset matched, since a firstgid of 0 is never taken.
    if (!map.structures_firstgid)
        return fail(problem, "the map has no tileset %s", stem);
    return true;
}

bool read_tiled_map(const uint8_t *bytes, size_t size, TiledMap &map, std::string &problem)
{
    // map is reset so that nothing from an earlier read remains.
    map = TiledMap{};
    size_t start = 0;
    while (start < size && (bytes[start] == ' ' || bytes[start] == '\n' || bytes[start] == '\r' ||
                            bytes[start] == '\t'))
        start++;
    if (start == size)
        return fail(problem, "an empty file");
    // The first byte after leading whitespace chooses the reader: '{' means JSON, anything else
    // TMX. The whole buffer, whitespace included, is handed over, and the shape is checked only
    // after a successful read.
    bool ok = bytes[start] == '{' ? read_json(bytes, size, map, problem) : read_tmx(bytes, size, map, problem);
    return ok && check_shape(map, problem);
}
