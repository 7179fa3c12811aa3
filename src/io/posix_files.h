// The POSIX side of the atomic writer, shared by posix_files.cpp and
// posix_save.cpp: a new file written whole under a temporary name in its
// folder (a descriptor, or AT_FDCWD), then renamed. Not for use outside io.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/files.h"

bool write_all(int fd, const uint8_t *data, size_t size);
// Every byte to fd, over short writes and interrupted calls; false with errno
// set on an error or a write that takes nothing (ENOSPC, a full disk).

bool copy_all(int from, int to, uint8_t *buffer, size_t size, IoFailure &failure);
// The rest of the open file from, written to to through buffer; the failure
// names read or write.

int open_temporary(int folder, const char *prefix, char *name, size_t size);
// A new file "<prefix>.<pid>-<n>" in folder (a descriptor or AT_FDCWD), mode
// 0600, opened for writing and locked (flock) while it stays open; prefix is
// shortened to fit the folder's name limit. Its name is left in name. -1
// with errno set when none can be made.

int remove_stale_temporaries(int folder, const char *prefix);
// Removes the temporaries of prefix in folder that belong to no live run:
// their process is gone, nobody holds them locked, and they are not new.
// Returns how many. Reads the folder, which allocates.

// What a new file holds: size bytes of data, or, when source is an open
// file, all of that file (read through buffer).
struct Content {
    const uint8_t *data;
    size_t size;
    int source;
    uint8_t *buffer;
    size_t buffer_size;
};

// Who a new file belongs to, where it must match another file: the user and
// the group (a file put in another's place: where either cannot be given,
// no file is made), or only the group (a copy: where it cannot be given, the
// copy's group bits are cleared, so that no other group gains access).
struct FileOwner {
    unsigned user, group;
    bool group_only;
};

unsigned copy_mode(unsigned mode, bool access_list);
// The permission bits of a new file that stands for a file of mode (a copy,
// a rescue, a replacement): as readable as that file, never more. Where an
// access list gives the file's access, its group bits are the list's widest
// grant, not the group's: the new file, which carries no list, gives its
// group nothing. With FileOwner's group_only, a group that cannot be given
// clears the group bits as well.

unsigned replacement_mode(unsigned mode, bool access_list);
// The permission bits of a file put in place of a file of mode (an output
// replaced): all of them, execute bits included, with copy_mode's rule for
// the group where an access list gives the file's access.

bool has_access_list(int fd);
// The open file has an access control list beyond its permission bits.

enum NewFile { NEW_FILE_WRITTEN, NEW_FILE_NOT_MADE, NEW_FILE_FAILED };

NewFile write_new_file(int folder, const char *prefix, const Content &content, unsigned mode,
                       const FileOwner *owner, char *name, size_t name_size, IoFailure &failure);
// The atomic writer's first half: content in a new temporary of prefix in
// folder (open_temporary; its name left in name), given owner when one is
// given and then the permission bits mode, flushed and closed. It has no
// more access than mode gives: an access list inherited from the folder's
// default one is dropped. NOT_MADE: it could not be made or given that
// owner; FAILED: writing it failed. Either way nothing is left. Allocates
// nothing.

bool publish(int folder, const char *temporary, const char *name, bool replace, IoFailure &failure);
// The second half: the temporary takes name in folder (a rename; without
// replace one that refuses an existing name, never replacing a file that
// appeared meanwhile: then errno EEXIST), then the folder is flushed. The
// temporary is removed when it fails.

bool publish_under_free_name(int folder, const char *temporary, const char *base, char *name, size_t size,
                             IoFailure &failure);
// publish under the first free name of base, base.1, base.2, ... (up to
// base.999): no existing file is ever replaced. The name taken is left in
// name.

bool link_under_free_name(int folder, const char *file, const char *base, char *name, size_t size,
                          IoFailure &failure);
// A second name for file in folder, the first free one as
// publish_under_free_name takes it; file stays as it is.

void sync_folder(int folder);
// fsync of a folder; not every file system can, and a rename stands either way.

unsigned new_file_mode();
// The permission bits of a file the user creates: 0666 less the umask.
