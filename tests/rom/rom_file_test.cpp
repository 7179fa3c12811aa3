// Loading and saving megaman3.nes. Every save runs in a forked child: the
// editor makes its backup only before the first save of a process, and the
// child's copy of that state starts fresh from this process, which never
// saves itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "rom/rom_image.h"
#include "support/headless.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes pattern(size_t size, int seed)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = (uint8_t)(i * 13 + (i >> 9) + seed);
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

Bytes image()
{
    return Bytes(rom.bytes, rom.bytes + ROM_IMAGE_SIZE);
}

void set_image(const Bytes &bytes)
{
    memcpy(rom.bytes, bytes.data(), ROM_IMAGE_SIZE);
}

// Runs body in a forked child and returns its exit status: the body returns
// 0 when all went as expected, else the number of the check that failed.
int in_child(int (*body)())
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());   // no exit handlers: the parent owns the scratch folder
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

class RomFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_editor();
        scratch_dir();
    }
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
    EXPECT_FALSE(exists("megaman3.nes.saving"));
}

TEST_F(RomFile, ShortFileReplacesOnlyTheLeadingPart)
{
    set_image(Bytes(ROM_IMAGE_SIZE, 0xAA));
    write_file(ROM_FILE_NAME, Bytes(1000, 0x11));
    ASSERT_EQ(load_rom(), 0);
    Bytes expected(ROM_IMAGE_SIZE, 0xAA);
    memset(expected.data(), 0x11, 1000);
    EXPECT_TRUE(image() == expected);
    // A later save writes the whole image.
    EXPECT_EQ(in_child([] { return save_rom() == 0 ? 0 : 1; }), 0);
    EXPECT_TRUE(read_file(ROM_FILE_NAME) == expected);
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
    EXPECT_FALSE(exists("megaman3.nes.saving"));
    EXPECT_FALSE(exists(BACKUP_FILE_NAME));
}

TEST_F(RomFile, FailedWritesLeaveTheOldFiles)
{
    // A file-size limit stands in for a full disk (the tests may run as root,
    // for whom permission bits do not stop a write). Case 1 fails while the
    // backup is made, case 2 while the image itself is written after a first
    // save has made the backup.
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
    EXPECT_FALSE(exists(BACKUP_FILE_NAME));
    EXPECT_FALSE(exists("megaman3.nes.saving"));
    EXPECT_FALSE(exists("megaman3.nes.bak.saving"));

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
    EXPECT_TRUE(read_file(BACKUP_FILE_NAME) == old_file);
    EXPECT_FALSE(exists("megaman3.nes.saving"));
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
    EXPECT_FALSE(exists("elsewhere/real.nes.saving"));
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
    EXPECT_TRUE(read_file(BACKUP_FILE_NAME) == first);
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
