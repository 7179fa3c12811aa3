// A save's ways, the same on every system: which way it takes, what it copies
// first, how a failed rewrite is undone, what it reports, where a rescue goes,
// what a start clears. The steps are each system's (save_system.h).
#include "io/save.h"

#include "io/save_system.h"

#include <cstdio>
#include <ctime>

static SaveReport not_saved(Save &s, SaveReport &report)
{
    report.result = SAVE_NOT_SAVED;
    report.failure = s.failure;
    return report;
}

// Where no folder of the user's own takes a copy: the backups folder's
// reason, and that there is none.
static bool no_fallback_folder(Save &s)
{
    char backups_reason[SAVE_PATH_SIZE];
    io_reason(s.failure, backups_reason, sizeof backups_reason);
    snprintf(s.work.reason, sizeof s.work.reason, "%s; no home folder was found for a copy elsewhere",
             backups_reason);
    return refuse(s.failure, s.work.reason);
}

// The rewrite in place, made safe by a whole copy of the file as it stands,
// written and flushed before the first byte of the file changes. The copy
// bears the before-save name until the rewrite is on disk, so that a start
// after a run killed meanwhile finds it and names it: a second name of the
// run's backup when this save has just made it (where the file system gives
// one), else a before-save copy. A rewrite that fails is undone from it.
static void save_in_place(Save &s, SaveReport &report, const FileState &image, bool backup_is_copy)
{
    bool copied = (backup_is_copy && link_copy(s, s.names.copy_stem))
                  || copy_into_backups(s, report.path, image, s.names.copy_stem)
                  || (s.names.fallback_folder ? copy_into_fallback(s, report.path, image) : no_fallback_folder(s));
    if (!copied) {
        report.result = SAVE_NO_COPY;
        report.failure = s.failure;
        return;
    }
    Rewrite rewrite = rewrite_in_place(s, report.path, image);
    if (rewrite != REWRITE_FAILED) {
        remove_file(s.work.copy_path);
        report.result = rewrite == REWRITTEN ? SAVE_DONE : SAVE_NOT_SAVED;
        report.failure = s.failure;
        return;
    }
    report.failure = s.failure;
    if (put_back(s, report.path, image)) {
        remove_file(s.work.copy_path);
        report.result = SAVE_PUT_BACK;
        return;
    }
    report.result = SAVE_DAMAGED;
    report.put_back_failure = s.failure;
    report.copy_path = s.work.copy_path;
}

SaveReport save_file(SaveWork &work, const SaveNames &names, const uint8_t *data, size_t size)
{
    Save s = {work, names, data, size, {}};
    SaveReport report{};
    report.path = names.file;
    const char *path = file_to_save(s);
    if (!path)
        return not_saved(s, report);
    report.path = path;
    FileState image;
    switch (check_file(s, path, image)) {
    case FILE_REFUSED: return not_saved(s, report);
    case FILE_MISSING:
        // No file yet, so nothing to back up in this run: a new file,
        // complete before it bears the name.
        work.backup_tried = true;
        report.mode = new_file_permissions();
        if (replace_by_rename(s, path, nullptr) != SAVED)
            return not_saved(s, report);
        report.result = SAVE_DONE;
        return report;
    case FILE_WRITABLE: break;
    }
    report.mode = image.mode;

    bool backup_is_copy = false, no_space = false;
    if (!work.backup_tried) {
        work.backup_tried = true;
        backup_is_copy = copy_into_backups(s, path, image, names.file);
        if (backup_is_copy) {
            // The copy's path changes when a rewrite in place follows.
            snprintf(work.backup_path, sizeof work.backup_path, "%s", work.copy_path);
            report.backup_path = work.backup_path;
        } else {
            report.no_backup = true;
            report.backup_failure = s.failure;
            no_space = io_out_of_space(s.failure);
        }
    }

    // A new file put in the file's place is the safer write (the old file
    // stays whole until the new one is), but it is a different file, so it
    // is used only where nobody can tell the difference (check_file says
    // where), and where the folder takes a new file and has room for it.
    // Everywhere else the file is rewritten in place.
    SaveWay way = RENAME_NOT_POSSIBLE;
    if (image.renamable && !no_space)
        way = replace_by_rename(s, path, &image);
    if (way == RENAME_NOT_POSSIBLE || way == RENAME_NO_SPACE) {
        const IoFailure room_failure = s.failure;
        save_in_place(s, report, image, backup_is_copy);
        // Said only of a rewrite in place that was begun; where none was,
        // the report's failure tells all.
        bool begun = report.result == SAVE_DONE || report.result == SAVE_PUT_BACK || report.result == SAVE_DAMAGED;
        if ((way == RENAME_NO_SPACE || no_space) && begun) {
            report.no_room = true;
            report.room_failure = room_failure;
        }
        return report;
    }
    if (way != SAVED)
        return not_saved(s, report);
    report.result = SAVE_DONE;
    return report;
}

SaveOutlook save_outlook(SaveWork &work, const SaveNames &names)
{
    Save s = {work, names, nullptr, 0, {}};
    const char *path = file_to_save(s);
    if (!path)
        return {SAVE_BAR_OTHER, s.failure};
    FileState image;
    if (check_file(s, path, image) != FILE_REFUSED)
        return {SAVE_OPEN, {}};
    return {refusal_cause(path, s.failure), s.failure};
}

const char *rescue_file(SaveWork &work, const SaveNames &names, const uint8_t *data, size_t size,
                        unsigned mode)
{
    Save s = {work, names, data, size, {}};
    make_prefix(work, names.rescue);
    return rescue_here(s, mode) ? work.published : rescue_in_temporary_folder(s);
}

std::vector<std::string> prepare_save(SaveWork &work, const SaveNames &names)
{
    // The first conversion to local time reads the zone, which allocates;
    // later ones do not.
    tzset();
    // Temporaries of runs that were killed while saving are removed, where
    // provably no run is writing them. Whole copies are left where they are,
    // and named, for the user to judge.
    make_prefix(work, names.file);
    remove_stale(nullptr, work.prefix);
    make_prefix(work, names.rescue);
    remove_stale(nullptr, work.prefix);
    Save s = {work, names, nullptr, 0, {}};
    const char *path = file_to_save(s);
    if (path && path != names.file) {
        make_prefix(work, split_path(work, path));
        remove_stale(work.folder_path, work.prefix);
    }
    std::vector<std::string> copies;
    make_prefix(work, names.file);
    find_copies(work, names, false, copies);
    make_prefix(work, names.copy_stem);
    find_copies(work, names, true, copies);
    return copies;
}
