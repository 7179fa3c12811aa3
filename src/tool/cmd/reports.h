// Reports that more than one command shows, rendered from the library's
// values: the diff lines of diff and of the --dry-run of import and chr
// import, and check's lines, which release shows too.
#pragma once

#include <string>

#include "tool/lib/check.h"
#include "tool/lib/diff.h"

std::string finding_line(const Finding &f);
// "0x00a15  level 0  screen_order position 5: error layout-past-bank: ...",
// located as diff locates a byte; "image: error not-editable: ..." for the
// whole file.

bool print_diff(const ImageDiff &diff, bool summary, bool json);
// The differences as lines (or the summary), or one JSON document, on
// standard output; false, said, when it cannot be written.
