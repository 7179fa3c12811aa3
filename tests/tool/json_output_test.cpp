// The --json documents: their layout, and names that are not UTF-8.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/headless.h"
#include "tool/cli/json_output.h"
#include "tool/cli/unicode_text.h"
#include "tool/lib/tool.h"
#include "tool_support.h"

TEST(ToolJson, UnicodeTextKeepsUtf8AndReadsOtherBytesAsLatin1)
{
    struct Case {
        const char *text, *expected;
    };
    // Every byte that is not part of a valid UTF-8 sequence becomes the Latin-1 character of the
    // same value. For example, 0xE9 becomes U+00E9, encoded C3 A9, and any lead byte of a sequence
    // that fails is converted byte by byte.
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},   // kept
        {"caf\xe9", "caf\xc3\xa9"},                          // Latin-1 e acute
        {"\xc0\x80", "\xc3\x80\xc2\x80"},                    // an overlong NUL: two bytes of Latin-1
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},        // a surrogate
        {"\xe2\x82", "\xc3\xa2\xc2\x82"},                    // a sequence cut short
        {"\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},   // past U+10FFFF
        {"\xff", "\xc3\xbf"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(unicode_text(c.text), c.expected) << c.text;
        // Whatever the input bytes, the result is always valid UTF-8.
        EXPECT_TRUE(is_utf8(unicode_text(c.text))) << c.text;
    }
}

TEST(ToolJson, DocumentLayoutHasMembersAndTheirElementsOnALineEach)
{
    // A name with a raw 0xE9 byte, a quote and a newline tests both the Latin-1 reading and
    // escaping in one value.
    JsonValue document = {{"name", "caf\xe9 \"q\"\n"},
                          {"size", 3},
                          {"header", {{"mapper", 4}, {"submapper", nullptr}, {"levels", {0, 8}}}},
                          {"empty", JsonValue::array()},
                          {"list", {{{"offset", 16}, {"ok", true}}, "two"}}};
    const std::string text = json_document(document);
    // Top-level members each take a line. A nested object or array stays on one line, but the
    // elements of a top-level array take a line each.
    EXPECT_EQ(text, "{\n"
                    "  \"name\": \"caf\xc3\xa9 \\\"q\\\"\\n\",\n"
                    "  \"size\": 3,\n"
                    "  \"header\": {\"mapper\": 4, \"submapper\": null, \"levels\": [0, 8]},\n"
                    "  \"empty\": [],\n"
                    "  \"list\": [\n"
                    "    {\"offset\": 16, \"ok\": true},\n"
                    "    \"two\"\n"
                    "  ]\n"
                    "}\n");
    // ordered_json keeps the member order, which the whole-document comparison below depends on.
    nlohmann::ordered_json back = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(back["name"], "caf\u00e9 \"q\"\n");
    // The parsed name holds U+00E9, where the original has the raw byte, so the original is put
    // back before every other member is compared.
    back["name"] = document["name"];
    EXPECT_EQ(back, document);
    // json_line writes the single-line form used for nested values.
    EXPECT_EQ(json_line(document["list"]), "[{\"offset\": 16, \"ok\": true}, \"two\"]");
}

// A file name in another encoding than UTF-8 still gives a valid document,
// the byte read as Latin-1.
TEST(ToolJson, NamesInOtherEncodingsKeepTheDocumentsValid)
{
    scratch_dir();
    // A lone 0xE9 byte is not valid UTF-8.
    const std::string name = "lat\xe9in.nes";
    write_bytes(name, demo_image_bytes());
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"info", "--json", name}, {"diff", "--json", name, name},
          {"diff", "--json", "--summary", name, name}}) {
        ToolRun run = run_tool(args);
        EXPECT_EQ(run.status, 0) << args[0] << run.err;
        // With no callback and exceptions off, parse returns a discarded value on bad JSON rather
        // than throwing.
        nlohmann::json document = nlohmann::json::parse(run.out, nullptr, false);
        ASSERT_FALSE(document.is_discarded()) << run.out;
        // info names its input "file", and diff names its first input "old".
        EXPECT_EQ(document.contains("file") ? document["file"] : document["old"], "lat\u00e9in.nes");
    }
}
