// Where quorvik-tool's outputs go: standard output, devices and FIFOs are
// written into and never replaced; files are written whole by way of a
// temporary of this run's own, under any name the folder allows; failures
// name the failing call and its reason.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "support/headless.h"
#include "tool/lib/tool.h"
#include "tool_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The demo image and a copy with one byte changed, and the BPS patch
// between them written to a file the ordinary way.
Bytes prepare_patch()
{
    scratch_dir();
    Bytes clean = demo_image_bytes();
    Bytes hack = clean;
    hack[0x2345] ^= 0x5A;
    write_bytes("clean.nes", clean);
    write_bytes("hack.nes", hack);
    EXPECT_EQ(run_tool({"patch", "create", "clean.nes", "hack.nes", "-o", "hack.bps"}).status, 0);
    return read_bytes("hack.bps");
}

std::vector<std::string> create_to(const std::string &output)
{
    return {"patch", "create", "clean.nes", "hack.nes", "-o", output, "--format", "bps", "--force"};
}

// Runs the tool with the fault injection library preloaded and faults set.
// A sanitizer build's runtime accepts a library loaded before it only when
// told so.
ToolRun run_with_faults(const std::vector<std::string> &args, const char *faults)
{
    const char *sanitizer = getenv("ASAN_OPTIONS");
    std::string kept = sanitizer ? sanitizer : "";
    setenv("ASAN_OPTIONS", (kept + (kept.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
    setenv("LD_PRELOAD", QUORVIK_FAULTS_LIBRARY, 1);
    setenv("QUORVIK_FAULTS", faults, 1);
    ToolRun run = run_tool(args);
    unsetenv("LD_PRELOAD");
    unsetenv("QUORVIK_FAULTS");
    if (sanitizer)
        setenv("ASAN_OPTIONS", kept.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    return run;
}

bool is_char_device(const char *name)
{
    struct stat st;
    return lstat(name, &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace

// "-" and /dev/stdout are standard output: every command that writes one
// file puts there the same bytes as into a file, and the line naming what it
// wrote goes to standard error instead, so that the output holds nothing else.
TEST(ToolOutput, StandardOutputGetsTheFilesBytes)
{
    prepare_patch();
    Bytes clean = read_bytes("clean.nes");
    write_bytes("dump.bin", Bytes(clean.begin() + 16, clean.end()));
    ASSERT_EQ(run_tool({"chr", "export", "clean.nes", "--page", "3", "-o", "page.png"}).status, 0);
    ASSERT_EQ(run_tool({"export", "clean.nes", "3", "-o", "."}).status, 0);
    const std::vector<std::string> inputs = folder_entries(".");
    // Each command with "OUT" where its output goes, and the file it writes.
    struct Case {
        std::vector<std::string> args;
        std::string file;
    };
    const Case cases[] = {
        {{"patch", "create", "clean.nes", "hack.nes", "-o", "OUT", "--format", "bps"}, "out.bps"},
        {{"patch", "apply", "hack.bps", "clean.nes", "-o", "OUT"}, "out.nes"},
        {{"header", "dump.bin", "-o", "OUT"}, "out.nes"},
        {{"merge", "clean.nes", "hack.nes", "clean.nes", "-o", "OUT"}, "out.nes"},
        {{"chr", "import", "clean.nes", "page.png", "--page", "3", "-o", "OUT"}, "out.nes"},
        {{"chr", "export", "clean.nes", "--page", "3", "-o", "OUT"}, "out.png"},
        {{"import", "clean.nes", "level-03.tmx", "-o", "OUT"}, "out.nes"},
        {{"map", "clean.nes", "3", "-o", "OUT"}, "out.png"},
    };
    auto run_to = [](const Case &c, const std::string &output) {
        std::vector<std::string> args = c.args;
        for (std::string &arg : args)
            if (arg == "OUT")
                arg = output;
        return run_tool(args);
    };
    // What a run to the file said, all of it on standard error, naming output.
    auto said_of = [](const ToolRun &run, const std::string &file, const std::string &output) {
        std::string text = run.err + run.out;
        for (size_t at = text.find(file); at != std::string::npos; at = text.find(file, at + output.size()))
            text.replace(at, file.size(), output);
        return text;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        ToolRun to_file = run_to(c, c.file);
        ASSERT_EQ(to_file.status, 0) << to_file.err;
        Bytes written = read_bytes(c.file);
        ASSERT_EQ(remove(c.file.c_str()), 0);
        for (const char *name : {"-", "/dev/stdout"}) {
            ToolRun run = run_to(c, name);
            EXPECT_EQ(run.status, 0) << name << ": " << run.err;
            EXPECT_TRUE(Bytes(run.out.begin(), run.out.end()) == written) << name;
            EXPECT_EQ(run.err, said_of(to_file, c.file, name));
        }
        EXPECT_EQ(folder_entries("."), inputs);
    }
    ToolRun apply = run_tool({"patch", "apply", "hack.bps", "clean.nes", "-o", "-"});
    EXPECT_TRUE(Bytes(apply.out.begin(), apply.out.end()) == read_bytes("hack.nes"));
}

// Standard output has no format in its name: the picture goes there under
// either name.
TEST(ToolOutput, MapToStandardOutputEqualsTheFile)
{
    scratch_dir();
    write_bytes("megaman3.nes", demo_image_bytes());
    ASSERT_EQ(run_tool({"map", "megaman3.nes", "3", "-o", "level.png"}).status, 0);
    for (const char *name : {"-", "/dev/stdout"}) {
        ToolRun run = run_tool({"map", "megaman3.nes", "3", "-o", name});
        EXPECT_EQ(run.status, 0) << name << ": " << run.err;
        EXPECT_TRUE(Bytes(run.out.begin(), run.out.end()) == read_bytes("level.png")) << name;
    }
    EXPECT_EQ(folder_entries("."), (std::vector<std::string>{"level.png", "megaman3.nes"}));
}

// The files of one run are all checked before the first is made, and each
// is then written as --force says: one that another program makes meanwhile
// is refused without it, and replaced with it.
TEST(ToolOutput, FileMadeDuringARunIsReplacedOnlyWithForce)
{
    scratch_dir();
    ASSERT_EQ(mkdir("out", 0755), 0);
    const std::vector<std::string> paths = {"out/a.bin", "out/b.bin"};
    for (bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "no --force");
        remove("out/b.bin");
        auto make = [](size_t i, Bytes &bytes, std::string &) {
            if (i == 0)
                write_bytes("out/b.bin", Bytes{7});
            bytes.assign(3, (uint8_t)i);
            return true;
        };
        std::string problem;
        bool written = write_all_outputs("out", paths, {}, force, make, problem);
        EXPECT_EQ(written, force);
        EXPECT_EQ(read_bytes("out/b.bin"), force ? Bytes(3, 1) : Bytes{7});
        EXPECT_EQ(problem, force ? "" : "out/b.bin: already exists (--force replaces it)");
    }
}

// Device nodes are written into, never renamed over, and need no file
// name's extension: /dev/null takes the bytes, /dev/full fails with its own
// error. Made in a scratch folder with
// mknod where the tests run as root, the system's own otherwise.
TEST(ToolOutput, DevicesAreWrittenIntoNeverReplaced)
{
    prepare_patch();
    bool own = geteuid() == 0 && mknod("null", S_IFCHR | 0666, makedev(1, 3)) == 0
               && mknod("full", S_IFCHR | 0666, makedev(1, 7)) == 0;
    const std::string null_device = own ? "null" : "/dev/null";
    const std::string full_device = own ? "full" : "/dev/full";
    struct Case {
        std::string output;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {null_device, 0, ""},
        {full_device, 2, "quorvik-tool: " + full_device + ": write: No space left on device\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        for (const std::vector<std::string> &args :
             {create_to(c.output), {"patch", "apply", "hack.bps", "clean.nes", "-o", c.output, "--force"},
              {"patch", "apply", "hack.bps", "clean.nes", "-o", c.output},
              {"map", "clean.nes", "3", "-o", c.output}}) {
            ToolRun run = run_tool(args);
            EXPECT_EQ(run.status, c.status) << run.err;
            if (c.status != 0) {
                EXPECT_EQ(run.err, c.message);
            }
            EXPECT_TRUE(is_char_device(c.output.c_str()));
        }
    }
    std::vector<std::string> expected = {"clean.nes", "hack.bps", "hack.nes"};
    if (own)
        expected = {"clean.nes", "full", "hack.bps", "hack.nes", "null"};
    EXPECT_EQ(folder_entries("."), expected);
}

// A FIFO is written into: what its reader gets is the output.
TEST(ToolOutput, FifoIsWrittenIntoNeverReplaced)
{
    Bytes patch = prepare_patch();
    ASSERT_EQ(mkfifo("out.fifo", 0644), 0);
    fflush(nullptr);
    pid_t reader = fork();
    if (reader == 0) {
        alarm(20);
        int in = open("out.fifo", O_RDONLY);
        int out = open("read.bps", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char buffer[4096];
        ssize_t n;
        while (in >= 0 && out >= 0 && (n = read(in, buffer, sizeof buffer)) > 0)
            if (write(out, buffer, (size_t)n) != n)
                _exit(1);
        _exit(in >= 0 && out >= 0 ? 0 : 1);
    }
    ToolRun run = run_tool(create_to("out.fifo"));
    int status = 0;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_bytes("read.bps"), patch);
    struct stat st;
    ASSERT_EQ(lstat("out.fifo", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A 255-byte name, the most a folder allows: its temporary is shortened to
// fit, and nothing else is left.
TEST(ToolOutput, LongestNameIsWritten)
{
    Bytes patch = prepare_patch();
    std::string name = std::string(251, 'n') + ".bps";
    ASSERT_EQ(name.size(), 255u);
    ToolRun run = run_tool(create_to(name));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_bytes(name), patch);
    EXPECT_EQ(folder_entries("."), (std::vector<std::string>{"clean.nes", "hack.bps", "hack.nes", name}));
}

// Replacing a file (--force) keeps what the user made of it: every one of
// its permission bits, and a symbolic link, whose file is written instead.
TEST(ToolOutput, ReplacingKeepsTheFilesModeAndSymbolicLink)
{
    Bytes patch = prepare_patch();
    const std::pair<const char *, mode_t> modes[] = {{"private.bps", 0600}, {"runnable.bps", 0755}, {"odd.bps", 0471}};
    for (const auto &file : modes) {
        write_bytes(file.first, Bytes(3, 1));
        ASSERT_EQ(chmod(file.first, file.second), 0);
    }
    ASSERT_EQ(mkdir("real", 0755), 0);
    write_bytes("real/kept.bps", Bytes(3, 1));
    ASSERT_EQ(symlink("real/kept.bps", "link.bps"), 0);
    for (const char *name : {"private.bps", "runnable.bps", "odd.bps", "link.bps"}) {
        ToolRun run = run_tool(create_to(name));
        EXPECT_EQ(run.status, 0) << name << run.err;
    }
    struct stat st;
    for (const auto &file : modes) {
        ASSERT_EQ(stat(file.first, &st), 0);
        EXPECT_EQ(st.st_mode & 07777, file.second) << file.first;
        EXPECT_EQ(read_bytes(file.first), patch) << file.first;
    }
    ASSERT_EQ(lstat("link.bps", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_bytes("real/kept.bps"), patch);
    EXPECT_EQ(folder_entries("real"), std::vector<std::string>{"kept.bps"});
}

// A folder's default access list would give every new file there access for
// another user (here user 12345 may read): an output gets none beyond its
// permission bits.
TEST(ToolOutput, OutputGetsNoAccessFromTheFoldersDefaultList)
{
    prepare_patch();
    // The kernel's form: version 2, then entries of tag, permissions (16 bits
    // each) and id (32 bits), little-endian: owner rw, user 12345 r, group r,
    // mask r, others r.
    const uint8_t default_list[] = {2, 0, 0, 0,
                                    0x01, 0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0x02, 0, 4, 0, 0x39, 0x30, 0, 0,
                                    0x04, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0x10, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0x20, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    if (setxattr(".", "system.posix_acl_default", default_list, sizeof default_list, 0) != 0)
        GTEST_SKIP() << "no access control lists here";
    ToolRun run = run_tool(create_to("out.bps"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_LT(getxattr("out.bps", "system.posix_acl_access", nullptr, 0), 0);
}

// A failing call of the output's writing: the message names the call and
// its own errno, not that of a clean-up; the old file and no temporary stay.
TEST(ToolOutput, FailuresNameTheCallAndItsReason)
{
    Bytes patch = prepare_patch();
    struct Case {
        const char *faults;
        const char *message;
    };
    const Case cases[] = {
        {"write:ENOSPC:/.hack.bps.:10", "quorvik-tool: hack.bps: cannot write: write: No space left on device\n"},
        {"fsync:EIO:/.hack.bps.", "quorvik-tool: hack.bps: cannot write: fsync: Input/output error\n"},
        {"close:EIO:/.hack.bps.", "quorvik-tool: hack.bps: cannot write: close: Input/output error\n"},
    };
    for (const Case &c : cases) {
        ToolRun run = run_with_faults(create_to("hack.bps"), c.faults);
        EXPECT_EQ(run.status, 2) << c.faults;
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(read_bytes("hack.bps"), patch);
        EXPECT_EQ(folder_entries("."), (std::vector<std::string>{"clean.nes", "hack.bps", "hack.nes"}));
    }
}

// Temporaries of a run that was killed are removed by a later run writing
// the same output, when provably stale; a live run's and other outputs'
// are left.
TEST(ToolOutput, StaleTemporariesOfTheSameOutputAreRemoved)
{
    prepare_patch();
    const std::string live = ".out.bps." + std::to_string(getpid()) + "-1";
    const char *stale = ".out.bps.999999999-1";
    const char *other = ".other.bps.999999999-1";
    for (const std::string &name : {live, std::string(stale), std::string(other)}) {
        write_bytes(name, Bytes(100, 1));
        struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
    }
    ToolRun run = run_tool(create_to("out.bps"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(file_exists(stale));
    EXPECT_TRUE(file_exists(live));
    EXPECT_TRUE(file_exists(other));
}
