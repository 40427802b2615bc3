#include "cli/copy_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/command_result.h"
#include "support/gif_builder.h"
#include "support/test_paths.h"

namespace {

using testing_support::CorpusPath;
using testing_support::GifBuilder;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TestColorTable;
using testing_support::WriteFileBytes;
namespace fs = std::filesystem;

using Result = testing_support::CommandResult;

Result RunCopy(const std::vector<std::string>& args) {
  return testing_support::Capture([&](std::ostream& out, std::ostream& err) { return RunCopyCommand(args, out, err); });
}

TEST(CopyCommand, WritesTheDocumentToANewFile) {
  TempDir dir;
  // Stray zeros between blocks and no trailer: the copy drops the one and
  // adds the other, and declares 87a as nothing needs more.
  const std::vector<uint8_t> original = GifBuilder()
                                            .Header(4, 1, TestColorTable(2), 0, 0, "89a")
                                            .Raw({0x00, 0x00})
                                            .Image(0, 0, 4, 1, {1, 1, 1, 1}, {}, false, 2)
                                            .Bytes();
  WriteFileBytes(dir / "in.gif", original);
  const Result r = RunCopy({(dir / "in.gif").string(), (dir / "out.gif").string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFileBytes(dir / "out.gif"),
            (std::vector<uint8_t>{'G',  'I',  'F',  '8',  '7',  'a', 4, 0, 1, 0,    0x80, 0, 0,  // header
                                  0,    255,  0,    1,    254,  0,                               // global table
                                  0x2C, 0,    0,    0,    0,    4,   0, 1, 0, 0x00,              // descriptor
                                  0x02, 0x02, 0x8C, 0x53, 0x00,                                  // image data
                                  0x3B}));
}

// Compares the copy with a copy of that copy, not with the source: the source may be encoded
// differently, but the command's own output must come through a second run byte for byte.
TEST(CopyCommand, CopiesARealFileUnchangedInContent) {
  TempDir dir;
  const fs::path in = CorpusPath("gif/wuffs/muybridge.gif");
  EXPECT_EQ(RunCopy({in.string(), (dir / "copy.gif").string()}).status, 0);
  EXPECT_EQ(RunCopy({(dir / "copy.gif").string(), (dir / "again.gif").string()}).status, 0);
  EXPECT_EQ(ReadFileBytes(dir / "copy.gif"), ReadFileBytes(dir / "again.gif"));
}

// A source the reader takes although it is cut short is copied as read,
// and its warning is told as convert tells it.
TEST(CopyCommand, TellsWhatTheReaderGotPastInADamagedSource) {
  TempDir dir;
  std::vector<uint8_t> bytes = ReadFileBytes(CorpusPath("gif/wuffs/hippopotamus.regular.gif"));
  bytes.resize(bytes.size() / 2);
  WriteFileBytes(dir / "cut.gif", bytes);
  const std::string cut = (dir / "cut.gif").string();
  for (const bool optimize : {false, true}) {
    SCOPED_TRACE(optimize);
    const std::string out = (dir / (optimize ? "small.gif" : "copy.gif")).string();
    std::vector<std::string> args = {cut, out};
    if (optimize) args.insert(args.begin(), "--optimize");
    const Result r = RunCopy(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "picconv: " + cut + ": warning: Premature end of data\n");
    EXPECT_TRUE(fs::exists(out));
  }
}

TEST(CopyCommand, NeverOverwritesAnExistingFile) {
  TempDir dir;
  WriteFileBytes(dir / "in.gif", GifBuilder().Header(1, 1, TestColorTable(2)).Image(0, 0, 1, 1, {1}).Bytes());
  WriteFileBytes(dir / "out.gif", {'k', 'e', 'e', 'p'});
  const std::string out = (dir / "out.gif").string();
  const Result r = RunCopy({(dir / "in.gif").string(), out});
  EXPECT_EQ(r.status, 1);
  // Told as convert tells of a target that exists.
  EXPECT_EQ(r.err, "picconv: " + out + ": 변환할 파일 이름 (" + out + ")으로 이미 파일이 존재합니다\n");
  EXPECT_EQ(ReadFileBytes(dir / "out.gif"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(RunCopy({(dir / "in.gif").string(), (dir / "in.gif").string()}).status, 1);
}

TEST(CopyCommand, FailuresLeaveNoFileBehind) {
  TempDir dir;
  WriteFileBytes(dir / "cut.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0});
  // A message names the file being read or written when it came.
  const fs::path out = dir / "out.gif";
  const struct {
    fs::path in;
    fs::path named;
    const char* message;
  } cases[] = {{dir / "cut.gif", dir / "cut.gif", "Premature end of data."},
               {CorpusPath("gif/pygif/no-data.gif"), out, "Unsupported GIF version."},
               {CorpusPath("gif/pygif/invalid-colors.gif"), out, "Color not in color table."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.string());
    const Result r = RunCopy({c.in.string(), (dir / "out.gif").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "picconv: " + c.named.string() + ": " + c.message + "\n");
    EXPECT_FALSE(fs::exists(dir / "out.gif"));
  }
  // Optimizing fails as copying does where there is nothing to write.
  for (const fs::path& in :
       {dir / "cut.gif", CorpusPath("gif/pygif/no-data.gif"), CorpusPath("gif/wuffs/artificial-gif/no-frames.gif")}) {
    SCOPED_TRACE(in.string());
    const Result plain = RunCopy({in.string(), out.string()});
    const Result optimized = RunCopy({"--optimize", in.string(), out.string()});
    EXPECT_EQ(optimized.status, 1);
    EXPECT_EQ(optimized.err, plain.err);
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(CopyCommand, AQuickCopyShowsNoBarEvenOnATerminal) {
  // The bar waits for half a second of work (the drawing itself is tested
  // with TerminalProgress); what is written is the same either way.
  TempDir dir;
  const std::string in = CorpusPath("gif/wuffs/muybridge.gif").string();
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal);
    const std::string copy = (dir / (terminal ? "bar.gif" : "quiet.gif")).string();
    std::ostringstream out, err;
    EXPECT_EQ(RunCopyCommand({in, copy}, out, err, terminal), 0);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "");
  }
  EXPECT_EQ(ReadFileBytes(dir / "bar.gif"), ReadFileBytes(dir / "quiet.gif"));
}

TEST(CopyCommand, UsageErrorsExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* problem;
  };
  const Case cases[] = {
      {{}, "two files needed, IN.gif and OUT.gif"},
      {{"a.gif"}, "two files needed, IN.gif and OUT.gif"},
      {{"a.gif", "b.gif", "c.gif"}, "two files needed, IN.gif and OUT.gif"},
      {{"-f", "a.gif", "b.gif"}, "unknown option '-f'"},
      {{"a.gif", "b.gif", "--encoder"}, "option --encoder needs a value (lzw, rle)"},
      {{"--help=yes"}, "option --help takes no value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    const Result r = RunCopy(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "picconv copy: " + std::string(c.problem) + "; see `picconv --help`\n");
  }
}

TEST(CopyCommand, DashIsStandardInputAndOutput) {
  TempDir dir;
  testing_support::CurrentDirGuard here(dir.path());
  const std::vector<uint8_t> gif = ReadFileBytes(CorpusPath("gif/wuffs/muybridge.gif"));
  WriteFileBytes(dir / "in.gif", gif);
  const std::string bytes(gif.begin(), gif.end());
  const auto copy = [&](const std::vector<std::string>& args, const std::string& input) {
    std::istringstream in(input);
    return testing_support::Capture(
        [&](std::ostream& out, std::ostream& err) { return RunCopyCommand(args, in, out, err); });
  };
  // Through standard input and output, the bytes of a copy to a file.
  ASSERT_EQ(copy({"in.gif", "file.gif"}, "").status, 0);
  const Result piped = copy({"-", "-"}, bytes);
  EXPECT_EQ(piped.status, 0) << piped.err;
  const std::vector<uint8_t> written = ReadFileBytes(dir / "file.gif");
  EXPECT_EQ(piped.out, std::string(written.begin(), written.end()));
  // "./-" is the file of that name, in and out.
  EXPECT_EQ(copy({"-", "./-"}, bytes).status, 0);
  EXPECT_EQ(ReadFileBytes(dir / "-"), ReadFileBytes(dir / "file.gif"));
  EXPECT_EQ(copy({"./-", "again.gif"}, "").status, 0);
  // A broken input names "-" and writes nothing to standard output.
  const Result broken = copy({"-", "-"}, "GIF89a");
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.out, "");
  EXPECT_TRUE(broken.err.starts_with("picconv: -: ")) << broken.err;
}

TEST(CopyCommand, OptimizeWritesANewSmallerFileOrTheSameBytes) {
  TempDir dir;
  const fs::path animation = CorpusPath("gif/pillow/iss634.gif");
  const std::string out = (dir / "small.gif").string();
  const Result r = RunCopy({"--optimize", animation.string(), out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_LT(fs::file_size(out), fs::file_size(animation));
  // Nothing to gain: the input's bytes, through standard output too.
  const std::vector<uint8_t> tiny = ReadFileBytes(CorpusPath("gif/pygif/dispose-keep.gif"));
  std::istringstream in(std::string(tiny.begin(), tiny.end()));
  std::ostringstream piped, err;
  EXPECT_EQ(RunCopyCommand({"--optimize", "-", "-"}, in, piped, err), 0);
  EXPECT_EQ(piped.str(), std::string(tiny.begin(), tiny.end()));
  // An existing target stays as it is.
  const Result again = RunCopy({"--optimize", animation.string(), out});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "picconv: " + out + ": 변환할 파일 이름 (" + out + ")으로 이미 파일이 존재합니다\n");
  EXPECT_LT(fs::file_size(out), fs::file_size(animation));
}

}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
namespace {

// The address space this process holds now, in bytes.
uint64_t AddressSpaceInUse() {
  // The first number in statm is the total size in pages; 1000 pages of 4096 bytes give 4,096,000.
  // If it cannot be read, the result is 0.
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace
#endif

// Memory that runs out while a document loads is told as the platform's
// "Out of memory", not as the allocator's own words.
TEST(CopyCommand, RunningOutOfMemoryIsToldAsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the cap leaves";
#else
  TempDir dir;
  // Comments of 16 MiB: what a small cap on the address space cannot hold.
  std::vector<uint8_t> comment{0x21, 0xFE};
  for (int i = 0; i < 64 * 1024; ++i) {
    comment.push_back(255);
    comment.insert(comment.end(), 255, 'c');
  }
  comment.push_back(0);
  GifBuilder gif;
  gif.Header(1, 1, TestColorTable(2), 0, 0, "89a").Raw(comment).Image(0, 0, 1, 1, {1}, {}, false, 2);
  WriteFileBytes(dir / "big.gif", gif.Bytes());
  const fs::path told = dir / "told.txt";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit cap{AddressSpaceInUse() + (8u << 20), RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(100);
    int status = 0;
    std::string err;
    {
      const Result r = RunCopy({(dir / "big.gif").string(), (dir / "out.gif").string()});
      status = r.status;
      err = r.err;
    }
    std::ofstream(told) << err;
    ::_exit(status);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream in(told);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "picconv: " + (dir / "big.gif").string() + ": Out of memory.\n");
  EXPECT_FALSE(fs::exists(dir / "out.gif"));
#endif
}
