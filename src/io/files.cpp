// What files.h offers alike on every system.
#include "io/files.h"

#include <cerrno>
#include <cstdio>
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
