// quorvik-tool init run from the build tree: the folder it makes, the image
// it takes or refuses, and the files it never replaces.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "rom/rom_image.h"
#include "support/headless.h"
#include "tool_support.h"

using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;

TEST(ToolInit, DemoFolderHoldsEverythingTheEditorReads)
{
    scratch_dir();
    ToolRun run = run_tool({"init", "work", "--demo"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The expected list is in byte order, with upper case first, and holds exactly three files
    // with nothing left over.
    EXPECT_EQ(folder_entries("work"), (Names{"README.TXT", "cursor.pcx", "megaman3.nes"}));
    EXPECT_EQ(read_bytes("work/megaman3.nes"), demo_image_bytes());
    EXPECT_EQ(read_bytes("work/README.TXT"), read_bytes(QUORVIK_SOURCE_README));
    EXPECT_EQ(read_bytes("work/cursor.pcx"), read_bytes(QUORVIK_BUILT_CURSOR));
    // It ends with the one line that starts the editor.
    std::string last = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
    // `last` is the final line of output, cut after the newline before it; size() - 2 steps past
    // the trailing newline. The rfind(..., 0) == 0 check means the line starts with "cd work && ".
    EXPECT_EQ(last.rfind("cd work && ", 0), 0u) << run.out;
    EXPECT_NE(last.find("quorvik\n"), std::string::npos) << run.out;
}

TEST(ToolInit, AnEditableImageIsCopiedInAsMegaman3)
{
    scratch_dir();
    Bytes image = demo_image_bytes();
    // Flips one byte so that the copy can be told apart from the demo image. This shows that the
    // given file was copied, not the demo written.
    image[0x1234] ^= 0x55;
    write_bytes("my game.nes", image);
    // The target folder already exists and its name holds a space, which the printed cd command
    // must quote for the shell.
    mkdir("with space", 0755);
    ToolRun run = run_tool({"init", "with space", "--image", "my game.nes"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_bytes("with space/megaman3.nes"), image);
    EXPECT_NE(run.out.find("cd 'with space' && "), std::string::npos) << run.out;
}

TEST(ToolInit, ANonEditableImageIsRefusedWithTheVerdict)
{
    scratch_dir();
    Bytes image = demo_image_bytes();
    write_bytes("dump.bin", Bytes(image.begin() + 16, image.end()));
    ToolRun run = run_tool({"init", "work", "--image", "dump.bin"});
    EXPECT_EQ(run.status, 1);
    // A refusal writes only to standard error.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("quorvik-tool: dump.bin: not editable:\n  - "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("quorvik-tool header dump.bin -o megaman3.nes"), std::string::npos) << run.err;
    // The image is judged before anything is made, so the target folder is never created.
    EXPECT_FALSE(file_exists("work"));
}

TEST(ToolInit, NeverReplacesAFile)
{
    scratch_dir();
    mkdir("work", 0755);
    write_bytes("work/cursor.pcx", {'m', 'i', 'n', 'e'});
    write_bytes("work/megaman3.nes", {'e', 'd', 'i', 't', 's'});
    write_bytes("other.nes", demo_image_bytes());
    // Both forms that would write megaman3.nes must refuse the same way when it already exists.
    for (const Names &args : {Names{"init", "work", "--demo"}, Names{"init", "work", "--image", "other.nes"}}) {
        ToolRun run = run_tool(args);
        // args[2] is "--demo" or "--image", which tells the two passes apart in a failure message.
        EXPECT_EQ(run.status, 2) << args[2];
        EXPECT_EQ(run.err, "quorvik-tool: work/megaman3.nes: already there; init never replaces it (move it away "
                           "first)\n");
        // Neither refused run adds a file, not even the README that a plain init adds.
        EXPECT_EQ(folder_entries("work"), (Names{"cursor.pcx", "megaman3.nes"}));
    }
    // Without an image to copy, the missing files are added and the rest kept.
    ToolRun run = run_tool({"init", "work"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The kept file is reported, the missing README is listed as added, and the start line
    // follows.
    EXPECT_NE(run.out.find("work/cursor.pcx: already there, kept\nwork/README.TXT\ncd work && "), std::string::npos)
        << run.out;
    EXPECT_EQ(read_bytes("work/cursor.pcx"), (Bytes{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(read_bytes("work/megaman3.nes"), (Bytes{'e', 'd', 'i', 't', 's'}));

    // A folder without an image is told how to get one; a file is no folder.
    ToolRun empty = run_tool({"init", "empty"});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_NE(empty.out.find("empty has no megaman3.nes yet: quorvik-tool init empty --image IMAGE"),
              std::string::npos)
        << empty.out;
    ToolRun file = run_tool({"init", "other.nes", "--demo"});
    EXPECT_EQ(file.status, 2);
    EXPECT_EQ(file.err, "quorvik-tool: other.nes: not a folder\n");
    // --demo and --image together are an argument error.
    EXPECT_EQ(run_tool({"init", "x", "--demo", "--image", "other.nes"}).status, 2);
}
