#include "cli/convert_cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/bmp_fixtures.h"
#include "support/test_paths.h"

using testing_support::CurrentDirGuard;
using testing_support::MakeBmp24;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
namespace fs = std::filesystem;

namespace {

struct Result {
  int status;
  std::string out;
  std::string err;
};

Result RunCli(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int status = RunConvertCommand(args, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace

TEST(ConvertCommandLine, UsageErrorsExitWithTwo) {
  struct Case { std::vector<std::string> args; const char* problem; };
  const Case cases[] = {
      {{}, "no direction given (-d)"},
      {{"-d"}, "option -d needs a direction"},
      {{"-d", "bmp2png", "a.bmp"}, "unknown direction 'bmp2png'"},
      {{"-d", "0"}, "no files given"},
      {{"-x", "a.bmp"}, "unknown option '-x'"},
      {{"-d", "1", "--encoder", "zip", "a.bmp"}, "unknown encoder 'zip' (choose lzw, rle)"},
      {{"-d", "1", "--reduction=octrees", "a.bmp"}, "unknown reduction 'octrees'"},
      {{"-d", "1", "--dither", "floyd", "a.bmp"}, "unknown dither 'floyd'"},
      {{"-d", "1", "--bits", "9", "a.bmp"}, "invalid --bits '9' (1 to 8)"},
      {{"-d", "1", "--bits", "a.bmp"}, "invalid --bits 'a.bmp' (1 to 8)"},
      {{"-d", "1", "a.bmp", "--dither"}, "option --dither needs a value"},
      {{"-d", "1", "-j", "x", "a.bmp"}, "invalid job count 'x'"},
      {{"-d", "1", "-j"}, "option -j needs a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    Result r = RunCli(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: picconv convert"), std::string::npos);
  }
}

TEST(ConvertCommandLine, WritesTargetsBesideTheFilesAndPrintsDialogTexts) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  fs::create_directory(dir / "sub");
  WriteFileBytes(dir / "sub/a.bmp", MakeBmp24(1, 1, {0x123456}));
  WriteFileBytes(dir / "sub/b.bmp", MakeBmp24(1, 1, {0x123456}));
  WriteFileBytes(dir / "sub/b.jpg", {1});

  Result r = RunCli({"-d", "bmp -> jpg", "sub/a.bmp", (dir / "sub/b.bmp").string()});
  EXPECT_EQ(r.status, 0);  // a skipped target does not fail the run
  EXPECT_TRUE(fs::exists(dir / "sub/a.jpg"));
  EXPECT_EQ(r.err, "변환할 파일 이름 (" + (dir / "sub/b.jpg").string() + ")으로 이미 파일이 존재합니다\n");

  Result failed = RunCli({"--direction=jpg2bmp", "missing.jpg", "sub/a.jpg"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "Cannot open file missing.jpg.\n");
}

TEST(ConvertCommandLine, KeepGoingEndsWithASummaryAndFailsWhenAnyFileFailed) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  WriteFileBytes(dir / "a.bmp", std::vector<uint8_t>(60, 'x'));  // no "BM" signature
  WriteFileBytes(dir / "b.bmp", MakeBmp24(1, 1, {0x123456}));
  WriteFileBytes(dir / "c.bmp", MakeBmp24(1, 1, {0x123456}));
  WriteFileBytes(dir / "c.jpg", {});
  for (const char* jobs : {"1", "0"}) {
    SCOPED_TRACE(jobs);
    fs::remove(dir / "b.jpg");
    Result r = RunCli({"-d", "bmp2jpg", "--keep-going", "-j", jobs, "a.bmp", "b.bmp", "c.bmp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "converted 1, skipped 1, failed 1\n");
    EXPECT_EQ(r.err, "Bitmap image is not valid.\n변환할 파일 이름 (c.jpg)으로 이미 파일이 존재합니다\n");
    EXPECT_TRUE(fs::exists(dir / "b.jpg"));
  }
}
