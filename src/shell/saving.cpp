// The editor's saves as the user sees them: the image written by write_rom,
// and what happened told on standard error in the editor's words.
#include <cstdio>

#include "rom/rom_image.h"
#include "shell/editor_state.h"

void prepare_saving()
{
    for (const std::string &copy : prepare_rom_saving())
        editor_message("%s holds %s as it stood before a save that did not finish: see README.TXT\n", copy.c_str(),
                ROM_FILE_NAME);
}

int save_rom()
{
    // Two reasons may be shown in one message.
    static char first[SAVE_PATH_SIZE], second[SAVE_PATH_SIZE];
    SaveReport report = write_rom();
    if (report.no_backup)
        editor_message("No backup of %s was kept (%s)\n", ROM_FILE_NAME,
                io_reason(report.backup_failure, first, sizeof first));
    if (report.no_room)
        editor_message("No room for a new file beside %s (%s): it is rewritten in place\n", ROM_FILE_NAME,
                io_reason(report.room_failure, first, sizeof first));
    const char *why = io_reason(report.failure, first, sizeof first);
    switch (report.result) {
    case SAVE_DONE: return 0;
    case SAVE_NOT_SAVED: editor_message("%s was not saved (%s)\n", ROM_FILE_NAME, why); break;
    case SAVE_NO_COPY:
        editor_message("%s was not saved: no copy of it could be made before rewriting it in place (%s)\n",
                ROM_FILE_NAME, why);
        break;
    case SAVE_PUT_BACK:
        editor_message("Rewriting %s in place failed (%s); it was put back as it was before the save\n",
                ROM_FILE_NAME, why);
        break;
    case SAVE_DAMAGED:
        editor_message(
                "Rewriting %s in place failed (%s), and so did putting it back (%s): %s is damaged;"
                " its last good state is in %s\n",
                ROM_FILE_NAME, why, io_reason(report.put_back_failure, second, sizeof second), report.path,
                report.copy_path);
        break;
    }
    return 1;
}
