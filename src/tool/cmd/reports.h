// Reports that more than one command shows, rendered from the library's
// values: the diff lines of diff and of the --dry-run of import and chr
// import.
#pragma once

#include "tool/lib/diff.h"

bool print_diff(const ImageDiff &diff, bool summary, bool json);
// The differences as lines (or the summary), or one JSON document, on
// standard output; false, said, when it cannot be written.
