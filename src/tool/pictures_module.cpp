// picture_functions in quorvik-tool: the drawing code is the module
// quorvik-pictures.so, loaded at the first picture, from beside the program
// (a build tree) or else from the installed folder of private parts (libexec/quorvik). A command that
// draws nothing never loads it, nor the graphics library it links.
#include "tool/pictures.h"

#include <dlfcn.h>

#include "io/files.h"
#include "io/host.h"

constexpr const char *MODULE_NAME = "quorvik-pictures.so";

const PictureFunctions *picture_functions(std::string &problem)
{
    static const PictureFunctions *functions;
    if (functions)
        return functions;
    const std::string folder = program_folder(), installed = in_folder(folder, QUORVIK_PICTURES_FROM_BIN);
    for (const std::string &path : {in_folder(folder, MODULE_NAME), in_folder(installed, MODULE_NAME)}) {
        if (!path_exists(path))
            continue;
        void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char *why = dlerror();
            problem = std::string("the drawing module could not be loaded: ") + (why ? why : path);
            return nullptr;
        }
        auto entry = (const PictureFunctions *(*)())dlsym(module, "quorvik_pictures");
        if (!entry) {
            problem = path + " is not quorvik's drawing module";
            return nullptr;
        }
        functions = entry();
        return functions;
    }
    problem = std::string("the drawing module ") + MODULE_NAME + " is neither beside the program nor in " + installed;
    return nullptr;
}
