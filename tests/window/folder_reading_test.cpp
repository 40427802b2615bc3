/*
 * Checks the functions that read folders and judge file names and mounted volumes, without opening
 * a window. Masks, name order, path chains, mount tables and volume lookup are tried on literal
 * strings. ReadFolder and NormalFolder need a real file system, so they run against a temporary
 * folder, and relative paths also need the working directory moved there. SystemVolumes reads the
 * machine it runs on, so there the checks are limited to properties that do not depend on its
 * mounts.
 */
#include "window/folder_reading.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/test_paths.h"

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

struct MaskCase {
  const char* name;
  const char* mask;
  bool matches;
};

TEST(MaskMatches, AnyPatternWithoutRegardToCase) {
  // A mask is a list of alternatives split at semicolons. Empty alternatives match nothing, so ""
  // rejects "a.bmp", while ";;*.bmp;" still accepts it through its middle part. The star may stand
  // for no characters, so ".bmp" fits "*.bmp", but "bmp" lacks the dot.
  const MaskCase cases[] = {
      {"Photo.BMP", "*.bmp", true},
      {"photo.bmp", "*.BMP", true},
      {"photo.bmpx", "*.bmp", false},
      {"bmp", "*.bmp", false},
      {".bmp", "*.bmp", true},
      {"a.b.jpg", "*.bmp;*.jpg;*.gif", true},
      {"a.GIF", "*.bmp;*.jpg;*.gif", true},
      {"a.png", "*.bmp;*.jpg;*.gif", false},
      {"사진.Jpg", "*.jpg", true},
      {"ÉTÉ.gif", "été.*", true},
      {"a1.bmp", "a?.bmp", true},
      {"a12.bmp", "a?.bmp", false},
      {"aXbXc", "*X*X*", true},
      {"aXb", "*X*X*", false},
      {"anything", "*", true},
      {"", "*", true},
      {"a.bmp", "", false},
      {"a.bmp", ";;*.bmp;", true},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " ~ " << c.mask);
    EXPECT_EQ(MaskMatches(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.matches);
  }
}

TEST(NameLess, IgnoresCaseAndKeepsAFixedOrderForTies) {
  std::vector<std::string> names = {"b.bmp", "B.bmp", "a.bmp", "C.bmp", "사진.bmp", "_x.bmp", "A.bmp"};
  // std::sort is not stable, so NameLess itself must order names that differ in case alone:
  // "b.bmp" stands before "B.bmp" in the input and after it in the result. The underscore (0x5F)
  // lies between 'Z' and 'a', so its first place shows that letters are compared in lower case.
  std::sort(names.begin(), names.end(), NameLess);
  EXPECT_THAT(names, ElementsAre("_x.bmp", "A.bmp", "a.bmp", "B.bmp", "b.bmp", "C.bmp", "사진.bmp"));
}

TEST(ReadFolder, FilesAndFoldersWithoutHiddenOrOtherKinds) {
  TempDir dir;
  WriteFileBytes(dir / "b.txt", {});
  WriteFileBytes(dir / "A.txt", {});
  WriteFileBytes(dir / ".profile", {});
  fs::create_directory(dir / "Zeta");
  fs::create_directory(dir / "alpha");
  fs::create_directory(dir / ".cache");
  // A link counts as what it points to, so this one is listed as a folder. The dangling link and
  // the pipe below are neither file nor folder and appear in neither list.
  fs::create_symlink(dir / "alpha", dir / "to-alpha");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const FolderEntries entries = ReadFolder(dir.path().string());
  EXPECT_THAT(entries.files, ElementsAre("A.txt", "b.txt"));
  EXPECT_THAT(entries.folders, ElementsAre("alpha", "to-alpha", "Zeta"));
  EXPECT_THAT(MatchingFiles(entries, QStringLiteral("a*")), ElementsAre("A.txt"));
}

TEST(ReadFolder, FailsWithTheSystemsErrorNumber) {
  TempDir dir;
  WriteFileBytes(dir / "file", {});
  // On Linux 2 is ENOENT and 20 is ENOTDIR.
  const struct {
    std::string path;
    const char* message;
  } cases[] = {{(dir / "missing").string(), "I/O error 2"}, {(dir / "file").string(), "I/O error 20"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      ReadFolder(c.path);
      ADD_FAILURE() << "no failure";
    } catch (const EInOutError& failure) {
      EXPECT_STREQ(failure.what(), c.message);
    }
  }
}

TEST(NormalFolder, AbsoluteWithoutDotsOrTrailingSlash) {
  EXPECT_EQ(NormalFolder("/"), "/");
  EXPECT_EQ(NormalFolder("//a//b/"), "/a/b");
  EXPECT_EQ(NormalFolder("/a/./b/../c"), "/a/c");
  EXPECT_EQ(NormalFolder("/.."), "/");
  TempDir dir;
  testing_support::CurrentDirGuard here(dir.path());
  EXPECT_EQ(NormalFolder("sub/.."), NormalFolder(dir.path().string()));
  EXPECT_EQ(NormalFolder("sub"), NormalFolder(dir.path().string()) + "/sub");
}

TEST(FolderChain, FromTheRootDown) {
  EXPECT_THAT(FolderChain("/"), ElementsAre("/"));
  EXPECT_THAT(FolderChain("/home"), ElementsAre("/", "/home"));
  EXPECT_THAT(FolderChain("/home/kim/사진/"), ElementsAre("/", "/home", "/home/kim", "/home/kim/사진"));
}

TEST(ParseVolumes, RootAndTheFileSystemsThatHoldFiles) {
  // The second field is the mount point, with a space written as \040, and the third is the type.
  // The place counts too: /run/lock is dropped although it is ext4, while /run/media/kim/CARD
  // stays. The repeated stick is listed once.
  const std::string mounts =
      "proc /proc proc rw,relatime 0 0\n"
      "sysfs /sys sysfs rw 0 0\n"
      "/dev/vda / ext4 rw 0 0\n"
      "devtmpfs /dev devtmpfs rw 0 0\n"
      "tmpfs /dev/shm tmpfs rw 0 0\n"
      "tmpfs /tmp tmpfs rw 0 0\n"
      "cgroup2 /sys/fs/cgroup/unified cgroup2 rw 0 0\n"
      "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
      "/dev/sdc1 /run/media/kim/CARD exfat rw 0 0\n"
      "/dev/sda2 /run/lock ext4 rw 0 0\n"
      "server:/export /mnt/nfs nfs4 rw 0 0\n"
      "kim@host:/ /mnt/ssh fuse.sshfs rw 0 0\n"
      "/dev/loop0 /snap/core/1 squashfs ro 0 0\n"
      "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
      "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
      "garbage\n";
  EXPECT_THAT(ParseVolumes(mounts),
              ElementsAre("/", "/media/cdrom", "/media/usb stick", "/mnt/nfs", "/mnt/ssh", "/run/media/kim/CARD"));
  EXPECT_THAT(ParseVolumes(""), ElementsAre("/"));
}

TEST(VolumeOf, TheLongestMountPointAboveTheFolder) {
  // A mount point must match whole path parts: "/media/usbstick" begins with the text "/media/usb"
  // but lies on "/".
  const std::vector<std::string> volumes = {"/", "/media/usb", "/media/usb/inner", "/mnt"};
  EXPECT_EQ(VolumeOf("/", volumes), "/");
  EXPECT_EQ(VolumeOf("/home/kim", volumes), "/");
  EXPECT_EQ(VolumeOf("/media/usb", volumes), "/media/usb");
  EXPECT_EQ(VolumeOf("/media/usb/photos", volumes), "/media/usb");
  EXPECT_EQ(VolumeOf("/media/usb/inner/x", volumes), "/media/usb/inner");
  EXPECT_EQ(VolumeOf("/media/usbstick", volumes), "/");
  EXPECT_EQ(VolumeOf("/mnt", {}), "/");
}

TEST(SystemVolumes, StartsAtTheRootAndHoldsOnlyFolders) {
  const std::vector<std::string> volumes = SystemVolumes();
  ASSERT_FALSE(volumes.empty());
  EXPECT_EQ(volumes.front(), "/");
  for (const std::string& volume : volumes) EXPECT_TRUE(fs::is_directory(volume)) << volume;
}

}  // namespace
