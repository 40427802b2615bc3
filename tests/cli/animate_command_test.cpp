/*
 * Runs the animate command in-process on small bitmaps in a temporary folder and checks its exit
 * status, its two output streams and the file it leaves. A good run is decoded again through
 * giflib, so frames, delays and loop count are judged by another reader. The failures fall in two
 * groups: status 1 when a frame or the target cannot be used, status 2 when the arguments are
 * wrong. Since an existing target is refused, a test that runs the command again has to remove the
 * file first or expect the refusal.
 */
#include "cli/animate_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/bmp_fixtures.h"
#include "support/command_result.h"
#include "support/giflib_frames.h"
#include "support/test_paths.h"

namespace {

using testing_support::MakeBmp24;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
namespace fs = std::filesystem;

using Result = testing_support::CommandResult;

Result RunAnimate(const std::vector<std::string>& args) {
  return testing_support::Capture(
      [&](std::ostream& out, std::ostream& err) { return RunAnimateCommand(args, out, err); });
}

}  // namespace

TEST(AnimateCommand, WritesOneGifOfTheFramesAndNeverOverwrites) {
  TempDir dir;
  WriteFileBytes(dir / "a.bmp", MakeBmp24(2, 1, {0xFF0000, 0x0000FF}));
  WriteFileBytes(dir / "b.bmp", MakeBmp24(2, 1, {0xFF0000, 0x00FF00}));
  const std::string out = (dir / "out.gif").string();
  // The target stands at index 5, which the run to standard output below replaces; arguments added
  // before it would shift that index.
  const std::vector<std::string> args = {"--delay",
                                         "25",
                                         "--loop",
                                         "2",
                                         "-o",
                                         out,
                                         (dir / "a.bmp").string(),
                                         (dir / "b.bmp").string(),
                                         (dir / "a.bmp").string()};
  const Result r = RunAnimate(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  const testing_support::GiflibAnimation shown = testing_support::GiflibFrames(ReadFileBytes(out));
  ASSERT_EQ(shown.screens.size(), 3u);
  // The second screen is b.bmp, red then green, with 0x01 above the six color digits of each
  // pixel.
  EXPECT_EQ(shown.screens[1], (std::vector<uint32_t>{0x01FF0000, 0x0100FF00}));
  EXPECT_EQ(shown.delays, (std::vector<int>{25, 25, 25}));
  EXPECT_EQ(shown.loopCount, 2);
  // Again: the file is there already and stays as it is.
  const std::vector<uint8_t> first = ReadFileBytes(out);
  // The same arguments now meet the file just made: status 1, the message of the exists rule, and
  // the bytes unchanged.
  const Result again = RunAnimate(args);
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "picconv: " + out + ": 변환할 파일 이름 (" + out + ")으로 이미 파일이 존재합니다\n");
  EXPECT_EQ(ReadFileBytes(out), first);
  // To standard output, the same bytes.
  std::vector<std::string> piped = args;
  piped[5] = "-";
  const Result toOut = RunAnimate(piped);
  EXPECT_EQ(toOut.status, 0);
  // Built from the iterator range because a GIF holds zero bytes, at which a C string would end.
  EXPECT_EQ(toOut.out, std::string(first.begin(), first.end()));
}

TEST(AnimateCommand, AFrameThatCannotBeUsedNamesItselfAndLeavesNoFile) {
  TempDir dir;
  WriteFileBytes(dir / "a.bmp", MakeBmp24(2, 1, {0xFF0000, 0x0000FF}));
  WriteFileBytes(dir / "tall.bmp", MakeBmp24(1, 2, {0xFF0000, 0x0000FF}));
  WriteFileBytes(dir / "note.txt", {'n', 'o'});
  WriteFileBytes(dir / "empty.bmp", {});
  std::vector<uint8_t> header = MakeBmp24(2, 1, {0, 0});
  // A BMP starts with a 14-byte file header, usually followed by 40 bytes of picture header; 30
  // bytes end inside the second, so the reader runs out before it reaches a pixel.
  header.resize(30);
  WriteFileBytes(dir / "header.bmp", header);
  const std::string out = (dir / "out.gif").string();
  struct Case {
    std::string frame;
    std::string message;
  };
  // The readers' failures as convert tells them, with its final period.
  const std::string tall = (dir / "tall.bmp").string(), note = (dir / "note.txt").string(),
                    empty = (dir / "empty.bmp").string(), cut = (dir / "header.bmp").string();
  for (const Case& c : {Case{tall, "picconv: " + tall +
                                       ": the frame is 1 x 2, the first one 2 x 1: the frames of an animation have "
                                       "one size.\n"},
                        Case{note, "picconv: " + note + ": not a BMP, JPEG, GIF, PNG or WebP picture.\n"},
                        Case{empty, "picconv: " + empty + ": The picture is empty.\n"},
                        Case{cut, "picconv: " + cut + ": Stream read error.\n"}}) {
    SCOPED_TRACE(c.frame);
    // The good a.bmp comes first and sets the size to 2 x 1, so the failure arises at the second
    // frame, after one was already accepted. Even then out must not exist.
    const Result r = RunAnimate({"-o", out, (dir / "a.bmp").string(), c.frame});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(AnimateCommand, ReadersWarningsAreToldAndStrictFailsWithoutTheAnimation) {
  TempDir dir;
  std::vector<uint32_t> colors;
  // 128 different colors: the largest, 127 * 0x010307, still fits in 24 bits, so none wraps round
  // onto another.
  for (uint32_t i = 0; i < 16 * 8; ++i) colors.push_back(i * 0x010307);
  std::vector<uint8_t> bmp = MakeBmp24(16, 8, colors);
  WriteFileBytes(dir / "whole.bmp", bmp);
  // The pixels alone take 16 * 8 * 3 = 384 bytes, so half the file still has its header and some
  // rows. That is read with a warning, unlike the file cut within its header in the test above.
  bmp.resize(bmp.size() / 2);
  WriteFileBytes(dir / "cut.bmp", bmp);
  const std::string out = (dir / "out.gif").string(), cut = (dir / "cut.bmp").string();
  const std::string warning =
      "picconv: " + cut + ": warning: Bitmap image is truncated; the pixels it lacks read as zero\n";
  // Made as before, the warning told once for each time the frame is read.
  Result r = RunAnimate({"-o", out, cut, (dir / "whole.bmp").string(), cut});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, warning + warning);
  EXPECT_TRUE(fs::exists(out));
  // Without this the strict run would be refused for the existing target, and its missing file
  // could not be checked.
  fs::remove(out);
  // The cut frame comes second, so the run fails after a whole frame was read; the warning is told
  // before the error.
  r = RunAnimate({"--strict", "-o", out, (dir / "whole.bmp").string(), cut});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, warning + "picconv: " + cut + ": The source was read with warnings.\n");
  EXPECT_FALSE(fs::exists(out));
  // Whole frames say nothing, --strict or not.
  r = RunAnimate({"--strict", "-o", out, (dir / "whole.bmp").string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST(AnimateCommand, HelpTellsItsOwnDefaults) {
  const Result help = RunAnimate({"--help"});
  EXPECT_NE(help.out.find("--reduction METHOD     palette for true-color pictures (default best):\n"),
            std::string::npos)
      << help.out;
  // The spaces around the name match it as an entry of the option list rather than as a mention
  // within a sentence.
  EXPECT_NE(help.out.find("  --strict "), std::string::npos) << help.out;
}

TEST(AnimateCommand, UsageErrorsExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* problem;
  };
  // a.bmp is not created here, so these errors have to be found from the arguments before a frame
  // is opened. The numbers lie just outside their ranges, such as 65536 for --loop and 1 for
  // --colors.
  const Case cases[] = {
      {{"a.bmp"}, "the animation's file is needed: -o OUT.gif"},
      {{"-o", "out.gif"}, "no frames given"},
      {{"--delay", "-1", "-o", "out.gif", "a.bmp"}, "invalid --delay '-1' (0 to 65535)"},
      {{"--loop", "65536", "-o", "out.gif", "a.bmp"}, "invalid --loop '65536' (0 to 65535)"},
      {{"--colors", "1", "-o", "out.gif", "a.bmp"}, "invalid --colors '1' (2 to 256)"},
      {{"--reduction", "octree", "--colors", "16", "-o", "out.gif", "a.bmp"}, "--colors needs --reduction best"},
      {{"--encoder", "rle", "-o", "out.gif", "a.bmp"}, "unknown option '--encoder'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    const Result r = RunAnimate(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "picconv animate: " + std::string(c.problem) + "; see `picconv --help`\n");
  }
  const Result help = RunAnimate({"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match just at the start, so this asks whether the help begins with
  // the usage line.
  EXPECT_EQ(help.out.rfind("usage: picconv animate [OPTIONS] -o OUT.gif FRAME...\n", 0), 0u);
}
