// quorvik-tool's command line: parsing by the App tree the commands register,
// and every argument error told in the tool's own words, derived from that
// tree, so that a new command gets the same treatment without code here:
//
//   quorvik-tool: <one line naming the command and what is wrong>
//   usage: quorvik-tool <command> <its arguments and options>
//
// A mistyped command or long option gets the nearest real one suggested, as
// git does. Status 2 for all of them.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Validator;
}

// A command of the parser, and what runs it once the line is parsed: its
// status is the program's exit status.
struct CommandRunner {
    const CLI::App *command;
    std::function<int()> run;
};

int run_command_line(CLI::App &app, int argc, char **argv, const std::vector<CommandRunner> &runners);
// Parses argv, then runs the runner of the command it names and returns its
// status, or STATUS_ERROR after reporting a bad command line. --help and
// --version print to standard output and give 0.

CLI::Validator one_of(const std::vector<std::string> &choices);
// A check that takes only these words (shown as {a,b} in the help); a word
// it refuses is told as "<command> takes a or b for <option>, not '<word>'".
// An option checked by a range of whole numbers (CLI::Range) is told as
// "<command> takes a number from <low> to <high> for <option>, not '<word>'".

std::string usage_line(const CLI::App &command);
// "usage: quorvik-tool patch create ORIGINAL EDITED -o OUTPUT [--force]":
// positionals in order ([NAME] when optional), then the options, with
// <a|b|c> for a command that has commands of its own.

std::string nearest_name(const std::string &typed, const std::vector<std::string> &names);
// The name closest to typed by edits (insert, delete, change, swap two
// neighbours) when close enough to be a slip of the finger, or the shortest
// name that typed (3 letters or more) begins; else "".

void add_palette_file_option(CLI::App &command, std::string &path);
// --palette-file FILE.pal, the option of every command that draws
// (palette_file.h), into path.
