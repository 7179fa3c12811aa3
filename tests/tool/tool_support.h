// Helpers of the quorvik-tool tests: the built program run as a user runs
// it, files written and read back, the demo image in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rom/rom_image.h"

struct ToolRun {
    int status;        // exit status, or 128 + signal when killed
    std::string out;   // standard output
    std::string err;   // standard error
};

ToolRun run_tool(const std::vector<std::string> &args);
// Runs the built quorvik-tool with args in the current folder, standard input
// empty, and waits for it.

ToolRun run_program(const std::string &program, const std::vector<std::string> &args, const std::string *input = nullptr);
// Runs program (a path, or a name looked up in PATH) with args in the current
// folder, input through a pipe on its standard input (empty when null), and
// waits for it. Status 127 when it cannot be started.

std::vector<uint8_t> demo_image_bytes();
// The demo image, as make_demo writes it.

std::unique_ptr<RomImage> rom_of(const std::vector<uint8_t> &bytes);
// The first ROM_IMAGE_SIZE bytes as an image (zeros past a shorter file).

void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> read_bytes(const std::string &path);
// Aborts the test binary when the file cannot be written or read.

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t *at(int x, int y) const { return &rgb[((size_t)y * (size_t)width + (size_t)x) * 3]; }
};

Picture read_png(const std::string &path, bool rgb_only = true);
// A PNG's pixels as 8-bit RGB. Fails the test when the file is no PNG or,
// with rgb_only, is stored in another format (other programs' pictures with
// an opaque alpha channel are read with rgb_only false).

bool file_exists(const std::string &path);
std::vector<std::string> folder_entries(const std::string &folder);
// Names in folder, sorted, without . and ..: shows leftover temporaries.
