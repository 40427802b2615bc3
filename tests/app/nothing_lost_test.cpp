// A batch that meets every kind of trouble at once: an unreadable source, a
// target folder that cannot be written, a target that appears during the
// run, and a full disk. Nothing is ever lost: no source changes, no existing
// file is overwritten, no half-written target stays, every failure is told.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "app/convert_command.h"
#include "app/directions.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "support/bmp_fixtures.h"
#include "support/fake_user.h"
#include "support/fifo_feeder.h"
#include "support/gif_builder.h"
#include "support/test_paths.h"

using testing::ElementsAre;
using testing_support::CurrentDirGuard;
using testing_support::DialogRecord;
using testing_support::FakeDialogs;
using testing_support::FakeFileList;
using testing_support::FifoFeeder;
using testing_support::MakeBmp24;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
namespace fs = std::filesystem;

namespace {

// A small tmpfs of its own, where the test may mount one.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& where, const std::string& size) : path_(where) {
    fs::create_directories(path_);
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  bool MakeReadOnly() { return ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  bool mounted_ = false;
};

std::vector<uint8_t> NoiseBmp(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint32_t> colors(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (auto& c : colors) c = random() & 0xFFFFFF;
  return MakeBmp24(width, height, colors);
}

std::map<std::string, std::vector<uint8_t>> Snapshot(const fs::path& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadFileBytes(entry.path());
  }
  return files;
}

// The batch, in dir: with full set, the disk holding dir is filled first,
// so that e.bmp's JPEG cannot be written whole.
void RunTroubledBatch(const fs::path& dir, bool full) {
  CurrentDirGuard cwd(dir);
  WriteFileBytes(dir / "a.bmp", MakeBmp24(2, 2, {1, 2, 3, 4}));
  fs::create_directory(dir / "b.bmp");            // cannot be read as a file
  fs::create_symlink("gone.bmp", dir / "c.bmp");  // nor can a dangling link
  WriteFileBytes(dir / "d.bmp", MakeBmp24(2, 2, {5, 6, 7, 8}));
  WriteFileBytes(dir / "e.bmp", NoiseBmp(400, 400, 7));  // its JPEG does not fit a full disk
  WriteFileBytes(dir / "f.bmp", MakeBmp24(2, 2, {9, 9, 9, 9}));
  WriteFileBytes(dir / "f.jpg", {1, 2, 3});
  if (full) {
    // Fill the disk but for a few pages.
    std::vector<uint8_t> filler(64 * 1024, 0xAA);
    {
      std::ofstream out(dir / "filler", std::ios::binary);
      for (;;) {
        out.write(reinterpret_cast<const char*>(filler.data()), static_cast<std::streamsize>(filler.size()));
        out.flush();
        if (!out) break;
      }
    }
    fs::resize_file(dir / "filler", fs::file_size(dir / "filler") - 48 * 1024);
  }
  const auto before = Snapshot(dir);

  FakeFileList files(dir.string(), {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp", "f.bmp"}, std::vector<bool>(6, true));
  FakeDialogs dialogs;
  ConvertRun run;
  run.direction = DirectionId::kBmpToJpg;
  run.keepGoing = true;
  // Another program takes d.jpg after the check and before the save.
  run.onFile = [&](const std::string& source, const std::string& target) {
    if (source == "d.bmp") WriteFileBytes(dir / target, {42});
  };
  ConvertSummary summary = RunConvert(files, dialogs, run);

  // d.jpg, taken since the check, is skipped as one taken from the start.
  std::vector<DialogRecord> told{{"failure", "Cannot open file b.bmp."},
                                 {"failure", "Cannot open file c.bmp."},
                                 {"error", "변환할 파일 이름 (d.jpg)으로 이미 파일이 존재합니다"}};
  if (full) told.push_back({"failure", "Stream write error."});
  told.push_back({"error", "변환할 파일 이름 (f.jpg)으로 이미 파일이 존재합니다"});
  EXPECT_EQ(dialogs.shown, told);
  EXPECT_EQ(summary.converted, full ? 1 : 2);
  EXPECT_EQ(summary.failed, full ? 3 : 2);
  EXPECT_EQ(summary.skipped, 2);

  auto after = Snapshot(dir);
  for (const auto& [name, bytes] : before) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(after.count(name));
    EXPECT_EQ(after[name], bytes);  // sources and existing files untouched
  }
  EXPECT_TRUE(after.count("a.jpg"));
  EXPECT_EQ(after["d.jpg"], (std::vector<uint8_t>{42}));
  EXPECT_EQ(fs::exists(dir / "e.jpg"), !full);  // never half-written
  // a.jpg, d.jpg and e.jpg where it fits, nothing else
  EXPECT_EQ(after.size(), before.size() + (full ? 2 : 3));
}

}  // namespace

TEST(NothingLost, TroubledSourcesAndAnAppearingTargetLoseNothing) {
  TempDir scratch;
  RunTroubledBatch(scratch.path(), false);
}

TEST(NothingLost, AFullDiskLosesNothing) {
  TempDir scratch;
  SmallDisk disk(scratch / "disk", "2m");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root); the full disk is not tried";
  RunTroubledBatch(disk.path(), true);
}

TEST(NothingLost, AReadOnlyTargetFolderIsToldAndChangesNothing) {
  TempDir scratch;
  // Root writes through permissions: a read-only tmpfs stands in for the
  // folder then.
  std::unique_ptr<SmallDisk> disk;
  fs::path folder = scratch / "ro";
  if (::geteuid() == 0) {
    disk = std::make_unique<SmallDisk>(folder, "1m");
    if (!disk->mounted()) GTEST_SKIP() << "cannot mount a tmpfs here; skipped";
  } else {
    fs::create_directory(folder);
  }
  WriteFileBytes(folder / "a.bmp", MakeBmp24(2, 2, {1, 2, 3, 4}));
  if (disk) {
    if (!disk->MakeReadOnly()) GTEST_SKIP() << "cannot remount read-only here; skipped";
  } else {
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  }
  CurrentDirGuard cwd(folder);
  const auto before = Snapshot(folder);

  FakeFileList files(folder.string(), {"a.bmp"}, {true});
  FakeDialogs dialogs;
  ConvertRun run;
  run.direction = DirectionId::kBmpToJpg;
  RunConvert(files, dialogs, run);
  EXPECT_THAT(dialogs.shown, ElementsAre(DialogRecord{"failure", "Cannot create file a.jpg."}));
  EXPECT_EQ(Snapshot(folder), before);
  if (!disk) fs::permissions(folder, fs::perms::owner_all);  // so that the folder can be removed
}

// Without /proc (containers and chroots that do not mount it) there are no
// unnamed files to name later: a target is written under a hidden name
// beside it instead, so that a run killed while it writes leaves that
// hidden file at most, never a truncated target.
TEST(NothingLost, WithoutProcAKilledRunLeavesNoTruncatedTarget) {
  TempDir scratch;
  WriteFileBytes(scratch / "small.bmp", MakeBmp24(2, 2, {1, 2, 3, 4}));
  WriteFileBytes(scratch / "big.bmp", NoiseBmp(500, 500, 3));
  WriteFileBytes(scratch / "taken.gif", {42});
  enum : int { kConverted = 0, kNoNamespace = 77, kProcStays = 78, kWrong = 79 };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A mount namespace of its own, with /proc gone from it.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::umount2("/proc", MNT_DETACH) != 0) {
      ::_exit(kNoNamespace);
    }
    if (::access("/proc/self/fd", X_OK) == 0) ::_exit(kProcStays);
    if (::chdir(scratch.path().c_str()) != 0) ::_exit(kWrong);
    try {
      ConvertFile(DirectionId::kBmpToGif, "small.bmp", "small.gif");
    } catch (...) {
      ::_exit(kWrong);
    }
    try {
      ConvertFile(DirectionId::kBmpToGif, "small.bmp", "taken.gif");
      ::_exit(kWrong);
    } catch (const ENameTaken&) {
    } catch (...) {
      ::_exit(kWrong);
    }
    // A name taken while the file was written stays as its owner left it.
    try {
      TFileStream out("raced.gif", fmCreateNew);
      out.WriteBuffer("abc", 3);
      WriteFileBytes("raced.gif", {7});
      out.Publish();
      ::_exit(kWrong);
    } catch (const ENameTaken&) {
    } catch (...) {
      ::_exit(kWrong);
    }
    ConvertOptions killed;
    // Killed once the frame is written, before the trailer.
    killed.progress = [](TObject&, TProgressStage stage, uint8_t, bool, const TRect&, const std::string& message) {
      if (stage == psRunning && message == "Saving...") ::raise(SIGKILL);
    };
    try {
      ConvertFile(DirectionId::kBmpToGif, "big.bmp", "big.gif", killed);
    } catch (...) {
    }
    ::_exit(kWrong);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace) {
    GTEST_SKIP() << "cannot make a mount namespace without /proc here (needs root); not tried";
  }
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  const std::vector<uint8_t> small = ReadFileBytes(scratch / "small.gif");
  ASSERT_GE(small.size(), 6u);
  EXPECT_EQ(std::string(small.begin(), small.begin() + 6), "GIF87a");
  EXPECT_EQ(small.back(), 0x3B);
  EXPECT_EQ(ReadFileBytes(scratch / "taken.gif"), (std::vector<uint8_t>{42}));
  EXPECT_EQ(ReadFileBytes(scratch / "raced.gif"), (std::vector<uint8_t>{7}));
  EXPECT_FALSE(fs::exists(scratch / "big.gif"));
  // What the kill left: one hidden file, named for its target.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(scratch.path())) {
    const std::string name = entry.path().filename().string();
    if (name.front() == '.') left.push_back(name);
  }
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind(".big.gif.picconv-", 0), 0u) << left[0];
}

// A pipe or a device as a source is read as it comes, not taken for an
// empty picture: a whole picture converts as from a file; one that is no
// picture, or claims more than the readers take, fails with the reader's
// message and leaves no target.
TEST(NothingLost, PipesAndDevicesAsSourcesAreReadAsTheyCome) {
  // The command line checks each source's content against the direction,
  // or takes the kind to read from it in a run to a kind: that look must
  // not take the pipe's first bytes from its reader.
  enum class Look { kNone, kChecked, kToAKind };
  for (Look look : {Look::kNone, Look::kChecked, Look::kToAKind}) {
    SCOPED_TRACE(static_cast<int>(look));
    TempDir scratch;
    CurrentDirGuard cwd(scratch.path());
    const std::vector<uint8_t> picture = NoiseBmp(300, 200, 5);  // more than a pipe holds at once
    WriteFileBytes(scratch / "file.bmp", picture);
    FifoFeeder whole(scratch / "pipe.bmp", picture);
    std::vector<uint8_t> huge = MakeBmp24(1, 1, {0});
    huge[18] = huge[19] = huge[20] = 0xFF;  // 16 million pixels wide
    huge[22] = huge[23] = huge[24] = 0xFF;  // and high
    FifoFeeder oversized(scratch / "huge.bmp", huge);
    fs::create_symlink("/dev/zero", scratch / "zero.bmp");

    FakeFileList files(scratch.path().string(), {"file.bmp", "pipe.bmp", "huge.bmp", "zero.bmp"},
                       std::vector<bool>(4, true));
    FakeDialogs dialogs;
    ConvertRun run;
    run.direction = DirectionId::kBmpToJpg;
    run.keepGoing = true;
    run.checkContent = look == Look::kChecked;
    if (look == Look::kToAKind) run.targetKind = PictureKind::kJpeg;
    RunConvert(files, dialogs, run);
    EXPECT_THAT(dialogs.shown, ElementsAre(DialogRecord{"failure", "Bitmap image is too large."},
                                           DialogRecord{"failure", "Bitmap image is not valid."}));
    const std::vector<uint8_t> fromFile = ReadFileBytes(scratch / "file.jpg");
    ASSERT_GT(fromFile.size(), 1000u);
    EXPECT_EQ(ReadFileBytes(scratch / "pipe.jpg"), fromFile);
    EXPECT_FALSE(fs::exists(scratch / "huge.jpg"));
    EXPECT_FALSE(fs::exists(scratch / "zero.jpg"));
  }
}

// A run over all frames names each frame as soon as it is complete: one
// killed after its second frame leaves those two under their names and no
// hidden file, whatever the file holds after them, one at a time or
// several.
TEST(NothingLost, AKilledRunOverAllFramesLeavesTheFramesDoneAndNoHiddenFile) {
  testing_support::GifBuilder gif;
  gif.Header(4, 4, testing_support::Colors({0x000000, 0xFF0000}));
  for (int i = 0; i < 6; ++i) gif.Image(i % 4, 0, 1, 1, {1});
  const std::vector<uint8_t> anim = gif.Trailer().Bytes();
  for (int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    TempDir scratch;
    WriteFileBytes(scratch / "a.bmp", MakeBmp24(2, 2, {1, 2, 3, 4}));
    WriteFileBytes(scratch / "anim.gif", anim);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::chdir(scratch.path().c_str()) != 0) ::_exit(1);
      FakeFileList files(scratch.path().string(), {"a.bmp", "anim.gif"}, {true, true});
      FakeDialogs dialogs;
      ConvertRun run;
      run.targetKind = PictureKind::kJpeg;
      run.direction = DirectionId::kBmpToJpg;
      run.options.allFrames = true;
      run.jobs = jobs;
      int frames = 0;
      run.onFileDone = [&](const FileResult& result) {
        if (result.source == "anim.gif" && ++frames == 2) ::raise(SIGKILL);
      };
      try {
        RunConvert(files, dialogs, run);
      } catch (...) {
      }
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(scratch.path())) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"a.bmp", "a.jpg", "anim.gif", "anim-0001.jpg", "anim-0002.jpg"}));
  }
}
