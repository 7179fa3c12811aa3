// Tiled maps without any game: a map written and read back, the same map as
// JSON, layer data in every encoding within its size, and the caller's
// rules on layers and properties.
#include <gtest/gtest.h>
#include <nettle/base64.h>
#include <zlib.h>
#include <zstd.h>

#include <string>
#include <vector>

#include "formats/tiled.h"

using Bytes = std::vector<uint8_t>;

// The ground layer must be a tile layer of 4 x 2 cells, and things an object layer with no size. A
// property named size must hold a whole number, as the refusals in TheCallersRulesAreKept show.
static const TiledRules RULES = {
    {{"ground", true, 4, 2}, {"things", false, 0, 0}},
    {"size"},
};

// Only name, type and text are set; the reader fills in whole and number, which expect_sample
// checks after a read.
static TiledProperty property(const char *name, const char *type, const char *text)
{
    TiledProperty p;
    p.name = name;
    p.type = type;
    p.text = text;
    return p;
}

static TiledDocument sample_map()
{
    TiledDocument map;
    map.width = 4;
    map.height = 2;
    map.tile_width = map.tile_height = 16;
    // The note holds a quote, <, & and a trailing " />" to exercise the writer's escaping. The
    // count is an int that must read back as the whole number -12.
    map.properties = {property("note", "", "a \"quoted\" <b> & c />"), property("count", "int", "-12")};
    // Each pair is a first ID and a source; after reading, the second comes back as {300, "more"},
    // with its folder and .tsx dropped.
    map.tilesets = {{1, "blocks.tsx"}, {300, "dir/more.tsx"}};
    TiledLayer ground;
    ground.name = "ground";
    ground.tiles = true;
    ground.width = 4;
    ground.height = 2;
    // 0x80000001 has the high bit set over ID 1, and 4294967295 is the largest 32-bit value; the
    // written CSV shows them as 2147483649 and 4294967295.
    ground.cells = {1, 2, 3, 4, 0, 299, 0x80000001u, 4294967295u};
    TiledLayer things;
    things.name = "things";
    TiledMapObject box, dot;
    // With object ids 7 and 12 and two layers, the written map gives nextobjectid 13 and
    // nextlayerid 3, one past the highest of each.
    box.id = 7;
    box.name = "box";
    box.x = 32;
    box.width = box.height = 48;
    box.properties = {property("size", "int", "3")};
    dot.id = 12;
    dot.name = "dot";
    dot.x = 5.5;
    dot.y = 100;
    // A point object is written with an empty <point/> element, which AWrittenMapReadsBack looks
    // for.
    dot.point = true;
    things.objects = {box, dot};
    map.layers = {ground, things};
    return map;
}

// XML and JSON both go through read_tiled as raw bytes; rules default to RULES.
static bool read_text(const std::string &text, TiledDocument &map, std::string &problem,
                      const TiledRules &rules = RULES)
{
    return read_tiled((const uint8_t *)text.data(), text.size(), rules, map, problem);
}

static std::string map_text(const TiledDocument &map) { return tiled_map_text(map); }
static std::string tileset_text(const TiledTileset &tileset) { return tiled_tileset_text(tileset); }

// Checks the fields the XML and JSON readers must agree on; cells are compared against a fresh
// sample_map, so the high-bit and largest values must survive.
static void expect_sample(const TiledDocument &map)
{
    EXPECT_EQ(map.width, 4);
    EXPECT_EQ(map.tile_height, 16);
    ASSERT_EQ(map.properties.size(), 2u);
    EXPECT_EQ(map.properties[0].text, "a \"quoted\" <b> & c />");
    EXPECT_TRUE(map.properties[1].whole);
    EXPECT_EQ(map.properties[1].number, -12);
    ASSERT_EQ(map.tilesets.size(), 2u);
    EXPECT_EQ(map.tilesets[1], (std::pair<long long, std::string>{300, "more"}));
    ASSERT_EQ(map.layers.size(), 2u);
    EXPECT_EQ(map.layers[0].cells, sample_map().layers[0].cells);
    const auto &objects = map.layers[1].objects;
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].id, 7);
    EXPECT_EQ(objects[0].x, 32);
    ASSERT_EQ(objects[0].properties.size(), 1u);
    EXPECT_EQ(objects[0].properties[0].number, 3);
    EXPECT_EQ(objects[1].name, "dot");
    EXPECT_EQ(objects[1].x, 5.5);
    EXPECT_EQ(objects[1].y, 100);
}

TEST(Tiled, AWrittenMapReadsBack)
{
    std::string text = map_text(sample_map());
    // rfind with position 0 is a prefix test: it returns 0 only when text starts with the
    // declaration and map tag.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.8\"", 0), 0u) << text;
    EXPECT_NE(text.find("nextlayerid=\"3\" nextobjectid=\"13\""), std::string::npos) << text;
    EXPECT_NE(text.find("<data encoding=\"csv\">\n1,2,3,4,\n0,299,2147483649,4294967295\n</data>"),
              std::string::npos)
        << text;
    // Empty elements close as Tiled closes them; a value keeps its own " />".
    EXPECT_NE(text.find("<point/>\n"), std::string::npos) << text;
    // No element ends in " />"; the note's value ends in " />" but is followed by its closing
    // quote, so it never matches " />\n".
    EXPECT_EQ(text.find(" />\n"), std::string::npos) << text;
    // Only &, " and < are escaped in attribute values; > is left as is.
    EXPECT_NE(text.find("value=\"a &quot;quoted&quot; &lt;b> &amp; c />\""), std::string::npos) << text;

    TiledDocument map;
    std::string problem;
    ASSERT_TRUE(read_text(text, map, problem)) << problem;
    expect_sample(map);
    EXPECT_TRUE(map.ignored.empty());

    // Fields in order: name, tile size, tile count, columns, image source and image size.
    TiledTileset tileset = {"blocks", 16, 16, 64, 8, "blocks.png", 128, 128};
    EXPECT_EQ(tileset_text(tileset),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<tileset version=\"1.8\" tiledversion=\"1.8.2\" name=\"blocks\" tilewidth=\"16\" tileheight=\"16\" "
              "tilecount=\"64\" columns=\"8\">\n"
              " <image source=\"blocks.png\" width=\"128\" height=\"128\"/>\n"
              "</tileset>\n");
}

TEST(Tiled, TheSameMapAsJsonReadsTheSame)
{
    // Beyond the sample, this JSON has a property with no value, a bare 7 that is no object, an
    // image layer, a tileset given by name rather than source, and size as 3.0, which still counts
    // as a whole number.
    const std::string text = R"({"width": 4, "height": 2, "tilewidth": 16, "tileheight": 16, "infinite": false,
        "properties": [{"name": "note", "type": "string", "value": "a \"quoted\" <b> & c />"},
                       {"name": "count", "type": "int", "value": -12}, {"name": "bare"}, 7],
        "tilesets": [{"firstgid": 1, "source": "blocks.tsx"}, {"firstgid": 300, "name": "more"}],
        "layers": [
          {"type": "imagelayer", "name": "sky"},
          {"type": "tilelayer", "name": "ground", "width": 4, "height": 2,
           "data": [1, 2, 3, 4, 0, 299, 2147483649, 4294967295]},
          {"type": "objectgroup", "name": "things", "objects": [
            {"id": 7, "name": "box", "x": 32, "y": 0, "properties": [{"name": "size", "value": 3.0}]},
            {"id": 12, "name": "dot", "x": 5.5, "y": 100, "point": true}]}]})";
    TiledDocument map;
    std::string problem;
    ASSERT_TRUE(read_text(text, map, problem)) << problem;
    ASSERT_EQ(map.properties.size(), 3u);   // the one that is no object is skipped
    EXPECT_FALSE(map.properties[2].has_value);
    // The valueless property is dropped so expect_sample sees the same two as in XML.
    map.properties.pop_back();
    expect_sample(map);
    // The image layer is not in the rules, so only its name is kept, in ignored.
    EXPECT_EQ(map.ignored, std::vector<std::string>{"sky"});
}

static std::string base64(const Bytes &bytes)
{
    // BASE64_ENCODE_RAW_LENGTH gives the padded length, and the raw encoder writes exactly that
    // many characters with no NUL.
    std::string text(BASE64_ENCODE_RAW_LENGTH(bytes.size()), '\0');
    base64_encode_raw(text.data(), bytes.size(), bytes.data());
    return text;
}

static Bytes deflated(const Bytes &bytes, bool gzip)
{
    z_stream z{};
    // Window bits of 16 + MAX_WBITS give a gzip wrapper; MAX_WBITS alone gives a zlib one.
    deflateInit2(&z, 9, Z_DEFLATED, gzip ? 16 + MAX_WBITS : MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound plus a margin lets one Z_FINISH call end the stream.
    Bytes out(deflateBound(&z, bytes.size()) + 32);
    z.next_in = const_cast<uint8_t *>(bytes.data());
    z.avail_in = (uInt)bytes.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

static Bytes zstd(const Bytes &bytes)
{
    Bytes out(ZSTD_compressBound(bytes.size()));
    out.resize(ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 3));
    return out;
}

// Eight cells as little-endian 32-bit IDs, or more bytes than they take.
static Bytes layer_bytes(size_t size = 32)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = i % 4 == 0 ? (uint8_t)(i / 4 + 1) : 0;
    return bytes;
}

TEST(Tiled, LayerDataInEveryEncodingWithinItsSize)
{
    const std::vector<uint32_t> cells = {1, 2, 3, 4, 5, 6, 7, 8};
    // One MiB inflates far past the 32 bytes eight cells take, so the decoder must stop at its
    // size limit.
    const Bytes big = layer_bytes(size_t(1) << 20);
    const struct {
        const char *name;
        LayerEncoding encoding;
        LayerCompression compression;
        std::string text;
        const char *problem;   // empty: decodes to cells
    } cases[] = {
        {"CSV", LAYER_CSV, COMPRESS_NONE, " 1,2,3,4,\n5,6,7,8\n", ""},
        {"base64", LAYER_BASE64, COMPRESS_NONE, base64(layer_bytes()), ""},
        {"zlib", LAYER_BASE64, COMPRESS_ZLIB, base64(deflated(layer_bytes(), false)), ""},
        {"gzip", LAYER_BASE64, COMPRESS_GZIP, base64(deflated(layer_bytes(), true)), ""},
        {"zstd", LAYER_BASE64, COMPRESS_ZSTD, base64(zstd(layer_bytes())), ""},
        {"CSV, one more", LAYER_CSV, COMPRESS_NONE, "1,2,3,4,5,6,7,8,9", "the ground layer: more than 8 CSV values"},
        {"CSV, one less", LAYER_CSV, COMPRESS_NONE, "1,2,3,4,5,6,7", "the ground layer: 7 CSV values, not 8"},
        {"base64, short", LAYER_BASE64, COMPRESS_NONE, base64(layer_bytes(28)),
         "the ground layer: 28 bytes of base64 data, not 32"},
        {"zlib, a megabyte", LAYER_BASE64, COMPRESS_ZLIB, base64(deflated(big, false)),
         "the ground layer: zlib data inflates to more than 32 bytes"},
        {"zstd, a megabyte", LAYER_BASE64, COMPRESS_ZSTD, base64(zstd(big)),
         "the ground layer: zstd data inflates to more than 32 bytes"},
        {"not base64", LAYER_BASE64, COMPRESS_NONE, "@@@@", "the ground layer: the base64 data is not valid or cut short"},
    };
    for (const auto &c : cases) {
        std::vector<uint32_t> out;
        std::string problem;
        // 8 is the cell count expected, and "ground" is the layer name used in the messages.
        bool ok = decode_layer_data(c.text.data(), c.text.size(), c.encoding, c.compression, 8, "ground", out,
                                    problem);
        EXPECT_EQ(problem, c.problem) << c.name;
        // An empty problem means success is expected; for failing cases only the message is
        // compared.
        if (!*c.problem) {
            EXPECT_TRUE(ok) << c.name;
            EXPECT_EQ(out, cells) << c.name;
        }
    }
}

TEST(Tiled, TheCallersRulesAreKept)
{
    const std::string good = map_text(sample_map());
    // Replaces the first occurrence only. If from is missing, the EXPECT fails and the map is
    // returned unchanged.
    auto replaced = [&](const std::string &from, const std::string &to) {
        std::string text = good;
        size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const struct {
        const char *name;
        std::string text;
        const char *problem;
    } cases[] = {
        {"two ground layers",
         replaced("<objectgroup id=\"2\"", "<layer name=\"ground\" width=\"4\" height=\"2\"/><objectgroup id=\"2\""),
         "two layers are named ground; keep one"},
        {"another size", replaced("name=\"ground\" width=\"4\"", "name=\"ground\" width=\"5\""),
         "the ground layer is not 4 x 2 cells"},
        {"a size that is no number", replaced("type=\"int\" value=\"3\"", "type=\"int\" value=\"3.5\""),
         "object 7 (\"box\"): property size is not a whole number"},
        {"an object without an id", replaced("<object id=\"12\"", "<object"), "an object (\"dot\") has no id"},
        {"a DOCTYPE", replaced("<map ", "<!DOCTYPE map>\n<map "),
         "a DOCTYPE (entity declarations) is not part of a Tiled map"},
        {"JSON too deep", "{\"a\": " + std::string(40, '[') + std::string(40, ']') + "}",
         "not a map Tiled writes: JSON nested more than 32 deep"},
        {"empty", " \n", "an empty file"},
    };
    for (const auto &c : cases) {
        TiledDocument map;
        std::string problem;
        // Each damaged map must be refused with exactly its one message.
        EXPECT_FALSE(read_text(c.text, map, problem)) << c.name;
        EXPECT_EQ(problem, c.problem) << c.name;
    }
    // A layer of a kind or name the rules do not name is only named.
    TiledDocument map;
    std::string problem;
    // Rules naming only things: ground is then listed in ignored and left out of layers.
    TiledRules objects_only = {{{"things", false, 0, 0}}, {}};
    ASSERT_TRUE(read_text(good, map, problem, objects_only)) << problem;
    EXPECT_EQ(map.ignored, std::vector<std::string>{"ground"});
    ASSERT_EQ(map.layers.size(), 1u);
    EXPECT_EQ(map.layers[0].objects.size(), 2u);
}
