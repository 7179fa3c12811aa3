// Every command that works on the editor's image opens it one way: a file the
// editor cannot work on is refused with info's verdict and its name, status
// 1, and nothing is written; the verdict and the image come back as a value.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "rom/ines.h"
#include "rom/rom_image.h"
#include "support/headless.h"
#include "tool/lib/image.h"
#include "tool_support.h"

using Bytes = std::vector<uint8_t>;

// Files that info calls not editable, each with a phrase of its reason.
struct NonImage {
    const char *name;
    Bytes (*make)();
    const char *reason;
};

static Bytes zeros() { return Bytes(ROM_IMAGE_SIZE, 0); }
static Bytes no_magic()
{
    Bytes image = demo_image_bytes();
    image[0] = image[1] = image[2] = image[3] = 0;
    return image;
}
static Bytes first_part()
{
    Bytes image = demo_image_bytes();
    return Bytes(image.begin(), image.begin() + 100000);
}
static Bytes empty() { return {}; }
static Bytes twice()
{
    Bytes image = demo_image_bytes(), doubled = image;
    doubled.insert(doubled.end(), image.begin(), image.end());
    return doubled;
}
static Bytes png()
{
    // A picture that another program made, named as an image.
    return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0};
}

const NonImage NON_IMAGES[] = {
    {"zeros.nes", zeros, "does not begin with NES<1A>"},
    {"nomagic.nes", no_magic, "does not begin with NES<1A>"},
    {"part.nes", first_part, "293232 short of the editor's 393232"},
    {"empty.nes", empty, "the file is empty"},
    {"twice.nes", twice, "393232 more than the editor's 393232"},
    {"tiles.nes", png, "does not begin with NES<1A>"},
};

TEST(ToolImage, EveryCommandOnTheEditorsImageRefusesWhatIsNoImage)
{
    scratch_dir();
    write_bytes("megaman3.nes", demo_image_bytes());
    mkdir("maps", 0755);
    mkdir("out", 0755);
    ASSERT_EQ(run_tool({"export", "megaman3.nes", "3", "-o", "maps"}).status, 0);
    ASSERT_EQ(run_tool({"chr", "export", "megaman3.nes", "-o", "page.png"}).status, 0);
    // @ stands for the file that is no image.
    const std::vector<std::vector<std::string>> commands = {
        {"map", "@", "0", "-o", "out/m.png"},
        {"map", "@", "--all", "out"},
        {"usage", "@"},
        {"usage", "@", "3", "--json"},
        {"export", "@", "3", "-o", "out"},
        {"export", "@", "--all", "out"},
        {"import", "@", "maps/level-03.tmx", "-o", "out/imported.nes"},
        {"chr", "export", "@", "-o", "out/page.png"},
        {"chr", "export", "@", "--all", "out"},
        {"chr", "import", "@", "page.png", "-o", "out/imported.nes"},
        {"merge", "@", "megaman3.nes", "megaman3.nes", "-o", "out/merged.nes"},
        {"merge", "megaman3.nes", "@", "megaman3.nes", "-o", "out/merged.nes"},
        {"merge", "megaman3.nes", "megaman3.nes", "@", "-o", "out/merged.nes"},
        {"diff", "--picture", "out", "megaman3.nes", "@"},
        {"diff", "--picture", "out", "@", "megaman3.nes"},
        {"check", "@"},
        {"check", "megaman3.nes", "--base", "@"},
    };
    const std::vector<std::string> before = folder_entries("."), out_before = folder_entries("out");
    for (const NonImage &file : NON_IMAGES) {
        write_bytes(file.name, file.make());
        for (std::vector<std::string> args : commands) {
            for (std::string &arg : args)
                if (arg == "@")
                    arg = file.name;
            std::string line;
            for (const std::string &arg : args)
                line += arg + " ";
            SCOPED_TRACE(line);
            ToolRun run = run_tool(args);
            EXPECT_EQ(run.status, 1) << run.err;
            // check tells it as its own finding, on standard output.
            const std::string said = args[0] == "check" && args[1] == file.name ? run.out : run.err;
            EXPECT_NE(said.find(file.reason), std::string::npos) << said;
            EXPECT_NE(said.find(file.name), std::string::npos) << said;
            if (said == run.err) {
                EXPECT_NE(run.err.find(std::string("quorvik-tool: ") + file.name + ": not editable:\n  - "),
                          std::string::npos);
            }
            EXPECT_EQ(folder_entries("out"), out_before);
        }
        remove(file.name);
        EXPECT_EQ(folder_entries("."), before);
    }
}

// The commands defined for any file still take these.
TEST(ToolImage, CommandsOfAnyFileStillTakeThem)
{
    scratch_dir();
    write_bytes("megaman3.nes", demo_image_bytes());
    write_bytes("part.nes", first_part());
    const std::vector<std::vector<std::string>> commands = {
        {"info", "part.nes"},   // status 1: not editable, said on standard output
        {"diff", "megaman3.nes", "part.nes"},
        {"text", "part.nes"},
        {"patch", "create", "megaman3.nes", "part.nes", "-o", "p.bps"},
    };
    for (const auto &args : commands) {
        ToolRun run = run_tool(args);
        EXPECT_LE(run.status, 1) << args[0] << ": " << run.err;
        EXPECT_EQ(run.err.find("not editable:"), std::string::npos) << args[0] << ": " << run.err;
    }
}

// The value: the bytes as read, the verdict, and the image when editable;
// a wrong mapper is a warning on an image that opens.
TEST(ToolImage, OpeningGivesTheVerdictAndTheImage)
{
    Bytes demo = demo_image_bytes();
    OpenedImage opened = image_from_bytes("demo.nes", demo);
    ASSERT_EQ(opened.result, IMAGE_OPENED);
    ASSERT_TRUE(opened.image);
    EXPECT_EQ(Bytes(opened.image->bytes, opened.image->bytes + ROM_IMAGE_SIZE), demo);
    EXPECT_TRUE(opened.verdict.warnings.empty());

    Bytes other_mapper = demo;
    other_mapper[6] = (uint8_t)((other_mapper[6] & 0x0F) | 0x10);   // mapper 1 in the low nibble's place
    opened = image_from_bytes("mmc1.nes", other_mapper);
    EXPECT_EQ(opened.result, IMAGE_OPENED);
    ASSERT_EQ(opened.verdict.warnings.size(), 1u);

    opened = image_from_bytes("part.nes", first_part());
    EXPECT_EQ(opened.result, IMAGE_NOT_EDITABLE);
    EXPECT_FALSE(opened.image);
    EXPECT_EQ(opened.file.size(), 100000u);

    scratch_dir();
    opened = open_image("missing.nes");
    EXPECT_EQ(opened.result, IMAGE_UNREADABLE);
    EXPECT_NE(opened.problem.find("missing.nes"), std::string::npos) << opened.problem;
}
