// What every command of quorvik-tool shares: how it tells main what it
// needs, and how it reads, writes and shows, each failure told on standard
// error (cli/messages.h) with the status it gives.
//
// A command's add function (cmd/NAME.cpp, listed in commands.h) sets up its
// options and returns a Command. Once the line is parsed, run_command checks
// the arguments (check), refuses an output that names one of the inputs,
// opens and judges each image the command works on (open_image, lib/image.h):
// one that cannot be read is trouble (status 2), one the editor cannot work
// on is refused with info's verdict (status 1); then it runs the command.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tool/cli/messages.h"
#include "tool/lib/image.h"
#include "tool/lib/palette_file.h"
#include "tool/lib/tool.h"

// An argument that names the editor's image.
struct ImageArgument {
    std::string path;              // empty: not given
    bool wanted = true;            // opened at all (diff opens its images only with --picture)
    bool refusal_is_result = false;   // a refusal goes to the command to show (check's findings)
    OpenedImage opened;            // filled before run
};

struct Command {
    std::function<int()> run;
    std::vector<ImageArgument *> images = {};         // the editor's images, opened before run
    std::vector<const std::string *> inputs = {};     // other files read (an output is none of them)
    std::vector<const std::string *> outputs = {};    // files written, where given
    std::function<bool()> check = nullptr;            // arguments judged before any file is read; false
                                                      // after argument_error
};

int run_command(const Command &command);
// The steps above; the command's status, or the status of what stopped it.

void show_refusal(const OpenedImage &image);
// "quorvik-tool: PATH: not editable:" and a line for each reason of the
// verdict, on standard error.

bool load_input(const std::string &path, std::vector<uint8_t> &bytes, size_t limit = INPUT_LIMIT);
bool store_output(const std::string &path, const void *data, size_t size, bool replace);
// read_input_file and write_output_file (lib/tool.h) with their problem
// shown; false after it.

bool read_colours(const std::string &path, NesColourTable &table);
// read_palette_file (palette_file.h), its problem shown.

bool shown(bool done, const std::string &problem);
// done, or else problem shown: for the library's calls that give a problem.

bool print_result(const std::string &text);
// text on standard output; false, said, when it cannot be written.
