// Loading and saving megaman3.nes. Every save runs in a forked child: the
// editor makes its backup only before the first save of a process, and the
// child's copy of that state starts fresh from this process, which never
// saves itself. A child is one run of the editor.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "rom/rom_image.h"
#include "shell/editor_state.h"
#include "support/headless.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes pattern(size_t size, int seed)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = (uint8_t)(i * 13 + (i >> 9) + (size_t)seed);
    return bytes;
}

void write_file(const char *name, const Bytes &bytes)
{
    FILE *f = fopen(name, "wb");
    ASSERT_NE(f, nullptr) << name;
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(fclose(f), 0);
}

Bytes read_file(const char *name)
{
    Bytes bytes;
    FILE *f = fopen(name, "rb");
    if (!f)
        return bytes;
    int c;
    while ((c = fgetc(f)) != EOF)
        bytes.push_back((uint8_t)c);
    fclose(f);
    return bytes;
}

bool exists(const char *name)
{
    struct stat st;
    return lstat(name, &st) == 0;
}

// Some file of folder is a temporary of a save: NAME.saving.PID-N.
bool temporary_left(const char *folder)
{
    DIR *d = opendir(folder);
    bool found = false;
    while (dirent *e = d ? readdir(d) : nullptr)
        found = found || strstr(e->d_name, ".saving") != nullptr;
    if (d)
        closedir(d);
    return found;
}

Bytes image()
{
    return Bytes(rom.bytes, rom.bytes + ROM_IMAGE_SIZE);
}

void set_image(const Bytes &bytes)
{
    memcpy(rom.bytes, bytes.data(), ROM_IMAGE_SIZE);
}

constexpr uid_t NOBODY = 65534;   // uid and gid of the unprivileged user

// Runs body in a forked child and returns its exit status: the body returns
// 0 when all went as expected, else the number of the check that failed.
// With as_nobody the child first drops to uid and gid 65534; with err its
// standard error is collected there.
int in_child(int (*body)(), bool as_nobody = false, std::string *err = nullptr)
{
    int pipe_ends[2] = {-1, -1};
    if (err && pipe(pipe_ends) != 0)
        return -1;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (err) {
            dup2(pipe_ends[1], 2);
            close(pipe_ends[0]);
            close(pipe_ends[1]);
        }
        if (as_nobody && (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0))
            _exit(100);
        _exit(body());   // no exit handlers: the parent owns the scratch folder
    }
    if (err) {
        close(pipe_ends[1]);
        char buffer[512];
        ssize_t n;
        while ((n = read(pipe_ends[0], buffer, sizeof buffer)) > 0)
            err->append(buffer, (size_t)n);
        close(pipe_ends[0]);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

int save_in_child() { return save_rom() == 0 ? 0 : 1; }

// A save in a forked child with QUORVIK_FAULTS set to faults, which stop it
// (SIGSTOP) where they say: the stopped child, or -1.
pid_t stopped_save(const char *faults)
{
    fflush(nullptr);
    pid_t saving = fork();
    if (saving == 0) {
        setenv("QUORVIK_FAULTS", faults, 1);
        _exit(save_rom());
    }
    int status = 0;
    if (saving < 0 || waitpid(saving, &status, WUNTRACED) != saving || !WIFSTOPPED(status))
        return -1;
    return saving;
}

// The names in a folder, sorted; empty when there is no such folder.
std::vector<std::string> names_in(const char *folder)
{
    std::vector<std::string> names;
    DIR *d = opendir(folder);
    if (!d)
        return names;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// The contents of every backup, oldest first (names sort in time order:
// megaman3.nes.YYYYMMDD-HHMMSS, then .1, .2 within one second).
std::vector<Bytes> backups()
{
    std::vector<Bytes> kept;
    for (const std::string &name : names_in(BACKUP_FOLDER_NAME)) {
        EXPECT_EQ(name.rfind("megaman3.nes.20", 0), 0u) << name;
        kept.push_back(read_file((std::string(BACKUP_FOLDER_NAME) + "/" + name).c_str()));
    }
    return kept;
}

struct stat stat_of(const char *name)
{
    struct stat st {};
    EXPECT_EQ(lstat(name, &st), 0) << name;
    return st;
}

bool running_as_root() { return geteuid() == 0; }

// A POSIX access control list in the kernel's form: version 2, then entries
// of tag (16 bits), permissions (16 bits), id (32 bits), little-endian. It
// gives `user` the permissions `perm` beside the owner's rw, the group's and
// others' r.
void set_access_list(const char *name, const char *attribute, uint32_t user, uint16_t perm)
{
    const uint32_t ANY = 0xFFFFFFFF;
    const struct { uint16_t tag, perm; uint32_t id; } entries[] = {
        {0x01, 6, ANY}, {0x02, perm, user}, {0x04, 4, ANY}, {0x10, 6, ANY}, {0x20, 4, ANY}};
    uint8_t blob[4 + sizeof entries / sizeof entries[0] * 8] = {2, 0, 0, 0};
    size_t at = 4;
    for (const auto &e : entries) {
        const uint32_t fields[] = {e.tag, e.perm};
        for (int i = 0; i < 2; i++) {
            blob[at++] = (uint8_t)fields[i];
            blob[at++] = (uint8_t)(fields[i] >> 8);
        }
        for (int shift = 0; shift < 32; shift += 8)
            blob[at++] = (uint8_t)(e.id >> shift);
    }
    if (setxattr(name, attribute, blob, sizeof blob, 0) != 0)
        ADD_FAILURE() << "no access control lists here: " << strerror(errno);
}

// Adds read and write for nobody to rw-r--r--.
void grant_nobody_by_access_list()
{
    set_access_list(ROM_FILE_NAME, "system.posix_acl_access", NOBODY, 6);
}

ssize_t access_list_size(const char *name)
{
    return getxattr(name, "system.posix_acl_access", nullptr, 0);
}

// The user's home folder as the save finds it (getpwuid, answered by the
// fault injection): a scratch folder outside the working one, emptied for
// every test, so that no test writes into the real home.
const std::string &fake_home()
{
    static std::string home;
    if (home.empty()) {
        char name[] = "/tmp/quorvik-home-XXXXXX";
        if (!mkdtemp(name))
            abort();
        home = name;
        atexit([] { (void)!system(("rm -rf '" + home + "'").c_str()); });
    }
    return home;
}

std::string fallback_folder()
{
    return fake_home() + "/.local/share/quorvik/before-save";
}

// A fresh working folder and home, and the start-up work of a run in them.
void fresh_run()
{
    reset_editor();
    scratch_dir();
    ASSERT_EQ(system(("rm -rf '" + fake_home() + "/.local'").c_str()), 0);
    ASSERT_EQ(chown(fake_home().c_str(), geteuid(), getegid()), 0);
    setenv("QUORVIK_FAULTS_HOME", fake_home().c_str(), 1);
    prepare_saving();
}

class RomFile : public ::testing::Test {
protected:
    void SetUp() override { fresh_run(); }
};

}  // namespace

TEST_F(RomFile, LoadAndSaveRoundTripByteIdentical)
{
    Bytes original = pattern(ROM_IMAGE_SIZE, 1);
    write_file(ROM_FILE_NAME, original);
    ASSERT_EQ(load_rom(), 0);
    EXPECT_TRUE(image() == original);
    EXPECT_FALSE(rom_differs_from_disk());
    EXPECT_EQ(in_child([] { return save_rom() == 0 ? 0 : 1; }), 0);
    EXPECT_TRUE(read_file(ROM_FILE_NAME) == original);
    EXPECT_FALSE(temporary_left("."));
}

TEST_F(RomFile, ShortFileReplacesOnlyTheLeadingPart)
{
    set_image(Bytes(ROM_IMAGE_SIZE, 0xAA));
    write_file(ROM_FILE_NAME, Bytes(1000, 0x11));
    ASSERT_EQ(load_rom(), 0);
    Bytes expected(ROM_IMAGE_SIZE, 0xAA);
    memset(expected.data(), 0x11, 1000);
    EXPECT_TRUE(image() == expected);
    // What the image keeps beyond the file is on disk nowhere: a fatal exit
    // would rescue it. Kept zeros (a start-up) are nothing to lose.
    EXPECT_TRUE(rom_differs_from_disk());
    // A later save writes the whole image.
    EXPECT_EQ(in_child([] { return save_rom() == 0 ? 0 : 1; }), 0);
    EXPECT_TRUE(read_file(ROM_FILE_NAME) == expected);
    set_image(Bytes(ROM_IMAGE_SIZE, 0));
    write_file(ROM_FILE_NAME, Bytes(1000, 0x11));
    ASSERT_EQ(load_rom(), 0);
    EXPECT_FALSE(rom_differs_from_disk());
}

// A read that fails part way (a failing disk) changes nothing of the image,
// whose edits the fatal exit that follows then rescues whole.
TEST_F(RomFile, ReadFailingPartWayLeavesTheImage)
{
    write_file(ROM_FILE_NAME, pattern(ROM_IMAGE_SIZE, 4));
    Bytes edited = pattern(ROM_IMAGE_SIZE, 5);
    set_image(edited);
    setenv("QUORVIK_FAULTS", "read:EIO:=megaman3.nes:100000:1", 1);
    int result = load_rom();
    unsetenv("QUORVIK_FAULTS");
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(image() == edited);
}

TEST_F(RomFile, LongFileIsReadToTheImageSizeAndCutOnSave)
{
    Bytes long_file = pattern(ROM_IMAGE_SIZE + 4096, 2);
    write_file(ROM_FILE_NAME, long_file);
    ASSERT_EQ(load_rom(), 0);
    Bytes leading(long_file.begin(), long_file.begin() + ROM_IMAGE_SIZE);
    EXPECT_TRUE(image() == leading);
    EXPECT_EQ(in_child([] { return save_rom() == 0 ? 0 : 1; }), 0);
    EXPECT_TRUE(read_file(ROM_FILE_NAME) == leading);
}

TEST_F(RomFile, MissingFileLeavesTheImage)
{
    Bytes before = pattern(ROM_IMAGE_SIZE, 3);
    set_image(before);
    EXPECT_EQ(load_rom(), 1);
    EXPECT_TRUE(image() == before);
}

TEST_F(RomFile, DirectoryInPlaceOfTheImage)
{
    ASSERT_EQ(mkdir(ROM_FILE_NAME, 0755), 0);
    EXPECT_NE(load_rom(), 0);
    EXPECT_EQ(in_child([] { return save_rom() != 0 ? 0 : 1; }), 0);
    struct stat st;
    ASSERT_EQ(stat(ROM_FILE_NAME, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_FALSE(temporary_left("."));
    EXPECT_FALSE(exists(BACKUP_FOLDER_NAME));
}

TEST_F(RomFile, FailedWritesLeaveTheOldFiles)
{
    // A file-size limit stands in for a full disk (the tests may run as root,
    // for whom permission bits do not stop a write). Case 1: the backup
    // cannot be kept, the save goes on and fails on the new file. Case 2 fails
    // while the image itself is written after a first save has made the
    // backup.
    Bytes old_file = pattern(ROM_IMAGE_SIZE, 4);
    write_file(ROM_FILE_NAME, old_file);
    ASSERT_EQ(load_rom(), 0);
    rom.bytes[100] ^= 0xFF;
    Bytes edited = image();

    EXPECT_EQ(in_child([] {
                  struct rlimit limit = {4096, 4096};
                  if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                      return 10;
                  return save_rom() != 0 ? 0 : 1;
              }),
              0);
    EXPECT_TRUE(read_file(ROM_FILE_NAME) == old_file);
    EXPECT_FALSE(exists(BACKUP_FOLDER_NAME));   // the folder made for it is empty, so removed
    EXPECT_FALSE(temporary_left("."));

    EXPECT_EQ(in_child([] {
                  if (save_rom() != 0)
                      return 1;
                  rom.bytes[200] ^= 0xFF;
                  struct rlimit limit = {4096, 4096};
                  if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                      return 10;
                  return save_rom() != 0 ? 0 : 2;
              }),
              0);
    EXPECT_TRUE(read_file(ROM_FILE_NAME) == edited);
    EXPECT_TRUE(backups() == std::vector<Bytes>{old_file});
    EXPECT_EQ(names_in(BACKUP_FOLDER_NAME).size(), 1u);   // no temporary left
    EXPECT_FALSE(temporary_left("."));
}

TEST_F(RomFile, SaveThroughASymbolicLinkReplacesItsTarget)
{
    ASSERT_EQ(mkdir("elsewhere", 0755), 0);
    write_file("elsewhere/real.nes", pattern(ROM_IMAGE_SIZE, 5));
    ASSERT_EQ(symlink("elsewhere/real.nes", ROM_FILE_NAME), 0);
    ASSERT_EQ(load_rom(), 0);
    rom.bytes[0x1234] ^= 0x5A;
    Bytes edited = image();
    EXPECT_EQ(in_child([] { return save_rom() == 0 ? 0 : 1; }), 0);
    struct stat st;
    ASSERT_EQ(lstat(ROM_FILE_NAME, &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(read_file("elsewhere/real.nes") == edited);
    EXPECT_FALSE(temporary_left("elsewhere"));
}

TEST_F(RomFile, BackupHoldsTheFileAsItStoodBeforeTheFirstSave)
{
    Bytes first = pattern(ROM_IMAGE_SIZE, 6);
    write_file(ROM_FILE_NAME, first);
    ASSERT_EQ(load_rom(), 0);
    EXPECT_EQ(in_child([] {
                  rom.bytes[10] = 0x01;
                  if (save_rom() != 0)
                      return 1;
                  // The file now holds the first save; the backup must not follow it.
                  rom.bytes[11] = 0x02;
                  if (save_rom() != 0)
                      return 2;
                  return 0;
              }),
              0);
    Bytes saved = first;
    saved[10] = 0x01;
    saved[11] = 0x02;
    EXPECT_TRUE(read_file(ROM_FILE_NAME) == saved);
    EXPECT_TRUE(backups() == std::vector<Bytes>{first});
}

// The report names the backup the run's first save made, by either way of
// saving (a second name of the image makes it a rewrite in place, whose
// copy is the backup under another name), and later saves none.
TEST_F(RomFile, TheReportNamesTheBackupOfTheFirstSaveAlone)
{
    for (bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "in place" : "renamed");
        fresh_run();
        write_file(ROM_FILE_NAME, pattern(ROM_IMAGE_SIZE, 7));
        if (in_place)
            ASSERT_EQ(link(ROM_FILE_NAME, "other-name.nes"), 0);
        ASSERT_EQ(load_rom(), 0);
        std::string err;
        EXPECT_EQ(in_child(
                      [] {
                          rom.bytes[10] ^= 1;
                          SaveReport first = write_rom();
                          if (first.result != SAVE_DONE || !first.backup_path)
                              return 1;
                          fprintf(stderr, "%s\n", first.backup_path);
                          rom.bytes[10] ^= 1;
                          SaveReport second = write_rom();
                          return second.result == SAVE_DONE && !second.backup_path ? 0 : 2;
                      },
                      false, &err),
                  0);
        std::vector<std::string> names = names_in(BACKUP_FOLDER_NAME);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(err, std::string(BACKUP_FOLDER_NAME) + "/" + names[0] + "\n");
    }
}

TEST_F(RomFile, SaveKeepsThePermissionBits)
{
    write_file(ROM_FILE_NAME, pattern(ROM_IMAGE_SIZE, 7));
    ASSERT_EQ(chmod(ROM_FILE_NAME, 0640), 0);
    ASSERT_EQ(load_rom(), 0);
    EXPECT_EQ(in_child([] { return save_rom() == 0 ? 0 : 1; }), 0);
    struct stat st;
    ASSERT_EQ(stat(ROM_FILE_NAME, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(RomFile, DiffersFromDiskTracksEditsLoadsAndSaves)
{
    write_file(ROM_FILE_NAME, pattern(ROM_IMAGE_SIZE, 8));
    ASSERT_EQ(load_rom(), 0);
    EXPECT_FALSE(rom_differs_from_disk());
    rom.bytes[ROM_IMAGE_SIZE - 1] ^= 1;
    EXPECT_TRUE(rom_differs_from_disk());
    EXPECT_EQ(in_child([] {
                  if (save_rom() != 0)
                      return 1;
                  return rom_differs_from_disk() ? 2 : 0;
              }),
              0);
    // This process did not save, so a reload is what brings it back in step.
    EXPECT_TRUE(rom_differs_from_disk());
    ASSERT_EQ(load_rom(), 0);
    EXPECT_FALSE(rom_differs_from_disk());
    EXPECT_EQ(rom.bytes[ROM_IMAGE_SIZE - 1], pattern(ROM_IMAGE_SIZE, 8)[ROM_IMAGE_SIZE - 1] ^ 1);
}

// Every run's first save keeps the file as it stood in a backup of its own;
// none replaces another, and a megaman3.nes.bak of the user's is left alone.
TEST_F(RomFile, EachRunKeepsABackupAndNoneIsReplaced)
{
    Bytes original = pattern(ROM_IMAGE_SIZE, 9);
    write_file(ROM_FILE_NAME, original);
    Bytes own_bak = pattern(1000, 10);
    write_file("megaman3.nes.bak", own_bak);
    ASSERT_EQ(chmod("megaman3.nes.bak", 0444), 0);

    std::vector<Bytes> before_each_run;
    for (int run = 0; run < 3; run++) {
        ASSERT_EQ(load_rom(), 0);
        before_each_run.push_back(image());
        rom.bytes[20 + run] ^= 0xFF;
        EXPECT_EQ(in_child([] {
                      if (save_rom() != 0)
                          return 1;
                      rom.bytes[30] ^= 0xFF;   // a second save of the run takes no backup
                      return save_rom() == 0 ? 0 : 2;
                  }),
                  0)
            << "run " << run;
    }
    EXPECT_TRUE(before_each_run[0] == original);
    EXPECT_TRUE(backups() == before_each_run);
    EXPECT_TRUE(read_file("megaman3.nes.bak") == own_bak);
    for (const std::string &name : names_in(BACKUP_FOLDER_NAME))
        EXPECT_EQ(stat_of((std::string(BACKUP_FOLDER_NAME) + "/" + name).c_str()).st_mode & 0777, 0644u)
            << name;
}

// How a save writes, decided per save. Each case starts from nobody's
// folder "user" holding nobody's megaman3.nes (0644, one link), loaded and
// then edited; arrange() changes that, and the save runs as root or as
// nobody.
enum class Way { RENAMED, IN_PLACE, NOT_SAVED };
enum class Backup { KEPT, REPORTED_MISSING, NOT_TRIED };

struct SaveCase {
    const char *name;
    void (*arrange)();
    bool as_nobody;
    Way way;
    Backup backup;
    const char *reason = nullptr;   // what standard error gives for a missing backup
    unsigned backup_mode = 0;       // the backup's permission bits, where not the file's own
};

const SaveCase SAVE_CASES[] = {
    // The rename way: the new file is the same file to everyone.
    {"one_link_writable_folder", [] {}, false, Way::RENAMED, Backup::KEPT},
    // Write protection is the user's word.
    {"write_protected", [] { chmod(ROM_FILE_NAME, 0444); }, true, Way::NOT_SAVED, Backup::NOT_TRIED},
    // Root saves another user's file: owner and group stay (fchown).
    {"other_owner_saved_by_root", [] { chmod(ROM_FILE_NAME, 0640); }, false, Way::RENAMED, Backup::KEPT},
    // A group member may write but not give a new file root's ownership.
    {"group_writable_file_of_root",
     [] {
         if (chown(ROM_FILE_NAME, 0, NOBODY) != 0 || chmod(ROM_FILE_NAME, 0664) != 0)
             ADD_FAILURE();
     },
     true, Way::IN_PLACE, Backup::KEPT},
    // Users an access control list names keep their access. The backup has
    // no list, and its group none of the list's widest grant.
    {"access_control_list", grant_nobody_by_access_list, false, Way::IN_PLACE, Backup::KEPT, nullptr, 0604},
    // A file of a group the user is not in: the backup cannot be of that
    // group, and is readable by no group rather than by the user's own.
    {"file_of_a_group_not_the_users",
     [] {
         if (chown(ROM_FILE_NAME, NOBODY, 0) != 0 || chmod(ROM_FILE_NAME, 0640) != 0)
             ADD_FAILURE();
     },
     true, Way::IN_PLACE, Backup::KEPT, nullptr, 0600},
    // Another name of the file sees the new bytes.
    {"second_hard_link", [] { link(ROM_FILE_NAME, "other-name.nes"); }, false, Way::IN_PLACE, Backup::KEPT},
    // No new file can be made here: neither the backup nor the rename's.
    {"folder_takes_no_new_files", [] { chmod(".", 0555); }, true, Way::IN_PLACE, Backup::REPORTED_MISSING,
     "(mkdir: Permission denied)"},
    // A file where the backups folder would be.
    {"file_in_the_way_of_the_backups",
     [] {
         FILE *f = fopen(BACKUP_FOLDER_NAME, "w");
         if (f)
             fclose(f);
     },
     false, Way::RENAMED, Backup::REPORTED_MISSING, "(open: Not a directory)"},
    // A backups folder that takes no new files.
    {"backups_folder_not_writable", [] { mkdir(BACKUP_FOLDER_NAME, 0555); }, true, Way::RENAMED,
     Backup::REPORTED_MISSING, "(open: Permission denied)"},
    // The folder's default access list would let another user read every new
    // file there: the image (0600 here) and its backup give it no access.
    {"default_access_list_of_the_folder",
     [] {
         chmod(ROM_FILE_NAME, 0600);
         set_access_list(".", "system.posix_acl_default", 12345, 4);
     },
     false, Way::RENAMED, Backup::KEPT},
    // The backups folder name is a link to a folder of another user: nothing
    // there is touched, not even a temporary of the same name.
    {"backups_folder_a_link_to_another_users_folder",
     [] {
         if (mkdir("theirs", 0777) != 0 || chown("theirs", NOBODY, NOBODY) != 0
             || symlink("theirs", BACKUP_FOLDER_NAME) != 0)
             ADD_FAILURE();
         FILE *f = fopen("theirs/megaman3.nes.saving", "w");
         if (f)
             fclose(f);
     },
     false, Way::RENAMED, Backup::REPORTED_MISSING,
     "(megaman3.nes.backups is a symbolic link to a folder of another user: not used)"},
};

void PrintTo(const SaveCase &c, std::ostream *os) { *os << c.name; }

// The home folder is the user's who saves: nobody's where the save runs as
// nobody.
class SaveWays : public ::testing::TestWithParam<SaveCase> {
protected:
    void SetUp() override
    {
        fresh_run();
        chmod(".", 0711);
        if (GetParam().as_nobody && running_as_root())
            chown(fake_home().c_str(), NOBODY, NOBODY);
    }
};

TEST_P(SaveWays, KeepWhatTheUserReliesOn)
{
    const SaveCase &c = GetParam();
    if (!running_as_root())
        GTEST_SKIP() << "needs root to give files to another user";
    ASSERT_EQ(mkdir("user", 0755), 0);
    ASSERT_EQ(chown("user", NOBODY, NOBODY), 0);
    ASSERT_EQ(chdir("user"), 0);
    Bytes original = pattern(ROM_IMAGE_SIZE, 11);
    write_file(ROM_FILE_NAME, original);
    ASSERT_EQ(chown(ROM_FILE_NAME, NOBODY, NOBODY), 0);
    ASSERT_EQ(chmod(ROM_FILE_NAME, 0644), 0);
    ASSERT_EQ(load_rom(), 0);
    rom.bytes[0x4321] ^= 0xA5;
    Bytes edited = image();
    c.arrange();
    struct stat before = stat_of(ROM_FILE_NAME);
    ssize_t access_list_before = access_list_size(ROM_FILE_NAME);
    std::vector<std::string> names_before = names_in(".");
    std::vector<std::string> theirs_before = names_in("theirs");

    std::string err;
    int result = in_child(save_in_child, c.as_nobody, &err);
    chmod(".", 0755);

    struct stat after = stat_of(ROM_FILE_NAME);
    EXPECT_EQ(result, c.way == Way::NOT_SAVED ? 1 : 0) << err;
    EXPECT_TRUE(read_file(ROM_FILE_NAME) == (c.way == Way::NOT_SAVED ? original : edited));
    EXPECT_EQ(after.st_ino != before.st_ino, c.way == Way::RENAMED);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    EXPECT_EQ(access_list_size(ROM_FILE_NAME), access_list_before);
    if (before.st_nlink > 1) {
        EXPECT_TRUE(read_file("other-name.nes") == read_file(ROM_FILE_NAME));
    }

    // Nothing else is written but the backup.
    std::vector<std::string> names_after = names_in(".");
    if (c.backup == Backup::KEPT)
        names_before.push_back(BACKUP_FOLDER_NAME);
    std::sort(names_before.begin(), names_before.end());
    EXPECT_EQ(names_after, names_before);
    if (c.backup == Backup::KEPT) {
        EXPECT_TRUE(backups() == std::vector<Bytes>{original});
        for (const std::string &name : names_in(BACKUP_FOLDER_NAME)) {
            std::string backup = std::string(BACKUP_FOLDER_NAME) + "/" + name;
            EXPECT_LT(access_list_size(backup.c_str()), 0) << name;
            EXPECT_EQ(stat_of(backup.c_str()).st_mode & 0777, c.backup_mode ? c.backup_mode : before.st_mode & 0666)
                << name;
        }
    }
    EXPECT_EQ(names_in("theirs"), theirs_before);
    bool reported = err.find("No backup of megaman3.nes was kept") != std::string::npos;
    EXPECT_EQ(reported, c.backup == Backup::REPORTED_MISSING) << err;
    if (c.reason) {
        EXPECT_NE(err.find(std::string("No backup of megaman3.nes was kept ") + c.reason), std::string::npos) << err;
    }
}

static std::string save_case_name(const ::testing::TestParamInfo<SaveCase> &param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveWays, ::testing::ValuesIn(SAVE_CASES), save_case_name);

// A FIFO in place of the image: nothing waits on it; it is not loaded and
// not replaced. An alarm ends a child that would hang.
TEST_F(RomFile, FifoIsNeitherReadNorReplacedAndNothingWaits)
{
    ASSERT_EQ(mkfifo(ROM_FILE_NAME, 0644), 0);
    int result = in_child([] {
        alarm(5);
        if (load_rom() == 0)
            return 1;
        return save_rom() != 0 ? 0 : 2;
    });
    EXPECT_EQ(result, 0) << "-1: the child hung and was ended by its alarm";
    EXPECT_TRUE(S_ISFIFO(stat_of(ROM_FILE_NAME).st_mode));
    EXPECT_EQ(names_in("."), std::vector<std::string>{ROM_FILE_NAME});
}

// Two fatal exits with edits leave two rescue files, each no more readable
// than the image.
TEST_F(RomFile, EveryRescueTakesANewName)
{
    write_file(ROM_FILE_NAME, pattern(ROM_IMAGE_SIZE, 12));
    ASSERT_EQ(chmod(ROM_FILE_NAME, 0640), 0);
    ASSERT_EQ(load_rom(), 0);
    umask(022);
    std::vector<Bytes> rescued;
    for (int exit_number = 0; exit_number < 2; exit_number++) {
        rom.bytes[40] = (uint8_t)(0x10 + exit_number);
        rescued.push_back(image());
        const char *path = rescue_rom();
        ASSERT_NE(path, nullptr);
        EXPECT_STREQ(path, exit_number == 0 ? "megaman3.nes.rescue" : "megaman3.nes.rescue.1");
    }
    EXPECT_TRUE(read_file("megaman3.nes.rescue") == rescued[0]);
    EXPECT_TRUE(read_file("megaman3.nes.rescue.1") == rescued[1]);
    EXPECT_EQ(stat_of("megaman3.nes.rescue").st_mode & 0777, 0640u);
    EXPECT_FALSE(temporary_left("."));
}

// A folder whose default access list names another user: the rescue of an
// image only its owner could read is readable by its owner alone.
TEST_F(RomFile, RescueGetsNoAccessFromTheFoldersDefaultList)
{
    write_file(ROM_FILE_NAME, pattern(ROM_IMAGE_SIZE, 20));
    ASSERT_EQ(chmod(ROM_FILE_NAME, 0600), 0);
    ASSERT_EQ(load_rom(), 0);
    set_access_list(".", "system.posix_acl_default", 12345, 4);
    const char *path = rescue_rom();
    ASSERT_NE(path, nullptr);
    EXPECT_LT(access_list_size(path), 0);
    EXPECT_EQ(stat_of(path).st_mode & 0777, 0600u);
}

// Where the working folder takes no file the rescue goes to the system's
// temporary folder, under a name of its own even while another user holds
// megaman3.nes.rescue there, and readable by its owner only.
TEST_F(RomFile, RescueInTheTemporaryFolderTakesAUniqueName)
{
    if (!running_as_root())
        GTEST_SKIP() << "needs root to act as two users";
    std::string held = std::string(P_tmpdir) + "/" + RESCUE_FILE_NAME;
    bool planted = false;
    if (!exists(held.c_str())) {
        write_file(held.c_str(), Bytes(5, 0x42));
        planted = true;
    }
    Bytes held_bytes = read_file(held.c_str());
    ASSERT_EQ(chmod(scratch_dir(), 0711), 0);
    ASSERT_EQ(mkdir("user", 0555), 0);
    ASSERT_EQ(chown("user", NOBODY, NOBODY), 0);
    ASSERT_EQ(chdir("user"), 0);
    rom.bytes[50] = 0x99;
    Bytes edited = image();

    std::string err;
    int result = in_child(
        [] {
            const char *path = rescue_rom();
            if (!path)
                return 1;
            fputs(path, stderr);
            return 0;
        },
        true, &err);
    ASSERT_EQ(result, 0) << err;
    EXPECT_EQ(err.rfind(held + "-", 0), 0u) << err;
    struct stat st = stat_of(err.c_str());
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, NOBODY);
    EXPECT_TRUE(read_file(err.c_str()) == edited);
    EXPECT_TRUE(read_file(held.c_str()) == held_bytes);
    EXPECT_TRUE(names_in(".").empty());
    unlink(err.c_str());
    if (planted)
        unlink(held.c_str());
}

// With no image on disk the first save makes it; there was nothing to back
// up, and the run's later saves back up nothing either.
TEST_F(RomFile, SaveWithoutAFileMakesItAndNoBackup)
{
    set_image(pattern(ROM_IMAGE_SIZE, 13));
    EXPECT_EQ(in_child([] {
                  if (save_rom() != 0)
                      return 1;
                  rom.bytes[60] ^= 0xFF;
                  return save_rom() == 0 ? 0 : 2;
              }),
              0);
    Bytes expected = pattern(ROM_IMAGE_SIZE, 13);
    expected[60] ^= 0xFF;
    EXPECT_TRUE(read_file(ROM_FILE_NAME) == expected);
    EXPECT_EQ(names_in("."), std::vector<std::string>{ROM_FILE_NAME});
}

// Where no whole copy of the file can be made first (a file-size limit
// stops every new file), a save that must rewrite in place (a hard link)
// is refused and the image is untouched, so nothing counts as lost.
TEST_F(RomFile, NoRoomForTheCopyRefusesTheRewriteInPlace)
{
    Bytes original = pattern(ROM_IMAGE_SIZE, 14);
    write_file(ROM_FILE_NAME, original);
    ASSERT_EQ(link(ROM_FILE_NAME, "other-name.nes"), 0);
    ASSERT_EQ(load_rom(), 0);
    std::string err;
    EXPECT_EQ(in_child(
                  [] {
                      rom.bytes[7] ^= 1;
                      struct rlimit limit = {4096, 4096};
                      if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                          return 10;
                      if (save_rom() == 0)
                          return 2;
                      rom.bytes[7] ^= 1;
                      return rom_differs_from_disk() ? 3 : 0;
                  },
                  false, &err),
              0)
        << err;
    EXPECT_TRUE(read_file(ROM_FILE_NAME) == original);
    EXPECT_NE(err.find("megaman3.nes was not saved: no copy of it could be made before rewriting it in place"
                       " (write: File too large)"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("it is rewritten in place"), std::string::npos) << err;   // it is not
    EXPECT_EQ(names_in("."), (std::vector<std::string>{ROM_FILE_NAME, "other-name.nes"}));
}

// Failing calls of a rewrite in place (a second hard link makes the save take
// that way), injected in the second save of a run, whose copy is a file of
// its own: the image is put back as the first save left it and the copy
// removed; or, where putting back fails too, the copy is kept and named.
// (The first two closes of the image file are those of the check that it
// may be written and of its copy's reading.)
struct RewriteFault {
    const char *name;
    const char *faults;     // QUORVIK_FAULTS
    bool put_back;          // else damaged, and the copy kept
    const char *message;
};

const RewriteFault REWRITE_FAULTS[] = {
    {"no_space_part_way", "write:ENOSPC:=megaman3.nes:100000:1", true,
     "Rewriting megaman3.nes in place failed (write: No space left on device); it was put back as it was"},
    {"ftruncate_fails", "ftruncate:EIO:=megaman3.nes:0:1", true,
     "Rewriting megaman3.nes in place failed (ftruncate: Input/output error); it was put back"},
    {"fsync_fails", "fsync:EIO:=megaman3.nes:0:1", true,
     "Rewriting megaman3.nes in place failed (fsync: Input/output error); it was put back"},
    {"close_fails", "close:EIO:=megaman3.nes:2:1", true,
     "Rewriting megaman3.nes in place failed (close: Input/output error); it was put back"},
    {"putting_back_fails_too", "fsync:EIO:=megaman3.nes", false,
     "Rewriting megaman3.nes in place failed (fsync: Input/output error), and so did putting it back"
     " (fsync: Input/output error): megaman3.nes is damaged; its last good state is in"
     " megaman3.nes.backups/megaman3.nes.before-save."},
};

void PrintTo(const RewriteFault &c, std::ostream *os) { *os << c.name; }

class RewriteFaults : public ::testing::TestWithParam<RewriteFault> {
protected:
    void SetUp() override { fresh_run(); }
};

const RewriteFault *current_fault;

TEST_P(RewriteFaults, ImageIsPutBackOrItsLastStateNamed)
{
    current_fault = &GetParam();
    Bytes original = pattern(ROM_IMAGE_SIZE, 15);
    write_file(ROM_FILE_NAME, original);
    ASSERT_EQ(link(ROM_FILE_NAME, "other-name.nes"), 0);
    ASSERT_EQ(load_rom(), 0);
    rom.bytes[1] ^= 1;
    Bytes first = image();
    std::string err;
    int result = in_child(
        [] {
            if (save_rom() != 0)
                return 1;
            rom.bytes[2] ^= 1;
            setenv("QUORVIK_FAULTS", current_fault->faults, 1);
            int saved = save_rom();
            unsetenv("QUORVIK_FAULTS");
            if (saved == 0)
                return 2;
            // Edits or not, a damaged image is not on disk.
            rom.bytes[2] ^= 1;
            return rom_differs_from_disk() == current_fault->put_back ? 3 : 0;
        },
        false, &err);
    EXPECT_EQ(result, 0) << err;
    EXPECT_NE(err.find(current_fault->message), std::string::npos) << err;
    std::vector<std::string> kept = names_in(BACKUP_FOLDER_NAME);
    ASSERT_EQ(kept.size(), current_fault->put_back ? 1u : 2u) << err;
    EXPECT_TRUE(read_file((std::string(BACKUP_FOLDER_NAME) + "/" + kept[0]).c_str()) == original);
    if (current_fault->put_back) {
        EXPECT_TRUE(read_file(ROM_FILE_NAME) == first);
    } else {
        EXPECT_EQ(kept[1].rfind("megaman3.nes.before-save.", 0), 0u);
        EXPECT_TRUE(read_file((std::string(BACKUP_FOLDER_NAME) + "/" + kept[1]).c_str()) == first);
    }
    EXPECT_EQ(names_in("."), (std::vector<std::string>{ROM_FILE_NAME, BACKUP_FOLDER_NAME, "other-name.nes"}));
}

static std::string rewrite_fault_name(const ::testing::TestParamInfo<RewriteFault> &param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, RewriteFaults, ::testing::ValuesIn(REWRITE_FAULTS), rewrite_fault_name);

// A file replaced by another while its save copies it (the save stopped at
// the copy's first write) is not rewritten: neither the new file nor the
// old one under its other name is written, and the save says why without
// calling anything damaged.
TEST_F(RomFile, FileReplacedBeforeTheRewriteInPlaceIsNotWritten)
{
    Bytes original = pattern(ROM_IMAGE_SIZE, 41), replacement = pattern(ROM_IMAGE_SIZE, 42);
    write_file(ROM_FILE_NAME, original);
    ASSERT_EQ(link(ROM_FILE_NAME, "other-name.nes"), 0);   // the save rewrites in place
    ASSERT_EQ(load_rom(), 0);
    rom.bytes[1] ^= 1;
    int err_pipe[2];
    ASSERT_EQ(pipe(err_pipe), 0);
    fflush(nullptr);
    pid_t saving = fork();
    if (saving == 0) {
        dup2(err_pipe[1], 2);
        setenv("QUORVIK_FAULTS", "write:STOP:/megaman3.nes.backups/megaman3.nes.saving:0:1", 1);
        _exit(save_rom() == 0 ? 0 : 1);
    }
    close(err_pipe[1]);
    int status = 0;
    ASSERT_EQ(waitpid(saving, &status, WUNTRACED), saving);
    ASSERT_TRUE(WIFSTOPPED(status));
    write_file("replacement.nes", replacement);
    ASSERT_EQ(rename("replacement.nes", ROM_FILE_NAME), 0);
    kill(saving, SIGCONT);
    std::string err;
    char buffer[512];
    ssize_t n;
    while ((n = read(err_pipe[0], buffer, sizeof buffer)) > 0)
        err.append(buffer, (size_t)n);
    close(err_pipe[0]);
    ASSERT_EQ(waitpid(saving, &status, 0), saving);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << err;
    EXPECT_NE(err.find("megaman3.nes was not saved (the file was replaced during the save)"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("damaged"), std::string::npos) << err;
    EXPECT_TRUE(read_file(ROM_FILE_NAME) == replacement);
    EXPECT_TRUE(read_file("other-name.nes") == original);
}

// A disk with room for the image but for no new file beside it: neither the
// backup nor the rename's temporary can be written, so the file is rewritten
// in place after a copy in the temporary folder, which is removed once the
// save is on disk; standard error says what was skipped.
TEST_F(RomFile, NoRoomBesideTheImageRewritesInPlace)
{
    Bytes original = pattern(ROM_IMAGE_SIZE, 16);
    write_file(ROM_FILE_NAME, original);
    ASSERT_EQ(load_rom(), 0);
    rom.bytes[3] ^= 1;
    Bytes edited = image();
    ino_t inode = stat_of(ROM_FILE_NAME).st_ino;
    std::string err;
    EXPECT_EQ(in_child(
                  [] {
                      setenv("QUORVIK_FAULTS", "write:ENOSPC:/megaman3.nes.saving", 1);
                      return save_rom();
                  },
                  false, &err),
              0)
        << err;
    EXPECT_TRUE(read_file(ROM_FILE_NAME) == edited);
    EXPECT_EQ(stat_of(ROM_FILE_NAME).st_ino, inode);
    EXPECT_NE(err.find("No backup of megaman3.nes was kept (write: No space left on device)"), std::string::npos)
        << err;
    EXPECT_NE(err.find("No room for a new file beside megaman3.nes (write: No space left on device): it is"
                       " rewritten in place"),
              std::string::npos)
        << err;
    EXPECT_EQ(names_in("."), std::vector<std::string>{ROM_FILE_NAME});
}

// The image with a second name, so that a save rewrites it in place, and a
// file in the way of megaman3.nes.backups, so that its copy goes elsewhere.
void image_to_copy_elsewhere(const Bytes &original)
{
    write_file(ROM_FILE_NAME, original);
    ASSERT_EQ(link(ROM_FILE_NAME, "other-name.nes"), 0);
    write_file(BACKUP_FOLDER_NAME, Bytes(3, 1));
    ASSERT_EQ(load_rom(), 0);
}

constexpr const char *NO_BACKUP = "No backup of megaman3.nes was kept (open: Not a directory)\n";

// Where the backups folder cannot take the copy made before a rewrite in
// place, it goes to the user's own folder under the home folder: used only
// when it is no symbolic link and the user's, made private, and emptied
// again once the save is on disk. Else no copy is made and nothing saved.
TEST_F(RomFile, CopyOutsideTheBackupsFolderOnlyInAFolderOfTheUsersOwn)
{
    struct Case {
        const char *name;
        const char *planted;   // what stands at the folder's place: "", "link" or "nobody's"
        std::string message;
    };
    const std::string refused =
        "megaman3.nes was not saved: no copy of it could be made before rewriting it in place (";
    const Case cases[] = {
        {"made_where_missing", "", NO_BACKUP + std::string("saved megaman3.nes\n")},
        {"symbolic_link", "link", NO_BACKUP + refused + "the folder for copies is a symbolic link: not used)\n"},
        {"another_users", "nobody's", NO_BACKUP + refused + "the folder for copies is not the user's own: not used)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!strcmp(c.planted, "nobody's") && !running_as_root())
            continue;   // needs root to give a folder to another user
        fresh_run();
        Bytes original = pattern(ROM_IMAGE_SIZE, 22);
        image_to_copy_elsewhere(original);
        const std::string folder = fallback_folder(), elsewhere = fake_home() + "/elsewhere";
        if (*c.planted) {
            ASSERT_EQ(system(("mkdir -p '" + folder + "' '" + elsewhere + "'").c_str()), 0);
            ASSERT_EQ(rmdir(folder.c_str()), 0);
            ASSERT_EQ(!strcmp(c.planted, "link") ? symlink(elsewhere.c_str(), folder.c_str())
                                                 : mkdir(folder.c_str(), 0700) | chown(folder.c_str(), NOBODY, NOBODY),
                      0);
        }
        rom.bytes[5] ^= 1;
        Bytes edited = image();
        std::string err;
        bool saves = !*c.planted;
        EXPECT_EQ(in_child(save_in_child, false, &err), saves ? 0 : 1);
        EXPECT_EQ(err, c.message);
        EXPECT_TRUE(read_file(ROM_FILE_NAME) == (saves ? edited : original));
        EXPECT_TRUE(names_in(folder.c_str()).empty());
        EXPECT_TRUE(names_in(elsewhere.c_str()).empty());
        if (saves) {
            EXPECT_EQ(stat_of(folder.c_str()).st_mode & 0777, 0700u);
        }
    }
}

// A run killed while it writes that copy leaves a temporary only, never a
// whole copy's name; one killed during the rewrite leaves the whole copy
// under its name, and the next start names it.
TEST_F(RomFile, KilledSaveLeavesOnlyWholeCopiesNamedAndTheNextStartNamesThem)
{
    struct Case {
        const char *name;
        const char *faults;   // QUORVIK_FAULTS: where the save stops, to be killed
        bool whole_copy;
    };
    const Case cases[] = {
        {"while_writing_the_copy", "write:STOP:/megaman3.nes.before-save.saving", false},
        {"during_the_rewrite", "fsync:STOP:=megaman3.nes", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh_run();
        Bytes original = pattern(ROM_IMAGE_SIZE, 23);
        image_to_copy_elsewhere(original);
        rom.bytes[5] ^= 1;
        pid_t saving = stopped_save(c.faults);
        ASSERT_GT(saving, 0);
        int status = 0;
        kill(saving, SIGKILL);
        ASSERT_EQ(waitpid(saving, &status, 0), saving);

        const std::string folder = fallback_folder();
        std::vector<std::string> left = names_in(folder.c_str());
        ASSERT_EQ(left.size(), 1u);
        const std::string copy = folder + "/" + left[0];
        bool named_whole = left[0].rfind("megaman3.nes.before-save.20", 0) == 0;
        EXPECT_EQ(named_whole, c.whole_copy) << left[0];
        if (c.whole_copy) {
            EXPECT_TRUE(read_file(copy.c_str()) == original);
        }
        EXPECT_EQ(stat_of(folder.c_str()).st_mode & 0777, 0700u);
        std::string err;
        EXPECT_EQ(in_child([] { return prepare_saving(), 0; }, false, &err), 0);
        EXPECT_EQ(err, c.whole_copy ? copy + " holds megaman3.nes as it stood before a save that did not finish:"
                                              " see README.TXT\n"
                                    : "");
    }
}

// A run's first save that must rewrite in place, its backup being the file
// as it stood, killed during the rewrite: the next start names a file that
// holds the last saved state, the backup under a before-save name.
TEST_F(RomFile, KilledFirstSaveInPlaceHasItsBackupNamedAtTheNextStart)
{
    Bytes original = pattern(ROM_IMAGE_SIZE, 24);
    write_file(ROM_FILE_NAME, original);
    ASSERT_EQ(link(ROM_FILE_NAME, "other-name.nes"), 0);   // the save rewrites in place
    ASSERT_EQ(load_rom(), 0);
    rom.bytes[5] ^= 1;
    pid_t saving = stopped_save("fsync:STOP:=megaman3.nes");
    ASSERT_GT(saving, 0);
    int status = 0;
    kill(saving, SIGKILL);
    ASSERT_EQ(waitpid(saving, &status, 0), saving);

    std::string err;
    EXPECT_EQ(in_child([] { return prepare_saving(), 0; }, false, &err), 0);
    const std::string ends = " holds megaman3.nes as it stood before a save that did not finish: see README.TXT\n";
    ASSERT_GT(err.size(), ends.size());
    EXPECT_EQ(err.substr(err.size() - ends.size()), ends) << err;
    const std::string named = err.substr(0, err.size() - ends.size());
    EXPECT_TRUE(read_file(named.c_str()) == original) << named;
    std::vector<std::string> kept = names_in(BACKUP_FOLDER_NAME);
    ASSERT_EQ(kept.size(), 2u);
    const std::string backup = std::string(BACKUP_FOLDER_NAME) + "/" + kept[0];
    EXPECT_EQ(kept[0].rfind("megaman3.nes.20", 0), 0u) << kept[0];
    EXPECT_EQ(stat_of(named.c_str()).st_ino, stat_of(backup.c_str()).st_ino) << named << " is not " << backup;
}

// With no home folder (no entry in the user database) and no backups
// folder, a save that must rewrite in place is refused for both reasons.
TEST_F(RomFile, NoHomeFolderAndNoBackupsFolderNameBothReasons)
{
    Bytes original = pattern(ROM_IMAGE_SIZE, 25);
    image_to_copy_elsewhere(original);
    setenv("QUORVIK_FAULTS_HOME", "-", 1);
    std::string err;
    EXPECT_EQ(in_child(
                  [] {
                      prepare_saving();
                      rom.bytes[5] ^= 1;
                      return save_rom();
                  },
                  false, &err),
              1);
    EXPECT_EQ(err, std::string(NO_BACKUP)
                       + "megaman3.nes was not saved: no copy of it could be made before rewriting it in place"
                         " (open: Not a directory; no home folder was found for a copy elsewhere)\n");
    EXPECT_TRUE(read_file(ROM_FILE_NAME) == original);
}

// Two editors saving in one folder: the first is stopped between writing its
// temporary and renaming it while the second saves whole. Neither touches
// the other's temporary; the later rename wins with a whole image.
TEST_F(RomFile, TwoSavesRacingInOneFolderEachPublishAWholeImage)
{
    write_file(ROM_FILE_NAME, pattern(ROM_IMAGE_SIZE, 17));
    ASSERT_EQ(load_rom(), 0);
    set_image(pattern(ROM_IMAGE_SIZE, 18));
    Bytes first = image();
    pid_t stopped = stopped_save("renameat:STOP:megaman3.nes.saving.");
    ASSERT_GT(stopped, 0);
    int status = 0;
    set_image(pattern(ROM_IMAGE_SIZE, 19));
    EXPECT_EQ(in_child(save_in_child), 0);
    EXPECT_TRUE(read_file(ROM_FILE_NAME) == image());
    kill(stopped, SIGCONT);
    ASSERT_EQ(waitpid(stopped, &status, 0), stopped);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(read_file(ROM_FILE_NAME) == first);
    EXPECT_EQ(names_in("."), (std::vector<std::string>{ROM_FILE_NAME, BACKUP_FOLDER_NAME}));
    EXPECT_EQ(names_in(BACKUP_FOLDER_NAME).size(), 2u);
}

// At start-up a temporary is removed only when provably stale: its process
// is gone, nobody holds it locked and it is not new. A whole copy left by an
// unfinished save is kept and named on standard error.
TEST_F(RomFile, StartRemovesOnlyTemporariesOfDeadRuns)
{
    const std::string gone = "999999999";   // above any process number
    const std::string alive = std::to_string(getpid());
    ASSERT_EQ(mkdir(BACKUP_FOLDER_NAME, 0755), 0);
    struct Planted {
        std::string name;
        bool old, locked, removed;
    };
    const std::string B = std::string(BACKUP_FOLDER_NAME) + "/";
    const Planted planted[] = {
        {"megaman3.nes.saving." + gone + "-1", true, false, true},
        {"megaman3.nes.rescue.saving." + gone + "-2", true, false, true},
        {B + "megaman3.nes.saving." + gone + "-3", true, false, true},
        {"megaman3.nes.saving." + gone + "-4", true, true, false},     // locked: someone writes it
        {"megaman3.nes.saving." + alive + "-5", true, false, false},   // its process runs
        {"megaman3.nes.saving." + gone + "-6", false, false, false},   // just made
        {"megaman3.nes.saving", true, false, false},                   // not a temporary of ours
        {B + "megaman3.nes.before-save.20261213-101010", true, false, false},
    };
    std::vector<int> locks;
    for (const Planted &p : planted) {
        write_file(p.name.c_str(), Bytes(10, 0x77));
        if (p.old) {
            struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, p.name.c_str(), times, 0), 0);
        }
        if (p.locked) {
            locks.push_back(open(p.name.c_str(), O_RDONLY));
            ASSERT_EQ(flock(locks.back(), LOCK_EX), 0);
        }
    }
    std::string err;
    EXPECT_EQ(in_child([] { return prepare_saving(), 0; }, false, &err), 0);
    for (const Planted &p : planted)
        EXPECT_EQ(exists(p.name.c_str()), !p.removed) << p.name;
    EXPECT_EQ(err, "megaman3.nes.backups/megaman3.nes.before-save.20261213-101010 holds megaman3.nes as it stood"
                   " before a save that did not finish: see README.TXT\n");
    for (int fd : locks)
        close(fd);
}
