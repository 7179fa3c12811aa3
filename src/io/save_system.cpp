// What save_system.h offers alike on every system.
#include "io/save_system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

bool refuse(IoFailure &failure, const char *text)
{
    // Only the text is set, with no call and no error number, so the reason shown is the words
    // alone.
    failure = {nullptr, 0, text};
    return false;
}

constexpr const char *TEMP_SUFFIX = ".saving";   // a temporary is NAME.saving.PID-N

void make_prefix(SaveWork &work, const char *name)
{
    // A name of up to SAVE_NAME_SIZE characters still fits: the 8 extra bytes hold the 7 of
    // ".saving" and the terminator. A longer name is cut short by snprintf.
    snprintf(work.prefix, sizeof work.prefix, "%s%s", name, TEMP_SUFFIX);
}

const char *split_path(SaveWork &work, const char *path)
{
    // The name starts after the last separator, so a trailing separator gives an empty name: "d/"
    // gives folder "d" and name "".
    const char *name = path;
    for (const char *c = path; *c; c++)
        if (is_path_separator(*c))
            name = c + 1;
    if (name == path) {
        strcpy(work.folder_path, ".");
        return path;
    }
    // For a separator at the very start the folder keeps it: "/a" gives "/". Otherwise the folder
    // stops before the last separator: "x/y/z" gives "x/y".
    size_t length = name - 1 == path ? 1 : (size_t)(name - 1 - path);
    memcpy(work.folder_path, path, length);
    work.folder_path[length] = 0;
    return name;
}

bool copy_name(SaveWork &work, const char *stem, IoFailure &failure)
{
    time_t now = time(nullptr);
    struct tm local;
#ifdef _WIN32
    bool known = localtime_s(&local, &now) == 0;
#else
    bool known = localtime_r(&now, &local) != nullptr;
#endif
    // A length of -1 marks an unknown local time, which is reported as EINVAL. A stamp that did
    // not fit in work.stamp is reported as ENAMETOOLONG.
    int length = !known ? -1
                        : snprintf(work.stamp, sizeof work.stamp, "%s.%04d%02d%02d-%02d%02d%02d", stem,
                                   local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                   local.tm_sec);
    if (length > 0 && (size_t)length < sizeof work.stamp)
        return true;
    failure = {"localtime", length < 0 ? EINVAL : ENAMETOOLONG, nullptr};
    return false;
}

bool is_copy_name(const char *name, const char *stem)
{
    size_t length = strlen(stem);
    // name[length] is read only after strncmp has matched length characters. A name with nothing
    // after the stem fails at '.', so name[length + 1] is never read. With stem "C", "C.1..."
    // matches but "C.saving.12-3" does not, since 's' is no digit.
    return strncmp(name, stem, length) == 0 && name[length] == '.' && name[length + 1] >= '0'
           && name[length + 1] <= '9';
}
