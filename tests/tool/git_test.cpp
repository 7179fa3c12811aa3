// quorvik-tool with real git: git-setup in a scratch repository, branches
// that touched different levels, sprites and tiles merging by themselves to
// the image with both sets of edits, a conflict named and resolved, and the
// text of an edit in git diff and git log -p.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "edit_support.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"
#include "support/headless.h"
#include "tool_support.h"

namespace {

constexpr const char *IMAGE = "megaman3.nes";

ToolRun git(const std::vector<std::string> &args)
{
    return run_program("git", args);
}

void git_ok(const std::vector<std::string> &args)
{
    ToolRun run = git(args);
    ASSERT_EQ(run.status, 0) << "git " << args[0] << ": " << run.out << run.err;
}

void commit_image(const std::vector<uint8_t> &image, const std::string &message)
{
    write_bytes(IMAGE, image);
    git_ok({"add", IMAGE});
    git_ok({"commit", "-q", "-m", message});
}

std::string file_text(const std::string &path)
{
    std::vector<uint8_t> bytes = read_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A repository with the demo image committed on main and the drivers set
// up, no configuration of the user's or the system's in the way.
class Git : public ::testing::Test {
protected:
    std::vector<uint8_t> base = demo_image_bytes();

    void SetUp() override
    {
        setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
        scratch_dir();
        git_ok({"init", "-q", "-b", "main"});
        git_ok({"config", "user.name", "Quorvik Test"});
        git_ok({"config", "user.email", "test@quorvik.invalid"});
        ToolRun setup = run_tool({"git-setup"});
        ASSERT_EQ(setup.status, 0) << setup.err;
        git_ok({"add", ".gitattributes", ".gitignore"});
        commit_image(base, "base");
    }

    // Branch name from main with image committed on it; back on main.
    void branch(const std::string &name, const std::vector<uint8_t> &image)
    {
        git_ok({"checkout", "-q", "-b", name, "main"});
        commit_image(image, name);
        git_ok({"checkout", "-q", "main"});
    }
};

}   // namespace

TEST_F(Git, SetupWritesTheDriversOnceAndNamesThisProgram)
{
    char scratch_path[PATH_MAX];
    ASSERT_TRUE(getcwd(scratch_path, sizeof scratch_path));
    EXPECT_EQ(file_text(".gitattributes"), "*.nes diff=quorvik merge=quorvik\n");
    ToolRun driver = git({"config", "--get", "merge.quorvik.driver"});
    EXPECT_EQ(driver.out, std::string(QUORVIK_TOOL) + " merge --git %O %A %B\n");
    ToolRun textconv = git({"config", "--get", "diff.quorvik.textconv"});
    EXPECT_EQ(textconv.out, std::string(QUORVIK_TOOL) + " text\n");

    ToolRun again = run_tool({"git-setup"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out.find("added"), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("set to"), std::string::npos) << again.out;
    EXPECT_EQ(file_text(".gitattributes"), "*.nes diff=quorvik merge=quorvik\n");

    // Other attributes are kept, the line is added after them.
    write_bytes(".gitattributes", {'*', '.', 'p', 'n', 'g', ' ', 'b', 'i', 'n', 'a', 'r', 'y'});
    EXPECT_EQ(run_tool({"git-setup"}).status, 0);
    EXPECT_EQ(file_text(".gitattributes"), "*.png binary\n*.nes diff=quorvik merge=quorvik\n");

    // Found on PATH as this very program (here through a link): by name.
    ASSERT_EQ(mkdir("bin", 0755), 0);
    ASSERT_EQ(symlink(QUORVIK_TOOL, "bin/quorvik-tool"), 0);
    const std::string path = getenv("PATH");
    setenv("PATH", (std::string(scratch_path) + "/bin:" + path).c_str(), 1);
    ToolRun named = run_tool({"git-setup"});
    setenv("PATH", path.c_str(), 1);
    EXPECT_NE(named.out.find("git config merge.quorvik.driver: set to 'quorvik-tool merge --git %O %A %B' (was '"),
              std::string::npos)
        << named.out;

    ASSERT_EQ(chdir("/"), 0);
    ToolRun outside = run_tool({"git-setup"});
    EXPECT_EQ(outside.status, 2);
    EXPECT_NE(outside.err.find("not inside a git work tree"), std::string::npos) << outside.err;
}

// A .gitattributes that is a link (git reads none through one, and its file
// lies elsewhere), a folder or a FIFO is refused, and nothing is written:
// neither the file nor the config.
TEST_F(Git, SetupRefusesAnAttributesFileThatIsNoFileOfItsOwn)
{
    struct Case {
        const char *name;
        int (*plant)();
        const char *reason;
    };
    const Case cases[] = {
        {"link", [] { return symlink(".git/elsewhere", ".gitattributes"); }, "is a symbolic link, which git does not read"},
        {"folder", [] { return mkdir(".gitattributes", 0755); }, "is not a regular file"},
        {"fifo", [] { return mkfifo(".gitattributes", 0644); }, "is not a regular file"},
    };
    const std::vector<uint8_t> elsewhere = {'*', '.', 't', 'x', 't', ' ', 't', 'e', 'x', 't', '\n'};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(".git/elsewhere", elsewhere);
        ASSERT_EQ(system("rm -rf .gitattributes"), 0);
        ASSERT_EQ(c.plant(), 0);
        git_ok({"config", "--unset", "merge.quorvik.driver"});
        ToolRun setup = run_tool({"git-setup"});
        EXPECT_EQ(setup.status, 2);
        EXPECT_NE(setup.err.find(".gitattributes " + std::string(c.reason)), std::string::npos) << setup.err;
        EXPECT_NE(setup.err.find("nothing written"), std::string::npos) << setup.err;
        EXPECT_EQ(setup.out, "");
        EXPECT_EQ(read_bytes(".git/elsewhere"), elsewhere);
        EXPECT_NE(git({"config", "--get", "merge.quorvik.driver"}).status, 0);
        git_ok({"config", "merge.quorvik.driver", "x"});
    }
}

// git-setup goes by what git does with the image: a later line, of
// .gitattributes or of info/attributes, that overrides the drivers is
// named and nothing is written; the drivers in effect without the very
// line are already so; an earlier line is overridden by the line added.
TEST_F(Git, SetupGoesByWhatGitDoesWithTheImage)
{
    struct Case {
        const char *name;
        const char *attributes, *info;   // .gitattributes, .git/info/attributes
        int status;
        const char *said;                // in standard output (status 0) or error
        const char *after;               // .gitattributes afterwards
    };
    const Case cases[] = {
        {"later_line", "*.nes diff=quorvik merge=quorvik\n*.nes -diff -merge\n", "", 2,
         "/.gitattributes line 2 ('*.nes -diff -merge') overrides '*.nes diff=quorvik merge=quorvik': git gives"
         " megaman3.nes diff: unset, merge: unset; nothing written",
         nullptr},
        {"later_binary_and_merge", "*.nes diff=quorvik merge=quorvik\n*.png binary\nmega* binary\n*.n?s merge=text\n",
         "", 2, "line 3 ('mega* binary'), ", nullptr},
        {"info_attributes", "", "*.nes -merge\n", 2,
         ".git/info/attributes line 1 ('*.nes -merge') overrides '*.nes diff=quorvik merge=quorvik': git gives"
         " megaman3.nes diff: unspecified, merge: unset",
         nullptr},
        {"in_effect_otherwise", "/megaman3.nes merge=quorvik diff=quorvik\n", "", 0,
         "already gives megaman3.nes diff: quorvik, merge: quorvik", nullptr},
        {"earlier_line", "*.nes -diff -merge\n", "", 0, "added '*.nes diff=quorvik merge=quorvik'",
         "*.nes -diff -merge\n*.nes diff=quorvik merge=quorvik\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(".gitattributes", std::vector<uint8_t>(c.attributes, c.attributes + strlen(c.attributes)));
        write_bytes(".git/info/attributes", std::vector<uint8_t>(c.info, c.info + strlen(c.info)));
        ToolRun setup = run_tool({"git-setup"});
        EXPECT_EQ(setup.status, c.status) << setup.out << setup.err;
        const std::string &said = c.status == 0 ? setup.out : setup.err;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(file_text(".gitattributes"), c.after ? c.after : c.attributes);
        if (c.status == 0) {
            EXPECT_EQ(git({"check-attr", "diff", "merge", "--", IMAGE}).out,
                      "megaman3.nes: diff: quorvik\nmegaman3.nes: merge: quorvik\n");
        }
    }
}

// git-setup adds to the top .gitignore the editor's by-products it lacks,
// after the user's lines, which stay as they are (line ends too); a name the
// user already ignores or keeps ("!name") is left alone. A link or a folder
// is refused, and nothing is written.
TEST_F(Git, SetupIgnoresTheEditorsByProductsAfterTheUsersLines)
{
    const std::string comment = "# the quorvik editor's backups, rescues, save temporaries and F2 snapshot";
    struct Case {
        const char *name;
        const char *before;   // null: no .gitignore
        int status;
        const char *said;     // in standard output (status 0) or error
        std::string after;    // null: as before
    };
    const Case cases[] = {
        {"none", nullptr, 0,
         ".gitignore: added 'megaman3.nes.backups/', 'megaman3.nes.rescue*', 'megaman3.nes.saving.*', "
         "'snapshot.pcx' (the editor's backups, rescues, save temporaries and F2 snapshot)",
         comment + "\nmegaman3.nes.backups/\nmegaman3.nes.rescue*\nmegaman3.nes.saving.*\nsnapshot.pcx\n"},
        {"crlf_unended", "*.o\r\n/snapshot.pcx", 0,
         "added 'megaman3.nes.backups/', 'megaman3.nes.rescue*', 'megaman3.nes.saving.*' (",
         "*.o\r\n/snapshot.pcx\r\n" + comment + "\r\nmegaman3.nes.backups/\r\nmegaman3.nes.rescue*\r\n"
         "megaman3.nes.saving.*\r\n"},
        {"kept_by_the_user", "!snapshot.pcx\nmegaman3.nes.rescue*\n", 0,
         "added 'megaman3.nes.backups/', 'megaman3.nes.saving.*' (",
         "!snapshot.pcx\nmegaman3.nes.rescue*\n" + comment + "\nmegaman3.nes.backups/\nmegaman3.nes.saving.*\n"},
        {"all_there", "/megaman3.nes.backups/\nmegaman3.nes.rescue*\nmegaman3.nes.saving.*\nsnapshot.pcx\n", 0,
         ".gitignore: already ignores the editor's", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        remove(".gitignore");
        if (c.before)
            write_bytes(".gitignore", std::vector<uint8_t>(c.before, c.before + strlen(c.before)));
        ToolRun setup = run_tool({"git-setup"});
        EXPECT_EQ(setup.status, c.status) << setup.err;
        EXPECT_NE(setup.out.find(c.said), std::string::npos) << setup.out;
        EXPECT_EQ(file_text(".gitignore"), c.after.empty() ? std::string(c.before) : c.after);
    }

    // git now leaves every by-product out, and the editor's own files to the user.
    remove(".gitignore");
    ASSERT_EQ(run_tool({"git-setup"}).status, 0);
    ASSERT_EQ(mkdir("megaman3.nes.backups", 0755), 0);
    for (const char *name : {"megaman3.nes.backups/megaman3.nes.20261214-101500", "megaman3.nes.rescue",
                             "megaman3.nes.rescue.1", "megaman3.nes.saving.4242-1", "snapshot.pcx", "cursor.pcx"})
        write_bytes(name, {1});
    EXPECT_EQ(git({"status", "--porcelain", "--untracked-files=all"}).out, "?? cursor.pcx\n");

    // A link or a folder is refused: nothing written.
    const std::vector<uint8_t> elsewhere = {'x', '\n'};
    write_bytes(".git/elsewhere", elsewhere);
    remove(".gitignore");
    ASSERT_EQ(symlink(".git/elsewhere", ".gitignore"), 0);
    ToolRun link = run_tool({"git-setup"});
    EXPECT_EQ(link.status, 2);
    EXPECT_NE(link.err.find(".gitignore is a symbolic link, which git does not read; not changed"), std::string::npos)
        << link.err;
    EXPECT_EQ(read_bytes(".git/elsewhere"), elsewhere);
    remove(".gitignore");
    ASSERT_EQ(mkdir(".gitignore", 0755), 0);
    ToolRun folder = run_tool({"git-setup"});
    EXPECT_EQ(folder.status, 2);
    EXPECT_NE(folder.err.find(".gitignore is not a regular file; not changed"), std::string::npos) << folder.err;
}

TEST_F(Git, BranchesOfDifferentLevelsSpritesAndTilesMergeByThemselves)
{
    // Level 5's list: one side inserts an entry, the other moves another.
    const long bank5 = PRG_START + level_table[5].data_offset;
    const uint8_t screen = base[bank5 + SPRITE_SCREENS + 2], x = base[bank5 + SPRITE_XS + 2];
    const uint8_t y = base[bank5 + SPRITE_YS + 2];
    const Edit ours_level = [] { screen_layouts(1, 2, 3) ^= 0x11; };
    const Edit ours_sprite = [] { insert_typed_sprite(0, 0x90, 0x40, 0x21); };
    const Edit theirs_level = [] { block_attr(9) ^= 0x03; };
    const Edit theirs_sprite = [=] { sprite_xs(find_sprite(screen, x, y)) = (uint8_t)(x + 3); };
    auto ours_edits = [&](const std::vector<uint8_t> &image) {
        std::vector<uint8_t> out = edited(edited(image, 3, ours_level), 5, ours_sprite);
        out[CHR_WINDOW_LOWEST + 4 * 0x1000 + 16 * 7] ^= 0xff;
        return out;
    };
    auto theirs_edits = [&](const std::vector<uint8_t> &image) {
        std::vector<uint8_t> out = edited(edited(image, 7, theirs_level), 5, theirs_sprite);
        out[CHR_WINDOW_LOWEST + 4 * 0x1000 + 16 * 8] ^= 0xff;
        return out;
    };
    branch("ours", ours_edits(base));
    branch("theirs", theirs_edits(base));
    git_ok({"checkout", "-q", "ours"});
    ToolRun merge = git({"merge", "--no-edit", "theirs"});
    ASSERT_EQ(merge.status, 0) << merge.out << merge.err;
    EXPECT_EQ(read_bytes(IMAGE), theirs_edits(ours_edits(base)));
    EXPECT_EQ(git({"status", "--porcelain"}).out, "");
}

TEST_F(Git, OneCellChangedDifferentlyConflictsAndIsResolved)
{
    const std::vector<uint8_t> ours = edited(base, 3, [] { screen_layouts(1, 2, 3) = 0x41; });
    const std::vector<uint8_t> theirs = edited(base, 3, [] { screen_layouts(1, 2, 3) = 0x42; });
    branch("ours", ours);
    branch("theirs", theirs);
    git_ok({"checkout", "-q", "ours"});
    ToolRun merge = git({"merge", "--no-edit", "theirs"});
    EXPECT_NE(merge.status, 0);
    const std::string said = merge.out + merge.err;
    EXPECT_NE(said.find("conflict: 0x06f63  level 3  screen_layouts layout 1 row 2 column 3: base "), std::string::npos)
        << said;
    EXPECT_NE(said.find("CONFLICT"), std::string::npos) << said;
    EXPECT_EQ(read_bytes(IMAGE), ours);

    // As README shows it: the three versions out of git, merged taking
    // theirs, added and committed.
    for (const char *stage : {"1", "2", "3"}) {
        ToolRun show = git({"show", std::string(":") + stage + ":" + IMAGE});
        ASSERT_EQ(show.status, 0);
        write_bytes(std::string("stage") + stage + ".nes", std::vector<uint8_t>(show.out.begin(), show.out.end()));
    }
    ToolRun resolve = run_tool({"merge", "stage1.nes", "stage2.nes", "stage3.nes", "--prefer", "theirs", "-o", IMAGE,
                                "--force"});
    EXPECT_EQ(resolve.status, 0) << resolve.err;
    EXPECT_NE(resolve.err.find("conflict, theirs taken: 0x06f63  level 3"), std::string::npos) << resolve.err;
    EXPECT_EQ(read_bytes(IMAGE), theirs);
    git_ok({"add", IMAGE});
    git_ok({"commit", "-q", "--no-edit"});
}

TEST_F(Git, DiffAndLogShowTheTextLinesOfAnEdit)
{
    std::vector<uint8_t> image = edited(base, 3, [] { screen_layouts(1, 2, 3) = 0x41; });
    write_bytes(IMAGE, image);
    ToolRun diff = git({"diff"});
    EXPECT_EQ(diff.status, 0);
    EXPECT_NE(diff.out.find("\n-level 3  layout 1 row 2: "), std::string::npos) << diff.out;
    EXPECT_NE(diff.out.find("\n+level 3  layout 1 row 2: "), std::string::npos) << diff.out;
    EXPECT_EQ(diff.out.find("Binary files"), std::string::npos);

    git_ok({"commit", "-q", "-a", "-m", "cell"});
    ToolRun log = git({"log", "-p"});
    EXPECT_NE(log.out.find("\n+level 3  layout 1 row 2: "), std::string::npos);
    EXPECT_NE(log.out.find("\n+header  magic byte 0 (N): 4e"), std::string::npos) << "the first commit's lines";
}

TEST_F(Git, PreCommitHookStopsACommitWhoseStagedImageHasAnError)
{
    ToolRun setup = run_tool({"git-setup", "--pre-commit"});
    ASSERT_EQ(setup.status, 0) << setup.err;
    EXPECT_NE(setup.out.find(".git/hooks/pre-commit: added"), std::string::npos) << setup.out;

    // A layout past the bank is an error: the commit stops and says why.
    std::vector<uint8_t> broken = base;
    broken[PRG_START + SCREEN_ORDER + 5] = 68;
    write_bytes(IMAGE, broken);
    git_ok({"add", IMAGE});
    ToolRun stopped = git({"commit", "-q", "-m", "broken"});
    EXPECT_NE(stopped.status, 0);
    // git shows a hook's standard output on its standard error. The summary
    // names the staged file, not standard input.
    EXPECT_NE(stopped.err.find("0x00a15  level 0  screen_order position 5: error layout-past-bank"),
              std::string::npos)
        << stopped.err;
    EXPECT_NE(stopped.err.find("\nmegaman3.nes: 1 error, 0 warnings\n"), std::string::npos) << stopped.err;
    EXPECT_EQ(stopped.err.find("-: "), std::string::npos) << stopped.err;
    EXPECT_NE(stopped.err.find("commit stopped"), std::string::npos) << stopped.err;

    // The staged bytes are checked, not the work tree's: a warning alone
    // lets the commit through.
    std::vector<uint8_t> warned = base;
    warned[PRG_START + PALETTE_SETS] = 0x40;
    write_bytes(IMAGE, warned);
    git_ok({"add", IMAGE});
    write_bytes(IMAGE, broken);
    ToolRun passed = git({"commit", "-q", "-m", "warned"});
    EXPECT_EQ(passed.status, 0) << passed.out << passed.err;
    EXPECT_NE(passed.err.find("warning palette-not-nes"), std::string::npos) << passed.err;
    EXPECT_NE(passed.err.find("megaman3.nes: 0 errors, 1 warning\n"), std::string::npos) << passed.err;

    ToolRun again = run_tool({"git-setup", "--pre-commit"});
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("already runs quorvik-tool check"), std::string::npos) << again.out;

    // Another's hook is kept, and the run says so.
    write_bytes(".git/hooks/pre-commit", {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
    ToolRun kept = run_tool({"git-setup", "--pre-commit"});
    EXPECT_EQ(kept.status, 1);
    EXPECT_NE(kept.out.find("already there: kept as it is"), std::string::npos) << kept.out;
    EXPECT_EQ(file_text(".git/hooks/pre-commit"), "#!/bin/sh\n");
}
