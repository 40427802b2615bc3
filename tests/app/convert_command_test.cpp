#include "app/convert_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "app/directions.h"
#include "app/error_report.h"
#include "platform/exceptions.h"
#include "support/bmp_fixtures.h"
#include "support/fake_user.h"
#include "support/gif_builder.h"
#include "support/test_paths.h"

using enum DirectionId;

using testing::ElementsAre;
using testing_support::CurrentDirGuard;
using testing_support::DialogRecord;
using testing_support::FakeDialogs;
using testing_support::FakeFileList;
using testing_support::MakeBmp24;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
namespace fs = std::filesystem;

namespace {

// The dialog text for a taken name is kExists, the target name and kExistsEnd joined, so the
// expected records can be built for each file.
const std::string kExists = "변환할 파일 이름 (";
const std::string kExistsEnd = ")으로 이미 파일이 존재합니다";

// Four different colors in a 2 x 2 picture: small enough to convert quickly, yet a valid source in
// the BMP directions.
std::vector<uint8_t> SmallBmp() { return MakeBmp24(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}); }

// A folder of pictures that is also the current directory, as the window's
// file list makes it.
struct Workspace {
  // Must stay declared before cwd: members are initialized in this order, and cwd needs the path
  // of a folder that exists. Destruction runs the other way round, so the guard ends before the
  // folder object does.
  TempDir dir;
  CurrentDirGuard cwd{dir.path()};
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) { WriteFileBytes(dir / name, bytes); }
  // Looks at the entry itself and does not follow links, so a dangling symlink counts as present.
  // Plain fs::exists on the path would report it as absent.
  bool Has(const std::string& name) const { return fs::exists(fs::symlink_status(dir / name)); }
  std::string Folder() const { return dir.path().string(); }
};

ConvertRun WithDirection(DirectionId direction) {
  ConvertRun run;
  run.direction = direction;
  return run;
}

}  // namespace

TEST(TargetName, ReplacesTheLastExtensionInLowerCase) {
  struct Case {
    const char* source;
    DirectionId direction;
    const char* target;
  };
  const Case cases[] = {
      {"Photo.BMP", kBmpToJpg, "Photo.jpg"},     {"a.b.bmp", kBmpToJpg, "a.b.jpg"},
      {"noext", kJpgToBmp, "noext.bmp"},         {"x.JPG", kJpgToGif, "x.gif"},
      {"dir.d/pic", kGifToBmp, "dir.d/pic.bmp"}, {"anim.gif", kGifToJpg, "anim.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(TargetName(c.source, c.direction), c.target);
  }
}

TEST(ParseDirection, AcceptsLabelsCompactFormsAndIndexes) {
  EXPECT_EQ(ParseDirection("gif -> bmp"), kGifToBmp);
  EXPECT_EQ(ParseDirection("gif2bmp"), kGifToBmp);
  EXPECT_EQ(ParseDirection("0"), kBmpToJpg);
  EXPECT_EQ(ParseDirection("5"), kGifToJpg);
  EXPECT_EQ(ParseDirection("6"), std::nullopt);
  EXPECT_EQ(ParseDirection("gif->bmp"), std::nullopt);
  EXPECT_EQ(ParseDirection(""), std::nullopt);
}

TEST(ReportText, AppendsAPeriodAfterLettersDigitsAndSyllables) {
  struct Case {
    const char* message;
    const char* shown;
  };
  const Case cases[] = {
      {"Bitmap image is not valid", "Bitmap image is not valid."},
      {"JPEG error #42", "JPEG error #42."},
      {"파일이 없습니다", "파일이 없습니다."},
      {"Cannot open file (x)", "Cannot open file (x)"},
      {"Done.", "Done."},
      {"", ""},
      {"Loading...", "Loading..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(ReportText(c.message), c.shown);
  }
}

TEST(FailureMessage, EveryAllocationFailureIsOutOfMemory) {
  EXPECT_EQ(FailureMessage(std::bad_alloc()), "Out of memory");
  EXPECT_EQ(FailureMessage(std::bad_array_new_length()), "Out of memory");
  // Stays empty if reserve does not throw, so the comparison below fails in that case too.
  std::string message;
  try {
    std::vector<int> huge;
    // One element more than max_size() makes reserve throw std::length_error, which is not a
    // std::bad_alloc. FailureMessage therefore has to recognize it separately to call it out of
    // memory.
    huge.reserve(huge.max_size() + 1);
  } catch (const std::exception& failure) {
    message = FailureMessage(failure);
  }
  EXPECT_EQ(message, "Out of memory");
  EXPECT_EQ(FailureMessage(EOutOfMemory()), "Out of memory");
  EXPECT_EQ(FailureMessage(EReadError()), "Stream read error");
}

TEST(ApplicationTitle, IsTheProgramNameCutAtItsFirstDot) {
  // The first letter keeps its case and the rest is lowered: "PicConv" gives "Picconv" and
  // "IMGCONV" gives "Imgconv", while "picconv" gets no capital.
  EXPECT_EQ(ApplicationTitle("/usr/bin/picconv"), "picconv");
  EXPECT_EQ(ApplicationTitle("C/PicConv.Exe"), "Picconv");
  EXPECT_EQ(ApplicationTitle("IMGCONV.tool.exe"), "Imgconv");
}

TEST(RunConvert, NothingSelectedOnlyTellsTheUser) {
  Workspace ws;
  ws.Put("a.bmp", SmallBmp());
  FakeFileList files(ws.Folder(), {"a.bmp"}, {false});
  FakeDialogs dialogs;
  ConvertSummary summary = RunConvert(files, dialogs, WithDirection(kBmpToJpg));
  EXPECT_TRUE(summary.nothingSelected);
  EXPECT_THAT(dialogs.shown, ElementsAre(DialogRecord{"message", "선택된 파일이 없습니다."}));
  EXPECT_EQ(files.rereads, 0);
  EXPECT_FALSE(ws.Has("a.jpg"));
}

TEST(RunConvert, ConvertsTheSelectionAndRereadsTheList) {
  Workspace ws;
  ws.Put("Photo.BMP", SmallBmp());
  ws.Put("a.b.bmp", SmallBmp());
  ws.Put("skip.bmp", SmallBmp());
  FakeFileList files(ws.Folder(), {"Photo.BMP", "a.b.bmp", "skip.bmp"}, {true, true, false});
  FakeDialogs dialogs;
  ConvertSummary summary = RunConvert(files, dialogs, WithDirection(kBmpToJpg));
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(summary.converted, 2);
  EXPECT_TRUE(ws.Has("Photo.jpg"));
  EXPECT_TRUE(ws.Has("a.b.jpg"));
  EXPECT_FALSE(ws.Has("skip.jpg"));
  EXPECT_EQ(files.rereads, 1);
  // JPEG files start with the SOI marker.
  auto jpeg = ReadFileBytes(ws.dir / "Photo.jpg");
  ASSERT_GE(jpeg.size(), 2u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
}

TEST(RunConvert, AnyExistingEntryBlocksItsTargetAndTheRunGoesOn) {
  Workspace ws;
  for (const char* name : {"file.bmp", "hidden.bmp", "folder.bmp", "link.bmp", "free.bmp"}) ws.Put(name, SmallBmp());
  ws.Put("file.jpg", {1, 2, 3});
  ws.Put(".hidden.jpg", {});  // a hidden name is found too
  fs::rename(ws.dir / ".hidden.jpg", ws.dir / "hidden.jpg");
  fs::create_directory(ws.dir / "folder.jpg");
  fs::create_symlink("nowhere", ws.dir / "link.jpg");  // a dangling link still takes the name
  FakeFileList files(ws.Folder(), {"file.bmp", "hidden.bmp", "folder.bmp", "link.bmp", "free.bmp"},
                     {true, true, true, true, true});
  FakeDialogs dialogs;
  ConvertSummary summary = RunConvert(files, dialogs, WithDirection(kBmpToJpg));
  EXPECT_THAT(dialogs.shown, ElementsAre(DialogRecord{"error", kExists + "file.jpg" + kExistsEnd},
                                         DialogRecord{"error", kExists + "hidden.jpg" + kExistsEnd},
                                         DialogRecord{"error", kExists + "folder.jpg" + kExistsEnd},
                                         DialogRecord{"error", kExists + "link.jpg" + kExistsEnd}));
  EXPECT_EQ(summary.skipped, 4);
  EXPECT_EQ(summary.converted, 1);
  EXPECT_EQ(ReadFileBytes(ws.dir / "file.jpg"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(ws.Has("free.jpg"));
  EXPECT_EQ(files.rereads, 1);
}

TEST(RunConvert, TargetsThatAreTheSourcesThemselvesAreAllRefused) {
  Workspace ws;
  ws.Put("a.jpg", {0xFF, 0xD8});
  ws.Put("b.jpg", {0xFF, 0xD8});
  FakeFileList files(ws.Folder(), {"a.jpg", "b.jpg"}, {true, true});
  FakeDialogs dialogs;
  RunConvert(files, dialogs, WithDirection(kBmpToJpg));  // "bmp -> jpg" on .jpg files
  EXPECT_THAT(dialogs.shown, ElementsAre(DialogRecord{"error", kExists + "a.jpg" + kExistsEnd},
                                         DialogRecord{"error", kExists + "b.jpg" + kExistsEnd}));
  EXPECT_EQ(ReadFileBytes(ws.dir / "a.jpg"), (std::vector<uint8_t>{0xFF, 0xD8}));
}

// Replacing targets never replaces a source: a file whose content is of
// another kind than its name says has its own name as target. A link in
// the target's place is only a name and is replaced as any target is.
TEST(RunConvert, OverwriteNeverReplacesTheSourceItself) {
  for (int jobs : {1, 2}) {
    SCOPED_TRACE(jobs);
    Workspace ws;
    ws.Put("photo.jpg", SmallBmp());  // a BMP named as a JPEG
    ws.Put("b.bmp", SmallBmp());
    fs::create_symlink("b.bmp", ws.dir / "b.jpg");
    fs::create_directory(ws.dir / "sub");
    FakeFileList files(ws.Folder(), {"photo.jpg", "sub/../photo.jpg", "b.bmp"}, {true, true, true});
    FakeDialogs dialogs;
    ConvertRun run;
    run.targetKind = PictureKind::kJpeg;
    run.overwrite = true;
    run.jobs = jobs;
    const ConvertSummary summary = RunConvert(files, dialogs, run);
    EXPECT_THAT(dialogs.shown, ElementsAre(DialogRecord{"error", kExists + "photo.jpg" + kExistsEnd},
                                           DialogRecord{"error", kExists + "sub/../photo.jpg" + kExistsEnd}));
    EXPECT_EQ(summary.skipped, 2);
    EXPECT_EQ(summary.converted, 1);
    EXPECT_EQ(ReadFileBytes(ws.dir / "photo.jpg"), SmallBmp());
    EXPECT_EQ(ReadFileBytes(ws.dir / "b.bmp"), SmallBmp());
    EXPECT_FALSE(fs::is_symlink(ws.dir / "b.jpg"));
  }
}

TEST(RunConvert, AFailureEndsTheRunKeepsEarlierTargetsAndLeavesNoHalfWrittenFile) {
  Workspace ws;
  ws.Put("1.bmp", SmallBmp());
  ws.Put("2.bmp", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ws.Put("3.bmp", SmallBmp());
  FakeFileList files(ws.Folder(), {"1.bmp", "2.bmp", "3.bmp"}, {true, true, true});
  FakeDialogs dialogs;
  ConvertSummary summary = RunConvert(files, dialogs, WithDirection(kBmpToJpg));
  EXPECT_THAT(dialogs.shown, ElementsAre(DialogRecord{"failure", "Bitmap image is not valid."}));
  EXPECT_EQ(summary.failed, 1);
  EXPECT_TRUE(ws.Has("1.jpg"));
  EXPECT_FALSE(ws.Has("2.jpg"));
  EXPECT_FALSE(ws.Has("3.jpg"));
  EXPECT_EQ(files.rereads, 0);
}

TEST(RunConvert, MissingSourceFailsNamingIt) {
  Workspace ws;
  FakeFileList files(ws.Folder(), {"gone.bmp"}, {true});
  FakeDialogs dialogs;
  RunConvert(files, dialogs, WithDirection(kBmpToJpg));
  EXPECT_THAT(dialogs.shown, ElementsAre(DialogRecord{"failure", "Cannot open file gone.bmp."}));
}

// A source whose picture is empty (0 x 0) would give a 0-byte target, or
// a GIF of a bare header, which a later run then skips as existing: it
// fails instead and nothing is written, whichever way it goes.
TEST(RunConvert, AnEmptyPictureFailsAndWritesNothing) {
  const std::vector<uint8_t> noFrames =
      testing_support::GifBuilder().Header(5, 5, {0, 0, 0, 255, 255, 255}).Trailer().Bytes();
  const struct Case {
    const char* source;
    std::vector<uint8_t> bytes;
    DirectionId direction;
    bool allFrames;
    const char* target;
  } cases[] = {
      {"empty.bmp", {}, kBmpToJpg, false, "empty.jpg"},         {"empty.bmp", {}, kBmpToGif, false, "empty.gif"},
      {"none.gif", noFrames, kGifToBmp, false, "none.bmp"},     {"none.gif", noFrames, kGifToJpg, false, "none.jpg"},
      {"none.gif", noFrames, kGifToBmp, true, "none-0001.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + c.target);
    for (int jobs : {1, 2}) {
      Workspace ws;
      ws.Put(c.source, c.bytes);
      ws.Put("b.bmp", SmallBmp());
      FakeFileList files(ws.Folder(), {c.source, "b.bmp"}, {true, true});
      FakeDialogs dialogs;
      ConvertRun run = WithDirection(c.direction);
      run.options.allFrames = c.allFrames;
      run.jobs = jobs;
      const ConvertSummary summary = RunConvert(files, dialogs, run);
      EXPECT_THAT(dialogs.shown, ElementsAre(DialogRecord{"failure", "The picture is empty."}));
      EXPECT_EQ(summary.failed, 1);
      EXPECT_EQ(std::distance(fs::directory_iterator(ws.dir.path()), fs::directory_iterator()), 2);
    }
  }
}

// Another program takes the name after the check and before the save: the
// file is skipped as one whose target was there from the start, and the
// run goes on.
TEST(RunConvert, ATargetThatAppearsDuringTheRunIsNeverOverwrittenAndIsSkipped) {
  for (int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    Workspace ws;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) ws.Put(name, SmallBmp());
    FakeFileList files(ws.Folder(), {"a.bmp", "b.bmp", "c.bmp"}, {true, true, true});
    FakeDialogs dialogs;
    ConvertRun run = WithDirection(kBmpToJpg);
    run.jobs = jobs;
    run.onFile = [&](const std::string& source, const std::string& target) {
      if (source == "b.bmp") ws.Put(target, {42});
    };
    std::vector<FileResult::Status> ends;
    run.onFileDone = [&](const FileResult& result) { ends.push_back(result.status); };
    const ConvertSummary summary = RunConvert(files, dialogs, run);
    EXPECT_THAT(dialogs.shown, ElementsAre(DialogRecord{"error", kExists + "b.jpg" + kExistsEnd}));
    EXPECT_THAT(ends, ElementsAre(FileResult::kConverted, FileResult::kSkipped, FileResult::kConverted));
    EXPECT_EQ(ReadFileBytes(ws.dir / "b.jpg"), (std::vector<uint8_t>{42}));
    EXPECT_TRUE(ws.Has("c.jpg"));
    EXPECT_EQ(summary.skipped, 1);
    EXPECT_EQ(files.rereads, 1);
  }
}

TEST(RunConvert, KeepGoingConvertsEverythingItCan) {
  Workspace ws;
  ws.Put("1.bmp", {'X'});
  ws.Put("2.bmp", SmallBmp());
  FakeFileList files(ws.Folder(), {"1.bmp", "2.bmp"}, {true, true});
  FakeDialogs dialogs;
  ConvertRun run = WithDirection(kBmpToJpg);
  run.keepGoing = true;
  ConvertSummary summary = RunConvert(files, dialogs, run);
  EXPECT_EQ(summary.failed, 1);
  EXPECT_EQ(summary.converted, 1);
  EXPECT_TRUE(ws.Has("2.jpg"));
  EXPECT_EQ(files.rereads, 0);
}

TEST(RunConvert, JpegConvertsBackToBitmap) {
  Workspace ws;
  ws.Put("a.bmp", SmallBmp());
  FakeFileList files(ws.Folder(), {"a.bmp"}, {true});
  FakeDialogs dialogs;
  RunConvert(files, dialogs, WithDirection(kBmpToJpg));
  FakeFileList jpegs(ws.Folder(), {"a.jpg"}, {true});
  ws.Put("keep.txt", {});
  fs::remove(ws.dir / "a.bmp");
  RunConvert(jpegs, dialogs, WithDirection(kJpgToBmp));
  EXPECT_TRUE(dialogs.shown.empty());
  auto bmp = ReadFileBytes(ws.dir / "a.bmp");
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[28], 24);  // a color JPEG gives 24 bits per pixel
}

TEST(RunDelete, AsksThenDeletesTheSelectionButNotReadOnlyFiles) {
  Workspace ws;
  for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) ws.Put(name, {1});
  ::chmod((ws.dir / "b.bmp").c_str(), 0444);
  FakeFileList files(ws.Folder(), {"a.bmp", "b.bmp", "c.bmp"}, {true, true, false});

  // Without prepared answers the question counts as declined, so nothing is deleted and the
  // selection stays.
  FakeDialogs no;
  RunDelete(files, no);
  EXPECT_THAT(no.shown, ElementsAre(DialogRecord{"warning", "정말 지울가요?"}));
  EXPECT_TRUE(ws.Has("a.bmp"));
  EXPECT_EQ(files.rereads, 0);
  EXPECT_TRUE(files.Selected(0));

  FakeDialogs yes;
  yes.answers = {true};
  RunDelete(files, yes);
  EXPECT_THAT(yes.shown, ElementsAre(DialogRecord{"warning", "정말 지울가요?"}));
  EXPECT_FALSE(ws.Has("a.bmp"));
  // On POSIX, removing a file needs write permission on the folder, not on the file, so a plain
  // remove would succeed here. The command must look at the file's own mode to spare it, and it
  // shows no extra dialog for that.
  EXPECT_TRUE(ws.Has("b.bmp"));
  EXPECT_TRUE(ws.Has("c.bmp"));
  EXPECT_EQ(files.rereads, 1);
  // After the reread the list holds what is left in the folder, including the read-only file that
  // was selected.
  EXPECT_THAT(files.items(), ElementsAre("b.bmp", "c.bmp"));
}

TEST(RunDelete, NothingSelectedOnlyTellsTheUser) {
  Workspace ws;
  FakeFileList files(ws.Folder(), {}, {});
  FakeDialogs dialogs;
  RunDelete(files, dialogs);
  EXPECT_THAT(dialogs.shown, ElementsAre(DialogRecord{"message", "선택된 파일이 없습니다."}));
}

namespace {

// What a run leaves in the folder, for comparing runs.
std::vector<std::string> FolderEntries(const fs::path& dir) {
  // Takes every entry, folders and leftover temporary files included, so a stray file makes a
  // comparison fail.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // directory_iterator gives no fixed order, and the callers compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Files taken N at a time give what one at a time gives: the same targets,
// dialogs in the same order and the same counts, also where one file's
// result decides what happens to another.
TEST(RunConvert, ParallelRunsMatchTheSerialRun) {
  const std::vector<uint8_t> broken{'x'};
  struct Source {
    std::string name;
    std::vector<uint8_t> bytes;  // none: not in the folder
  };
  struct Case {
    const char* name;
    std::vector<Source> folder;  // also what is there before the run
    std::vector<std::string> selected;
  };
  std::vector<Source> many;
  std::vector<std::string> manyNames;
  for (int i = 0; i < 12; ++i) {
    std::string name = "f" + std::to_string(i / 10) + std::to_string(i % 10) + ".bmp";
    many.push_back({name, i == 5 ? broken : SmallBmp()});
    manyNames.push_back(name);
  }
  many.push_back({"f03.jpg", {0}});  // taken before the run
  many.push_back({"F00.BMP", SmallBmp()});
  manyNames.push_back("F00.BMP");  // the same target as f00.bmp's
  const Case cases[] = {
      {"a batch with a broken file, a taken target and a shared one", many, manyNames},
      {"a broken file and a later one with its target", {{"x.bmp", broken}, {"X.BMP", SmallBmp()}}, {"x.bmp", "X.BMP"}},
      {"one file under two spellings", {{"m1.bmp", SmallBmp()}}, {"m1.bmp", "./m1.bmp", "sub/../m1.bmp"}},
      {"a target that a later file reads", {{"a.bmp", SmallBmp()}}, {"a.jpg", "a.bmp", "a.jpg"}},
  };
  for (const Case& c : cases) {
    for (bool keepGoing : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (keepGoing ? ", keep going" : ", stop at the first failure"));
      std::vector<std::vector<std::string>> entries;
      std::vector<std::vector<DialogRecord>> shown;
      std::vector<std::vector<int>> counts;
      for (int jobs : {1, 4}) {
        Workspace ws;
        fs::create_directory(ws.dir / "sub");
        for (const Source& source : c.folder) ws.Put(source.name, source.bytes);
        FakeFileList files(ws.Folder(), c.selected, std::vector<bool>(c.selected.size(), true));
        FakeDialogs dialogs;
        ConvertRun run = WithDirection(kBmpToJpg);
        run.jobs = jobs;
        run.keepGoing = keepGoing;
        const ConvertSummary summary = RunConvert(files, dialogs, run);
        entries.push_back(FolderEntries(ws.dir.path()));
        shown.push_back(dialogs.shown);
        counts.push_back({summary.converted, summary.skipped, summary.failed});
      }
      EXPECT_EQ(entries[0], entries[1]);
      EXPECT_EQ(shown[0], shown[1]);
      EXPECT_EQ(counts[0], counts[1]);
    }
  }
}

// The window's Escape and Close: the files being converted end as usual,
// the rest are not started, and only the files reported have targets.
TEST(RunConvert, AStopRequestEndsTheRunAfterTheFilesBeingConverted) {
  for (int jobs : {1, 3}) {
    for (int count : {2, 20}) {
      SCOPED_TRACE(testing::Message() << jobs << " jobs, " << count << " files");
      Workspace ws;
      std::vector<std::string> names;
      for (int i = 0; i < count; ++i) {
        names.push_back("f" + std::to_string(i / 10) + std::to_string(i % 10) + ".bmp");
        ws.Put(names.back(), SmallBmp());
      }
      FakeFileList files(ws.Folder(), names, std::vector<bool>(names.size(), true));
      FakeDialogs dialogs;
      std::atomic<bool> stop = false;
      ConvertRun run = WithDirection(kBmpToJpg);
      run.jobs = jobs;
      run.stop = &stop;
      // The second file asks once the first has started, and files after it
      // wait for the request, so that however the workers are scheduled the
      // first two convert and none of the others has run through the list.
      std::atomic<bool> firstStarted = false;
      run.onFile = [&](const std::string& source, const std::string&) {
        if (source == "f00.bmp") {
          firstStarted = true;
          firstStarted.notify_all();
        } else if (source == "f01.bmp") {
          firstStarted.wait(false);
          stop = true;
          stop.notify_all();
        } else {
          stop.wait(false);
        }
      };
      std::vector<std::string> reported;
      run.onFileDone = [&](const FileResult& result) {
        EXPECT_EQ(result.status, FileResult::kConverted) << result.source;
        reported.push_back(result.source);
      };
      const ConvertSummary summary = RunConvert(files, dialogs, run);
      // Asked while the last file converts, the run has nothing left to stop.
      EXPECT_EQ(summary.stopped, count > 2);
      EXPECT_EQ(summary.ranToEnd(), count == 2);
      EXPECT_EQ(summary.converted, static_cast<int>(reported.size()));
      EXPECT_EQ(summary.skipped + summary.failed, 0);
      ASSERT_GE(reported.size(), 2u);
      if (jobs == 1) {
        EXPECT_EQ(reported.size(), 2u);
      } else if (count > 2) {
        EXPECT_LT(reported.size(), names.size());
      }
      for (size_t i = 0; i < names.size(); ++i) {
        if (i < reported.size()) {
          EXPECT_EQ(reported[i], names[i]);
        }
        EXPECT_EQ(ws.Has(names[i].substr(0, 3) + ".jpg"), i < reported.size()) << names[i];
      }
      EXPECT_TRUE(dialogs.shown.empty());
      EXPECT_EQ(files.rereads, 1);
    }
  }
}

// A run that a failure ends names no target of a later file, so that it
// never has to take a name back: another run that met the name meanwhile
// (and skipped the file as already there) or wrote it itself keeps it.
TEST(RunConvert, AParallelRunThatFailsNeverTakesBackANameAnotherRunMet) {
  Workspace ws;
  ws.Put("x.bmp", {'X'});  // broken: ends the run
  ws.Put("y.bmp", SmallBmp());
  FakeFileList files(ws.Folder(), {"x.bmp", "y.bmp"}, {true, true});
  FakeDialogs dialogs;
  ConvertRun run = WithDirection(kBmpToJpg);
  run.jobs = 2;
  std::mutex mutex;
  std::condition_variable changed;
  int workersEnded = 0;
  run.startWorker = [&](std::function<void()> work) {
    return std::jthread([&, work = std::move(work)] {
      work();
      std::lock_guard lock(mutex);
      ++workersEnded;
      changed.notify_all();
    });
  };
  FakeDialogs otherDialogs;
  run.onFile = [&](const std::string& source, const std::string&) {
    if (source != "x.bmp") return;
    // The other worker is through with y.bmp; then another run converts
    // y.bmp before this run's failure comes.
    {
      std::unique_lock lock(mutex);
      changed.wait_for(lock, std::chrono::seconds(10), [&] { return workersEnded == 1; });
    }
    FakeFileList other(ws.Folder(), {"y.bmp"}, {true});
    RunConvert(other, otherDialogs, WithDirection(kBmpToJpg));
  };
  RunConvert(files, dialogs, run);
  EXPECT_THAT(dialogs.shown, ElementsAre(DialogRecord{"failure", "Stream read error."}));
  EXPECT_TRUE(otherDialogs.shown.empty());
  ASSERT_TRUE(ws.Has("y.jpg"));  // the other run's
  EXPECT_EQ(ReadFileBytes(ws.dir / "y.jpg")[0], 0xFF);
  EXPECT_THAT(FolderEntries(ws.dir.path()), ElementsAre("x.bmp", "y.bmp", "y.jpg"));
}

// Workers the system refuses to start: the system is at a limit, so the
// run goes on with half of those that started (the calling thread when
// none did), says so once, and converts every file.
TEST(RunConvert, WorkersThatCannotStartLeaveTheRestToDoTheRun) {
  struct Case {
    int startable, kept;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{4, 2}, Case{7, 3}}) {
    SCOPED_TRACE(c.startable);
    Workspace ws;
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
      names.push_back("p" + std::to_string(i) + ".bmp");
      ws.Put(names.back(), SmallBmp());
    }
    FakeFileList files(ws.Folder(), names, std::vector<bool>(names.size(), true));
    FakeDialogs dialogs;
    ConvertRun run = WithDirection(kBmpToGif);
    run.jobs = 8;
    int started = 0;
    std::mutex mutex;
    std::set<std::thread::id> converting;
    run.startWorker = [&](std::function<void()> work) {
      if (started == c.startable)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      ++started;
      return std::jthread(std::move(work));
    };
    run.onFile = [&](const std::string&, const std::string&) {
      std::lock_guard lock(mutex);
      converting.insert(std::this_thread::get_id());
    };
    std::vector<std::pair<int, int>> told;
    run.onFewerWorkers = [&](int count, int wanted) { told.emplace_back(count, wanted); };
    const ConvertSummary summary = RunConvert(files, dialogs, run);
    EXPECT_THAT(told, ElementsAre(std::pair{c.kept, 8}));
    EXPECT_LE(converting.size(), static_cast<size_t>(c.kept));
    EXPECT_EQ(summary.converted, 12);
    EXPECT_TRUE(dialogs.shown.empty());
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(ws.Has("p" + std::to_string(i) + ".gif"));
  }
}

// A file whose memory the system refuses while other files hold theirs
// waits for them to end, without new files starting, and converts alone.
TEST(RunConvert, AFileRefusedMemoryTriesAgainOnceTheOthersEnd) {
  Workspace ws;
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) {
    names.push_back("m" + std::to_string(i) + ".bmp");
    ws.Put(names.back(), SmallBmp());
  }
  FakeFileList files(ws.Folder(), names, std::vector<bool>(names.size(), true));
  FakeDialogs dialogs;
  ConvertRun run = WithDirection(DirectionId::kBmpToGif);
  run.jobs = 2;
  std::mutex mutex;
  std::condition_variable changed;
  bool secondStarted = false;
  bool refused = false;
  std::vector<std::string> order;
  run.onFile = [&](const std::string& source, const std::string&) {
    std::unique_lock lock(mutex);
    order.push_back(source);
    if (source == names[0] && !refused) {
      changed.wait(lock, [&] { return secondStarted; });
      refused = true;
      changed.notify_all();
      throw std::bad_alloc();
    }
    if (source == names[1]) {
      secondStarted = true;
      changed.notify_all();
      changed.wait(lock, [&] { return refused; });
      lock.unlock();
      // Time for the refused file to wait before this one ends.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  };
  const ConvertSummary summary = RunConvert(files, dialogs, run);
  EXPECT_EQ(summary.converted, 6);
  EXPECT_TRUE(dialogs.shown.empty());
  // m0 and m1 in either order, then m0 again before any other file starts.
  ASSERT_EQ(order.size(), 7u);
  EXPECT_EQ(order[2], names[0]);
  for (const std::string& name : names) EXPECT_TRUE(ws.Has(TargetName(name, DirectionId::kBmpToGif))) << name;
}

// Targets waiting for their names each hold an open file: a run whose
// workers race ahead of a slow first file stays within the files the
// process may open.
TEST(RunConvert, TargetsWaitingForTheirNamesStayWithinTheOpenFileLimit) {
  Workspace ws;
  std::vector<std::string> names;
  for (int i = 0; i < 150; ++i) {
    names.push_back("q" + std::to_string(1000 + i) + ".bmp");
    ws.Put(names.back(), SmallBmp());
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit files {
      128, 128
    };
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0) ::_exit(100);
    FakeFileList list(ws.Folder(), names, std::vector<bool>(names.size(), true));
    FakeDialogs dialogs;
    ConvertRun run = WithDirection(kBmpToJpg);
    run.jobs = 40;
    run.keepGoing = true;
    run.onFile = [&](const std::string& source, const std::string&) {
      if (source == names[0]) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    const ConvertSummary summary = RunConvert(list, dialogs, run);
    ::_exit(std::min(summary.failed, 99));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "files that failed";
  for (const std::string& name : names) EXPECT_TRUE(ws.Has(TargetName(name, DirectionId::kBmpToJpg))) << name;
}

// Each frame's target of a GIF converted frame by frame waits for its name
// without an open file: a GIF may have more frames than a process may keep
// files open.
// A frame's target is known only once its document is read; when another
// source of the run has the same target, the later of the two fails naming
// the earlier, whatever the order, the workers or --overwrite: it neither
// passes as skipped nor replaces what the run wrote.
TEST(RunConvert, AFrameAndAnotherFileThatMeetAtOneTargetFailTheLater) {
  testing_support::GifBuilder gif;
  gif.Header(1, 1, testing_support::TestColorTable(2), 0, 0, "89a");
  for (int i = 0; i < 3; ++i) gif.Image(0, 0, 1, 1, {static_cast<uint8_t>(i & 1)}, {}, false, 2);
  // The width a baseline JPEG's frame header gives.
  const auto jpegWidth = [](const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i + 8 < bytes.size(); ++i) {
      if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) return bytes[i + 7] << 8 | bytes[i + 8];
    }
    return -1;
  };
  const struct {
    std::vector<std::string> order;
    std::string failure;
    int width;  // of the picture that keeps the name: the earlier source's
  } cases[] = {
      {{"m.gif", "m-0002.bmp"}, "Target m-0002.jpg is also that of m.gif.", 1},
      {{"m-0002.bmp", "m.gif"}, "Target m-0002.jpg is also that of m-0002.bmp.", 2},
  };
  for (const auto& c : cases) {
    for (bool overwrite : {false, true}) {
      for (int jobs : {1, 2}) {
        SCOPED_TRACE(c.order.front() + (overwrite ? " overwrite" : "") + " -j" + std::to_string(jobs));
        Workspace ws;
        ws.Put("m.gif", gif.Bytes());
        ws.Put("m-0002.bmp", SmallBmp());
        FakeFileList files(ws.Folder(), c.order, {true, true});
        FakeDialogs dialogs;
        ConvertRun run;
        run.targetKind = PictureKind::kJpeg;
        run.options.allFrames = true;
        run.keepGoing = true;
        run.overwrite = overwrite;
        run.jobs = jobs;
        const ConvertSummary summary = RunConvert(files, dialogs, run);
        EXPECT_THAT(dialogs.shown, ElementsAre(DialogRecord{"failure", c.failure}));
        EXPECT_EQ(summary.converted, 3);
        EXPECT_EQ(summary.failed, 1);
        EXPECT_EQ(summary.skipped, 0);
        EXPECT_EQ(jpegWidth(ReadFileBytes(ws.dir / "m-0002.jpg")), c.width);
        EXPECT_EQ(FolderEntries(ws.dir.path()),
                  (std::vector<std::string>{"m-0001.jpg", "m-0002.bmp", "m-0002.jpg", "m-0003.jpg", "m.gif"}));
      }
    }
  }
}

TEST(RunConvert, AllFramesOfAGifWithManyFramesGetTheirTargets) {
  Workspace ws;
  testing_support::GifBuilder gif;
  gif.Header(1, 1, testing_support::TestColorTable(2), 0, 0, "89a");
  for (int i = 0; i < 100; ++i) gif.Image(0, 0, 1, 1, {static_cast<uint8_t>(i & 1)}, {}, false, 2);
  ws.Put("many.gif", gif.Bytes());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit files {
      48, 48
    };
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0) ::_exit(100);
    FakeFileList list(ws.Folder(), {"many.gif"}, {true});
    FakeDialogs dialogs;
    ConvertRun run = WithDirection(kGifToBmp);
    run.options.allFrames = true;
    const ConvertSummary summary = RunConvert(list, dialogs, run);
    // Each frame's target counts as a file converted.
    ::_exit(summary.converted == 100 && dialogs.shown.empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::vector<std::string> expected{"many.gif"};
  for (int i = 1; i <= 100; ++i) expected.push_back(FrameTargetName("many.bmp", i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderEntries(ws.dir.path()), expected);
}
