// What the tool needs to know of the system it runs on beyond reading and
// writing files: where its own program lies, how programs are named and
// found, and folders. Names are UTF-8 on every system.
#pragma once

#include <string>
#include <vector>

std::string program_folder();
// The folder holding the running program's file; "" when the system does not say.

std::string program_file_name(const char *program);
// The file name of a program: "quorvik" here, "quorvik.exe" on Windows.

std::vector<std::string> program_search_folders();
// The folders of PATH in order, an empty entry given as ".".

bool is_program(const std::string &path);
// A regular file this user may run.

bool name_taken(const std::string &path);
// Something of that name exists, a symbolic link even when it leads nowhere.

bool make_folder(const std::string &path);
// A new folder, open to all as the user's umask allows; false with errno set.
