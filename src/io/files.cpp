// What files.h offers alike on every system.
#include "io/files.h"

#include "io/temporary_names.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char *io_reason(const IoFailure &failure, char *text, size_t size)
{
    if (failure.text)
        return failure.text;
    snprintf(text, size, "%s: %s", failure.call ? failure.call : "save", strerror(failure.error));
    return text;
}

bool io_out_of_space(const IoFailure &failure)
{
#ifdef EDQUOT
    if (!failure.text && failure.error == EDQUOT)
        return true;
#endif
    return !failure.text && (failure.error == ENOSPC || failure.error == EFBIG);
}

unsigned long temporary_owner(const char *name, const char *prefix, size_t prefix_length)
{
    if (strncmp(name, prefix, prefix_length) != 0 || name[prefix_length] != '.')
        return 0;
    const char *at = name + prefix_length + 1;
    char *end;
    if (*at < '1' || *at > '9')
        return 0;
    unsigned long pid = strtoul(at, &end, 10);
    if (*end != '-' || end[1] < '0' || end[1] > '9')
        return 0;
    strtoul(end + 1, &end, 10);
    return *end == 0 ? pid : 0;
}
