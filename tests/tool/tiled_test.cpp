// export and import with the real Tiled on the other side: its rasterizer
// draws an exported level as map does, its own rewrites of the maps (JSON,
// other layer encodings, embedded tilesets) import byte for byte, edits made
// in its files land as the editor's own edits would, and bad maps are
// refused with one line and no output.
#include <gtest/gtest.h>
#include <nettle/base64.h>
#include <zlib.h>
#include <zstd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "demo_image.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "rom/sprite_list.h"
#include "shell/editor_state.h"
#include "support/headless.h"
#include "tool_support.h"

using nlohmann::json;

// Checks only once per process, caching the answer in known (-1 unknown, 0 missing, 1 present).
// system returns 0 only when the shell finds both tiled and tmxrasterizer, because the two lookups
// are joined by &&.
static bool have_tiled()
{
    static int known = -1;
    if (known < 0)
        known = system("command -v tiled >/dev/null 2>&1 && command -v tmxrasterizer >/dev/null 2>&1") == 0;
    return known == 1;
}

// GTEST_SKIP returns from the function it expands in, so this must be used directly in a test
// body, not in a helper. It is written as a single statement that takes a trailing semicolon.
#define REQUIRE_TILED()                                                                                    \
    if (!have_tiled())                                                                                     \
    GTEST_SKIP() << "tiled and tmxrasterizer are not installed (scripts/setup.sh installs them)"

// A scratch folder with the demo image, and Tiled's programs set to run
// without a display and to keep their settings inside it.
static std::vector<uint8_t> start_folder()
{
    // Writes the demo image as the input file every test reads. It also makes home/ and run/
    // inside the scratch folder for the variables set below.
    std::string folder = scratch_dir();
    std::vector<uint8_t> image = demo_image_bytes();
    write_bytes("megaman3.nes", image);
    mkdir("home", 0700);
    mkdir("run", 0700);
    // setenv overwrites any earlier value, so each test points Tiled at its own folder. The values
    // stay set in this process and are inherited by every program it starts afterwards.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("HOME", (folder + "/home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (folder + "/run").c_str(), 1);
    return image;
}

static void run_ok(const std::string &program, const std::vector<std::string> &args)
{
    // The tool itself goes through run_tool and any other program through run_program. Because
    // ASSERT_EQ inside a helper returns only from the helper, a failing step is recorded but the
    // calling test carries on.
    ToolRun run = program == "quorvik-tool" ? run_tool(args) : run_program(program, args);
    ASSERT_EQ(run.status, 0) << program << " " << (args.empty() ? "" : args[0]) << ": " << run.err;
}

static std::string read_text(const std::string &path)
{
    std::vector<uint8_t> bytes = read_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

static void write_text(const std::string &path, const std::string &text)
{
    write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// json::parse throws on text that is not valid JSON, which fails the test at that point.
static json read_json(const std::string &path) { return json::parse(read_text(path)); }

// Returns the first layer with that name. When there is none, it records a failure and returns the
// whole map so the caller still gets a reference; edits then land on the map itself.
static json &layer(json &map, const char *name)
{
    for (json &l : map["layers"])
        if (l["name"] == name)
            return l;
    ADD_FAILURE() << "no layer " << name;
    return map;
}

// The imported image, or nothing when import refused.
static std::vector<uint8_t> import_map(const std::string &map)
{
    // Removes the last output so import does not refuse an existing file, and so a refused import
    // cannot leave an earlier imported.nes to be read.
    unlink("imported.nes");
    ToolRun run = run_tool({"import", "megaman3.nes", map, "-o", "imported.nes"});
    EXPECT_EQ(run.status, 0) << map << ": " << run.err;
    // An empty vector never equals a real image, so a refused import fails the caller's EXPECT_EQ
    // instead of reading a missing file.
    return run.status == 0 ? read_bytes("imported.nes") : std::vector<uint8_t>();
}

// ---- Layer data as Tiled writes it ---------------------------------------

static std::string base64(const std::vector<uint8_t> &bytes)
{
    // BASE64_ENCODE_RAW_LENGTH gives the exact length of the padded encoding; 3 bytes give 4
    // characters. The raw encoder writes no terminator, so the string is sized exactly.
    std::string text(BASE64_ENCODE_RAW_LENGTH(bytes.size()), '\0');
    base64_encode_raw(text.data(), bytes.size(), bytes.data());
    return text;
}

// Deflates size zero bytes... or the given bytes, as a zlib or gzip stream.
static std::vector<uint8_t> deflate_bytes(const std::vector<uint8_t> &bytes, bool gzip, size_t zeros = 0)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    // Adding 16 to the window bits selects the gzip wrapper, and plain MAX_WBITS selects zlib.
    // Compression level is 9.
    deflateInit2(&z, 9, Z_DEFLATED, gzip ? 16 + MAX_WBITS : MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // zero is a 1 MiB block of zeros used as the source for long zero runs, and chunk is the 64
    // KiB output buffer.
    std::vector<uint8_t> out, zero(1 << 20, 0), chunk(1 << 16);
    // Feeds one buffer to deflate. The loop repeats while deflate fills chunk completely, because
    // a full chunk means more output may still be waiting; with Z_FINISH it stops once the stream
    // ends with room to spare.
    auto pump = [&](const uint8_t *data, size_t size, int flush) {
        z.next_in = const_cast<uint8_t *>(data);
        z.avail_in = (uInt)size;
        do {
            z.next_out = chunk.data();
            z.avail_out = (uInt)chunk.size();
            deflate(&z, flush);
            out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    // The zero run is fed first, in 1 MiB pieces with no flush; for example, 64 MiB of zeros takes
    // 64 calls. The given bytes then end the stream with Z_FINISH.
    for (size_t done = 0; done < zeros; done += zero.size())
        pump(zero.data(), std::min(zero.size(), zeros - done), Z_NO_FLUSH);
    pump(bytes.data(), bytes.size(), Z_FINISH);
    deflateEnd(&z);
    return out;
}

// Writes each gid as four little-endian bytes, the byte layout of a base64 tile layer. For
// example, gid 0x22 becomes 22 00 00 00.
static std::vector<uint8_t> gid_bytes(const json &data)
{
    std::vector<uint8_t> bytes;
    for (const json &gid : data) {
        uint32_t v = gid.get<uint32_t>();
        for (int i = 0; i < 4; i++)
            bytes.push_back((uint8_t)(v >> (8 * i)));
    }
    return bytes;
}

// The compression names are those of a layer's compression attribute. An empty or unknown name
// gives plain base64.
static std::string encode_layer(const std::vector<uint8_t> &bytes, const std::string &compression)
{
    if (compression == "zlib" || compression == "gzip")
        return base64(deflate_bytes(bytes, compression == "gzip"));
    if (compression == "zstd") {
        std::vector<uint8_t> out(ZSTD_compressBound(bytes.size()));
        // zstd level 3 is used, and the output is shrunk from the bound to the size actually
        // written.
        out.resize(ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 3));
        return base64(out);
    }
    return base64(bytes);
}

// ---- Pictures ------------------------------------------------------------

TEST(TiledPictures, RasterizedLevelsEqualMapPictures)
{
    REQUIRE_TILED();
    start_folder();
    const struct {
        int level, palette_set;
    } cases[] = {{0, 0}, {7, 2}, {18, 3}};
    for (const auto &c : cases) {
        char level[8], tmx[32], map_png[32];
        snprintf(level, sizeof level, "%d", c.level);
        snprintf(tmx, sizeof tmx, "level-%02d.tmx", c.level);
        snprintf(map_png, sizeof map_png, "map-%02d.png", c.level);
        std::string set = std::to_string(c.palette_set);
        run_ok("quorvik-tool", {"export", "megaman3.nes", level, "-o", ".", "--palette-set", set});
        // Hiding the sprites and screens object layers leaves only the structure tiles, which is
        // what map draws.
        run_ok("tmxrasterizer", {"--hide-layer", "sprites", "--hide-layer", "screens", tmx, "tiled.png"});
        run_ok("quorvik-tool", {"map", "megaman3.nes", level, "-o", map_png, "--palette-set", set, "--columns", "64"});
        Picture tiled = read_png("tiled.png", false), map = read_png(map_png);
        ASSERT_EQ(tiled.width, map.width);
        ASSERT_EQ(tiled.height, map.height);
        // first is the index of the first differing byte, at three bytes per pixel. first / 3 is
        // the pixel number, split into column = pixel mod width and row = pixel / width.
        size_t first = 0;
        while (first < map.rgb.size() && tiled.rgb[first] == map.rgb[first])
            first++;
        EXPECT_EQ(first, map.rgb.size()) << "level " << c.level << " set " << c.palette_set << ": pixel "
                                         << first / 3 % (size_t)map.width << ", " << first / 3 / (size_t)map.width
                                         << " differs";
    }
}

// ---- Round trips ---------------------------------------------------------

TEST(TiledRoundTrip, EveryLevelComesBackByteIdenticalThroughTiledsRewrites)
{
    REQUIRE_TILED();
    std::vector<uint8_t> image = start_folder();
    // --all writes every level's level-NN.tmx into the current folder, and the loop imports each
    // one.
    run_ok("quorvik-tool", {"export", "megaman3.nes", "--all", "."});
    // Each level uses the compression at level % 4. The empty string stands for base64 without
    // compression.
    const char *compressions[] = {"", "zlib", "gzip", "zstd"};
    for (int level = 0; level < LEVEL_COUNT; level++) {
        char name[32];
        snprintf(name, sizeof name, "level-%02d", level);
        std::string stem = name;
        // Importing an unedited export must give back the original image byte for byte.
        EXPECT_EQ(import_map(stem + ".tmx"), image) << stem << ".tmx as exported";

        // Tiled writes JSON, with the layer as an array of numbers...
        run_ok("tiled", {"--export-map", stem + ".tmx", stem + ".json"});
        EXPECT_EQ(import_map(stem + ".json"), image) << stem << ".json";

        // ...and, told by the layer it read, TMX in base64 with each compression.
        std::string compression = compressions[level % 4];
        // Replaces the structures layer's JSON array of gids with the base64 encoding of their
        // bytes. A "compression" key is added only when one is used, and Tiled reads the result
        // and writes it back as TMX.
        json map = read_json(stem + ".json");
        json &structures = layer(map, "structures");
        structures["data"] = encode_layer(gid_bytes(structures["data"]), compression);
        structures["encoding"] = "base64";
        if (!compression.empty())
            structures["compression"] = compression;
        write_text(stem + "-base64.json", map.dump());
        EXPECT_EQ(import_map(stem + "-base64.json"), image) << stem << "-base64.json, " << compression;
        std::vector<std::string> args = {"--export-map", stem + "-base64.json", stem + "-back.tmx"};
        // Odd levels also embed their tilesets, so both external and embedded tilesets go through
        // import.
        if (level % 2)
            args.insert(args.begin(), "--embed-tilesets");
        run_ok("tiled", args);
        std::string back = read_text(stem + "-back.tmx");
        EXPECT_NE(back.find("encoding=\"base64\""), std::string::npos) << back.substr(0, 800);
        if (!compression.empty()) {
            EXPECT_NE(back.find("compression=\"" + compression + "\""), std::string::npos);
        }
        // An embedded tileset removes the external reference with firstgid 1, so its absence must
        // match the level being odd.
        EXPECT_EQ(back.find("<tileset firstgid=\"1\" source=") == std::string::npos, level % 2 == 1);
        EXPECT_EQ(import_map(stem + "-back.tmx"), image) << stem << "-back.tmx, " << compression;

        // Tiled's own files of the first levels are the seeds of fuzz_tiled.
        const char *seeds = getenv("QUORVIK_TILED_SEEDS");
        // Seeds are written only when the variable names a folder: one TMX per compression from
        // levels 0 to 3, plus level 0's CSV JSON.
        if (seeds && level < 4) {
            write_bytes(std::string(seeds) + "/" + stem + "-" + (compression.empty() ? "base64" : compression) +
                            ".tmx",
                        read_bytes(stem + "-back.tmx"));
            if (level == 0)
                write_bytes(std::string(seeds) + "/" + stem + "-csv.json", read_bytes(stem + ".json"));
        }
    }
}

// ---- Edits made in Tiled -------------------------------------------------

static std::vector<std::string> lines_of(const std::string &text)
{
    // Splits the text on '\n'; any text after the last newline is dropped.
    std::vector<std::string> lines;
    size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

static std::string diff_of(const std::string &edited)
{
    ToolRun run = run_tool({"diff", "megaman3.nes", edited});
    // diff is expected to exit with status 1 here, because the two images differ.
    EXPECT_EQ(run.status, 1) << run.err;
    return run.out;
}

// Builds a point object with the fields of a Tiled object. The int property type always comes
// first, and the slot property is added only when slot is 0 or more.
static json sprite_object(long id, const char *name, long x, long y, int type, int slot = -1)
{
    json object = {{"id", id}, {"name", name}, {"x", x}, {"y", y}, {"point", true}, {"rotation", 0},
                   {"type", ""}, {"visible", true}, {"width", 0}, {"height", 0}};
    object["properties"] = json::array({{{"name", "type"}, {"type", "int"}, {"value", type}}});
    if (slot >= 0)
        object["properties"].push_back({{"name", "slot"}, {"type", "int"}, {"value", slot}});
    return object;
}

TEST(TiledEdits, EditsInTiledsFilesLandAsTheEditorsOwnEdits)
{
    REQUIRE_TILED();
    std::vector<uint8_t> image = start_folder();
    const int level = 3;
    run_ok("quorvik-tool", {"export", "megaman3.nes", "3", "-o", "."});
    run_ok("tiled", {"--export-map", "level-03.tmx", "level-03.json"});
    json map = read_json("level-03.json");

    // The image as the editor would leave it after the same edits.
    use_depth(16);
    // The demo image is rebuilt in the editor's memory so the same edits can be replayed with the
    // editor's own functions. data_offset is set to level 3's bank before the accessors below are
    // used.
    reset_editor();
    build_demo_image(rom);
    editor.data_offset = level_table[level].data_offset;
    json &cells = layer(map, "structures")["data"];
    // The structures layer is 512 cells wide and 8 rows high, and position p takes columns p*8 to
    // p*8+7. For example, position 5, row 2, column 3 is index 2*512 + 40 + 3 = 1067.
    auto cell = [&](int p, int r, int j) -> json & { return cells[(size_t)(r * 512 + p * 8 + j)]; };

    // Position 5 shows position 6's layout: its screen copied and pasted
    // over, and its layout property changed.
    int old_layout = screen_order(5), new_layout = screen_order(6);
    // The two positions must show different layouts, or this edit would change nothing.
    ASSERT_NE(old_layout, new_layout);
    // The first property of the "position 5" object holds its layout number.
    for (json &o : layer(map, "screens")["objects"])
        if (o["name"] == "position 5")
            o["properties"][0]["value"] = new_layout;
    for (int r = 0; r < 8; r++)
        for (int j = 0; j < 8; j++)
            cell(5, r, j) = cell(6, r, j);
    screen_order(5) = (uint8_t)new_layout;

    // Row 2, column 3 of position 10's layout holds structure 0x21, on every
    // position that shows it, as the editor's one click shows it there.
    int edited = screen_order(10);
    ASSERT_LT(edited, 32);
    ASSERT_NE(screen_layouts(edited, 2, 3), 0x21);
    for (int p = 0; p < 64; p++)
        if (screen_order(p) == edited)
            cell(p, 2, 3) = 0x21 + 1;
    screen_layouts(edited, 2, 3) = 0x21;

    // Sprite slot 1 moves two screens on, slot 0 is deleted, and a new one of
    // type 0x42 appears on screen 9 at column 100, row 60.
    json &sprites = layer(map, "sprites")["objects"];
    // Rebuilds the object list without sprite 0, with sprite 1 moved 512 pixels (two 256-pixel
    // screens), and with a new point at 9*256+100.
    json kept = json::array();
    for (json &o : sprites) {
        if (o["name"] == "sprite 1")
            o["x"] = o["x"].get<long>() + 512;
        if (o["name"] != "sprite 0")
            kept.push_back(o);
    }
    long next = map["nextobjectid"].get<long>();
    kept.push_back(sprite_object(next, "", 9 * 256 + 100, 60, 0x42));
    sprites = kept;
    // nextobjectid is raised past the new object's id so object ids stay unique in the map.
    map["nextobjectid"] = next + 1;
    // Sprite 1's values are saved before the deletions below shift the list.
    uint8_t moved_screen = (uint8_t)(sprite_screens(1) + 2), moved_x = sprite_xs(1), moved_y = sprite_ys(1),
            moved_type = sprite_types(1);
    // Slot 1 is deleted before slot 0; deleting 0 first would move the old slot 1 down to slot 0.
    for (int slot : {1, 0}) {   // the Delete key on slot 1, then on slot 0
        editor.current_sprite = (uint8_t)slot;
        delete_sprite();
    }
    insert_sprite(moved_screen, moved_x, moved_y);   // Insert and a click, then the type keys
    sprite_types(editor.current_sprite) = moved_type;
    insert_sprite(9, 100 + 8, 60);
    sprite_types(editor.current_sprite) = 0x42;
    // The editor's image after these steps is the expected result of importing the edited map.
    write_bytes("expected.nes", std::vector<uint8_t>(rom.bytes, rom.bytes + ROM_IMAGE_SIZE));

    // Tiled reads the edited map and writes it again as TMX, then import.
    write_text("edited.json", map.dump(1));
    run_ok("tiled", {"--export-map", "edited.json", "edited.tmx"});
    std::vector<uint8_t> imported = import_map("edited.tmx");
    ASSERT_FALSE(imported.empty());
    // The two images are compared through diff's lines, so a mismatch shows which fields differ.
    std::string expected = diff_of("expected.nes");
    EXPECT_EQ(diff_of("imported.nes"), expected);
    char order_line[64];
    // %02x prints both layouts as two lowercase hex digits, as diff prints them.
    snprintf(order_line, sizeof order_line, "screen_order position 5: %02x -> %02x", old_layout, new_layout);
    EXPECT_NE(expected.find(order_line), std::string::npos) << expected;

    // --dry-run prints the same lines and writes nothing.
    ToolRun dry = run_tool({"import", "megaman3.nes", "edited.tmx", "--dry-run", "-o", "never.nes"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(lines_of(dry.out), lines_of(expected));
    EXPECT_FALSE(file_exists("never.nes"));
    // --dry-run must leave the input image unchanged as well.
    EXPECT_EQ(read_bytes("megaman3.nes"), image);
}

// The map text is edited directly here, so this test runs even without Tiled installed.
TEST(TiledEdits, UnchangedSpritesKeepAnOddListAndACopyIsInserted)
{
    std::vector<uint8_t> image = start_folder();
    use_depth(16);
    reset_editor();
    memcpy(rom.bytes, image.data(), image.size());
    editor.data_offset = level_table[2].data_offset;
    // Slot 3 must be a real entry, not the end marker, because it is copied below.
    ASSERT_FALSE(is_end_marker(3));
    std::swap(sprite_screens(0), sprite_screens(3));   // out of screen order
    sprite_ys(2) = 0xFF;
    sprite_xs(1) = 3;            // clicked at column 251: X wraps past 255
    sprite_screens(4) = 70;      // past the map's right edge
    // The input now carries these irregular entries, and import of the unedited export must keep
    // them exactly rather than rebuild the list.
    image.assign(rom.bytes, rom.bytes + ROM_IMAGE_SIZE);
    write_bytes("megaman3.nes", image);
    run_ok("quorvik-tool", {"export", "megaman3.nes", "2", "-o", "."});
    EXPECT_EQ(import_map("level-02.tmx"), image);

    // A copy pasted in Tiled carries slot 3 too, but has the higher id: it is
    // a new entry, inserted as the editor inserts one.
    std::string text = read_text("level-02.tmx");
    // In this image, the export writes sprite 3 as the object with id 68.
    size_t at = text.find("<object id=\"68\" name=\"sprite 3\"");
    ASSERT_NE(at, std::string::npos);
    size_t end = text.find("</object>", at) + strlen("</object>");
    std::string copy = text.substr(at, end - at);
    // 7 is the length of id="68", replaced by the copy's higher id.
    copy.replace(copy.find("id=\"68\""), 7, "id=\"500\"");
    text.insert(end, "\n" + copy);
    write_text("copied.tmx", text);
    uint8_t screen = sprite_screens(3), x = sprite_xs(3), y = sprite_ys(3), type = sprite_types(3);
    // The expected image inserts one new sprite with slot 3's screen, X, Y and type.
    insert_sprite(screen, x, y);
    sprite_types(editor.current_sprite) = type;
    EXPECT_EQ(import_map("copied.tmx"), std::vector<uint8_t>(rom.bytes, rom.bytes + ROM_IMAGE_SIZE));

    // The original (the lower id) moved two screens on holds the slot all
    // the same: it is deleted and inserted on its new screen, and the copy
    // inserted after it.
    std::string from = "<object id=\"68\" name=\"sprite 3\" x=\"";
    // x_at points just past x=" and x_end at the closing quote. The value is raised by 512, two
    // screens on.
    size_t x_at = text.find(from) + from.size(), x_end = text.find('"', x_at);
    long moved_x = std::stol(text.substr(x_at, x_end - x_at)) + 512;
    write_text("moved.tmx", text.substr(0, x_at) + std::to_string(moved_x) + text.substr(x_end));
    // Starting again from the input, slot 3 is deleted, reinserted two screens on, and then the
    // copy is inserted on the old screen.
    memcpy(rom.bytes, image.data(), image.size());
    editor.current_sprite = 3;
    delete_sprite();
    insert_sprite((uint8_t)(screen + 2), x, y);
    sprite_types(editor.current_sprite) = type;
    insert_sprite(screen, x, y);
    sprite_types(editor.current_sprite) = type;
    EXPECT_EQ(import_map("moved.tmx"), std::vector<uint8_t>(rom.bytes, rom.bytes + ROM_IMAGE_SIZE));
}

// ---- Refusals ------------------------------------------------------------

static std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    // Replaces only the first occurrence. When from is missing, it records a failure and returns
    // the text unchanged.
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

static std::string with_layer_data(const std::string &text, const std::string &data_element)
{
    // Replaces everything from the first "<data" through the first "</data>", so it acts on the
    // map's first data element only.
    size_t start = text.find("<data"), end = text.find("</data>") + strlen("</data>");
    return text.substr(0, start) + data_element + text.substr(end);
}

TEST(TiledRefusals, BadMapsAreRefusedWithOneLineAndNoOutput)
{
    start_folder();
    run_ok("quorvik-tool", {"export", "megaman3.nes", "3", "-o", "."});
    const std::string good = read_text("level-03.tmx");
    std::string many_sprites = good;
    // Each pass finds the closing tags again and puts one more point object in front of them. The
    // 256 added objects exceed the list's limit.
    for (int i = 0; i < 256; i++)
        many_sprites = replaced(many_sprites, " </objectgroup>\n</map>",
                                "  <object id=\"" + std::to_string(1000 + i) +
                                    "\" x=\"10\" y=\"10\"><properties><property name=\"type\" type=\"int\" "
                                    "value=\"1\"/></properties><point/></object>\n </objectgroup>\n</map>");
    // 16384 bytes is 512 by 8 cells at 4 bytes each, the whole layer. Cutting 6 characters from
    // its encoding leaves a truncated stream.
    std::vector<uint8_t> zeros(16384, 0);
    std::string truncated = encode_layer(zeros, "zlib");
    truncated.resize(truncated.size() - 6);
    const struct {
        const char *what;
        std::string map;
        const char *says;
    } cases[] = {
        {"conflicting shared layout",
         replaced(good, "name=\"layout\" type=\"int\" value=\"4\"", "name=\"layout\" type=\"int\" value=\"3\""),
         "positions 0 and 1 both show layout 3 but differ at row"},
        {"a change in layout 40",
         replaced(good, "name=\"layout\" type=\"int\" value=\"3\"", "name=\"layout\" type=\"int\" value=\"40\""),
         "position 0 shows layout 40, which lies over structure_table"},
        {"a flipped cell", replaced(good, "<data encoding=\"csv\">\n1,", "<data encoding=\"csv\">\n2147483649,"),
         "cell at row 0, column 0 (position 0, row 0, column 0) is flipped or rotated"},
        {"an empty cell", replaced(good, "<data encoding=\"csv\">\n1,", "<data encoding=\"csv\">\n0,"),
         "cell at row 0, column 0 (position 0, row 0, column 0) is empty"},
        {"a tile of another tileset", replaced(good, "<data encoding=\"csv\">\n1,", "<data encoding=\"csv\">\n300,"),
         "holds a tile of another tileset"},
        {"256 sprites", many_sprites, "no room; the sprite list holds at most 255 entries"},
        {"type 300", replaced(good, "name=\"type\" type=\"int\" value=\"", "name=\"type\" type=\"int\" value=\"300"),
         "needs an integer property type from 0 to 255"},
        {"a sprite left of the map", replaced(good, "name=\"sprite 0\" x=\"", "name=\"sprite 0\" x=\"-300"),
         "is outside screens 0 to 255"},
        {"wrong size", replaced(good, "width=\"512\" height=\"8\" tilewidth", "width=\"511\" height=\"8\" tilewidth"),
         "the map is 511 x 8 cells, not 512 x 8"},
        {"wrong tile size", replaced(good, "tilewidth=\"32\"", "tilewidth=\"16\""), "the tiles are 16 x 32"},
        {"missing layer", replaced(good, "name=\"sprites\"", "name=\"enemies\""), "the map has no sprites layer"},
        {"no level", replaced(good, "name=\"level\"", "name=\"stage\""), "no property level"},
        {"a zlib bomb",
         with_layer_data(good, "<data encoding=\"base64\" compression=\"zlib\">" +
                                   base64(deflate_bytes({}, false, size_t(64) << 20)) + "</data>"),
         "inflates to more than 16384 bytes"},
        {"a short zstd layer",
         with_layer_data(good, "<data encoding=\"base64\" compression=\"zstd\">" + encode_layer({1, 2, 3}, "zstd") +
                                   "</data>"),
         "zstd data inflates to 3 bytes"},
        {"truncated base64",
         with_layer_data(good, "<data encoding=\"base64\" compression=\"zlib\">" + truncated + "</data>"),
         "the structures layer: the"},
        {"an external entity",
         replaced(good, "<map ",
                  "<!DOCTYPE map [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>\n<map ") ,
         "a DOCTYPE (entity declarations) is not part of a Tiled map"},
        {"not a map", "{\"layers\": [", "the JSON is not valid"},
        {"JSON nested deep", "{\"a\": " + std::string(100, '[') + std::string(100, ']') + "}",
         "JSON nested more than 32 deep"},
    };
    // The JSON cases are also written as bad.tmx and are still reported as JSON. Every refusal
    // must exit with status 2, print exactly one line, and leave no out.nes.
    for (const auto &c : cases) {
        write_text("bad.tmx", c.map);
        ToolRun run = run_tool({"import", "megaman3.nes", "bad.tmx", "-o", "out.nes"});
        EXPECT_EQ(run.status, 2) << c.what;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.what << ": " << run.err;
        EXPECT_FALSE(file_exists("out.nes")) << c.what;
    }
}

TEST(TiledRefusals, OutputIsNeverAnInputAndIsReplacedOnlyWithForce)
{
    std::vector<uint8_t> image = start_folder();
    run_ok("quorvik-tool", {"export", "megaman3.nes", "3", "-o", "."});
    // Output naming either input is refused even when --force is given.
    for (const char *out : {"megaman3.nes", "level-03.tmx"}) {
        ToolRun run = run_tool({"import", "megaman3.nes", "level-03.tmx", "-o", out, "--force"});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("is the input"), std::string::npos) << run.err;
    }
    write_text("out.nes", "keep");
    // Without --force, an existing output is refused and its contents stay "keep".
    EXPECT_EQ(run_tool({"import", "megaman3.nes", "level-03.tmx", "-o", "out.nes"}).status, 2);
    EXPECT_EQ(read_text("out.nes"), "keep");
    EXPECT_EQ(run_tool({"import", "megaman3.nes", "level-03.tmx", "-o", "out.nes", "--force"}).status, 0);
    EXPECT_EQ(read_bytes("out.nes"), image);
    // export too replaces its files only with --force, and then all of them.
    ToolRun again = run_tool({"export", "megaman3.nes", "3", "-o", "."});
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("already exists (--force replaces it)"), std::string::npos) << again.err;
    run_ok("quorvik-tool", {"export", "megaman3.nes", "3", "-o", ".", "--force"});
}

TEST(TiledImport, OtherLayersAreIgnoredWithANoteAndAnotherImageWithAWarning)
{
    std::vector<uint8_t> image = start_folder();
    run_ok("quorvik-tool", {"export", "megaman3.nes", "3", "-o", "."});
    std::string text = replaced(read_text("level-03.tmx"), " <objectgroup id=\"2\"",
                                " <layer id=\"9\" name=\"notes\" width=\"4\" height=\"1\"><data encoding=\"csv\">"
                                "0,0,0,0</data></layer>\n <objectgroup id=\"2\"");
    write_text("extra.tmx", text);
    // Flipping one bit makes an image whose CRC32 differs from the one recorded in the map, while
    // its layer data still matches the map.
    image[0x20000] ^= 1;   // another image: its CRC32 is not the exported one
    write_bytes("other.nes", image);
    ToolRun run = run_tool({"import", "other.nes", "extra.tmx", "-o", "out.nes"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("layer \"notes\" is not one of export's; ignored"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("warning: extra.tmx: the map was exported from an image with CRC32"), std::string::npos)
        << run.err;
    // The extra layer is skipped, so the output equals the changed input image.
    EXPECT_EQ(read_bytes("out.nes"), image);
}

TEST(TiledImport, LayerDataAsXmlTileElementsImports)
{
    std::vector<uint8_t> image = start_folder();
    run_ok("quorvik-tool", {"export", "megaman3.nes", "3", "-o", "."});
    std::string text = read_text("level-03.tmx");
    size_t start = text.find("<data encoding=\"csv\">") + strlen("<data encoding=\"csv\">");
    std::string csv = text.substr(start, text.find("</data>") - start), tiles = "<data>\n";
    for (size_t at = 0; at < csv.size();) {
        size_t end = csv.find(',', at);
        if (end == std::string::npos)
            end = csv.size();
        // std::stoul skips leading whitespace, so CSV pieces that begin with a newline still
        // parse.
        tiles += "   <tile gid=\"" + std::to_string(std::stoul(csv.substr(at, end - at))) + "\"/>\n";
        at = end + 1;
    }
    write_text("tiles.tmx", with_layer_data(text, tiles + "</data>"));
    EXPECT_EQ(import_map("tiles.tmx"), image);
}
