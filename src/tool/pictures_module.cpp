// picture_functions in quorvik-tool: the drawing code is the module
// quorvik-pictures.so, loaded at the first picture, from beside the program
// (a build tree) or else from the installed library folder. A command that
// draws nothing never loads it, nor the graphics library it links.
#include "tool/pictures.h"

#include <dlfcn.h>

#include <filesystem>

#include "tool/tool.h"

constexpr const char *MODULE_NAME = "quorvik-pictures.so";

const PictureFunctions *picture_functions(std::string &problem)
{
    static const PictureFunctions *functions;
    if (functions)
        return functions;
    std::filesystem::path folder = std::filesystem::path(own_path()).parent_path();
    std::string tried;
    for (const std::filesystem::path &path :
         {folder / MODULE_NAME, folder / QUORVIK_PICTURES_FROM_BIN / MODULE_NAME}) {
        std::error_code error;
        if (!std::filesystem::exists(path, error))
            continue;
        void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char *why = dlerror();
            problem = std::string("the drawing module could not be loaded: ") + (why ? why : path.string());
            return nullptr;
        }
        auto entry = (const PictureFunctions *(*)())dlsym(module, "quorvik_pictures");
        if (!entry) {
            problem = path.string() + " is not quorvik's drawing module";
            return nullptr;
        }
        functions = entry();
        return functions;
    }
    problem = std::string("the drawing module ") + MODULE_NAME + " is neither beside the program nor in " +
              (folder / QUORVIK_PICTURES_FROM_BIN).lexically_normal().string();
    return nullptr;
}
