#include <allegro.h>

#include "shell/editor_state.h"

// The command line is not read: the editor works on fixed file names in the
// working directory.
int main()
{
    editor_init();
    editor_run();
    editor_shutdown();
    return 0;
}
END_OF_MAIN()
