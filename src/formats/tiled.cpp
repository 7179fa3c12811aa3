// Tiled's maps: TMX through pugixml, JSON through nlohmann's parser (no
// exceptions from parsing; one from a lookup ends as a refusal), layer data
// through nettle's base64 decoder, zlib and libzstd. Layouts in tiled.h.
#include "formats/tiled.h"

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

#include "formats/text.h"

// zstd frames may ask for a window of up to 2 GiB; a layer needs far less.
constexpr int ZSTD_WINDOW_LOG_LIMIT = 20;
// Stamped on the root element of each document start_document builds.
constexpr const char *TMX_VERSION = "1.8", *TILED_VERSION = "1.8.2";

// Declared apart from the definition so that PRINTF_LIKE lets the compiler check every call's
// arguments against its format.
static bool refuse(std::string &problem, const char *format, ...) PRINTF_LIKE(2, 3);
// Writes the message into problem and returns false, so that each failing check reads as one
// return statement; formatted_list cuts the message at 511 bytes.
static bool refuse(std::string &problem, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    problem = formatted_list(format, args);
    va_end(args);
    return false;
}

// ---- Layer data ----------------------------------------------------------

// The layer being decoded: its name for messages, and the bytes its cells take.
struct LayerSize {
    // Used only inside messages, pointing into the caller's std::string.
    const char *name;
    // cells is the number of tile IDs expected; bytes is cells * 4, the exact size the decoded
    // data must reach.
    size_t cells, bytes;
};

// Inflates the whole stream in one call into out, which must hold layer.bytes + 1 bytes. It
// succeeds only when the stream ends, exactly layer.bytes come out and no input is left; otherwise
// the first case below that matches names the failure.
static bool inflate_layer(const uint8_t *in, size_t size, bool gzip, const LayerSize &layer, uint8_t *out,
                          std::string &problem)
{
    const char *kind = gzip ? "gzip" : "zlib";
    const size_t expected = layer.bytes;
    z_stream z;
    memset(&z, 0, sizeof z);
    // Adding 16 to the window bits makes zlib expect a gzip wrapper; plain MAX_WBITS expects a
    // zlib header.
    if (inflateInit2(&z, gzip ? 16 + MAX_WBITS : MAX_WBITS) != Z_OK)
        return refuse(problem, "the %s layer: %s could not start", layer.name, kind);
    // The input is bounded by the file and the output by the layer, both
    // below what a uInt holds for any map the caller accepts.
    z.next_in = const_cast<uint8_t *>(in);
    z.avail_in = (uInt)size;
    z.next_out = out;
    // One spare byte: if inflate fills it, produced is expected + 1, and the data is known to be
    // too long without decoding the rest.
    z.avail_out = (uInt)(expected + 1);
    // With all input and all room given at once, Z_FINISH returns Z_STREAM_END, Z_BUF_ERROR when
    // input or room runs out first, or an error code.
    int rc = inflate(&z, Z_FINISH);
    // Every result is copied out first, so inflateEnd can release the stream before any branch
    // returns.
    size_t produced = expected + 1 - z.avail_out;
    bool more_input = z.avail_in != 0;
    const char *message = z.msg;
    inflateEnd(&z);
    if (rc == Z_STREAM_END && produced == expected && !more_input)
        return true;
    // Checked before the other cases because a full buffer stops inflate with Z_BUF_ERROR: for 16
    // expected bytes and 40 in the stream, produced is 17 and this message is given, not "cut
    // short".
    if (produced > expected)
        return refuse(problem, "the %s layer: %s data inflates to more than %zu bytes", layer.name, kind, expected);
    if (rc == Z_STREAM_END && produced < expected)
        return refuse(problem, "the %s layer: %s data inflates to %zu bytes, not %zu", layer.name, kind, produced,
                      expected);
    if (rc == Z_STREAM_END)
        return refuse(problem, "the %s layer: bytes after the end of the %s stream", layer.name, kind);
    // The stream ended neither in room nor in error, so the input ran out before its end.
    if (rc == Z_BUF_ERROR)
        return refuse(problem, "the %s layer: the %s stream is cut short", layer.name, kind);
    return refuse(problem, "the %s layer: not valid %s data (%s)", layer.name, kind, message ? message : "error");
}

// Streams zstd data into out, which must hold layer.bytes + 1 bytes; the spare byte flags
// over-long output as in inflate_layer. Success needs one complete frame, exactly layer.bytes of
// output and no input left.
static bool unzstd_layer(const uint8_t *in, size_t size, const LayerSize &layer, uint8_t *out, std::string &problem)
{
    const size_t expected = layer.bytes;
    ZSTD_DCtx *context = ZSTD_createDCtx();
    if (!context)
        return refuse(problem, "the %s layer: zstd could not start", layer.name);
    // A window log of 20 caps the window at 1 MiB; a frame that asks for more makes
    // ZSTD_decompressStream return an error.
    ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, ZSTD_WINDOW_LOG_LIMIT);
    ZSTD_inBuffer from{in, size, 0};
    ZSTD_outBuffer to{out, expected + 1, 0};
    size_t rc;
    for (;;) {
        size_t read_before = from.pos, written_before = to.pos;
        rc = ZSTD_decompressStream(context, &to, &from);
        // Stops on an error, on rc 0 (the frame is complete and flushed), or once the output
        // buffer, spare byte included, is full.
        if (ZSTD_isError(rc) || rc == 0 || to.pos == to.size)
            break;
        // All input read with the frame unfinished, or a call that moved no byte either way,
        // cannot make progress; rc becomes a non-zero value that is no error code, so the
        // cut-short branch below reports it.
        if (from.pos == from.size || (from.pos == read_before && to.pos == written_before)) {
            rc = 1;   // wants input that is not there
            break;
        }
    }
    ZSTD_freeDCtx(context);
    if (ZSTD_isError(rc))
        return refuse(problem, "the %s layer: not valid zstd data (%s)", layer.name, ZSTD_getErrorName(rc));
    // Output beyond expected can only be the spare byte. This comes before the rc test because a
    // full buffer ends the loop with rc still non-zero.
    if (to.pos > expected)
        return refuse(problem, "the %s layer: zstd data inflates to more than %zu bytes", layer.name, expected);
    if (rc != 0)
        return refuse(problem, "the %s layer: the zstd stream is cut short", layer.name);
    if (to.pos != expected)
        return refuse(problem, "the %s layer: zstd data inflates to %zu bytes, not %zu", layer.name, to.pos,
                      expected);
    // rc is 0 after the first frame; any input still unread, such as a second frame, is refused.
    if (from.pos != from.size)
        return refuse(problem, "the %s layer: bytes after the end of the zstd stream", layer.name);
    return true;
}

// Reads unsigned decimal values separated by commas, with spaces, tabs and line breaks allowed
// around each. Exactly layer.cells values are needed and no trailing comma: with 3 cells, "1,
// 2,\n3" gives 1, 2, 3, while "1,2,3," fails at value 4 as not a number.
static bool parse_csv(const char *text, size_t size, const LayerSize &layer, std::vector<uint32_t> &cells,
                      std::string &problem)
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
            return refuse(problem, "the %s layer: CSV value %zu is not a number", layer.name, cells.size() + 1);
        uint64_t value = 0;
        // Stops taking digits once value passes 0xFFFFFFFF, so value never overflows uint64_t:
        // "4294967296" reaches 4294967296 after ten digits and is refused below, and any digits
        // after that are left unread.
        while (p < end && *p >= '0' && *p <= '9' && value <= 0xFFFFFFFFu)
            value = value * 10 + (uint64_t)(*p++ - '0');
        if (value > 0xFFFFFFFFu)
            return refuse(problem, "the %s layer: CSV value %zu is too large", layer.name, cells.size() + 1);
        // Tested before push_back, so cells never grows past layer.cells however long the text.
        if (cells.size() == layer.cells)
            return refuse(problem, "the %s layer: more than %zu CSV values", layer.name, layer.cells);
        cells.push_back((uint32_t)value);
        skip_space();
        if (p == end)
            break;
        // After push_back, cells.size() is the number of the value just read.
        if (*p++ != ',')
            return refuse(problem, "the %s layer: CSV value %zu is not followed by a comma", layer.name,
                          cells.size());
    }
    if (cells.size() != layer.cells)
        return refuse(problem, "the %s layer: %zu CSV values, not %zu", layer.name, cells.size(), layer.cells);
    return true;
}

// CSV goes straight to parse_csv. Other data is base64-decoded, brought to exactly cell_count * 4
// bytes by the chosen decompressor or by a length check, and read as little-endian 32-bit tile
// IDs. On failure problem holds the reason and cells may be partly filled.
bool decode_layer_data(const char *text, size_t size, LayerEncoding encoding, LayerCompression compression,
                       size_t cell_count, const std::string &name, std::vector<uint32_t> &cells,
                       std::string &problem)
{
    const LayerSize layer{name.c_str(), cell_count, cell_count * 4};
    if (encoding == LAYER_CSV)
        return parse_csv(text, size, layer, cells, problem);
    // BASE64_DECODE_LENGTH gives the most bytes that size base64 characters can decode to; decoded
    // receives the count actually written.
    std::vector<uint8_t> raw(BASE64_DECODE_LENGTH(size) + 1);
    base64_decode_ctx context;
    base64_decode_init(&context);
    size_t decoded = raw.size();
    // base64_decode_final fails when the text stops partway through a group of characters.
    if (!base64_decode_update(&context, &decoded, raw.data(), size, text) || !base64_decode_final(&context))
        return refuse(problem, "the %s layer: the base64 data is not valid or cut short", layer.name);
    // The one byte past layer.bytes is the spare byte the decompressors need to detect too much
    // output.
    std::vector<uint8_t> bytes(layer.bytes + 1);
    bool ok;
    switch (compression) {
    case COMPRESS_ZLIB:
    case COMPRESS_GZIP:
        ok = inflate_layer(raw.data(), decoded, compression == COMPRESS_GZIP, layer, bytes.data(), problem);
        break;
    case COMPRESS_ZSTD:
        ok = unzstd_layer(raw.data(), decoded, layer, bytes.data(), problem);
        break;
    default:
        // Without compression the decoded length must match exactly; the || calls refuse only on a
        // mismatch, whose false becomes ok.
        ok = decoded == layer.bytes || refuse(problem, "the %s layer: %zu bytes of base64 data, not %zu", layer.name,
                                              decoded, layer.bytes);
        if (ok)
            memcpy(bytes.data(), raw.data(), layer.bytes);
        break;
    }
    if (!ok)
        return false;
    cells.resize(cell_count);
    for (size_t i = 0; i < cells.size(); i++) {
        const uint8_t *b = &bytes[4 * i];
        // Little-endian: bytes 01 00 00 80 give 0x80000001.
        cells[i] = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    }
    return true;
}

// Turns a layer's encoding and compression attributes into enum values. An empty encoding means
// XML tiles in TMX and LAYER_CSV in JSON, where read_json_tiles reads anything but base64 as an
// array of numbers. Unknown names are quoted in the message, cut at 40 bytes.
static bool layer_format(const std::string &encoding, const std::string &compression, bool xml_default,
                         const char *name, LayerEncoding &e, LayerCompression &c, std::string &problem)
{
    if (encoding.empty())
        e = xml_default ? LAYER_XML : LAYER_CSV;
    else if (encoding == "csv")
        e = LAYER_CSV;
    else if (encoding == "base64")
        e = LAYER_BASE64;
    else
        return refuse(problem, "the %s layer: unknown encoding '%.40s'", name, encoding.c_str());
    if (compression.empty())
        c = COMPRESS_NONE;
    else if (compression == "zlib")
        c = COMPRESS_ZLIB;
    else if (compression == "gzip")
        c = COMPRESS_GZIP;
    else if (compression == "zstd")
        c = COMPRESS_ZSTD;
    else
        return refuse(problem, "the %s layer: unknown compression '%.40s'", name, compression.c_str());
    // Compression applies only to base64 data: encoding "csv" with compression "zlib" is refused.
    if (c != COMPRESS_NONE && e != LAYER_BASE64)
        return refuse(problem, "the %s layer: compression without base64 encoding", name);
    return true;
}

// ---- Values --------------------------------------------------------------

// A whole decimal number, the whole text ("12", "-3"), as property values
// and attributes hold them.
static bool whole(const char *text, long long &value)
{
    // Needed because strtoll on empty text leaves end at the start, where *end is the terminator,
    // and the check below would accept it as 0.
    if (!text || !*text)
        return false;
    char *end = nullptr;
    errno = 0;
    value = strtoll(text, &end, 10);
    // The whole text must be consumed and in range: strtoll accepts leading whitespace and a sign,
    // so " -3" passes while "12 " and "99999999999999999999" (ERANGE) fail. value is overwritten
    // even when false is returned.
    return !*end && !errno;
}

// Like whole, for a decimal or exponent number; "inf" and "nan" parse but are refused by isfinite,
// as is an overflow to HUGE_VAL.
static bool real(const char *text, double &value)
{
    if (!text || !*text)
        return false;
    char *end = nullptr;
    value = strtod(text, &end);
    return !*end && std::isfinite(value);
}

// The id and at most 100 bytes of the name, which is under the 160-byte buffer even with a
// 20-digit id, so the label is never cut.
static std::string object_label(const TiledMapObject &o)
{
    char label[160];
    snprintf(label, sizeof label, "object %lld (\"%.100s\")", o.id, o.name.c_str());
    return label;
}

// One property of an object, kept; one the rules want whole is refused
// when it is not.
static bool object_property(TiledMapObject &o, TiledProperty property, const TiledRules &rules,
                            std::string &problem)
{
    // A property is refused only when its name is listed in rules.whole_properties and its value
    // did not read as a whole number; every other property is kept as it was read.
    if (!property.whole &&
        std::find(rules.whole_properties.begin(), rules.whole_properties.end(), property.name) !=
            rules.whole_properties.end())
        return refuse(problem, "%s: property %s is not a whole number", object_label(o).c_str(),
                      property.name.c_str());
    o.properties.push_back(std::move(property));
    return true;
}

// Drops the directory, split on either slash, and the last extension: "../tiles/grass.tsx" gives
// "grass", "a.b.tsx" gives "a.b".
static std::string file_stem(const std::string &path)
{
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The rule a layer answers to, by its kind and name, claimed once: a new
// entry of map.layers for it (layer null when the layer is another, noted
// as ignored).
static bool sort_layer(TiledDocument &map, const TiledRules &rules, bool tiles, bool objects,
                       const std::string &name, const TiledLayerRule *&rule, TiledLayer *&layer,
                       std::string &problem)
{
    rule = nullptr;
    layer = nullptr;
    // Only tile layers and object groups can match a rule, by name and by the rule's tiles flag;
    // if several rules match, the last one wins. Image layers, groups and unmatched layers are
    // listed in map.ignored.
    if (tiles || objects)
        for (const TiledLayerRule &r : rules.layers)
            if (r.tiles == tiles && r.name == name)
                rule = &r;
    if (!rule) {
        map.ignored.push_back(name);
        return true;
    }
    // Only layers that match a rule are checked for duplicates; two ignored layers with the same
    // name are both listed.
    for (const TiledLayer &seen : map.layers)
        if (seen.name == name && seen.tiles == tiles)
            return refuse(problem, "two layers are named %s; keep one", name.c_str());
    map.layers.emplace_back();
    layer = &map.layers.back();
    layer->name = name;
    layer->tiles = tiles;
    return true;
}

// A tile layer must have exactly the size its rule names; a missing width or height reads as 0 and
// is refused unless the rule says 0.
static bool tile_layer_size(long long width, long long height, const TiledLayerRule &rule, TiledLayer &layer,
                            std::string &problem)
{
    if (width != rule.width || height != rule.height)
        return refuse(problem, "the %s layer is not %lld x %lld cells", rule.name.c_str(), rule.width, rule.height);
    layer.width = width;
    layer.height = height;
    return true;
}

// ---- TMX -----------------------------------------------------------------

static bool xml_int(const pugi::xml_node &node, const char *name, long long &value)
{
    // False when the attribute is missing or not a whole number.
    pugi::xml_attribute attribute = node.attribute(name);
    return attribute && whole(attribute.value(), value);
}

// The value comes from the value attribute, or from the element's text when that attribute is
// absent; whole and number are set from that text.
static TiledProperty xml_property(const pugi::xml_node &node)
{
    TiledProperty property;
    property.name = node.attribute("name").value();
    property.type = node.attribute("type").value();
    pugi::xml_attribute value = node.attribute("value");
    property.text = value ? value.value() : node.text().get();
    property.whole = whole(property.text.c_str(), property.number);
    return property;
}

// Only name, id, x, y and the properties are read; id is required, and x and y are optional but
// must be finite numbers when present. A refused property stops reading at that property.
static bool read_tmx_object(const pugi::xml_node &node, const TiledRules &rules, TiledMapObject &o,
                            std::string &problem)
{
    o = TiledMapObject{};
    o.name = node.attribute("name").value();
    if (!xml_int(node, "id", o.id))
        return refuse(problem, "an object (\"%.100s\") has no id", o.name.c_str());
    for (const char *axis : {"x", "y"}) {
        pugi::xml_attribute attribute = node.attribute(axis);
        // axis[0] picks the field the number is parsed into.
        if (attribute && !real(attribute.value(), axis[0] == 'x' ? o.x : o.y))
            return refuse(problem, "%s: %s is not a number", object_label(o).c_str(), axis);
    }
    for (pugi::xml_node property : node.child("properties").children("property"))
        if (!object_property(o, xml_property(property), rules, problem))
            return false;
    return true;
}

static bool read_tmx_tiles(const pugi::xml_node &node, const TiledLayerRule &rule, TiledLayer &layer,
                           std::string &problem)
{
    long long width = 0, height = 0;
    xml_int(node, "width", width);
    xml_int(node, "height", height);
    if (!tile_layer_size(width, height, rule, layer, problem))
        return false;
    const char *name = rule.name.c_str();
    // Safe after tile_layer_size, since width and height now equal the rule's own numbers.
    const size_t count = (size_t)(width * height);
    pugi::xml_node data = node.child("data");
    if (!data)
        return refuse(problem, "the %s layer has no data", name);
    // An infinite map keeps its tiles in chunk elements, which are refused rather than read.
    if (data.child("chunk"))
        return refuse(problem, "the %s layer is in chunks (an infinite map)", name);
    LayerEncoding encoding;
    LayerCompression compression;
    if (!layer_format(data.attribute("encoding").value(), data.attribute("compression").value(), true, name,
                      encoding, compression, problem))
        return false;
    if (encoding != LAYER_XML) {
        const char *text = data.text().get();
        // The element's text is handed over as it is; the line breaks around CSV are skipped by
        // parse_csv.
        return decode_layer_data(text, strlen(text), encoding, compression, count, rule.name, layer.cells, problem);
    }
    layer.cells.clear();
    // One tile element per cell; a tile without a gid attribute counts as 0.
    for (pugi::xml_node tile : data.children("tile")) {
        if (layer.cells.size() == count)
            return refuse(problem, "the %s layer: more than %zu tiles", name, count);
        long long gid = 0;
        // A gid present must be a whole number from 0 to 0xFFFFFFFF to fit a uint32_t cell.
        if (tile.attribute("gid") && (!xml_int(tile, "gid", gid) || gid < 0 || gid > 0xFFFFFFFFll))
            return refuse(problem, "the %s layer: tile %zu has a bad gid", name, layer.cells.size() + 1);
        layer.cells.push_back((uint32_t)gid);
    }
    if (layer.cells.size() != count)
        return refuse(problem, "the %s layer: %zu tiles, not %zu", name, layer.cells.size(), count);
    return true;
}

// Parses the XML, refuses any DOCTYPE, reads the map's size, properties and tilesets, then walks
// the root's children in file order. Each layer is first sorted against the rules, and only layers
// with an entry get their tiles or objects read.
static bool read_tmx(const uint8_t *bytes, size_t size, const TiledRules &rules, TiledDocument &map,
                     std::string &problem)
{
    pugi::xml_document document;
    // DOCTYPEs are kept as nodes so that they can be refused; pugixml itself
    // never fetches or expands an entity beyond the five predefined ones.
    pugi::xml_parse_result result =
        document.load_buffer(bytes, size, pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
    if (!result)
        return refuse(problem, "not a map Tiled writes: %s at byte %td", result.description(), result.offset);
    for (pugi::xml_node node : document.children())
        if (node.type() == pugi::node_doctype)
            return refuse(problem, "a DOCTYPE (entity declarations) is not part of a Tiled map");
    pugi::xml_node root = document.child("map");
    if (!root)
        return refuse(problem, "no <map> element");
    // All four numbers are required; each must be a whole number.
    if (!xml_int(root, "width", map.width) || !xml_int(root, "height", map.height) ||
        !xml_int(root, "tilewidth", map.tile_width) || !xml_int(root, "tileheight", map.tile_height))
        return refuse(problem, "the map has no size or tile size");
    // Only the exact text "1" marks the map infinite.
    map.infinite = std::string(root.attribute("infinite").value()) == "1";

    // Map properties are kept without the whole-number rule that object properties answer to.
    for (pugi::xml_node property : root.child("properties").children("property"))
        map.properties.push_back(xml_property(property));
    for (pugi::xml_node tileset : root.children("tileset")) {
        long long first = 0;
        if (!xml_int(tileset, "firstgid", first))
            return refuse(problem, "a tileset has no firstgid");
        pugi::xml_attribute source = tileset.attribute("source");
        // An external tileset is named by the stem of its source file, an embedded one by its name
        // attribute.
        map.tilesets.emplace_back(first, source ? file_stem(source.value()) : tileset.attribute("name").value());
    }
    // Only direct children of the map are visited, so layers nested inside a group are neither
    // read nor listed as ignored.
    for (pugi::xml_node node : root.children()) {
        std::string kind = node.name(), name = node.attribute("name").value();
        bool tiles = kind == "layer";
        if (!tiles && kind != "objectgroup" && kind != "imagelayer" && kind != "group")
            continue;   // properties, tilesets, editor settings
        const TiledLayerRule *rule;
        TiledLayer *layer;
        if (!sort_layer(map, rules, tiles, kind == "objectgroup", name, rule, layer, problem))
            return false;
        // Null when the layer is ignored; sort_layer has already recorded it.
        if (!layer)
            continue;
        if (tiles) {
            if (!read_tmx_tiles(node, *rule, *layer, problem))
                return false;
            continue;
        }
        // Only object groups reach here, since every other kind gets a null layer from sort_layer.
        for (pugi::xml_node object : node.children("object")) {
            layer->objects.emplace_back();
            if (!read_tmx_object(object, rules, layer->objects.back(), problem))
                return false;
        }
    }
    return true;
}

// ---- JSON ----------------------------------------------------------------

using nlohmann::json;

// Only JSON integers count: 16.0 is refused. An unsigned value above INT64_MAX is stored as -1.
static bool json_int(const json &object, const char *name, long long &value)
{
    auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer())
        return false;
    value = it->is_number_unsigned() && it->get<uint64_t>() > (uint64_t)INT64_MAX ? -1 : it->get<long long>();
    return true;
}

// Empty when the key is missing or its value is not a string.
static std::string json_text(const json &object, const char *name)
{
    auto it = object.find(name);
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
        // A float counts only with no fraction and a magnitude of at most 1e15, so the cast below
        // is exact: 3.0 gives 3, 2.5 and 1e300 are refused.
        if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 1e15)
            return false;
        number = (long long)d;
        return true;
    }
    return value.is_string() && whole(value.get<std::string>().c_str(), number);
}

// The properties of a map or an object; entries that are no JSON object are
// skipped.
static std::vector<TiledProperty> json_properties(const json &object)
{
    // text is filled only from a string value; a numeric value leaves text empty and is seen
    // through whole and number, and has_value records whether any value was present.
    std::vector<TiledProperty> properties;
    auto list = object.find("properties");
    if (list == object.end() || !list->is_array())
        return properties;
    for (const json &node : *list) {
        if (!node.is_object())
            continue;
        TiledProperty property;
        property.name = json_text(node, "name");
        property.type = json_text(node, "type");
        property.text = json_text(node, "value");
        auto value = node.find("value");
        property.has_value = value != node.end();
        property.whole = property.has_value && json_whole(*value, property.number);
        properties.push_back(std::move(property));
    }
    return properties;
}

// Like read_tmx_object: name, id, x, y and properties only, with id required and x and y finite
// numbers when present.
static bool read_json_object(const json &node, const TiledRules &rules, TiledMapObject &o, std::string &problem)
{
    o = TiledMapObject{};
    if (!node.is_object())
        return refuse(problem, "an object of a layer is not a JSON object");
    o.name = json_text(node, "name");
    if (!json_int(node, "id", o.id))
        return refuse(problem, "an object (\"%.100s\") has no id", o.name.c_str());
    for (const char *axis : {"x", "y"}) {
        auto it = node.find(axis);
        if (it == node.end())
            continue;
        // is_number also takes integers, which get<double> converts.
        if (!it->is_number() || !std::isfinite(it->get<double>()))
            return refuse(problem, "%s: %s is not a number", object_label(o).c_str(), axis);
        (axis[0] == 'x' ? o.x : o.y) = it->get<double>();
    }
    // json_properties returns a vector by value; the range-for keeps it alive, so each property
    // can be moved into the object.
    for (TiledProperty &property : json_properties(node))
        if (!object_property(o, std::move(property), rules, problem))
            return false;
    return true;
}

// Same size rule as read_tmx_tiles; data is a base64 string or an array of exactly width * height
// unsigned integers.
static bool read_json_tiles(const json &node, const TiledLayerRule &rule, TiledLayer &layer, std::string &problem)
{
    long long width = 0, height = 0;
    json_int(node, "width", width);
    json_int(node, "height", height);
    if (!tile_layer_size(width, height, rule, layer, problem))
        return false;
    const char *name = rule.name.c_str();
    const size_t count = (size_t)(width * height);
    // Refused before encoding or data are looked at.
    if (node.contains("chunks"))
        return refuse(problem, "the %s layer is in chunks (an infinite map)", name);
    LayerEncoding encoding;
    LayerCompression compression;
    if (!layer_format(json_text(node, "encoding"), json_text(node, "compression"), false, name, encoding,
                      compression, problem))
        return false;
    auto data = node.find("data");
    if (data == node.end())
        return refuse(problem, "the %s layer has no data", name);
    if (encoding == LAYER_BASE64) {
        if (!data->is_string())
            return refuse(problem, "the %s layer: base64 data is not a string", name);
        const std::string &text = data->get_ref<const std::string &>();
        return decode_layer_data(text.data(), text.size(), encoding, compression, count, rule.name, layer.cells,
                                 problem);
    }
    // The length must match exactly, so no entry can be missing or extra.
    if (!data->is_array() || data->size() != count)
        return refuse(problem, "the %s layer: data is not an array of %zu numbers", name, count);
    layer.cells.resize(count);
    for (size_t i = 0; i < count; i++) {
        const json &gid = (*data)[i];
        // nlohmann stores a non-negative integer as unsigned, so this refuses negative numbers,
        // floats and other types, and values above 0xFFFFFFFF.
        if (!gid.is_number_unsigned() || gid.get<uint64_t>() > 0xFFFFFFFFu)
            return refuse(problem, "the %s layer: value %zu is not a tile ID", name, i + 1);
        layer.cells[i] = (uint32_t)gid.get<uint64_t>();
    }
    return true;
}

// The JSON counterpart of read_tmx, with the same result for the same map, except that here a
// layers array is required and each layer must be a JSON object.
static bool read_json_map(const json &root, const TiledRules &rules, TiledDocument &map, std::string &problem)
{
    if (!root.is_object())
        return refuse(problem, "not a map Tiled writes: no JSON object");
    if (!json_int(root, "width", map.width) || !json_int(root, "height", map.height) ||
        !json_int(root, "tilewidth", map.tile_width) || !json_int(root, "tileheight", map.tile_height))
        return refuse(problem, "the map has no size or tile size");
    auto infinite = root.find("infinite");
    // Only JSON true marks the map infinite; 1 or "true" do not.
    map.infinite = infinite != root.end() && infinite->is_boolean() && infinite->get<bool>();
    map.properties = json_properties(root);
    auto tilesets = root.find("tilesets");
    if (tilesets != root.end() && tilesets->is_array())
        for (const json &tileset : *tilesets) {
            long long first = 0;
            // A tileset entry that is no JSON object, or has no integer firstgid, stops the read.
            if (!tileset.is_object() || !json_int(tileset, "firstgid", first))
                return refuse(problem, "a tileset has no firstgid");
            std::string source = json_text(tileset, "source");
            map.tilesets.emplace_back(first, !source.empty() ? file_stem(source) : json_text(tileset, "name"));
        }
    auto layers = root.find("layers");
    if (layers == root.end() || !layers->is_array())
        return refuse(problem, "the map has no layers");
    for (const json &node : *layers) {
        if (!node.is_object())
            return refuse(problem, "a layer is not a JSON object");
        // A JSON tile layer's type is "tilelayer"; group layers are not descended into, as in TMX.
        std::string kind = json_text(node, "type"), name = json_text(node, "name");
        const TiledLayerRule *rule;
        TiledLayer *layer;
        if (!sort_layer(map, rules, kind == "tilelayer", kind == "objectgroup", name, rule, layer, problem))
            return false;
        if (!layer)
            continue;
        if (layer->tiles) {
            if (!read_json_tiles(node, *rule, *layer, problem))
                return false;
            continue;
        }
        auto list = node.find("objects");
        // An object group without an objects array stays an empty entry.
        if (list == node.end() || !list->is_array())
            continue;
        for (const json &object : *list) {
            layer->objects.emplace_back();
            if (!read_json_object(object, rules, layer->objects.back(), problem))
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
    // A backslash in a string skips the next byte, so an escaped quote does not end the string,
    // and brackets inside strings are not counted: [{"a":"]"}] has depth 2.
    for (size_t i = 0; i < size; i++) {
        uint8_t c = bytes[i];
        if (in_string) {
            if (c == '\\')
                i++;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            depth--;
        }
    }
    return deepest;
}

// The depth check runs first, so deeply nested input is refused before the parser ever sees it.
// The parser runs with exceptions off and returns a discarded value on bad JSON; the try block
// turns any json::exception thrown while reading the values into a refusal.
static bool read_json(const uint8_t *bytes, size_t size, const TiledRules &rules, TiledDocument &map,
                      std::string &problem)
{
    if (json_depth(bytes, size) > JSON_DEPTH_LIMIT)
        return refuse(problem, "not a map Tiled writes: JSON nested more than %d deep", JSON_DEPTH_LIMIT);
    // The null callback keeps every value; the false turns parse errors into a discarded value
    // instead of an exception.
    json root = json::parse(bytes, bytes + size, nullptr, false);
    if (root.is_discarded())
        return refuse(problem, "not a map Tiled writes: the JSON is not valid");
    try {
        return read_json_map(root, rules, map, problem);
    } catch (const json::exception &e) {
        return refuse(problem, "not a map Tiled writes: %s", e.what());
    }
}

bool read_tiled(const uint8_t *bytes, size_t size, const TiledRules &rules, TiledDocument &map,
                std::string &problem)
{
    // Reset so a reused TiledDocument keeps nothing from an earlier map; after a failure it holds
    // whatever was read before the refusal.
    map = TiledDocument{};
    // Layers are only added while reading: pointers to the entry being read
    // stay valid.
    map.layers.reserve(rules.layers.size());
    // The first byte after leading spaces, tabs and line breaks decides the format: "{" means
    // JSON, anything else is handed to the XML parser.
    size_t start = 0;
    while (start < size && (bytes[start] == ' ' || bytes[start] == '\n' || bytes[start] == '\r' ||
                            bytes[start] == '\t'))
        start++;
    if (start == size)
        return refuse(problem, "an empty file");
    return bytes[start] == '{' ? read_json(bytes, size, rules, map, problem)
                               : read_tmx(bytes, size, rules, map, problem);
}

// ---- Writing -------------------------------------------------------------

struct TextWriter : pugi::xml_writer {
    // Collects everything pugixml saves into one string.
    std::string text;
    void write(const void *data, size_t size) override { text.append(static_cast<const char *>(data), size); }
};

// The document with its declaration, indented one space a level. pugixml
// closes an empty element with " />", Tiled with "/>": as Tiled does, so
// that a map Tiled saves again differs only where it was edited. Indented,
// each such tag ends its line, and " />" and a line break occur together
// nowhere else: text writes '>' as "&gt;", a value a line break as "&#10;".
static std::string xml_text(pugi::xml_document &document)
{
    // Compacts the text in place: to never passes from, so each byte is read before it can be
    // overwritten. At " />\n" the space is skipped, so "<point />\n" becomes "<point/>\n".
    TextWriter writer;
    document.save(writer, " ", pugi::format_indent, pugi::encoding_utf8);
    std::string &text = writer.text;
    size_t to = 0;
    for (size_t from = 0; from < text.size(); from++) {
        // std::string::compare clamps the length at the end of the text, so the last bytes can be
        // tested without reading past it.
        if (text.compare(from, 4, " />\n") == 0)
            from++;
        text[to++] = text[from];
    }
    text.resize(to);
    return text;
}

// Adds the XML declaration, then the root element with the format and editor versions, and returns
// the root for the caller to fill.
static pugi::xml_node start_document(pugi::xml_document &document, const char *root)
{
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node node = document.append_child(root);
    node.append_attribute("version") = TMX_VERSION;
    node.append_attribute("tiledversion") = TILED_VERSION;
    return node;
}

// Writes nothing when the list is empty; type is left out when empty, and each value is written as
// an attribute.
static void write_properties(pugi::xml_node parent, const std::vector<TiledProperty> &properties)
{
    if (properties.empty())
        return;
    pugi::xml_node list = parent.append_child("properties");
    for (const TiledProperty &property : properties) {
        pugi::xml_node node = list.append_child("property");
        node.append_attribute("name") = property.name.c_str();
        if (!property.type.empty())
            node.append_attribute("type") = property.type.c_str();
        node.append_attribute("value") = property.text.c_str();
    }
}

// A row of cells to a line, the rows between line breaks, as Tiled writes CSV.
static std::string csv_text(const TiledLayer &layer)
{
    // Starts with a line break so the first row opens its own line: width 3 with cells 1 to 6
    // gives "\n1,2,3,\n4,5,6\n", a comma after every value but the last.
    std::string text = "\n";
    text.reserve(layer.cells.size() * 4);
    for (size_t i = 0; i < layer.cells.size(); i++) {
        text += std::to_string(layer.cells[i]);
        if (i + 1 < layer.cells.size())
            text += ',';
        // The width test keeps a layer of width 0 from dividing by zero; such a layer is written
        // on one line.
        if (layer.width > 0 && (i + 1) % (size_t)layer.width == 0)
            text += '\n';
    }
    return text;
}

// Position is always written; width and height are written only when either is non-zero, and a
// point object gets an empty point element.
static void write_object(pugi::xml_node group, const TiledMapObject &o)
{
    pugi::xml_node node = group.append_child("object");
    node.append_attribute("id") = o.id;
    if (!o.name.empty())
        node.append_attribute("name") = o.name.c_str();
    node.append_attribute("x") = o.x;
    node.append_attribute("y") = o.y;
    if (o.width != 0 || o.height != 0) {
        node.append_attribute("width") = o.width;
        node.append_attribute("height") = o.height;
    }
    write_properties(node, o.properties);
    if (o.point)
        node.append_child("point");
}

// Writes the map as TMX: orthogonal and right-down as fixed values, each tileset as an external
// source, every tile layer as CSV however it was read, then the object groups' objects. Layer ids
// are renumbered from 1 in order.
std::string tiled_map_text(const TiledDocument &map)
{
    // One past the largest object id, and at least 1: objects 3 and 7 give 8, a map without
    // objects gives 1.
    long long next_object = 1;
    for (const TiledLayer &layer : map.layers)
        for (const TiledMapObject &o : layer.objects)
            next_object = std::max(next_object, o.id + 1);
    pugi::xml_document document;
    pugi::xml_node root = start_document(document, "map");
    root.append_attribute("orientation") = "orthogonal";
    root.append_attribute("renderorder") = "right-down";
    root.append_attribute("width") = map.width;
    root.append_attribute("height") = map.height;
    root.append_attribute("tilewidth") = map.tile_width;
    root.append_attribute("tileheight") = map.tile_height;
    root.append_attribute("infinite") = map.infinite ? 1 : 0;
    root.append_attribute("nextlayerid") = (unsigned long long)map.layers.size() + 1;
    root.append_attribute("nextobjectid") = next_object;
    write_properties(root, map.properties);
    for (const auto &tileset : map.tilesets) {
        pugi::xml_node node = root.append_child("tileset");
        node.append_attribute("firstgid") = tileset.first;
        node.append_attribute("source") = tileset.second.c_str();
    }
    int id = 0;
    for (const TiledLayer &layer : map.layers) {
        pugi::xml_node node = root.append_child(layer.tiles ? "layer" : "objectgroup");
        // Ids run 1 to n in layer order, which is why nextlayerid is the layer count plus one.
        node.append_attribute("id") = ++id;
        node.append_attribute("name") = layer.name.c_str();
        if (layer.tiles) {
            node.append_attribute("width") = layer.width;
            node.append_attribute("height") = layer.height;
            pugi::xml_node data = node.append_child("data");
            data.append_attribute("encoding") = "csv";
            data.text() = csv_text(layer).c_str();
        }
        for (const TiledMapObject &o : layer.objects)
            write_object(node, o);
    }
    return xml_text(document);
}

// A tileset file with one image cut into tile_count tiles in the given number of columns.
std::string tiled_tileset_text(const TiledTileset &tileset)
{
    pugi::xml_document document;
    pugi::xml_node root = start_document(document, "tileset");
    root.append_attribute("name") = tileset.name.c_str();
    root.append_attribute("tilewidth") = tileset.tile_width;
    root.append_attribute("tileheight") = tileset.tile_height;
    root.append_attribute("tilecount") = tileset.tile_count;
    root.append_attribute("columns") = tileset.columns;
    pugi::xml_node image = root.append_child("image");
    image.append_attribute("source") = tileset.image.c_str();
    image.append_attribute("width") = tileset.image_width;
    image.append_attribute("height") = tileset.image_height;
    return xml_text(document);
}
