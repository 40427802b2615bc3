// What the options of a run change in where targets go and which direction
// each file takes: an output folder with the sub-folders of a walked tree,
// content checks, runs to a target kind and kept dates, one file at a time
// and several.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/convert_command.h"
#include "app/picture_kind.h"
#include "platform/bitmap.h"
#include "support/bmp_fixtures.h"
#include "support/fake_user.h"
#include "support/gif_builder.h"
#include "support/peer_tools.h"
#include "support/test_paths.h"

using enum DirectionId;

namespace {

namespace fs = std::filesystem;
using testing_support::CoalescedFrames;
using testing_support::Colors;
using testing_support::CorpusPath;
using testing_support::CurrentDirGuard;
using testing_support::DialogRecord;
using testing_support::FakeDialogs;
using testing_support::FakeFileList;
using testing_support::GifBuilder;
using testing_support::MakeBmp24;
using testing_support::PictureFileColors;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Three 24-bit pixels take 9 bytes, which a BMP row pads to 12, so this picture also takes a
// reader through row padding.
std::vector<uint8_t> Bmp() { return MakeBmp24(3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0, 0xFFFFFF, 0x808080}); }
std::vector<uint8_t> Gif() {
  GifBuilder gif;
  gif.Header(2, 1, Colors({0x000000, 0xFFFFFF})).Image(0, 0, 2, 1, {0, 1}).Trailer();
  return gif.Bytes();
}
// Makes JPEG bytes through the program's own bmp -> jpg conversion, using two scratch files in
// dir. Both are removed before the return, so the function can be called again on the same folder,
// as the target kind test does, and a run finds no stray picture there.
std::vector<uint8_t> Jpeg(const TempDir& dir) {
  WriteFileBytes(dir / "make-jpeg.bmp", Bmp());
  ConvertFile(kBmpToJpg, (dir / "make-jpeg.bmp").string(), (dir / "make-jpeg.jpg").string());
  auto bytes = ReadFileBytes(dir / "make-jpeg.jpg");
  fs::remove(dir / "make-jpeg.bmp");
  fs::remove(dir / "make-jpeg.jpg");
  return bytes;
}

struct Outcome {
  std::vector<std::string> results;  // "source -> target: status message (detail)"
  std::vector<DialogRecord> dialogs;
};

// Takes run by value: the callback set here refers to this function's locals, and the caller's
// run, which some tests use several times, stays without it. Lines are pushed without a lock and
// compared in the order of the items, so with several jobs too the reports have to come one at a
// time and in that order.
Outcome RunOver(ConvertRun run, const std::vector<std::string>& items) {
  FakeFileList files(".", items, std::vector<bool>(items.size(), true));
  FakeDialogs dialogs;
  Outcome outcome;
  run.onFileDone = [&](const FileResult& r) {
    // Indexed by r.status, so the words must stand in the order of its values: 0 converted, 1
    // skipped, 2 failed.
    const char* status[] = {"converted", "skipped", "failed"};
    std::string line = r.source + " -> " + r.target + ": " + status[r.status];
    // Empty parts are left out: a plain success ends in "converted", a failure with both parts
    // reads "failed Cannot create file out/sub/b.gif. (Not a directory)".
    if (!r.message.empty()) line += " " + r.message;
    if (!r.detail.empty()) line += " (" + r.detail + ")";
    outcome.results.push_back(line);
  };
  RunConvert(files, dialogs, run);
  outcome.dialogs = dialogs.shown;
  return outcome;
}

// The message of the exists rule for one target. Tests expect it as the text of a dialog and,
// where a frame's name is taken, after "skipped" in the result line.
std::string Exists(const std::string& target) { return "변환할 파일 이름 (" + target + ")으로 이미 파일이 존재합니다"; }

// Three runs over one tree: with no output folder yet, onto the targets the first run left, and
// with a plain file where a folder has to be. The second depends on the files of the first, so
// their order matters.
TEST(RunOptions, OutputFolderKeepsTheTreeUnderItAndTheExistsRule) {
  for (int jobs : {1, 3}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    TempDir dir;
    CurrentDirGuard cwd(dir.path());
    fs::create_directories("in/sub/deeper");
    WriteFileBytes("in/a.bmp", Bmp());
    WriteFileBytes("in/sub/b.bmp", Bmp());
    WriteFileBytes("in/sub/deeper/c.bmp", Bmp());
    ConvertRun run;
    run.direction = kBmpToGif;
    run.jobs = jobs;
    run.keepGoing = true;
    run.outputDir = "out";
    // The part of each item's folder below the walked folder "in".
    run.subFolder = [](int, const std::string& item) {
      // For "in/sub/b.bmp" the parent "in/sub" gives "sub"; for "in/a.bmp" the parent is "in"
      // itself and gives ".", which must not show in the target: out/a.gif is expected, not
      // out/./a.gif.
      return fs::path(item).parent_path().lexically_relative("in").string();
    };
    const std::vector<std::string> items = {"in/a.bmp", "in/sub/b.bmp", "in/sub/deeper/c.bmp"};

    const Outcome first = RunOver(run, items);
    EXPECT_EQ(first.results,
              (std::vector<std::string>{"in/a.bmp -> out/a.gif: converted", "in/sub/b.bmp -> out/sub/b.gif: converted",
                                        "in/sub/deeper/c.bmp -> out/sub/deeper/c.gif: converted"}));
    EXPECT_TRUE(first.dialogs.empty());
    EXPECT_FALSE(fs::exists("in/a.gif"));
    // a.bmp and c.bmp hold the same bytes, so their GIFs must be equal too; this checks the
    // deepest target without decoding it.
    const auto written = ReadFileBytes("out/sub/deeper/c.gif");
    EXPECT_EQ(written, ReadFileBytes("out/a.gif"));

    // Again: every target is there; nothing is touched.
    WriteFileBytes("out/sub/b.gif", {'k', 'e', 'e', 'p'});
    // out/sub/b.gif now holds four bytes that are no GIF, so writing it again would show. With
    // three jobs the dialogs still have to come in the order of the items.
    const Outcome second = RunOver(run, items);
    EXPECT_EQ(second.dialogs, (std::vector<DialogRecord>{{"error", Exists("out/a.gif")},
                                                         {"error", Exists("out/sub/b.gif")},
                                                         {"error", Exists("out/sub/deeper/c.gif")}}));
    EXPECT_EQ(ReadFileBytes("out/sub/b.gif"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));

    // A folder that cannot be made fails that file only, with the reason.
    fs::remove_all("out");
    fs::create_directory("out");
    // An empty file takes the name of the folder out/sub. Both out/sub and out/sub/deeper then
    // fail with "Not a directory", while a.bmp needs nothing but out and still converts.
    WriteFileBytes("out/sub", {});
    const Outcome blocked = RunOver(run, items);
    EXPECT_EQ(blocked.results,
              (std::vector<std::string>{
                  "in/a.bmp -> out/a.gif: converted",
                  "in/sub/b.bmp -> out/sub/b.gif: failed Cannot create file out/sub/b.gif. (Not a directory)",
                  "in/sub/deeper/c.bmp -> out/sub/deeper/c.gif: failed Cannot create file out/sub/deeper/c.gif. (Not a "
                  "directory)"}));
  }
}

TEST(RunOptions, ContentOfAnotherKindFailsBeforeTheExistsRuleWhenChecked) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  const auto jpeg = Jpeg(dir);
  WriteFileBytes("photo.jpg", jpeg);  // its own target name under bmp -> jpg
  WriteFileBytes("x.bmp", jpeg);
  WriteFileBytes("real.bmp", Bmp());
  ConvertRun run;
  run.direction = kBmpToJpg;
  run.keepGoing = true;
  const std::vector<std::string> items = {"photo.jpg", "x.bmp", "real.bmp"};

  // Without the check, photo.jpg meets the exists rule, its target being the file itself, and
  // x.bmp fails in the bitmap reader on its JPEG bytes. real.bmp converts without a dialog.
  const Outcome unchecked = RunOver(run, items);
  EXPECT_EQ(unchecked.dialogs,
            (std::vector<DialogRecord>{{"error", Exists("photo.jpg")}, {"failure", "Bitmap image is not valid."}}));
  // The first run made this file; left in place, it would turn the conversion of real.bmp expected
  // below into a case of the exists rule.
  fs::remove("real.jpg");
  run.checkContent = true;
  // photo.jpg now offends against both rules, and its result has to name the content: the check
  // comes first.
  const Outcome checked = RunOver(run, items);
  EXPECT_EQ(checked.results,
            (std::vector<std::string>{"photo.jpg -> photo.jpg: failed not a BMP file (it holds a JPEG picture)",
                                      "x.bmp -> x.jpg: failed not a BMP file (it holds a JPEG picture)",
                                      "real.bmp -> real.jpg: converted"}));
  EXPECT_EQ(ReadFileBytes("photo.jpg"), jpeg);
  EXPECT_FALSE(fs::exists("x.jpg"));
}

TEST(RunOptions, ARunToATargetKindTakesEachDirectionFromTheContent) {
  for (int jobs : {1, 4}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    TempDir dir;
    CurrentDirGuard cwd(dir.path());
    WriteFileBytes("a.bmp", Bmp());
    WriteFileBytes("b.jpg", Jpeg(dir));
    WriteFileBytes("c.gif", Gif());
    // JPEG bytes under a .gif name: the direction has to come from the content, while the target
    // still just swaps the extension.
    WriteFileBytes("mislabelled.gif", Jpeg(dir));
    WriteFileBytes("notes.txt", {'h', 'i'});
    ConvertRun run;
    run.targetKind = PictureKind::kBmp;
    run.jobs = jobs;
    // notes.txt fails before gone.gif has its turn, and a result is expected for both.
    run.keepGoing = true;
    // A file of that kind already is skipped with its message, not failed.
    const Outcome outcome = RunOver(run, {"a.bmp", "b.jpg", "c.gif", "mislabelled.gif", "notes.txt", "gone.gif"});
    EXPECT_EQ(outcome.results,
              (std::vector<std::string>{
                  "a.bmp -> a.bmp: skipped already a BMP picture", "b.jpg -> b.bmp: converted",
                  "c.gif -> c.bmp: converted", "mislabelled.gif -> mislabelled.bmp: converted",
                  "notes.txt -> notes.bmp: failed not a BMP, JPEG, GIF, PNG or WebP picture.",
                  "gone.gif -> gone.bmp: failed Cannot open file gone.gif. (No such file or directory)"}));
    for (const char* written : {"b.bmp", "c.bmp", "mislabelled.bmp"}) {
      EXPECT_EQ(KindOfContent(ReadFileBytes(written)), PictureKind::kBmp) << written;
    }
    EXPECT_FALSE(fs::exists("notes.bmp"));
  }
}

// EXPECT_EQ is used because gtest's ASSERT macros return without a value and do not compile in a
// function that returns one. If stat fails, the test is marked failed and the zeroed st gives the
// time 0.
timespec ModificationTime(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mtim;
}

TEST(RunOptions, KeptDatesAreTheSourcesModificationTimes) {
  for (int jobs : {1, 2}) {
    for (bool keep : {false, true}) {
      SCOPED_TRACE("jobs " + std::to_string(jobs) + (keep ? " keeping dates" : ""));
      TempDir dir;
      CurrentDirGuard cwd(dir.path());
      WriteFileBytes("a.gif", Gif());
      WriteFileBytes("b.gif", Gif());
      // utimensat takes the access time first and the modification time second, so then[1] is the
      // one compared below. The nanoseconds use all nine digits, so a date copied in whole seconds
      // or microseconds would not match.
      const timespec then[2] = {{981173106, 123456789}, {981173106, 123456789}};  // 2001-02-03
      ASSERT_EQ(::utimensat(AT_FDCWD, "a.gif", then, 0), 0);
      ASSERT_EQ(::utimensat(AT_FDCWD, "b.gif", then, 0), 0);
      ConvertRun run;
      run.direction = kGifToBmp;
      run.jobs = jobs;
      run.options.keepDates = keep;
      RunOver(run, {"a.gif", "b.gif"});
      for (const char* target : {"a.bmp", "b.bmp"}) {
        const timespec t = ModificationTime(target);
        // Compares equality with keep, so one line covers both cases: with keep the times must
        // match to the nanosecond, without it the target has the time of its writing, which cannot
        // be the one from 2001.
        EXPECT_EQ(t.tv_sec == then[1].tv_sec && t.tv_nsec == then[1].tv_nsec, keep) << target;
      }
    }
  }
}

TEST(RunOptions, AllFramesAreImageMagicksCoalescedFramesEachUnderTheExistsRule) {
  struct Case {
    const char* file;
    int width, height;
  };
  const Case cases[] = {{"gif/pygif/dispose-restore-previous.gif", 2, 2},
                        {"gif/pillow/dispose_bgnd.gif", 100, 100},
                        {"gif/wuffs/animated-red-blue.gif", 64, 48}};
  for (int jobs : {1, 3}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.file) + ", jobs " + std::to_string(jobs));
      TempDir dir;
      CurrentDirGuard cwd(dir.path());
      fs::copy_file(CorpusPath(c.file), "anim.gif");
      fs::copy_file(CorpusPath(c.file), "again.gif");
      const auto theirs = CoalescedFrames("anim.gif", c.width, c.height);
      // The frames are dereferenced below, so the test has to stop here when the peer tool gives
      // none.
      ASSERT_TRUE(theirs);
      // Takes the name of the second frame of again.gif. That frame alone must be skipped, with
      // one dialog, and the frames around it still be written; anim.gif, the same animation, shows
      // the run with no name taken.
      WriteFileBytes("again-0002.bmp", {'k', 'e', 'e', 'p'});
      ConvertRun run;
      run.direction = kGifToBmp;
      run.jobs = jobs;
      run.options.allFrames = true;
      const Outcome outcome = RunOver(run, {"anim.gif", "again.gif"});
      std::vector<std::string> expected;
      for (const char* name : {"anim", "again"}) {
        // Frame names count from 1 and the vector from 0, hence f - 1 below. A result is expected
        // for each frame rather than for each file.
        for (size_t f = 1; f <= theirs->size(); ++f) {
          const std::string target = FrameTargetName(std::string(name) + ".bmp", static_cast<int>(f));
          const bool kept = target == "again-0002.bmp";
          expected.push_back(std::string(name) + ".gif -> " + target +
                             (kept ? ": skipped " + Exists(target) : ": converted"));
          if (!kept) {
            EXPECT_EQ(PictureFileColors(target), (*theirs)[f - 1]) << target;
          }
        }
      }
      EXPECT_EQ(outcome.results, expected);
      EXPECT_EQ(outcome.dialogs, (std::vector<DialogRecord>{{"error", Exists("again-0002.bmp")}}));
      EXPECT_EQ(ReadFileBytes("again-0002.bmp"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
      EXPECT_FALSE(fs::exists("anim.bmp"));
    }
  }
}

TEST(RunOptions, AllFramesAsJpegAreTheBitmapsCompressedAndAGifWithoutFramesFails) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  fs::copy_file(CorpusPath("gif/pygif/dispose-keep.gif"), "anim.gif");
  fs::copy_file(CorpusPath("gif/wuffs/artificial-gif/no-frames.gif"), "none.gif");
  for (DirectionId direction : {kGifToBmp, kGifToJpg}) {
    ConvertRun run;
    run.direction = direction;
    run.options.allFrames = true;
    run.options.jpegQuality = 70;
    run.keepGoing = true;
    const std::string target = direction == kGifToBmp ? "none.bmp" : "none.jpg";
    // none.gif is the last item, so back() is its line; the lines before it belong to the frames
    // of anim.gif.
    EXPECT_EQ(RunOver(run, {"anim.gif", "none.gif"}).results.back(),
              "none.gif -> " + target + ": failed The picture is empty.");
  }
  // The loop above wrote the four frames both as BMP and as JPEG. Compressing a frame's BMP at the
  // same quality of 70 must give the bytes of its JPEG, so both directions draw the same picture.
  for (int f = 1; f <= 4; ++f) {
    const std::string bmp = FrameTargetName("anim.bmp", f), jpg = FrameTargetName("anim.jpg", f);
    ConvertOptions options;
    options.jpegQuality = 70;
    ConvertFile(kBmpToJpg, bmp, "check.jpg", options);
    EXPECT_EQ(ReadFileBytes(jpg), ReadFileBytes("check.jpg")) << jpg;
    // Removed so that the next turn compares a newly made file and not one left from this frame.
    fs::remove("check.jpg");
  }
  EXPECT_FALSE(fs::exists("anim-0005.bmp"));
  EXPECT_FALSE(fs::exists("none-0001.bmp"));
  EXPECT_FALSE(fs::exists("none-0001.jpg"));
}

// The number goes before the extension of the last path part, with at least four digits: 12 gives
// 0012 and 12345 stays whole. A dot in a folder's name is no extension, so dir.x/noext gets its
// number at the end.
TEST(RunOptions, FrameTargetNames) {
  EXPECT_EQ(FrameTargetName("anim.bmp", 1), "anim-0001.bmp");
  EXPECT_EQ(FrameTargetName("out/a.b.jpg", 12), "out/a.b-0012.jpg");
  EXPECT_EQ(FrameTargetName("dir.x/noext", 3), "dir.x/noext-0003");
  EXPECT_EQ(FrameTargetName("many.bmp", 12345), "many-12345.bmp");
}

}  // namespace
