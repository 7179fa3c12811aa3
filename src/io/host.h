// What the programs need of the system they run on beyond reading and
// writing files (files.h): their arguments and standard streams, where their own
// program lies, how programs are named and found, and folders. Names are
// UTF-8 on every system.
#pragma once

#include <string>
#include <vector>

void binary_standard_streams();
// Standard input and output carry bytes as they are (Windows would turn
// "\n" into "\r\n" and stop reading at ^Z).

void utf8_arguments(int &argc, char **&argv);
// The program's arguments in UTF-8 (Windows gives them in the ANSI code
// page; elsewhere they are left as they are).

std::string program_folder();
// The folder holding the running program's file (own_path's folder); "" when
// the system does not say.

std::string program_file_name(const char *program);
// The file name of a program: "quorvik" here, "quorvik.exe" on Windows.

std::vector<std::string> program_search_folders();
// The folders of PATH in order, an empty entry given as ".".

bool make_folder(const std::string &path);
// A new folder, open to all as the user's umask allows; false with errno set.

std::string sh_word(const std::string &text);
// text as one word of sh (which git runs its drivers with, on Windows too):
// quoted unless plainly safe.

std::string command_word(const std::string &text);
// text as one word of the user's own command shell, to show in a command
// line they may copy: sh's quoting here, cmd's double quotes on Windows.

std::string in_folder(const std::string &folder, const std::string &name);
// folder/name as the user would write it, with "/" on every system (Windows
// takes it too), so that what the programs print is the same everywhere.

int run_program(const std::vector<std::string> &argv, std::string &output);
// Runs the program argv[0], looked for along PATH, with the other arguments,
// and reads its standard output into output; the other streams are this
// program's. Its exit status, or -1 when it could not be started or did not
// end by exiting.
