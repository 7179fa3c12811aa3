#include <allegro.h>

#include "io/host.h"
#include "shell/editor_state.h"

// The command line is not read: the editor works on fixed file names in the
// working directory.
int main()
{
    binary_standard_streams();
    unicode_console();
    editor_init();
    // After the library's start, which sets handlers of its own for some of
    // these: a hang-up, a kill or a closing console ends the run as Escape.
    catch_end_requests();
    editor_run();
    editor_shutdown();
    // Escape is no way to lose work: edits not saved with F5 are kept in a
    // rescue file beside the image, as a fatal error keeps them.
    keep_unsaved_edits();
    keep_messages_in_view();
    return 0;
}
END_OF_MAIN()
