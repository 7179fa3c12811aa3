// A module is called only when its table's layout number is the program's:
// one from another build is refused with one line naming it.
#include <gtest/gtest.h>

#include <string>

#include "tool/modules.h"
#include "tool/png_functions.h"

TEST(ToolModules, OnlyATableOfTheProgramsLayoutIsTaken)
{
    struct Case {
        int found, layout;
        const char *problem;
    };
    const Case cases[] = {
        {PNG_MODULE_LAYOUT, PNG_MODULE_LAYOUT, ""},
        {PNG_MODULE_LAYOUT + 1, PNG_MODULE_LAYOUT, "/opt/q/quorvik-png.so is the PNG module of another quorvik-tool "
                                                   "(layout 2, this one takes 1): install the program and its modules "
                                                   "from one build"},
    };
    for (const Case &c : cases) {
        std::string problem;
        EXPECT_EQ(module_layout_fits("/opt/q/quorvik-png.so", "PNG module", c.found, c.layout, problem),
                  c.found == c.layout);
        EXPECT_EQ(problem, c.problem);
    }
}
