// quorvik-tool's private modules: code that brings libraries of its own,
// which only some commands need, loaded at its first use so that every other
// command starts without those libraries. A module lies beside the program
// (a build tree) or in the installed folder of private parts
// (libexec/quorvik); its one entry is a C function without arguments.
#pragma once

#include <string>

// A module's entry point, the one name it shows (everything else is hidden
// by default).
#if defined(__GNUC__) && !defined(_WIN32)
#define MODULE_ENTRY __attribute__((visibility("default")))
#else
#define MODULE_ENTRY
#endif

void *module_entry(const char *file, const char *entry, const char *what, std::string &problem);
// The address of entry in the module file, loaded once and kept; null, with
// the reason in problem naming the module as what ("drawing module"),
// when it cannot be found or loaded.
