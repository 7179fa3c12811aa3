// quorvik-tool init: makes a folder the editor can run in. The pointer image
// and the manual come from where the programs are installed (PREFIX/share),
// or from the build tree when the tool runs from there.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "demo_image.h"
#include "io/host.h"
#include "rom/rom_image.h"
#include "tool/cmd/commands.h"
#include "tool/lib/tool.h"

// Where the files lie relative to the folder of the installed programs, and
// in the build tree; set by the build.
#ifndef QUORVIK_DATA_FROM_BIN
#define QUORVIK_DATA_FROM_BIN "../share/quorvik"
#endif
#ifndef QUORVIK_DOC_FROM_BIN
#define QUORVIK_DOC_FROM_BIN "../share/doc/quorvik"
#endif
#ifndef QUORVIK_BUILD_DATA
#define QUORVIK_BUILD_DATA ""
#endif
#ifndef QUORVIK_SOURCE_DOC
#define QUORVIK_SOURCE_DOC ""
#endif

constexpr const char *CURSOR_NAME = "cursor.pcx";
constexpr const char *MANUAL_NAME = "README.TXT";
constexpr const char *EDITOR_NAME = "quorvik";

static RomImage demo;

static bool is_file(const std::string &path)
{
    return path_kind(path) == PATH_OTHER;
}

// The first of the installed and the build tree's copy that exists.
static std::string find_data(const std::string &name, const char *from_bin, const char *build_folder)
{
    std::string bin = program_folder();
    std::string candidates[] = {bin.empty() ? "" : in_folder(in_folder(bin, from_bin), name),
                                *build_folder ? in_folder(build_folder, name) : ""};
    for (const std::string &candidate : candidates)
        if (!candidate.empty() && is_file(candidate))
            return candidate;
    tool_error("cannot find %s: looked in %s/%s%s%s", name.c_str(), bin.c_str(), from_bin,
               *build_folder ? " and " : "", build_folder);
    return "";
}

// The editor that lies beside this tool ("" when none does).
static std::string editor_beside()
{
    std::string beside = in_folder(program_folder(), program_file_name(EDITOR_NAME));
    return is_file(beside) ? beside : "";
}

// How the user starts the editor in folder: as start_line gives it, the
// editor named by its name when PATH finds that very program, else by its
// path.
static std::string editor_start_line(const std::string &folder)
{
    std::string beside = editor_beside();
    std::string typed = beside.empty() ? EDITOR_NAME : command_name(EDITOR_NAME, beside, command_word);
    return start_line(folder, beside.empty() ? EDITOR_NAME : beside, typed);
}

// Copies a found file into the folder unless one of that name is there.
static bool place(const std::string &folder, const char *name, const std::vector<uint8_t> &bytes)
{
    std::string target = in_folder(folder, name);
    if (path_exists(target)) {
        printf("%s: already there, kept\n", target.c_str());
        return true;
    }
    if (!store_output(target, bytes.data(), bytes.size(), false))
        return false;
    printf("%s\n", target.c_str());
    return true;
}

static int run_init(const std::string &folder, const OpenedImage &given, bool want_demo)
{
    // Everything is read and judged before anything is written.
    std::string cursor_path = find_data(CURSOR_NAME, QUORVIK_DATA_FROM_BIN, QUORVIK_BUILD_DATA);
    std::string manual_path = find_data(MANUAL_NAME, QUORVIK_DOC_FROM_BIN, QUORVIK_SOURCE_DOC);
    if (cursor_path.empty() || manual_path.empty())
        return STATUS_ERROR;
    std::vector<uint8_t> cursor, manual, image;
    if (!load_input(cursor_path, cursor) || !load_input(manual_path, manual))
        return STATUS_ERROR;
    if (given.image) {
        image = given.file;
    } else if (want_demo) {
        build_demo_image(demo);
        image.assign(demo.bytes, demo.bytes + sizeof demo.bytes);
    }

    PathKind kind = path_kind(folder);
    if (kind == PATH_MISSING) {
        if (!make_folder(folder)) {
            tool_error("%s: %s", folder.c_str(), strerror(errno));
            return STATUS_ERROR;
        }
    } else if (kind != PATH_FOLDER) {
        tool_error("%s: not a folder", folder.c_str());
        return STATUS_ERROR;
    }
    std::string image_target = in_folder(folder, ROM_FILE_NAME);
    bool has_image = path_exists(image_target);
    if (has_image && !image.empty()) {
        tool_error("%s: already there; init never replaces it (move it away first)", image_target.c_str());
        return STATUS_ERROR;
    }
    if (!place(folder, CURSOR_NAME, cursor) || !place(folder, MANUAL_NAME, manual))
        return STATUS_ERROR;
    // Where a double-click is how programs start, a launcher of the editor
    // beside this tool starts it on the folder's image.
    std::string launcher = launcher_name(EDITOR_NAME);
    if (!launcher.empty() && !editor_beside().empty()) {
        std::string text = launcher_file(editor_beside());
        if (!place(folder, launcher.c_str(), std::vector<uint8_t>(text.begin(), text.end())))
            return STATUS_ERROR;
    }
    // And one of this tool, so that the manual's commands, typed in the
    // folder, find it by its name when it is not on PATH.
    std::string tool_launcher = launcher_name(TOOL_NAME);
    if (!tool_launcher.empty() && !own_path().empty()) {
        std::string text = forwarder_file(own_path());
        if (!place(folder, tool_launcher.c_str(), std::vector<uint8_t>(text.begin(), text.end())))
            return STATUS_ERROR;
    }
    if (!image.empty()) {
        if (!place(folder, ROM_FILE_NAME, image))
            return STATUS_ERROR;
        has_image = true;
    }
    if (!has_image) {
        printf("%s has no %s yet: quorvik-tool init %s --image IMAGE copies one in\n", folder.c_str(), ROM_FILE_NAME,
               command_word(folder).c_str());
        return STATUS_OK;
    }
    printf("%s\n", editor_start_line(folder).c_str());
    return STATUS_OK;
}

struct InitOptions {
    std::string folder;
    ImageArgument image;
    bool want_demo = false;
};

Command add_init_command(CLI::App &command)
{
    command.description("Make DIR a folder the editor runs in: cursor.pcx, README.TXT and, with --image or --demo, "
                        "megaman3.nes (on Windows also quorvik.cmd and quorvik-tool.cmd); never replaces a file. Status 0 done, 1 the image is not editable, 2 "
                        "trouble.");
    auto options = std::make_shared<InitOptions>();
    command.add_option("DIR", options->folder, "the folder (made when missing)")->required();
    CLI::Option *image_option =
        command.add_option("--image", options->image.path, "copy IMAGE in as megaman3.nes, if info finds it editable");
    command.add_flag("--demo", options->want_demo, "put the project's demo image in as megaman3.nes")
        ->excludes(image_option);
    return {[options] { return run_init(options->folder, options->image.opened, options->want_demo); },
            {&options->image}};
}
