// The Windows side of the atomic writer, shared by windows_files.cpp and
// windows_save.cpp: a new file written whole under a temporary name in its
// folder, flushed, then moved into place. Folders are given by name (UTF-8,
// "/" or "\" between parts); names become UTF-16 only at the system's calls,
// in fixed buffers, so that nothing here allocates. A failure is the call
// that failed and the errno its Windows error code stands for. Not for use
// outside io.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "io/files.h"

constexpr size_t WIDE_NAME_SIZE = 4096;   // UTF-16 units of a path, with its end

// A path as the system's calls take it.
struct WideName {
    wchar_t text[WIDE_NAME_SIZE];
};

bool to_wide(const char *name, WideName &wide);
// name in UTF-16; false, errno ENAMETOOLONG or EILSEQ, when it does not fit
// or is not UTF-8.

bool to_utf8(const wchar_t *name, char *text, size_t size);
// name in UTF-8 into text; false when it does not fit.

std::string utf8(const wchar_t *name);
// name in UTF-8, of any length (allocates).

int errno_of(DWORD error);
// The errno a Windows error code stands for; EIO where none does.

bool fail_windows(IoFailure &failure, const char *call);
// Sets failure to call and the errno of GetLastError(); false.

HANDLE open_file(const char *path, DWORD access, DWORD disposition, DWORD flags);
// CreateFileW on a UTF-8 name, shared with other readers, writers and
// deleters (as a POSIX open is). INVALID_HANDLE_VALUE with the last error set.

// Who a file is, across its names: its volume and its index there.
struct FileIdentity {
    DWORD volume, high, low;
};

bool file_identity(HANDLE file, FileIdentity &identity, DWORD *links);
// The open file's identity and, when links is given, its number of names.

bool same_identity(const FileIdentity &a, const FileIdentity &b);

bool join_path(const char *folder, const char *name, char *path, size_t size);
// folder/name (name alone for "."); false when it does not fit.

bool write_all(HANDLE file, const uint8_t *data, size_t size, IoFailure &failure);
// Every byte to file; the failure names WriteFile.

bool copy_all(HANDLE from, HANDLE to, uint8_t *buffer, size_t size, IoFailure &failure);
// The rest of from, written to to through buffer.

// What a new file holds: size bytes of data, or, when source is an open
// file, all of that file (read through buffer).
struct Content {
    const uint8_t *data;
    size_t size;
    HANDLE source;
    uint8_t *buffer;
    size_t buffer_size;
};

enum NewFile { NEW_FILE_WRITTEN, NEW_FILE_NOT_MADE, NEW_FILE_FAILED };

NewFile write_new_file(const char *folder, const char *prefix, const Content &content, char *name,
                       size_t name_size, IoFailure &failure);
// content in a new file "<prefix>.<pid>-<n>" in folder (CREATE_NEW, open to
// no one else while written), flushed (FlushFileBuffers) and closed; its
// name, without the folder, left in name. NOT_MADE: it could not be made;
// FAILED: writing it failed. Either way nothing is left.

bool publish(const char *folder, const char *temporary, const char *name, bool replace, IoFailure &failure);
// The temporary takes name in folder (MoveFileExW, write-through; without
// replace refusing an existing name: errno EEXIST). The temporary is
// removed when it fails.

bool publish_under_free_name(const char *folder, const char *temporary, const char *base, char *name, size_t size,
                             IoFailure &failure);
// publish under the first free name of base, base.1, ... base.999; the name
// taken left in name.

bool link_under_free_name(const char *folder, const char *file, const char *base, char *name, size_t size,
                          IoFailure &failure);
// A second name for file in folder (CreateHardLinkW), the first free one as
// publish_under_free_name takes it; file stays as it is.

int remove_stale_temporaries(const char *folder, const char *prefix);
// Removes the temporaries of prefix in folder whose process has ended, that
// no one holds open, and that are not new; returns how many.
