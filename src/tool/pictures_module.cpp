// picture_functions in quorvik-tool: the drawing code is the module
// quorvik-pictures.so (modules.h), loaded at the first picture. A command that
// draws nothing never loads it, nor the graphics library it links.
#include "tool/pictures.h"

#include "tool/modules.h"

const PictureFunctions *picture_functions(std::string &problem)
{
    static const PictureFunctions *functions;
    if (!functions) {
        auto call = [](void *entry) -> const void * {
            return reinterpret_cast<decltype(&quorvik_picture_functions)>(entry)();
        };
        functions = static_cast<const PictureFunctions *>(module_table("quorvik-pictures.so", "quorvik_picture_functions",
                                                                       call, PICTURES_MODULE_LAYOUT, "drawing module",
                                                                       problem));
    }
    return functions;
}
