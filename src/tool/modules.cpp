/*
 * Finds a module beside the program or in the installed modules folder, loads it with dlopen,
 * calls its entry to get a table and accepts the table only when its leading layout number matches
 * the caller's.
 */
#include "tool/modules.h"

#include <dlfcn.h>

#include "io/files.h"
#include "io/host.h"

const void *module_table(const char *file, const char *entry, const void *(*call)(void *entry), int layout,
                         const char *what, std::string &problem)
{
    const std::string folder = program_folder(), installed = in_folder(folder, QUORVIK_MODULES_FROM_BIN);
    // The copy beside the program is tried first; a missing path is skipped rather than handed to
    // dlopen.
    for (const std::string &path : {in_folder(folder, file), in_folder(installed, file)}) {
        if (!path_exists(path))
            continue;
        // RTLD_NOW resolves every symbol now, so an unresolved one fails here with dlerror's text;
        // RTLD_LOCAL keeps the module's symbols out of other lookups.
        void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char *why = dlerror();
            problem = std::string("the ") + what + " could not be loaded: " + (why ? why : path);
            return nullptr;
        }
        void *address = dlsym(module, entry);
        if (!address) {
            problem = path + " is not this quorvik-tool's " + what + " (it has no " + entry + ")";
            return nullptr;
        }
        // Every table begins with its layout number, an int.
        const void *table = call(address);
        return table && module_layout_fits(path, what, *static_cast<const int *>(table), layout, problem) ? table
                                                                                                        : nullptr;
    }
    problem = std::string("the ") + what + " " + file + " is neither beside the program nor in " + installed;
    return nullptr;
}
