// The names of the atomic writer's temporaries, alike on every system:
// "<prefix>.<pid>-<n>", where pid is the process writing it. Not for use
// outside io.
#pragma once

#include <cstddef>

unsigned long temporary_owner(const char *name, const char *prefix, size_t prefix_length);
// The process number in a temporary's name, or 0 when name is not one of
// prefix's temporaries.
