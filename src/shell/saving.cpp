// The editor's saves as the user sees them: the image written by write_rom,
// and what happened told on standard error in the editor's words.
#include <cstdio>

#include "rom/rom_image.h"
#include "shell/editor_state.h"

// One message for each copy that prepare_rom_saving reports as left behind by an unfinished save;
// nothing is printed when it reports none.
void prepare_saving()
{
    for (const std::string &copy : prepare_rom_saving())
        editor_message("%s holds %s as it stood before a save that did not finish: see README.TXT\n", copy.c_str(),
                ROM_FILE_NAME);
}

// Warns ahead of any save when the image cannot be written: SAVE_OPEN prints nothing, and
// SAVE_BAR_OTHER prints only the reason, with no advice.
void check_saving()
{
    static char why[SAVE_PATH_SIZE];
    SaveOutlook outlook = rom_save_outlook();
    const char *cause = "";
    switch (outlook.bar) {
    case SAVE_OPEN: return;
    case SAVE_BAR_READ_ONLY: cause = ": it is read-only; make it writable, then start the editor again"; break;
    case SAVE_BAR_READ_ONLY_DISK: cause = ": its disk or folder is read-only; work on a copy elsewhere"; break;
    case SAVE_BAR_OWNER: cause = ": it is another user's, who lets you only read it; work on a copy of your own"; break;
    case SAVE_BAR_OTHER: break;
    }
    editor_message("F5 will not be able to save %s%s (%s)\n", ROM_FILE_NAME, cause,
                   io_reason(outlook.failure, why, sizeof why));
}

// Returns 0 only for SAVE_DONE and 1 for every other result, which the F5 key turns into a fatal
// error.
int save_rom()
{
    // Two reasons may be shown in one message.
    static char first[SAVE_PATH_SIZE], second[SAVE_PATH_SIZE];
    // The backup and room warnings are printed before the result; each is done with first before
    // the next io_reason call reuses it.
    SaveReport report = write_rom();
    if (report.no_backup)
        editor_message("No backup of %s was kept (%s)\n", ROM_FILE_NAME,
                io_reason(report.backup_failure, first, sizeof first));
    if (report.no_room)
        editor_message("No room for a new file beside %s (%s): it is rewritten in place\n", ROM_FILE_NAME,
                io_reason(report.room_failure, first, sizeof first));
    // From here on first holds the main failure's reason; only SAVE_DAMAGED needs a second reason,
    // which goes into second.
    const char *why = io_reason(report.failure, first, sizeof first);
    switch (report.result) {
    case SAVE_DONE:
        // When no backup path is reported, the note names the image alone.
        if (report.backup_path)
            editor_note("saved %s (backup of it as it was: %s)\n", ROM_FILE_NAME, report.backup_path);
        else
            editor_note("saved %s\n", ROM_FILE_NAME);
        return 0;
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
