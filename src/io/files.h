// Files as the editor and the tool read and write them: inputs read whole,
// outputs written whole by one atomic writer, and the temporaries behind it.
// Knows nothing of what the files hold; prints nothing and never exits: a
// failure comes back as the call that failed and its errno, taken at the
// failure, so that what a clean-up does afterwards cannot change the reason.
// Names are UTF-8 on every system. The platform's own calls are in
// posix_*.cpp and windows_*.cpp, each with the same words for the same
// failure (Windows' error codes are given as the errno they stand for).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct IoFailure {
    const char *call = nullptr;   // the call that failed ("open", "write", ...)
    int error = 0;                // its errno
    const char *text = nullptr;   // a reason in words instead, where no call failed
};

const char *io_reason(const IoFailure &failure, char *text, size_t size);
// "<call>: <strerror(error)>", or the failure's text; written into text and
// returned. Allocates nothing.

bool io_out_of_space(const IoFailure &failure);
// A full disk, a quota, or a file-size limit standing in for either.

struct IoOutcome {
    bool ok = true;
    std::string message;   // one line naming the file, when not ok
    bool exists = false;   // write_output refused to replace an existing file
};

IoOutcome read_input(const std::string &path, std::vector<uint8_t> &bytes, size_t limit);
// The whole file: "-" is standard input; a FIFO, pipe or device is read to
// its end, as cat reads it. A missing or unreadable file, a folder, or more
// than limit bytes is refused.

IoOutcome write_output(const std::string &path, const void *data, size_t size, bool replace);
// "-" is standard output. A device, a FIFO or a link to one (/dev/stdout) is
// opened and written directly, never replaced. Anything else is written
// whole by write_new_file in its folder and then given the name: renamed
// over an existing file only when replace is set, else refused, also when a
// file of that name appears meanwhile. A file replaced keeps its permission
// bits and, where the user may give it, its group (else no group gets
// access); through a symbolic link, the link stays and its file is
// replaced. On failure path is as it was.

IoOutcome make_folder_beside(const std::string &path, std::string &made);
// A new, empty folder with a temporary name of its own in path's parent
// folder (".NAME.XXXXXX"), for files to be written into before it is moved
// into place as path; made is its name.

IoOutcome move_folder(const std::string &from, const std::string &to);
// from renamed to to, never over anything already named to.

bool folder_is_empty(const std::string &path);
// path is a folder that holds nothing.

bool remove_path(const std::string &path);
// Removes a file, or a folder that holds nothing.

std::string shown_name(const std::string &name);
// name as a message shows it: in quotes ('...', or "..." on Windows) when it
// begins or ends with a space or ends with a dot, which would not be seen;
// else as it is.

bool is_path_separator(char c);
// What separates the parts of a path: "/", and on Windows "\" too.

size_t last_separator(const std::string &path);
// Where path's last separator is, or std::string::npos.

bool written_in_place(const std::string &path);
// write_output writes into what path is ("-", a device, a FIFO, a link to
// one) rather than making a new file.

bool is_standard_output(const std::string &path);
// path is "-" or names the file that standard output is (/dev/stdout).

bool same_file(const std::string &a, const std::string &b);
// Both names exist and are one file (same device and inode).

enum PathKind { PATH_MISSING, PATH_FOLDER, PATH_OTHER };

PathKind path_kind(const std::string &path);
// What path names, through symbolic links.

bool path_exists(const std::string &path);
// Some file has the name path, a symbolic link that leads nowhere included.

bool is_symbolic_link(const std::string &path);
// path itself is a symbolic link (on Windows, any reparse point: a link or a
// junction).

bool is_regular_file(const std::string &path);
// path names, through symbolic links, a regular file (no folder, device or
// FIFO).

bool is_program(const std::string &path);
// path names, through symbolic links, a regular file this user may run.

std::string own_path();
// This program's absolute path, or "" when unknown.
