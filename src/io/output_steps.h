// The steps of write_output as each system takes them (posix_files.cpp,
// windows_files.cpp); their order, and the words of every outcome, are
// files.cpp's. Not for use outside io.
#pragma once

#include <cstddef>
#include <string>

#include "io/files.h"

enum OutputKind {
    OUTPUT_NEW,        // no file of that name: a new one
    OUTPUT_REPLACES,   // a file (or a symbolic link that leads nowhere) to replace
    OUTPUT_FOLDER,     // a folder: refused
    OUTPUT_INTO,       // "-", a device, a FIFO or a link to one: written into
};

OutputKind output_kind(const std::string &path);

bool write_into(const std::string &path, const void *data, size_t size, IoFailure &failure);
// Writes into standard output ("-") or into the device or FIFO of path.

std::string replaced_path(const std::string &path);
// The file a replacing output writes: through a symbolic link to a file,
// that file (where the system has such links); else path.

enum OutputResult {
    OUTPUT_WRITTEN,
    OUTPUT_NO_FOLDER,   // no new file can be made in the folder
    OUTPUT_TAKEN,       // without replace: a file of that name appeared meanwhile
    OUTPUT_FAILED,
};

OutputResult write_named(const std::string &folder, const std::string &name, bool replaces, const void *data,
                         size_t size, bool replace, IoFailure &failure);
// The atomic writer: the data in a new temporary ".<name>.<pid>-<n>" of this
// run in folder (the stale temporaries of name removed first), flushed, then
// given the name (over a file only with replace). Replacing a file keeps
// what files.h says it keeps.
