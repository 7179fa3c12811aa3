// The check of a module's layout number (modules.h), apart from the loading
// so that every build has it.
#include "tool/modules.h"

#include "tool/cli/messages.h"

bool module_layout_fits(const std::string &path, const char *what, int found, int layout, std::string &problem)
{
    if (found == layout)
        return true;
    problem = printed("%s is the %s of another quorvik-tool (layout %d, this one takes %d): install the program "
                      "and its modules from one build",
                      path.c_str(), what, found, layout);
    return false;
}
