// quorvik-tool's private modules: code that brings libraries of its own,
// which only some commands need, loaded at its first use so that every other
// command starts without those libraries. A module lies beside the program
// (a build tree) or in the installed folder of private parts
// (libexec/quorvik); its one entry is a C function without arguments that
// returns its table of functions. The table's first member is an int, the
// layout number of the table and of the structures its functions take: a
// module left from another build or install, whose structures may differ, is
// refused instead of called.
#pragma once

#include <string>

// A module's entry point, the one name it shows (everything else is hidden
// by default).
#if defined(__GNUC__) && !defined(_WIN32)
#define MODULE_ENTRY __attribute__((visibility("default")))
#else
#define MODULE_ENTRY
#endif

const void *module_table(const char *file, const char *entry, const void *(*call)(void *entry), int layout,
                         const char *what, std::string &problem);
// The table that entry of the module file returns, the module loaded once and
// kept; call calls the entry's address as the function it is. Null, with the
// reason in problem naming the module as what ("drawing module"), when it
// cannot be found or loaded or its table is not of layout.

bool module_layout_fits(const std::string &path, const char *what, int found, int layout, std::string &problem);
// found, the number a module's table begins with, is layout; else false with
// one line in problem naming the module at path.
