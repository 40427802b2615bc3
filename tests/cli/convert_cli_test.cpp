/*
 * Calls the convert command in-process on real files and compares exit status, both output streams
 * and the files left behind; copy and info join in where they must agree with it. Typically a test
 * enters a temporary folder, so that relative names work, writes its sources and passes arguments
 * to RunCli, which returns a Result. Status 0 covers converted and skipped files, 1 a failure, 2 a
 * usage error. Existing targets are normally skipped, so repeated runs first remove what the last
 * one wrote. The current directory belongs to the whole process, which rules out running these
 * tests in parallel threads.
 */
#include "cli/convert_cli.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>
#include "cli/copy_command.h"
#include "cli/info_command.h"
#include "cli/options.h"
#include "cli/usage.h"

#include "platform/bitmap.h"
#include "platform/jpeg.h"
#include "platform/stream.h"
#include "support/bmp_fixtures.h"
#include "support/command_result.h"
#include "support/fifo_feeder.h"
#include "support/gif_builder.h"
#include "support/test_paths.h"
#include "terminal_screen.h"

using testing_support::CurrentDirGuard;
using testing_support::MakeBmp24;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
namespace fs = std::filesystem;

namespace {

using Result = testing_support::CommandResult;

// The command runs in this process, so relative names in args resolve against the current
// directory the test has set. With terminal true it reports as to a terminal, with numbered lines
// and marks; the default gives the plain messages.
Result RunCli(const std::vector<std::string>& args, bool terminal = false) {
  return testing_support::Capture(
      [&](std::ostream& out, std::ostream& err) { return RunConvertCommand(args, out, err, terminal); });
}

// A BMP file whose header no reader takes: "Bitmap image is not valid".
std::vector<uint8_t> BrokenBmp() {
  std::vector<uint8_t> bytes = MakeBmp24(1, 1, {0});
  // Offset 26 is the low byte of the plane count: 14 bytes of file header and 12 into the info
  // header. The format demands 1 there. The rest of the file stays whole, so the failure comes
  // from the header check and not from running out of data.
  bytes[26] = 2;  // planes
  return bytes;
}

// The lines a terminal shows at the end, each bar gone.
std::vector<std::string> ScreenLines(const std::string& text) {
  std::vector<std::string> lines;
  // The text is first reduced to what stays on the screen, so a line that was rewritten in place
  // counts once, in its last form. A newline at the very end adds no empty entry, since getline
  // finds nothing after it.
  std::istringstream screen(testing_support::TerminalScreen(text));
  for (std::string line; std::getline(screen, line);) lines.push_back(line);
  return lines;
}

// Runs the command as a user that a folder of mode 000 keeps out: this
// process's own, or, for root, nobody's in a child process (the folder
// that holds the files must be open to that user).
Result RunUnprivileged(const std::vector<std::string>& args, bool terminal = false) {
  // Permission bits do not hold root back, so under root a folder of mode 000 would still be read
  // and the test would see no failure. Other users are kept out already and need no child.
  if (::geteuid() != 0) return RunCli(args, terminal);
  int pipe[2];
  // Status -1 is none of the command's 0, 1 and 2, so a failure of this helper cannot pass for a
  // result the tests expect.
  if (::pipe(pipe) != 0) return {-1, "", "no pipe"};
  // The change of user cannot be undone, so it happens in a child. The child inherits the current
  // directory but shares no memory with the test, hence the pipe for its result.
  const pid_t child = ::fork();
  // The child leaves through _exit, which runs no destructors or exit handlers. Otherwise it would
  // carry on with the test as a second copy and clean up the temporary folder under its parent.
  if (child == 0) {
    ::close(pipe[0]);
    // The group goes first: once the user id is no longer root's, the process may not change its
    // group any more.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    const Result r = RunCli(args, terminal);
    // The three parts travel as status, NUL, output, NUL, error text. The separators are char
    // values because a "\0" literal would append nothing. The output must hold no NUL itself; one
    // in the error text does no harm, as that part runs to the end.
    const std::string message = std::to_string(r.status) + '\0' + r.out + '\0' + r.err;
    // A write to a pipe may take just part of the bytes, so the loop goes on from where the last
    // one stopped.
    for (size_t done = 0; done < message.size();) {
      const ssize_t n = ::write(pipe[1], message.data() + done, message.size() - done);
      if (n <= 0) ::_exit(98);
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe[1]);
  // The parent has closed its own write end; with that open, read would wait forever instead of
  // reporting the end. Reading also comes before waitpid, because a child with more output than
  // the pipe holds blocks until someone reads it.
  std::string message;
  char chunk[4096];
  for (ssize_t n; (n = ::read(pipe[0], chunk, sizeof chunk)) > 0;) message.append(chunk, static_cast<size_t>(n));
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Without any NUL, first is npos and first + 1 wraps to 0, so the second search scans from the
  // start and finds none either. Testing second alone therefore covers both separators.
  const size_t first = message.find('\0'), second = message.find('\0', first + 1);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || second == std::string::npos) return {-1, "", "child failed"};
  // For "1\0ab\0c", first is 1 and second is 4: the status is "1", the output is the 4 - 1 - 1 = 2
  // characters from index 2, "ab", and the error text starts at index 5.
  return {std::stoi(message.substr(0, first)), message.substr(first + 1, second - first - 1),
          message.substr(second + 1)};
}

}  // namespace

namespace testing_support {

// jpeg with an EXIF segment right after its SOI that holds only the
// orientation (little-endian TIFF, one IFD entry).
std::vector<uint8_t> WithOrientation(const std::vector<uint8_t>& jpeg, uint8_t orientation) {
  // The block holds 6 + 8 + 2 + 8 + 4 + 4 = 32 bytes. Offsets in it count from the TIFF header,
  // not from the identifier, which is why the IFD right after the 8-byte header is at 8.
  const std::vector<uint8_t> exif = {
      'E',         'x',  'i', 'f', 0, 0,        // the APP1 identifier
      'I',         'I',  42,  0,   8, 0, 0, 0,  // TIFF header: little-endian, IFD at 8
      1,           0,                           // one entry
      0x12,        0x01, 3,   0,   1, 0, 0, 0,  // tag 0x0112 (orientation), SHORT, one value
      orientation, 0,    0,   0,                // its value
      0,           0,    0,   0};               // no next IFD
  // A JPEG segment's length counts its own two bytes but not the marker: 32 + 2 = 34.
  const size_t length = exif.size() + 2;
  // SOI, then the APP1 marker and the length. JPEG stores the high byte first, here 0x00 0x22,
  // although the TIFF data inside is little-endian.
  std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  out.insert(out.end(), exif.begin(), exif.end());
  // The first two bytes of jpeg are its own SOI, already written above, so the copy starts behind
  // them. The input must have at least those two bytes.
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

}  // namespace testing_support

namespace {

// A size that `jpg2bmp` gives turned.jpg with these options.
struct TurnedSize {
  std::vector<std::string> options;
  // The size in pixels expected of the bitmap, after any turning and scaling.
  int width, height;
};

// Writes turned.jpg into the current folder dir (testorig.jpg marked as
// turned: 227 x 149, shown 149 x 227) and converts it to a bitmap with each
// case's options.
void ExpectTurnedJpegSizes(const TempDir& dir, const std::vector<TurnedSize>& cases) {
  // The command and LoadFromFile use bare names while the files are written through dir, so the
  // caller must have made dir the current folder first. turned.jpg stays there afterwards for the
  // caller to use.
  const std::vector<uint8_t> jpeg = ReadFileBytes(testing_support::CorpusPath("jpeg/libjpeg-turbo/testorig.jpg"));
  // Orientation 6 means a quarter turn clockwise for display, so width and height change places:
  // 227 x 149 becomes 149 x 227.
  WriteFileBytes(dir / "turned.jpg", testing_support::WithOrientation(jpeg, 6));
  for (const TurnedSize& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    // A bitmap from the case before would make the command skip the file with status 0, and the
    // size read below would be the old one.
    fs::remove(dir / "turned.bmp");
    std::vector<std::string> args = {"-d", "jpg2bmp", "turned.jpg"};
    // The options follow the file name, which the command accepts in any order.
    args.insert(args.end(), c.options.begin(), c.options.end());
    // Inside a helper ASSERT leaves just the helper, so the remaining cases are dropped but the
    // calling test goes on.
    ASSERT_EQ(RunCli(args).status, 0);
    TBitmap bitmap;
    bitmap.LoadFromFile("turned.bmp");
    EXPECT_EQ(bitmap.Width(), c.width);
    EXPECT_EQ(bitmap.Height(), c.height);
  }
}

}  // namespace

// No a.bmp is written for these cases: arguments are judged before any file is opened, or the
// status would be 1 for a file that does not open.
TEST(ConvertCommandLine, UsageErrorsExitWithTwoAndOneLine) {
  struct Case {
    std::vector<std::string> args;
    const char* problem;
  };
  // An option that needs a value takes the next word whatever it is, so "--bits a.bmp" complains
  // about the value a.bmp and not about a missing one. An option at the very end of the line has
  // nothing to take and gets the "needs a value" text.
  const Case cases[] = {
      {{}, "no direction given (-d or --to)"},
      {{"--to", "tiff", "a.bmp"}, "unknown kind 'tiff' (choose bmp, jpg, gif, png, webp)"},
      {{"--to", "gif", "-d", "bmp2gif", "a.bmp"}, "-d and --to exclude each other"},
      {{"-d", "1", "-o", "", "a.bmp"}, "invalid --output-dir ''"},
      {{"-d", "1", "-o"}, "option --output-dir needs a value (a folder)"},
      {{"-d", "1", "--stdout", "-o", "out", "a.bmp"}, "--stdout and --output-dir exclude each other"},
      {{"-d"}, "option --direction needs a value (a direction such as gif2bmp)"},
      {{"-d", "bmp2png", "a.bmp"},
       "unknown direction 'bmp2png' (choose bmp2jpg, bmp2gif, jpg2bmp, jpg2gif, gif2bmp, gif2jpg)"},
      {{"-dbmp2png", "a.bmp"},
       "unknown direction 'bmp2png' (choose bmp2jpg, bmp2gif, jpg2bmp, jpg2gif, gif2bmp, gif2jpg)"},
      {{"-d", "jpeg", "a.bmp"},
       "unknown direction 'jpeg' (choose bmp2jpg, bmp2gif, jpg2bmp, jpg2gif, gif2bmp, gif2jpg)"},
      {{"-d", "0"}, "no files given"},
      {{"-x", "a.bmp"}, "unknown option '-x'"},
      {{"-d", "0", "a.bmp", "--frobnicate=3"}, "unknown option '--frobnicate=3'"},
      {{"-d", "1", "--encoder", "zip", "a.bmp"}, "unknown encoder 'zip' (choose lzw, rle)"},
      {{"-d", "1", "--reduction=octrees", "a.bmp"},
       "unknown reduction 'octrees' (choose keep, system20, halftone, systemgray, blackwhite, grayramp, websafe, "
       "octree, octreesystem, best)"},
      {{"-d", "1", "--dither", "floyd", "a.bmp"},
       "unknown dither 'floyd' (choose closest, floyd-steinberg, stucki, sierra, jajuni, steve-arche, burkes, "
       "none)"},
      {{"-d", "1", "--bits", "9", "a.bmp"}, "invalid --bits '9' (1 to 8)"},
      {{"-d", "1", "--bits", "a.bmp"}, "invalid --bits 'a.bmp' (1 to 8)"},
      {{"-d", "1", "a.bmp", "--dither"},
       "option --dither needs a value (closest, floyd-steinberg, stucki, sierra, jajuni, steve-arche, burkes, none)"},
      {{"-d", "1", "--reduction", "best", "--colors", "1", "a.bmp"}, "invalid --colors '1' (2 to 256)"},
      {{"-d", "1", "--reduction", "best", "--colors", "257", "a.bmp"}, "invalid --colors '257' (2 to 256)"},
      {{"-d", "1", "--reduction", "best", "--colors", "+16", "a.bmp"}, "invalid --colors '+16' (2 to 256)"},
      {{"-d", "1", "--reduction", "best", "a.bmp", "--colors"}, "option --colors needs a value (2 to 256)"},
      {{"-d", "1", "--colors", "16", "a.bmp"}, "--colors needs --reduction best"},
      {{"-d", "1", "-j", "x", "a.bmp"}, "invalid job count 'x'"},
      {{"-d", "1", "-j"}, "option --jobs needs a value (a number)"},
      {{"-d", "1", "--jobs=-2", "a.bmp"}, "invalid job count '-2'"},
      {{"-d", "1", "--keep-going=no", "a.bmp"}, "option --keep-going takes no value"},
      {{"-d", "1", "-0", "a.bmp"}, "-0 needs --files-from"},
      {{"-d", "1", "--files-from"}, "option --files-from needs a value (a file, or - for standard input)"},
      {{"-d", "1", "--files-from", "-", "--files-from=-"}, "standard input can be read only once (--files-from -)"},
      {{"-d", "1", "-", "--files-from=-"}, "standard input can be read only once (--files-from -)"},
      // No folder to write beside them in.
      {{"-d", "0", "-"}, "- is not a regular file: it needs --stdout or -o"},
      {{"-d", "0", "/dev/stdin"}, "/dev/stdin is not a regular file: it needs --stdout or -o"},
      {{"-d", "0", "--keep-going", "/dev/null"}, "/dev/null is not a regular file: it needs --stdout or -o"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    // The whole of both streams is compared, so an extra line, or a full usage text after the
    // problem, would fail here.
    Result r = RunCli(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "picconv convert: " + std::string(c.problem) + "; see `picconv --help`\n");
  }
}

TEST(ConvertCommandLine, OptionsTakeTheirValuesInEverySpelling) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  // The number 4 stands for gif2bmp, counting from 0 through the directions in the order the error
  // text lists them. With --to no source kind is named, and the file's content has to supply it.
  const std::vector<std::vector<std::string>> spellings = {
      {"-d", "gif -> bmp"},
      {"-dgif2bmp"},
      {"--direction=4"},
      {"--direction", "gif2bmp"},
      {"-d", "bmp2jpg", "-d", "gif2bmp"},  // the last one counts
      {"-d", "GIF2BMP"},                   // any case
      {"-d", "Gif -> Bmp"},
      {"--to", "BMP"},
  };
  // The leading dash makes the name look like an option, so it can only arrive as a file through
  // the "--" below.
  WriteFileBytes(dir / "-a.gif", ReadFileBytes(testing_support::CorpusPath("gif/wuffs/muybridge.gif")));
  for (const auto& spelling : spellings) {
    SCOPED_TRACE(spelling.front());
    // With the target of the spelling before still there, the file would be skipped, and the check
    // for the target would pass without a conversion.
    fs::remove(dir / "-a.bmp");
    std::vector<std::string> args = spelling;
    // These words follow each spelling, which also covers a value joined to a short option, a
    // value after an equals sign, and "--" as the end of the options.
    for (const char* word : {"-j2", "--bits=4", "--", "-a.gif"}) args.emplace_back(word);
    const Result r = RunCli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "-a.bmp"));
  }
  // jpeg stands for jpg in a direction, in any case.
  WriteFileBytes(dir / "b.bmp", MakeBmp24(1, 1, {0}));
  // Each pair goes there and back, so that jpeg is tried both as the target and as the source half
  // of a direction.
  const std::pair<const char*, const char*> jpegSpellings[] = {
      {"bmp2jpeg", "jpeg2bmp"}, {"Bmp2Jpeg", "JPEG2BMP"}, {"BMP -> JPEG", "jpeg -> bmp"}, {"bmp2JPG", "JPG2bmp"}};
  for (const auto& [there, back] : jpegSpellings) {
    SCOPED_TRACE(there);
    fs::remove(dir / "b.jpg");
    EXPECT_EQ(RunCli({"-d", there, "b.bmp"}).status, 0);
    EXPECT_TRUE(fs::exists(dir / "b.jpg"));
    // The source is removed so that the way back has to write b.bmp again; that file is then the
    // source of the next pair.
    fs::remove(dir / "b.bmp");
    EXPECT_EQ(RunCli({"-d", back, "b.jpg"}).status, 0);
    EXPECT_TRUE(fs::exists(dir / "b.bmp"));
  }
}

TEST(ConvertCommandLine, WritesTargetsBesideTheFilesAndPrintsDialogTexts) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  fs::create_directory(dir / "sub");
  WriteFileBytes(dir / "sub/a.bmp", MakeBmp24(1, 1, {0x123456}));
  WriteFileBytes(dir / "sub/b.bmp", MakeBmp24(1, 1, {0x123456}));
  // One byte is no JPEG, which shows that existence alone decides: the target's content plays no
  // part in skipping.
  WriteFileBytes(dir / "sub/b.jpg", {1});

  // One file is given by a relative and one by an absolute name. The messages and the targets keep
  // the form in which the source was written.
  Result r = RunCli({"-d", "bmp -> jpg", "sub/a.bmp", (dir / "sub/b.bmp").string()});
  EXPECT_EQ(r.status, 0);  // a skipped target does not fail the run
  EXPECT_TRUE(fs::exists(dir / "sub/a.jpg"));
  EXPECT_EQ(r.err, "picconv: " + (dir / "sub/b.bmp").string() + ": 변환할 파일 이름 (" + (dir / "sub/b.jpg").string() +
                       ")으로 이미 파일이 존재합니다\n");

  // The first failure ends a run without --keep-going. Had sub/a.jpg been reached, its existing
  // target sub/a.bmp would have added a second line here.
  Result failed = RunCli({"--direction=jpg2bmp", "missing.jpg", "sub/a.jpg"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "picconv: missing.jpg: Cannot open file missing.jpg. (No such file or directory)\n");
}

TEST(ConvertCommandLine, KeepGoingEndsWithASummaryAndFailsWhenAnyFileFailed) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  // One file for each outcome: a.bmp fails on its header, b.bmp converts, and c.bmp is skipped
  // because c.jpg exists, empty though it is.
  WriteFileBytes(dir / "a.bmp", BrokenBmp());
  WriteFileBytes(dir / "b.bmp", MakeBmp24(1, 1, {0x123456}));
  WriteFileBytes(dir / "c.bmp", MakeBmp24(1, 1, {0x123456}));
  WriteFileBytes(dir / "c.jpg", {});
  // A job count of 0 is accepted, unlike a negative one. Both runs must give the same text, so
  // messages come in list order and not in the order in which workers finish.
  for (const char* jobs : {"-j1", "--jobs=0"}) {
    SCOPED_TRACE(jobs);
    // b.jpg is left over from the first round; kept, it would turn the second round's count into
    // "skipped 2".
    fs::remove(dir / "b.jpg");
    Result r = RunCli({"-d", "bmp2jpg", "--keep-going", jobs, "a.bmp", "b.bmp", "c.bmp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "converted 1, skipped 1, failed 1\n");
    EXPECT_EQ(r.err,
              "picconv: a.bmp: Bitmap image is not valid.\n"
              "picconv: c.bmp: 변환할 파일 이름 (c.jpg)으로 이미 파일이 존재합니다\n");
    EXPECT_TRUE(fs::exists(dir / "b.jpg"));
  }
}

TEST(ConvertCommandLine, EachCommandPrintsItsHelp) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  using Command = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&);
  // The commands are wrapped because a function pointer carries no default arguments and has to
  // point to one exact signature. A lambda without captures converts to such a pointer, which lets
  // one table hold all three commands.
  const Command convert = [](const std::vector<std::string>& a, std::ostream& o, std::ostream& e) {
    return RunConvertCommand(a, o, e);
  };
  const Command copy = [](const std::vector<std::string>& a, std::ostream& o, std::ostream& e) {
    return RunCopyCommand(a, o, e);
  };
  const Command info = [](const std::vector<std::string>& a, std::ostream& o, std::ostream& e) {
    return RunInfoCommand(a, o, e);
  };
  struct Case {
    const char* name;
    Command command;
    std::vector<std::string> args;
    int status;
    const char* fragment;  // in out when the status is 0, in err otherwise
  };
  // Arguments are read from left to right. Help after good options still wins with status 0, a bad
  // value in front of it is reported first with status 2, and after "--" the word is a file name
  // that fails to open with status 1.
  const Case cases[] = {
      {"convert --help",
       convert,
       {"--help"},
       0,
       "usage: picconv convert -d DIRECTION [OPTIONS] FILE...\n"
       "       picconv convert --to KIND [OPTIONS] FILE...\noptions of convert:\n"},
      {"convert -h after options", convert, {"-d", "1", "--bits", "4", "-h"}, 0, "  -j, --jobs N "},
      {"convert -- --help", convert, {"-d", "1", "--", "--help"}, 1, "Cannot open file --help"},
      {"convert bad value before --help", convert, {"--bits", "9", "--help"}, 2, "invalid --bits '9'"},
      {"copy --help", copy, {"--help"}, 0, "usage: picconv copy [OPTIONS] IN.gif OUT.gif\n"},
      {"copy -h", copy, {"a.gif", "-h"}, 0, "options of copy:\n  --encoder lzw|rle"},
      {"copy -- --help", copy, {"--", "--help", "b.gif"}, 1, "Cannot open file --help"},
      {"info --help",
       info,
       {"--help"},
       0,
       "usage: picconv info FILE...\ninfo prints what each BMP, JPEG, GIF, PNG or WebP"},
      {"info -h", info, {"-h", "a.gif"}, 0, "usage: picconv info FILE...\n"},
      {"info -- -h", info, {"--", "-h"}, 1, "Cannot open file -h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out, err;
    EXPECT_EQ(c.command(c.args, out, err), c.status);
    // Both branches give a temporary string; binding it to the const reference keeps it alive to
    // the end of the loop body.
    const std::string& shown = c.status == 0 ? out.str() : err.str();
    EXPECT_NE(shown.find(c.fragment), std::string::npos) << shown;
    // The other stream must stay empty: help asked for goes to standard output with nothing on
    // standard error, and an error leaves standard output clear.
    EXPECT_EQ(c.status == 0 ? err.str() : out.str(), "");
  }
  const std::string help = RunCli({"--help"}).out;
  // The table checks fragments; this compares the whole text, so nothing may stand before the
  // usage lines or after the option help.
  EXPECT_EQ(help,
            "usage: picconv convert -d DIRECTION [OPTIONS] FILE...\n"
            "       picconv convert --to KIND [OPTIONS] FILE...\n" +
                ConvertHelp());
}

TEST(ConvertCommandLine, TerminalLinesOpenAsFilesStartAndAreMarkedAsTheyEnd) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  std::vector<uint32_t> colors(64 * 64);
  // Multiplying by an odd number and keeping the low 24 bits maps different i to different
  // results, so the 4096 pixels have 4096 different colors, far more than the 256 a GIF color
  // table can hold. The pattern is the same in each run.
  for (size_t i = 0; i < colors.size(); ++i) colors[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
  const std::vector<std::string> marked = {"[1/4] a.bmp -> a.gif: done", "[2/4] b.bmp -> b.gif: failed",
                                           "picconv: b.bmp: Bitmap image is not valid.", "[3/4] c.bmp -> c.gif: done",
                                           "[4/4] d.bmp -> d.gif: done"};
  // With one job a file's line can be finished in place; with two, lines of different files
  // overlap in time, so the screen keeps a start line and a marked line for each.
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    // Both job counts start from the same folder: sources written anew and targets gone, since a
    // leftover GIF would be marked as skipped.
    for (const char* name : {"a", "c", "d"}) {
      WriteFileBytes(dir / (std::string(name) + ".bmp"), MakeBmp24(64, 64, colors));
      fs::remove(dir / (std::string(name) + ".gif"));
    }
    WriteFileBytes(dir / "b.bmp", BrokenBmp());
    const std::vector<std::string> args = {"-d",    "bmp2gif", "--keep-going", "-j",   jobs,
                                           "a.bmp", "b.bmp",   "c.bmp",        "d.bmp"};
    const Result r = RunCli(args, true);
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> lines = ScreenLines(r.err);
    if (std::string(jobs) == "1") {
      // Each file's line gets its mark at the end; files that end within
      // half a second show no bar.
      EXPECT_EQ(lines, marked);
      EXPECT_EQ(r.err.find("Converting..."), std::string::npos) << r.err;
    } else {
      // Lines as the workers start the files, in any order, each before its
      // marked line; the marked lines in list order; one bar for the run.
      std::vector<std::string> started;
      std::vector<std::string> ended;
      // Start lines such as "[1/4] a.bmp -> a.gif" hold no colon and space, while marked lines and
      // messages do. That is enough to part them, and push_back keeps the screen's order within
      // both lists.
      for (const std::string& line : lines) (line.find(": ") == std::string::npos ? started : ended).push_back(line);
      EXPECT_EQ(ended, marked);
      // Which worker starts first varies from run to run, so start lines are compared as a sorted
      // set. The marked lines were compared unsorted above, because their order is promised.
      std::sort(started.begin(), started.end());
      EXPECT_EQ(started, (std::vector<std::string>{"[1/4] a.bmp -> a.gif", "[2/4] b.bmp -> b.gif",
                                                   "[3/4] c.bmp -> c.gif", "[4/4] d.bmp -> d.gif"}));
      for (const std::string& line : started) {
        // line[1] is the file's number, as in "[2/4]", and file 2 is the broken one, so its marked
        // line ends in failed and the others in done. The smaller index must belong to the start
        // line.
        EXPECT_LT(
            std::find(lines.begin(), lines.end(), line) - lines.begin(),
            std::find(lines.begin(), lines.end(), line + ": " + (line[1] == '2' ? "failed" : "done")) - lines.begin());
      }
      EXPECT_EQ(r.err.find(" files ["), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("Converting..."), std::string::npos) << r.err;
    }
    // Not a terminal: the messages alone.
    for (const char* name : {"a", "c", "d"}) fs::remove(dir / (std::string(name) + ".gif"));
    // The same arguments without a terminal leave one line. This run also writes a.gif, c.gif and
    // d.gif again, and the checks after the loop rely on them.
    EXPECT_EQ(RunCli(args, false).err, "picconv: b.bmp: Bitmap image is not valid.\n");
  }
  // Files whose targets exist are marked too, in both kinds of run.
  const std::vector<std::string> skipped = {
      "[1/4] a.bmp -> a.gif: skipped", "picconv: a.bmp: 변환할 파일 이름 (a.gif)으로 이미 파일이 존재합니다",
      "[2/4] b.bmp -> b.gif: failed",  "picconv: b.bmp: Bitmap image is not valid.",
      "[3/4] c.bmp -> c.gif: skipped", "picconv: c.bmp: 변환할 파일 이름 (c.gif)으로 이미 파일이 존재합니다",
      "[4/4] d.bmp -> d.gif: done"};
  for (const char* jobs : {"-j1", "-j2"}) {
    SCOPED_TRACE(jobs);
    // d.gif goes so that the run still has one file to convert beside the two that are skipped and
    // the one that fails.
    fs::remove(dir / "d.gif");
    const Result again = RunCli({"-d", "bmp2gif", "--keep-going", jobs, "a.bmp", "b.bmp", "c.bmp", "d.bmp"}, true);
    EXPECT_EQ(again.status, 1);
    std::vector<std::string> lines = ScreenLines(again.err);
    // Two jobs put start lines on the screen for the files that are really worked on, b.bmp and
    // d.bmp; one job leaves none. With them erased one expected list serves both. Skipped files
    // have no start line in either case.
    std::erase_if(lines, [](const std::string& line) {
      return line == "[2/4] b.bmp -> b.gif" || line == "[4/4] d.bmp -> d.gif";
    });
    EXPECT_EQ(lines, skipped);
    // -q drops the skipped files, lines and marks alike.
    fs::remove(dir / "d.gif");
    std::vector<std::string> quiet = ScreenLines(
        RunCli({"-d", "bmp2gif", "--keep-going", "-q", jobs, "a.bmp", "b.bmp", "c.bmp", "d.bmp"}, true).err);
    std::erase_if(quiet, [](const std::string& line) {
      return line == "[2/4] b.bmp -> b.gif" || line == "[4/4] d.bmp -> d.gif";
    });
    // Of the seven expected lines, 2 and 3 are the failed b.bmp with its message and 6 is the
    // converted d.bmp; 0, 1, 4 and 5 belong to the skipped files. The numbers in brackets still
    // count those.
    EXPECT_EQ(quiet, (std::vector<std::string>{skipped[2], skipped[3], skipped[6]}));
  }
}

TEST(ConvertCommandLine, FilesComeFromListsAndFolders) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  const std::vector<uint8_t> bmp = MakeBmp24(1, 1, {0x123456});
  // The tree holds what a walk must take and what it must pass over: e.BMP counts in spite of its
  // case and f.bmp in spite of its depth, while the hidden .g.bmp and h.jpg, whose name is of
  // another kind, are left out.
  for (const char* name :
       {"a.bmp", "list/b.bmp", "list/c d.bmp", "tree/e.BMP", "tree/sub/f.bmp", "tree/.g.bmp", "tree/h.jpg"}) {
    fs::create_directories((dir / name).parent_path());
    WriteFileBytes(dir / name, bmp);
  }
  WriteFileBytes(dir / "names.txt", {'l', 'i', 's', 't', '/', 'b', '.', 'b', 'm', 'p', '\n'});
  // The length is given because the text holds NULs: built from the pointer alone the string would
  // end at the first one, and the list would name a single file. The space in "c d.bmp" shows that
  // blanks do not part names.
  const std::string nul("list/c d.bmp\0list/b.bmp\0", 25);
  const struct Case {
    const char* name;
    std::vector<std::string> args;
    // What the command reads as standard input; empty where the case does not use it.
    std::string input;
    std::vector<std::string> converted;
  } cases[] = {
      {"a list file beside FILE words", {"a.bmp", "--files-from", "names.txt"}, "", {"a.jpg", "list/b.jpg"}},
      {"standard input, NUL-separated", {"--files-from=-", "-0"}, nul, {"list/b.jpg", "list/c d.jpg"}},
      {"a folder with -r", {"-r", "tree"}, "", {"tree/e.jpg", "tree/sub/f.jpg"}},
      {"a folder from a list with -r",
       {"--recursive", "--files-from", "-"},
       "tree\n",
       {"tree/e.jpg", "tree/sub/f.jpg"}},
      {"an empty list", {"--files-from", "-"}, "", {}},
  };
  // --keep-going is there for its summary line, which lets each case check that exactly the listed
  // files were taken, as an additional one would raise the count.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-d", "bmp2jpg", "--keep-going"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::istringstream in(c.input);
    std::ostringstream out, err;
    EXPECT_EQ(RunConvertCommand(args, in, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), "converted " + std::to_string(c.converted.size()) + ", skipped 0, failed 0\n");
    for (const std::string& target : c.converted) {
      EXPECT_TRUE(fs::exists(dir / target)) << target;
      // Later cases convert some of the same files again, so the targets must go. The check
      // further down that a.jpg does not exist relies on this too.
      fs::remove(dir / target);
    }
  }
  // A folder without -r is a file that does not open; a list that does not
  // open ends the run before anything is converted.
  EXPECT_EQ(RunCli({"-d", "bmp2jpg", "tree"}).status, 1);
  // a.bmp stands before the list on the command line and is still not converted, so the lists are
  // read to their end before the first file is touched.
  const Result missing = RunCli({"-d", "bmp2jpg", "a.bmp", "--files-from", "none.txt"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "picconv: none.txt: cannot read the list of files (No such file or directory)\n");
  EXPECT_FALSE(fs::exists(dir / "a.jpg"));
  // A folder of -r with no file to convert says so and fails the run; the
  // other files are still converted.
  fs::create_directories(dir / "empty");
  WriteFileBytes(dir / "empty/x.txt", {});
  // The folder adds to none of the three counts, since no file was tried. The exit status alone
  // carries the failure, which a caller reading just the summary would not see.
  Result none = RunCli({"-d", "gif2bmp", "-r", "--keep-going", "empty"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "picconv: empty: no file to convert in the folder (none ends in .gif)\n");
  EXPECT_EQ(none.out, "converted 0, skipped 0, failed 0\n");
  // --to is given twice and the last one counts, so the target is jpg and the message names the
  // endings of the other four kinds. Without --keep-going a.bmp is still converted, so a folder
  // without files does not end the run as a failed file does.
  none = RunCli({"--to", "bmp", "-r", "empty", "a.bmp", "--to", "jpg"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "picconv: empty: no file to convert in the folder (none ends in .bmp, .gif, .png or .webp)\n");
  EXPECT_TRUE(fs::exists(dir / "a.jpg"));
}

TEST(ConvertCommandLine, QuietDropsTheLinesOfExistingTargetsOnly) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  WriteFileBytes(dir / "a.bmp", MakeBmp24(1, 1, {0x123456}));
  WriteFileBytes(dir / "a.jpg", {});
  // A BMP file header takes 14 bytes; with 3 the reader runs out of data, which gives a stream
  // error and not the text for a bad header.
  WriteFileBytes(dir / "b.bmp", {'B', 'M', 'x'});  // shorter than a file header
  for (const char* jobs : {"-j1", "-j2"}) {
    SCOPED_TRACE(jobs);
    // Quiet removes the line about a.jpg but not the file from the count, and b.bmp's failure is
    // still told.
    const Result r = RunCli({"-d", "bmp2jpg", "-q", "--keep-going", jobs, "a.bmp", "b.bmp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "converted 0, skipped 1, failed 1\n");
    EXPECT_EQ(r.err.find("a.jpg"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Stream read error."), std::string::npos) << r.err;
  }
}

TEST(ConvertCommandLine, AnUnknownFirstWordIsOneLinePointingToHelp) {
  // A leading dash decides between the two wordings.
  EXPECT_EQ(UnknownCommandLine("frob"), "picconv: unknown command 'frob'; see `picconv --help`");
  EXPECT_EQ(UnknownCommandLine("--frob"), "picconv: unknown option '--frob'; see `picconv --help`");
  EXPECT_EQ(UnknownCommandLine("-x"), "picconv: unknown option '-x'; see `picconv --help`");
  // A word of the user's never breaks the line.
  EXPECT_EQ(UnknownCommandLine("fr\nob"), "picconv: unknown command 'fr\\nob'; see `picconv --help`");
  // The first newline has to be the last character, so the y of the value did not begin a second
  // line.
  EXPECT_EQ(RunCli({"-d", "x\ny", "a.bmp"}).err.find('\n'), RunCli({"-d", "x\ny", "a.bmp"}).err.size() - 1);
}

TEST(ConvertCommandLine, HelpLinesFitEightyColumns) {
  std::ostringstream out, err;
  // The three command helps and the general usage text, all held to the same width.
  const std::string texts[] = {ConvertHelp(), CopyHelp(), InfoHelp(), UsageText()};
  for (const std::string& text : texts) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      // Columns are characters: UTF-8 continuation bytes take none.
      const auto columns = std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
      EXPECT_LE(columns, 80) << line;
    }
  }
  // Every name the options take is in the help.
  for (const auto& names : {ReductionNames(), DitherNames(), EncoderNames()}) {
    for (const std::string& name : names) EXPECT_NE(ConvertHelp().find(name), std::string::npos) << name;
  }
}

TEST(ConvertCommandLine, PictureOptionsChangeWhatIsWritten) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  // Red (transparent), blue, green, yellow; the second frame paints the
  // right pixel green over the first.
  const std::vector<uint8_t> table = {255, 0, 0, 0, 0, 255, 0, 255, 0, 255, 255, 0};
  // 0x01 is the transparency flag, for color index 0. A graphic control applies to the image that
  // follows it, so the first frame's red is transparent and the second frame is not affected.
  WriteFileBytes(dir / "a.gif", testing_support::GifBuilder()
                                    .Header(2, 1, table)
                                    .GraphicControl(0x01, 0, 0)
                                    .Image(0, 0, 2, 1, {0, 1})
                                    .Image(1, 0, 1, 1, {2})
                                    .Trailer()
                                    .Bytes());
  // A TColor holds blue in the high byte and red in the low one, the reverse of how web colors are
  // written: #102030 becomes 0x302010, and #F80, which is FF 88 00, becomes 0x0088FF.
  constexpr TColor kBlue = 0xFF0000, kGreen = 0x00FF00, kWhite = 0xFFFFFF;
  const struct Case {
    std::vector<std::string> options;
    // The left pixel is transparent and nothing is painted over it, so its color is settled just
    // when a background is given. Cases without one leave it unchecked.
    std::optional<TColor> left;  // none: whatever the document's own bitmap holds there
    TColor right;
  } cases[] = {
      {{}, std::nullopt, kBlue},
      {{"--background", "#102030"}, 0x302010, kBlue},
      {{"--background=white", "--frame", "1"}, kWhite, kBlue},
      {{"--frame=2"}, std::nullopt, kGreen},
      {{"--frame", "2", "--background", "black", "-j2"}, 0x000000, kGreen},
      {{"--background", "Navy"}, 0x800000, kBlue},  // CSS names in any case
      {{"--background", "gray"}, 0x7E7E7E, kBlue},  // ImageMagick's gray
      {{"--background", "rgb(16, 32,48)"}, 0x302010, kBlue},
      {{"--background", "#F80"}, 0x0088FF, kBlue},
      {{"--frame", "last"}, std::nullopt, kGreen},
      {{"--frame", "-1"}, std::nullopt, kGreen},  // counted from the last
      {{"--frame", "-2"}, std::nullopt, kBlue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "defaults" : c.options.front());
    fs::remove(dir / "a.bmp");
    std::vector<std::string> args = {"-d", "gif2bmp", "a.gif"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    TBitmap bitmap;
    bitmap.LoadFromFile("a.bmp");
    if (c.left) {
      EXPECT_EQ(bitmap.PixelColor(0, 0), *c.left);
    }
    EXPECT_EQ(bitmap.PixelColor(1, 0), c.right);
  }
  // A frame past the last fails that file; the run goes on with --keep-going.
  fs::remove(dir / "a.bmp");
  const Result past = RunCli({"-d", "gif2bmp", "--frame", "3", "--keep-going", "a.gif"});
  EXPECT_EQ(past.status, 1);
  EXPECT_NE(past.err.find("no frame 3 (the picture has 2 frames)"), std::string::npos) << past.err;
  EXPECT_FALSE(fs::exists(dir / "a.bmp"));

  // The default quality writes what quality 90 writes; another one differs.
  std::vector<std::vector<uint8_t>> jpegs;
  // The empty string stands for no option at all. The results land in jpegs in this order:
  // default, 90, 40.
  for (const char* quality : {"", "--quality=90", "--quality=40"}) {
    fs::remove(dir / "a.jpg");
    std::vector<std::string> args = {"-d", "gif2jpg", "a.gif"};
    if (*quality) args.emplace_back(quality);
    ASSERT_EQ(RunCli(args).status, 0);
    jpegs.push_back(ReadFileBytes(dir / "a.jpg"));
  }
  EXPECT_EQ(jpegs[0], jpegs[1]);
  EXPECT_NE(jpegs[0], jpegs[2]);
  // An existing target is still never written over.
  const Result exists = RunCli({"-d", "gif2jpg", "--quality", "40", "a.gif"});
  EXPECT_EQ(exists.status, 0);
  EXPECT_NE(exists.err.find("(a.jpg)"), std::string::npos);
  // The bytes are still those of the last round above, at quality 40.
  EXPECT_EQ(ReadFileBytes(dir / "a.jpg"), jpegs[2]);
}

TEST(ConvertCommandLine, PictureOptionValuesAreChecked) {
  struct Case {
    std::vector<std::string> args;
    const char* problem;
  };
  // Some values are refused for their range, such as the width 0 in "0x10" or 256 in a color;
  // others for their form, such as the open range "1-" or the backward "3-2". The words last and
  // all count in lower case only, while color names and directions take any case.
  const Case cases[] = {
      {{"--quality", "0"}, "invalid --quality '0' (1 to 100)"},
      {{"--quality=101"}, "invalid --quality '101' (1 to 100)"},
      {{"--quality", "high"}, "invalid --quality 'high' (1 to 100)"},
      {{"--background", "reddish"}, "invalid --background 'reddish' (a color name, #rrggbb or rgb(r,g,b))"},
      {{"--background", "#12345"}, "invalid --background '#12345' (a color name, #rrggbb or rgb(r,g,b))"},
      {{"--background", "#12345g"}, "invalid --background '#12345g' (a color name, #rrggbb or rgb(r,g,b))"},
      {{"--background", "rgb(1,2)"}, "invalid --background 'rgb(1,2)' (a color name, #rrggbb or rgb(r,g,b))"},
      {{"--background", "rgb(1,2,256)"}, "invalid --background 'rgb(1,2,256)' (a color name, #rrggbb or rgb(r,g,b))"},
      {{"--background", "rgb(1,2,3)x"}, "invalid --background 'rgb(1,2,3)x' (a color name, #rrggbb or rgb(r,g,b))"},
      {{"--frame", "0"}, "invalid --frame '0' (a frame number from 1, -N, last, N-M or all)"},
      {{"--frame", "-0"}, "invalid --frame '-0' (a frame number from 1, -N, last, N-M or all)"},
      {{"--frame", "3-2"}, "invalid --frame '3-2' (a frame number from 1, -N, last, N-M or all)"},
      {{"--frame", "1-"}, "invalid --frame '1-' (a frame number from 1, -N, last, N-M or all)"},
      {{"--frame", "-2-3"}, "invalid --frame '-2-3' (a frame number from 1, -N, last, N-M or all)"},
      {{"--frame", "1-2-3"}, "invalid --frame '1-2-3' (a frame number from 1, -N, last, N-M or all)"},
      {{"--frame", "Last"}, "invalid --frame 'Last' (a frame number from 1, -N, last, N-M or all)"},
      {{"--frame", "ALL"}, "invalid --frame 'ALL' (a frame number from 1, -N, last, N-M or all)"},
      {{"--frame"}, "option --frame needs a value (a frame number from 1, -N, last, N-M or all)"},
      {{"--frame", "all", "--stdout"}, "--stdout takes one target; --frame all writes one a frame"},
      {{"--resize", "100"}, "invalid --resize '100' (WxH, Wx, xH or N%)"},
      {{"--resize", "0x10"}, "invalid --resize '0x10' (WxH, Wx, xH or N%)"},
      {{"--resize=x"}, "invalid --resize 'x' (WxH, Wx, xH or N%)"},
      {{"--resize", "-50%"}, "invalid --resize '-50%' (WxH, Wx, xH or N%)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    std::vector<std::string> args = {"-d", "gif2bmp", "a.gif"};
    // The command in front is complete and valid by itself, so the added option is the sole reason
    // for a refusal.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = RunCli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "picconv convert: " + std::string(c.problem) + "; see `picconv --help`\n");
  }
}

TEST(ConvertCommandLine, AutoOrientTurnsJpegSourcesAsTheirExifSays) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  // Without the option the pixels stay as they are stored. The third case runs the same turn with
  // two jobs.
  ExpectTurnedJpegSizes(
      dir, {{{}, 227, 149}, {{"--auto-orient"}, 149, 227}, {{"--auto-orient", "-j2", "--keep-going"}, 149, 227}});
  std::ostringstream out, err;
  // info looks at the marked copy left by the helper and at the original, one JSON object each:
  // the copy reports 6, the original 1, which means not turned.
  ASSERT_EQ(
      RunInfoCommand({"turned.jpg", testing_support::CorpusPath("jpeg/libjpeg-turbo/testorig.jpg").string()}, out, err),
      0);
  EXPECT_NE(out.str().find("\"header\":\"Exif\""), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("\"orientation\":6}\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("\"orientation\":1}\n"), std::string::npos) << out.str();
}

TEST(ConvertCommandLine, ResizeGivesTheShownPictureItsSize) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  // 50% of 227 x 149 is 113.5 x 74.5, and halves round up. "100x" applies to the turned 149 x 227
  // picture: 227 * 100 / 149 is 152.3, so 152. For "x30" the width is 227 * 30 / 149 = 45.7, so
  // 46.
  ExpectTurnedJpegSizes(dir, {{{"--resize", "50%"}, 114, 75},
                              {{"--resize=100x", "--auto-orient"}, 100, 152},
                              {{"--resize", "x30", "-j2", "--keep-going"}, 46, 30}});
}

TEST(ConvertCommandLine, StdoutWritesTheOneTargetThere) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  WriteFileBytes(dir / "a.bmp", MakeBmp24(2, 2, {0x123456, 0xABCDEF, 0x000000, 0xFFFFFF}));
  WriteFileBytes(dir / "b.bmp", {'B', 'M'});
  // An ordinary run gives the bytes that standard output must match. Its file is then removed so
  // that the check for a target beside the source means something.
  ASSERT_EQ(RunCli({"-d", "bmp2gif", "a.bmp"}).status, 0);
  const std::vector<uint8_t> beside = ReadFileBytes(dir / "a.gif");
  fs::remove(dir / "a.gif");

  // The picture takes standard output, so the summary moves to standard error; mixed into the
  // picture's bytes it would spoil the file.
  const Result piped = RunCli({"-d", "bmp2gif", "--stdout", "--keep-going", "a.bmp"});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, std::string(beside.begin(), beside.end()));
  EXPECT_EQ(piped.err, "converted 1, skipped 0, failed 0\n");
  EXPECT_FALSE(fs::exists(dir / "a.gif"));
  // A target beside the source does not matter: nothing is written there.
  WriteFileBytes(dir / "a.gif", {});
  EXPECT_EQ(RunCli({"-d", "bmp2gif", "--stdout", "a.bmp"}).out, piped.out);

  const Result failed = RunCli({"-d", "bmp2gif", "--stdout", "b.bmp"});
  EXPECT_EQ(failed.status, 1);
  // Nothing may be written before the conversion has succeeded, or a program reading the pipe
  // would receive part of a picture.
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "picconv: b.bmp: Stream read error.\n");
  EXPECT_FALSE(fs::exists(dir / "b.gif"));

  // One stream has no way to part two pictures, so this is a usage error with status 2, found
  // before a.bmp is converted.
  const Result two = RunCli({"-d", "bmp2gif", "--stdout", "a.bmp", "b.bmp"});
  EXPECT_EQ(two.status, 2);
  EXPECT_EQ(two.err, "picconv convert: --stdout takes one file, not 2; see `picconv --help`\n");
}

TEST(ConvertCommandLine, JsonLinesTellEachFileThenTheRun) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  using Json = nlohmann::json;
  for (const char* jobs : {"-j1", "-j3"}) {
    SCOPED_TRACE(jobs);
    WriteFileBytes(dir / "a.bmp", MakeBmp24(3, 2, std::vector<uint32_t>(6, 0x336699)));
    WriteFileBytes(dir / "b.bmp", BrokenBmp());
    WriteFileBytes(dir / "c.bmp", MakeBmp24(1, 1, {0}));
    WriteFileBytes(dir / "c.gif", {});
    // c.gif stays in place to make c.bmp skipped, while a.gif from the first round has to go or
    // a.bmp would be skipped too.
    fs::remove(dir / "a.gif");
    const Result r = RunCli({"-d", "bmp2gif", "--json", "--keep-going", jobs, "a.bmp", "b.bmp", "c.bmp", "none.bmp"});
    EXPECT_EQ(r.status, 1);
    std::vector<Json> objects;
    std::istringstream lines(r.out);
    // parse throws on a line that is not one complete JSON value, so this also checks that no
    // object spans lines and no other text is mixed in.
    for (std::string line; std::getline(lines, line);) objects.push_back(Json::parse(line));
    // Four files and the summary make five. It has to be an ASSERT, as the code below indexes up
    // to objects[4].
    ASSERT_EQ(objects.size(), 5u) << r.out;
    const struct {
      const char* source;
      const char* status;
      std::string message;
      std::string detail;
    } expected[] = {
        {"a.bmp", "converted", "", ""},
        {"b.bmp", "failed", "Bitmap image is not valid.", ""},
        {"c.bmp", "skipped", "변환할 파일 이름 (c.gif)으로 이미 파일이 존재합니다", ""},
        {"none.bmp", "failed", "Cannot open file none.bmp.", "No such file or directory"},
    };
    // Objects come in the order of the command line, even with three jobs. A file that failed or
    // was skipped still names the target it would have had.
    for (size_t i = 0; i < std::size(expected); ++i) {
      const Json& file = objects[i];
      EXPECT_EQ(file["schema"], 2);
      EXPECT_EQ(file["type"], "file");
      EXPECT_EQ(file["source"], expected[i].source);
      EXPECT_EQ(file["target"], fs::path(expected[i].source).replace_extension(".gif").string());
      EXPECT_EQ(file["status"], expected[i].status);
      EXPECT_EQ(file["message"], expected[i].message);
      // The system's reason has a field of its own, while standard error joins it to the message
      // in parentheses.
      EXPECT_EQ(file["detail"], expected[i].detail);
      EXPECT_GE(file["milliseconds"].get<double>(), 0.0);
    }
    // The size reported is that of the written file; a failed file reports 0 and still has the
    // field.
    EXPECT_EQ(objects[0]["bytes"], fs::file_size(dir / "a.gif"));
    EXPECT_EQ(objects[1]["bytes"], 0);
    EXPECT_EQ(objects[4]["schema"], 2);
    EXPECT_EQ(objects[4]["type"], "summary");
    EXPECT_EQ(objects[4]["converted"], 1);
    EXPECT_EQ(objects[4]["skipped"], 1);
    EXPECT_EQ(objects[4]["failed"], 2);
    // The messages still go to standard error.
    EXPECT_NE(r.err.find("picconv: b.bmp: Bitmap image is not valid.\n"), std::string::npos) << r.err;
  }
  // Without --keep-going the first failure ends the run: no object for the
  // files after it, and the summary says so.
  fs::remove(dir / "a.gif");
  const Result stopped = RunCli({"-d", "bmp2gif", "--json", "b.bmp", "a.bmp"});
  EXPECT_EQ(stopped.status, 1);
  // One line for b.bmp and one for the summary; a.bmp is not mentioned.
  EXPECT_EQ(std::count(stopped.out.begin(), stopped.out.end(), '\n'), 2) << stopped.out;
  EXPECT_NE(stopped.out.find("\"type\":\"summary\",\"converted\":0,\"skipped\":0,\"failed\":1"), std::string::npos)
      << stopped.out;
  const Result both = RunCli({"-d", "bmp2gif", "--json", "--stdout", "a.bmp"});
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(both.err, "picconv convert: --stdout and --json both write standard output; see `picconv --help`\n");
}

TEST(ConvertCommandLine, OutputDirKeepsEachNamedFolderAndItsTree) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  const std::vector<uint8_t> bmp = MakeBmp24(1, 1, {0x123456});
  // a.bmp exists in two folders, so dropping the folder names would make both want out/a.jpg.
  for (const char* name : {"pics/a.bmp", "pics/sub/deep/b.bmp", "one.bmp", "more/a.bmp"}) {
    fs::create_directories((dir / name).parent_path());
    WriteFileBytes(dir / name, bmp);
  }
  for (const char* jobs : {"-j1", "-j2"}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(dir / "out");
    // As `cp -r pics more/ out` would have them: same names in two folders
    // stay two targets.
    const Result r = RunCli({"-d", "bmp2jpg", "--keep-going", jobs, "-o", "out", "-r", "pics", "one.bmp", "more/"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "converted 4, skipped 0, failed 0\n");
    for (const char* target : {"out/pics/a.jpg", "out/pics/sub/deep/b.jpg", "out/one.jpg", "out/more/a.jpg"}) {
      EXPECT_TRUE(fs::exists(dir / target)) << target;
    }
    EXPECT_FALSE(fs::exists(dir / "pics/a.jpg"));
    // Again: every target is there, so every file is skipped with the
    // exists message naming the target in the folder.
    const Result again = RunCli({"-d", "bmp2jpg", "--keep-going", jobs, "--output-dir=out", "-r", "pics", "one.bmp"});
    EXPECT_EQ(again.out, "converted 0, skipped 3, failed 0\n");
    EXPECT_NE(again.err.find("picconv: pics/sub/deep/b.bmp: 변환할 파일 이름 (out/pics/sub/deep/b.jpg)으로"),
              std::string::npos)
        << again.err;
  }
}

// Sources of one run that meet at one target: the later one fails naming
// the earlier, instead of passing as skipped; a file named before its
// folder is walked keeps its place in the folder's tree too.
TEST(ConvertCommandLine, SourcesThatMeetAtOneTargetFailTheLater) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  const std::vector<uint8_t> bmp = MakeBmp24(1, 1, {0x123456});
  // c.bmp and c.BMP are two files, which takes a file system that tells case apart.
  for (const char* name : {"a/x.bmp", "b/x.bmp", "c.bmp", "c.BMP", "pics/sub/y.bmp"}) {
    fs::create_directories((dir / name).parent_path());
    WriteFileBytes(dir / name, bmp);
  }
  for (const char* jobs : {"-j1", "-j3"}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(dir / "out");
    fs::remove(dir / "c.jpg");
    // The two x.bmp are different sources that would both become out/x.jpg, so the later one
    // fails. ./c.bmp is the same file as c.bmp named twice; its picture is already there, so it is
    // skipped and not failed.
    const Result r =
        RunCli({"-d", "bmp2jpg", "--keep-going", jobs, "-o", "out", "a/x.bmp", "b/x.bmp", "c.bmp", "./c.bmp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "converted 2, skipped 1, failed 1\n");
    EXPECT_EQ(r.err,
              "picconv: b/x.bmp: Target out/x.jpg is also that of a/x.bmp.\n"
              "picconv: ./c.bmp: 변환할 파일 이름 (out/c.jpg)으로 이미 파일이 존재합니다\n");
    // Beside their sources, too.
    const Result beside = RunCli({"-d", "bmp2jpg", jobs, "c.bmp", "c.BMP"});
    EXPECT_EQ(beside.status, 1);
    EXPECT_EQ(beside.err, "picconv: c.BMP: Target c.jpg is also that of c.bmp.\n");
    EXPECT_TRUE(fs::exists(dir / "c.jpg"));

    // One source gets two targets: named by itself it becomes out/y.jpg, and found by the walk it
    // keeps its path below pics. As the targets differ, neither counts as a repeat.
    const Result walked = RunCli({"-d", "bmp2jpg", jobs, "-o", "out", "-r", "pics/sub/y.bmp", "pics"});
    EXPECT_EQ(walked.status, 0) << walked.err;
    EXPECT_TRUE(fs::exists(dir / "out/y.jpg"));
    EXPECT_TRUE(fs::exists(dir / "out/pics/sub/y.jpg"));
  }
}

TEST(ConvertCommandLine, ContentDecidesWithToAndMustMatchWithD) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  const std::vector<uint8_t> jpeg = ReadFileBytes(testing_support::CorpusPath("jpeg/libjpeg-turbo/testorig.jpg"));
  const std::vector<uint8_t> gif = ReadFileBytes(testing_support::CorpusPath("gif/wuffs/muybridge.gif"));
  fs::create_directories(dir / "mixed/sub");
  WriteFileBytes(dir / "mixed/a.bmp", MakeBmp24(2, 2, std::vector<uint32_t>(4, 0x102030)));
  WriteFileBytes(dir / "mixed/sub/b.JPG", jpeg);
  WriteFileBytes(dir / "mixed/c.gif", gif);
  WriteFileBytes(dir / "mixed/photo.bmp", jpeg);  // named as a BMP, holds a JPEG
  // To GIF: the BMP and both JPEGs go their own ways; the GIF is left alone.
  for (const char* jobs : {"-j1", "-j3"}) {
    SCOPED_TRACE(jobs);
    for (const char* target : {"mixed/a.gif", "mixed/sub/b.gif", "mixed/photo.gif"}) fs::remove(dir / target);
    const Result r = RunCli({"--to", "gif", "-r", "--keep-going", jobs, "mixed"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The folder holds four files; c.gif is a GIF already and adds to no count, not even to
    // skipped.
    EXPECT_EQ(r.out, "converted 3, skipped 0, failed 0\n");
    for (const char* target : {"mixed/a.gif", "mixed/sub/b.gif", "mixed/photo.gif"}) {
      // A GIF file starts with the letters GIF, so the first byte tells a converted file from a
      // copy of its BMP or JPEG source.
      EXPECT_EQ(ReadFileBytes(dir / target).at(0), 'G') << target;
    }
  }
  // A file named that is of the kind asked for already, or of no kind, fails.
  const Result named = RunCli({"--to=jpg", "--keep-going", "mixed/sub/b.JPG", "names.txt"});
  EXPECT_EQ(named.status, 1);
  EXPECT_NE(named.err.find("picconv: mixed/sub/b.JPG: "), std::string::npos) << named.err;
  EXPECT_NE(named.err.find("picconv: names.txt: "), std::string::npos) << named.err;

  // -d: a source whose content is another kind fails naming both kinds, even
  // where its own name is its target's (it would have read as existing).
  WriteFileBytes(dir / "x.jpg", jpeg);
  // The second case names x.jpg, which is also what its target would be called; the content is
  // looked at before the target, so the answer is about the kind. In the third, two jobs give the
  // same line.
  const struct {
    std::vector<std::string> args;
    const char* line;
  } mismatches[] = {
      {{"-d", "bmp2jpg", "mixed/photo.bmp"}, "picconv: mixed/photo.bmp: not a BMP file (it holds a JPEG picture)\n"},
      {{"-d", "bmp2jpg", "x.jpg"}, "picconv: x.jpg: not a BMP file (it holds a JPEG picture)\n"},
      {{"-d", "gif2bmp", "-j2", "mixed/a.bmp"}, "picconv: mixed/a.bmp: not a GIF file (it holds a BMP picture)\n"},
  };
  for (const auto& c : mismatches) {
    const Result r = RunCli(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.line);
  }
  // The source shared its name with the target and must have kept its bytes.
  EXPECT_EQ(ReadFileBytes(dir / "x.jpg"), jpeg);
}

TEST(ConvertCommandLine, PngAndWebpGoAndComeAsEveryKindDoes) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  fs::create_directories(dir / "mixed/sub");
  WriteFileBytes(dir / "mixed/a.bmp", MakeBmp24(2, 2, std::vector<uint32_t>(4, 0x102030)));
  WriteFileBytes(dir / "mixed/sub/b.jpg",
                 ReadFileBytes(testing_support::CorpusPath("jpeg/libjpeg-turbo/testorig.jpg")));
  WriteFileBytes(dir / "mixed/c.gif", ReadFileBytes(testing_support::TestDataPath("gif/im-mono.gif")));
  WriteFileBytes(dir / "mixed/d.PNG", ReadFileBytes(testing_support::TestDataPath("png/rgba8.png")));
  WriteFileBytes(dir / "mixed/e.webp", ReadFileBytes(testing_support::TestDataPath("webp/anim.webp")));
  // -r takes every other kind's files, the PNG among them under any case.
  const Result toWebp = RunCli({"--to", "webp", "-r", "--keep-going", "-o", "out", "mixed"});
  EXPECT_EQ(toWebp.status, 0) << toWebp.err;
  EXPECT_EQ(toWebp.out, "converted 4, skipped 0, failed 0\n");
  for (const char* target : {"out/mixed/a.webp", "out/mixed/sub/b.webp", "out/mixed/c.webp", "out/mixed/d.webp"}) {
    const std::vector<uint8_t> bytes = ReadFileBytes(dir / target);
    // A WebP file is a RIFF container, so these four letters open it.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF") << target;
  }
  // A file named that is of the kind asked for already is skipped.
  const Result same = RunCli({"--to", "webp", "mixed/e.webp"});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.err, "picconv: mixed/e.webp: already a WebP picture\n");
  // A BMP or JPEG source keeps its plain name even with all frames asked for, while GIF and WebP
  // sources get a four-digit number for each frame.
  const Result toPng = RunCli({"--to", "png", "-r", "--keep-going", "--frame", "all", "-o", "png", "mixed"});
  EXPECT_EQ(toPng.status, 0) << toPng.err;
  for (const char* target : {"png/mixed/a.png", "png/mixed/sub/b.png", "png/mixed/c-0001.png", "png/mixed/e-0001.png",
                             "png/mixed/e-0003.png"}) {
    EXPECT_TRUE(fs::exists(dir / target)) << target;
  }
  // One target to standard output; JSON lines name the kinds' targets.
  const Result piped = RunCli({"--to", "png", "--stdout", "mixed/e.webp"});
  EXPECT_EQ(piped.status, 0) << piped.err;
  // The PNG signature starts with a byte above the ASCII range, so the letters are at 1 to 3.
  EXPECT_EQ(piped.out.substr(1, 3), "PNG");
  const Result json = RunCli({"--to", "jpg", "--json", "--resize", "10x", "mixed/d.PNG"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"target\":\"mixed/d.jpg\""), std::string::npos) << json.out;
  TJPEGImage jpeg;
  jpeg.LoadFromFile("mixed/d.jpg");
  EXPECT_EQ(jpeg.Width(), 10);
  EXPECT_EQ(jpeg.Height(), 8);

  // A damaged file fails naming it and leaves no target; what libpng got
  // past is a warning, which --strict makes a failure.
  std::vector<uint8_t> png = ReadFileBytes(testing_support::TestDataPath("png/rgb8.png"));
  // The signature stays whole, so the file is still taken for a PNG and the failure comes from its
  // reader.
  WriteFileBytes(dir / "cut.png", std::vector<uint8_t>(png.begin(), png.begin() + 500));
  // A PNG chunk is a length, a type, the data and a CRC: here 2, tEXt, "hi" and four zero bytes. A
  // text chunk is not needed to show the picture, so libpng can drop it with a warning and go on.
  const std::vector<uint8_t> text = {0, 0, 0, 2, 't', 'E', 'X', 't', 'h', 'i', 0, 0, 0, 0};  // a wrong CRC
  // 33 is the end of the header chunk: 8 bytes of signature, then 4 + 4 + 13 + 4 for IHDR, which
  // must stay first.
  png.insert(png.begin() + 33, text.begin(), text.end());
  WriteFileBytes(dir / "warn.png", png);
  const struct {
    std::vector<std::string> args;
    int status;
    const char* err;
    bool written;
  } cases[] = {
      {{"--to", "webp", "cut.png"}, 1, "picconv: cut.png: PNG error: unexpected end of file.\n", false},
      {{"--to", "webp", "--strict", "warn.png"},
       1,
       "picconv: warn.png: warning: PNG: tEXt: CRC error\npicconv: warn.png: The source was read with warnings.\n",
       false},
      {{"--to", "webp", "warn.png"}, 0, "picconv: warn.png: warning: PNG: tEXt: CRC error\n", true},
  };
  // The strict case runs before the one that succeeds with the same warn.png. The other way round,
  // warn.webp would already be there when the strict case checks that no target was left.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Result r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    // The target's name is the source's without its last four characters, ".png", and with ".webp"
    // added: cut.png gives cut.webp.
    EXPECT_EQ(fs::exists(dir / (c.args.back().substr(0, c.args.back().size() - 4) + ".webp")), c.written);
  }
}

// What the readers say of content of no known kind, the window says too:
// the command line leaves such a file to the reader of its direction, or
// with --to to the reader its name points to.
TEST(ConvertCommandLine, ContentOfNoKnownKindGetsItsReadersOwnWords) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  const std::string text = "hello, this is no picture";
  WriteFileBytes(dir / "junk.bmp", std::vector<uint8_t>(text.begin(), text.end()));
  WriteFileBytes(dir / "junk-gif.gif", std::vector<uint8_t>(text.begin(), text.end()));
  WriteFileBytes(dir / "empty.gif", {});
  const std::vector<uint8_t> gif = testing_support::GifBuilder()
                                       .Header(2, 1, testing_support::TestColorTable(2))
                                       .Image(0, 0, 2, 1, {1, 0})
                                       .Trailer()
                                       .Bytes();
  std::vector<uint8_t> framed = {0, 0, 0, 0};  // the signature four bytes in, as the GIF reader takes it
  framed.insert(framed.end(), gif.begin(), gif.end());
  WriteFileBytes(dir / "framed.gif", framed);
  const struct {
    std::vector<std::string> args;
    int status;
    const char* err;
  } cases[] = {
      {{"-d", "bmp2jpg", "junk.bmp"}, 1, "picconv: junk.bmp: Bitmap image is not valid.\n"},
      {{"--to", "jpg", "junk.bmp"}, 1, "picconv: junk.bmp: Bitmap image is not valid.\n"},
      {{"-d", "gif2bmp", "junk-gif.gif"}, 1, "picconv: junk-gif.gif: Invalid GIF signature.\n"},
      {{"--to", "bmp", "junk-gif.gif"}, 1, "picconv: junk-gif.gif: Invalid GIF signature.\n"},
      {{"-d", "gif2bmp", "empty.gif"}, 1, "picconv: empty.gif: Premature end of data.\n"},
      {{"--to", "jpg", "empty.gif"}, 1, "picconv: empty.gif: Premature end of data.\n"},
      {{"--to", "bmp", "framed.gif"}, 0, ""},
      {{"-d", "bmp2gif", "framed.gif"}, 1, "picconv: framed.gif: not a BMP file (it holds a GIF picture)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back() + " " + c.args.front());
    const Result r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(ReadFileBytes(dir / "framed.bmp").at(0), 'B');
}

// A pipe is looked at through the stream its reader then reads, so that a
// run to a kind takes one: cat a.bmp | picconv convert --to jpg --stdout /dev/stdin.
TEST(ConvertCommandLine, ToAKindReadsAPipe) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  const std::vector<uint8_t> bmp = MakeBmp24(3, 2, {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0});
  WriteFileBytes(dir / "a.bmp", bmp);
  // A run from a regular file gives the bytes that both pipes have to match.
  const Result fromFile = RunCli({"--to", "jpg", "--stdout", "a.bmp"});
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  for (const bool to : {true, false}) {
    SCOPED_TRACE(to ? "--to jpg" : "-d bmp2jpg");
    const std::string pipe = to ? "to-pipe" : "d-pipe";
    // A pipe gives its bytes once and cannot be rewound. If the look at the signature used them
    // up, the reader would start in the middle of the header, so each round needs a new feeder and
    // must read the stream just once.
    testing_support::FifoFeeder feeder(dir / pipe, bmp);
    const Result piped = RunCli({to ? "--to" : "-d", to ? "jpg" : "bmp2jpg", "--stdout", pipe});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, fromFile.out);
  }
}

TEST(ConvertCommandLine, KeepDatesGivesTargetsTheSourcesTime) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  WriteFileBytes(dir / "a.bmp", MakeBmp24(1, 1, {0}));
  WriteFileBytes(dir / "b.bmp", MakeBmp24(1, 1, {0}));
  // 400 days back is far from the time of the run, so a target dated now cannot match by chance.
  const auto then = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(dir / "a.bmp", then);
  fs::last_write_time(dir / "b.bmp", then);
  // a.bmp is converted with the option and b.bmp without, so the second shows that the old time
  // comes from the option and not from conversion as such.
  ASSERT_EQ(RunCli({"-d", "bmp2gif", "--keep-dates", "-j2", "a.bmp"}).status, 0);
  ASSERT_EQ(RunCli({"-d", "bmp2gif", "b.bmp"}).status, 0);
  EXPECT_EQ(fs::last_write_time(dir / "a.gif"), then);
  EXPECT_NE(fs::last_write_time(dir / "b.gif"), then);
}

TEST(ConvertCommandLine, FrameAllWritesEveryFrameUnderTheExistsRule) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  const std::vector<uint8_t> table = {255, 0, 0, 0, 0, 255, 0, 255, 0, 255, 255, 0};
  // Entries are red, blue, green and yellow. The first frame paints red and blue, the second green
  // at the right, the third yellow at the left, so the last picture is right only if the frames
  // are laid over each other.
  WriteFileBytes(dir / "a.gif", testing_support::GifBuilder()
                                    .Header(2, 1, table)
                                    .Image(0, 0, 2, 1, {0, 1})
                                    .Image(1, 0, 1, 1, {2})
                                    .Image(0, 0, 1, 1, {3})
                                    .Trailer()
                                    .Bytes());
  WriteFileBytes(dir / "b.bmp", MakeBmp24(1, 1, {0}));
  WriteFileBytes(dir / "a-0002.bmp", {});  // taken: that frame is skipped
  for (const char* jobs : {"-j1", "-j2"}) {
    SCOPED_TRACE(jobs);
    fs::remove(dir / "a-0001.bmp");
    fs::remove(dir / "a-0003.bmp");
    // a.gif gives one object for each of its frames. c.gif does not exist, so its frames are
    // unknown and it fails as a single file with the plain target c.bmp.
    const Result r = RunCli({"--to", "bmp", "--frame", "all", "--keep-going", "--json", jobs, "a.gif", "c.gif"});
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> statuses;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      const nlohmann::json json = nlohmann::json::parse(line);
      // value() returns its default for an absent key. The summary has neither target nor status,
      // so it becomes "summary" followed by a space.
      statuses.push_back(json.value("target", std::string("summary")) + " " + json.value("status", std::string()));
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"a-0001.bmp converted", "a-0002.bmp skipped", "a-0003.bmp converted",
                                                  "c.bmp failed", "summary "}));
    TBitmap third;
    third.LoadFromFile("a-0003.bmp");
    // Yellow is full red and green without blue, which a TColor holds as 0x00FFFF.
    EXPECT_EQ(third.PixelColor(0, 0), TColor{0x00FFFF});  // yellow over
    EXPECT_EQ(third.PixelColor(1, 0), TColor{0x00FF00});  // the second frame's green
  }
  // On a terminal the frames keep their file's number.
  fs::remove(dir / "a-0001.bmp");
  fs::remove(dir / "a-0003.bmp");
  // The frames share "[1/1]" because the number counts sources, not pictures. The second frame is
  // skipped for its existing target, and -q hides that.
  std::vector<std::string> shown = ScreenLines(RunCli({"-d", "gif2bmp", "--frame=all", "-q", "a.gif"}, true).err);
  EXPECT_EQ(shown, (std::vector<std::string>{"[1/1] a.gif -> a-0001.bmp: done", "[1/1] a.gif -> a-0003.bmp: done"}));

  // N-M writes those frames only, named as all names them; a range past the
  // last frame fails before anything is written.
  for (const char* name : {"a-0001.bmp", "a-0002.bmp", "a-0003.bmp"}) fs::remove(dir / name);
  // The number in the name is the frame's place in the picture, not in the range, so "2-3" starts
  // at a-0002.
  Result r = RunCli({"-d", "gif2bmp", "--frame", "2-3", "a.gif"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(dir / "a-0001.bmp"));
  EXPECT_TRUE(fs::exists(dir / "a-0002.bmp"));
  EXPECT_TRUE(fs::exists(dir / "a-0003.bmp"));
  // The files go so that the next run, which must fail, can be shown to have written none of the
  // frames that do exist.
  fs::remove(dir / "a-0002.bmp");
  fs::remove(dir / "a-0003.bmp");
  r = RunCli({"-d", "gif2bmp", "--frame", "2-4", "a.gif"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "picconv: a.gif: no frame 4 (the picture has 3 frames)\n");
  EXPECT_FALSE(fs::exists(dir / "a-0002.bmp"));
  // The message repeats the number as it was given, counted from the end.
  r = RunCli({"-d", "gif2bmp", "--frame", "-4", "a.gif"});
  EXPECT_EQ(r.err, "picconv: a.gif: no frame -4 (the picture has 3 frames)\n");
}

// -r over a tree with a folder that cannot be read (a lost+found): the
// folder fails in its place, named, and the rest goes on with --keep-going;
// without it the run ends there.
TEST(ConvertCommandLine, AnUnreadableFolderFailsInItsPlace) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  const std::vector<uint8_t> bmp = MakeBmp24(1, 1, {0x123456});
  for (const char* name : {"tree/a.bmp", "tree/locked/b.bmp", "tree/z.bmp"}) {
    fs::create_directories((dir / name).parent_path());
    WriteFileBytes(dir / name, bmp);
  }
  // The run may happen under another user, who has to get into the temporary folder and create
  // targets in tree. The locked folder is closed afterwards, once its file is written.
  for (const fs::path& folder : {dir.path(), dir / "tree"}) fs::permissions(folder, fs::perms::all);
  fs::permissions(dir / "tree/locked", fs::perms::none);
  const Result r = RunUnprivileged({"-d", "bmp2gif", "--keep-going", "-r", "tree"});
  EXPECT_EQ(r.status, 1);
  // Unlike a folder that has no file to convert, one that cannot be read counts as failed.
  EXPECT_EQ(r.out, "converted 2, skipped 0, failed 1\n");
  EXPECT_EQ(r.err, "picconv: tree/locked: cannot read the folder. (Permission denied)\n");
  EXPECT_TRUE(fs::exists(dir / "tree/z.gif"));
  // Both targets are removed so that their presence after the next run tells how far it got.
  fs::remove(dir / "tree/a.gif");
  fs::remove(dir / "tree/z.gif");
  const Result stopped = RunUnprivileged({"-d", "bmp2gif", "-r", "tree"});
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.err, "picconv: tree/locked: cannot read the folder. (Permission denied)\n");
  // The walk goes by name: a.bmp, locked, z.bmp. What came before the folder is kept, and what
  // comes after is not tried.
  EXPECT_TRUE(fs::exists(dir / "tree/a.gif"));
  EXPECT_FALSE(fs::exists(dir / "tree/z.gif"));
  // On a terminal the folder's line has no target.
  fs::remove(dir / "tree/a.gif");
  const Result shown = RunUnprivileged({"-d", "bmp2gif", "--keep-going", "-r", "tree"}, true);
  // The folder takes a number of its own, so the total is 3 for two pictures.
  EXPECT_EQ(ScreenLines(shown.err),
            (std::vector<std::string>{"[1/3] tree/a.bmp -> tree/a.gif: done", "[2/3] tree/locked: failed",
                                      "picconv: tree/locked: cannot read the folder. (Permission denied)",
                                      "[3/3] tree/z.bmp -> tree/z.gif: done"}));
  // The folder is opened again so that the temporary tree can be removed; without read and search
  // rights an ordinary user cannot empty it. The checks above are EXPECTs, so a failed one does
  // not keep the test from getting here.
  fs::permissions(dir / "tree/locked", fs::perms::owner_all);
}

// A list that cannot be read is an error, not an empty list; --files-from
// takes one value, and the words after it are files.
TEST(ConvertCommandLine, FilesFromTakesOneReadableList) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  WriteFileBytes(dir / "a.bmp", MakeBmp24(1, 1, {0x123456}));
  WriteFileBytes(dir / "b.bmp", MakeBmp24(1, 1, {0x123456}));
  WriteFileBytes(dir / "names.txt", {'b', '.', 'b', 'm', 'p', '\n'});
  const Result both = RunCli({"-d", "bmp2jpg", "--keep-going", "--files-from", "names.txt", "a.bmp"});
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(both.out, "converted 2, skipped 0, failed 0\n");
  EXPECT_TRUE(fs::exists(dir / "a.jpg"));
  EXPECT_TRUE(fs::exists(dir / "b.jpg"));

  // 5000 letters without a newline go past the 4096 bytes in which a name has to end.
  std::string tooLong(5000, 'n');
  WriteFileBytes(dir / "long.txt", std::vector<uint8_t>(tooLong.begin(), tooLong.end()));
  fs::create_directory(dir / "folder");
  // A folder can be opened but not read, so that error shows up at the first read. /dev/zero has
  // no end, and with -0 each of its bytes closes an empty name, so a limit on the bytes read
  // without a real name is what ends it.
  const struct {
    std::vector<std::string> args;
    const char* line;
  } refused[] = {
      {{"--files-from", "folder"}, "picconv: folder: cannot read the list of files (Is a directory)\n"},
      {{"--files-from", "long.txt"},
       "picconv: long.txt: cannot read the list of files (no name ends within 4096 bytes)\n"},
      {{"-0", "--files-from", "/dev/zero"},
       "picconv: /dev/zero: cannot read the list of files (no name ends within 4096 bytes)\n"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args = {"-d", "bmp2jpg", "--keep-going"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = RunCli(args);
    EXPECT_EQ(r.status, 1);
    // Not even the summary of --keep-going appears, since the run ends before its first file.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.line);
  }
}

// A pipe, a device or standard input has no folder beside it: with -o it
// converts into that folder, read to its end first.
TEST(ConvertCommandLine, SourcesThatAreNoRegularFileGoUnderOutputDir) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  const std::vector<uint8_t> bmp = MakeBmp24(2, 2, {0x123456, 0xABCDEF, 0x000000, 0xFFFFFF});
  WriteFileBytes(dir / "a.bmp", bmp);
  // The same picture converted from a regular file serves as the reference for the one that comes
  // through the pipe.
  ASSERT_EQ(RunCli({"-d", "bmp2gif", "a.bmp"}).status, 0);
  {
    // The pipe carries a .bmp name, from which pipe.gif is made below out. The feeder lives just
    // for this block, so it is done before the results are compared.
    testing_support::FifoFeeder feeder(dir / "pipe.bmp", bmp);
    const Result r = RunCli({"-d", "bmp2gif", "-o", "out", "pipe.bmp"});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(ReadFileBytes(dir / "out/pipe.gif"), ReadFileBytes(dir / "a.gif"));
  EXPECT_FALSE(fs::exists(dir / "pipe.gif"));
}

// Files have the bound that pipes have: a sparse file larger than it is
// refused before it is loaded, by info and by a conversion alike.
TEST(ConvertCommandLine, FilesLargerThanTheReadersLimitFail) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  const std::vector<uint8_t> jpeg = ReadFileBytes(testing_support::CorpusPath("jpeg/libjpeg-turbo/testorig.jpg"));
  WriteFileBytes(dir / "big.jpg", jpeg);
  // The file keeps its valid JPEG start and grows by zeros to one byte past the limit, so size is
  // the single reason to refuse it. The added part is a hole where the file system supports that,
  // and takes hardly any disk space.
  fs::resize_file(dir / "big.jpg", static_cast<uintmax_t>(TFileStream::kStreamSourceLimit) + 1);
  const Result converted = RunCli({"-d", "jpg2bmp", "big.jpg"});
  EXPECT_EQ(converted.status, 1);
  EXPECT_EQ(converted.err, "picconv: big.jpg: Stream is too large.\n");
  EXPECT_FALSE(fs::exists(dir / "big.bmp"));
  std::ostringstream out, err;
  EXPECT_EQ(RunInfoCommand({"big.jpg"}, out, err), 1);
  EXPECT_EQ(err.str(), "picconv: big.jpg: Stream is too large.\n");
}

TEST(ConvertCommandLine, ReadersWarningsAreToldAndStrictFailsTheFile) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  using Json = nlohmann::json;
  std::vector<uint32_t> colors;
  for (uint32_t i = 0; i < 64 * 48; ++i) colors.push_back(i * 0x010307);
  WriteFileBytes(dir / "whole.bmp", MakeBmp24(64, 48, colors));
  ASSERT_EQ(RunCli({"-d", "bmp2jpg", "whole.bmp"}).status, 0);
  ASSERT_EQ(RunCli({"-d", "bmp2gif", "whole.bmp"}).status, 0);
  // Keeps the first half of a file. The headers lie at the front and survive, so the reader
  // recognizes the kind, starts on the picture and runs out of data within it. whole.bmp, for
  // example, has 64 * 3 * 48 = 9216 bytes of pixels behind its header.
  const auto half = [&](const char* from, const char* to) {
    std::vector<uint8_t> bytes = ReadFileBytes(dir / from);
    bytes.resize(bytes.size() / 2);
    WriteFileBytes(dir / to, bytes);
  };
  half("whole.bmp", "cut.bmp");
  half("whole.jpg", "cut.jpg");
  half("whole.gif", "cut.gif");
  const struct {
    const char* source;
    const char* target;
    // In the order in which the reader raises them. A cut JPEG gives two, and the order is part of
    // the check.
    std::vector<std::string> warnings;
  } cases[] = {
      {"cut.bmp", "out/cut.gif", {"Bitmap image is truncated; the pixels it lacks read as zero"}},
      {"cut.jpg", "out/cut.gif", {"Premature end of JPEG file", "Corrupt JPEG data: premature end of data segment"}},
      {"cut.jpg", "out/cut.bmp", {"Premature end of JPEG file", "Corrupt JPEG data: premature end of data segment"}},
      {"cut.gif", "out/cut.bmp", {"Premature end of data"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    fs::remove_all(dir / "out");
    // The target's ending decides what to ask for, so that the table need not say it twice.
    const std::string to = fs::path(c.target).extension() == ".gif" ? "gif" : "bmp";
    std::string lines;
    for (const std::string& text : c.warnings)
      lines += "picconv: " + std::string(c.source) + ": warning: " + text + "\n";
    // Written as before, each warning told once.
    Result r = RunCli({"--to", to, "-o", "out", "--json", c.source});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, lines);
    // The first line of standard output is the file's object; the summary follows and is left
    // alone.
    const Json file = Json::parse(r.out.substr(0, r.out.find('\n')));
    EXPECT_EQ(file["status"], "converted");
    EXPECT_EQ(file["warnings"], Json(c.warnings));
    EXPECT_TRUE(fs::exists(dir / c.target));
    // --strict: the same lines, then the file fails without a target.
    fs::remove_all(dir / "out");
    r = RunCli({"--to", to, "-o", "out", "--strict", c.source});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, lines + "picconv: " + c.source + ": The source was read with warnings.\n");
    EXPECT_FALSE(fs::exists(dir / "out" / fs::path(c.target).filename()));
    // To standard output, too, a strict failure must write nothing, although the picture could
    // have been decoded. The warnings are known before the first byte goes out.
    r = RunCli({"--to", to, "--strict", "--stdout", c.source});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
  }
  // Whole files say nothing, --strict or not.
  for (const char* source : {"whole.jpg", "whole.gif"}) {
    SCOPED_TRACE(source);
    fs::remove_all(dir / "out");
    // Shows that --strict does not fail files by itself, and that the list of warnings is present
    // and empty when there are none.
    const Result whole = RunCli({"--to", "bmp", "-o", "out", "--strict", "--json", source});
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(whole.err, "");
    EXPECT_NE(whole.out.find("\"warnings\":[]"), std::string::npos) << whole.out;
  }
}

TEST(ConvertCommandLine, CraftedNamesGiveOneLineEachAndStayDistinctInJson) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  using Json = nlohmann::json;
  // A failing file whose name would rewrite its line as done, and two names
  // that differ only in the encoding of one letter.
  const std::string forged = "b.bmp -> b.gif: done\r[1 of 3] x.bmp", latin1 = "caf\xE9.bmp", utf8 = "caf\xC3\xA9.bmp";
  WriteFileBytes(dir / forged, BrokenBmp());
  WriteFileBytes(dir / latin1, MakeBmp24(1, 1, {0}));
  WriteFileBytes(dir / utf8, MakeBmp24(1, 1, {0}));
  // The name as a shell would take it back: the ordinary parts in single quotes, and the carriage
  // return as an escape between them.
  const std::string quoted = "'b.bmp -> b.gif: done'$'\\r''[1 of 3] x.bmp'";
  const Result terminal = RunCli({"-d", "bmp2gif", "--keep-going", forged, latin1, utf8}, true);
  EXPECT_EQ(terminal.status, 1);
  // Octal 351 is 3 * 64 + 5 * 8 + 1 = 233, the byte E9. The valid UTF-8 name is printed as it is,
  // so the two names stay apart on the screen as well.
  EXPECT_EQ(ScreenLines(terminal.err),
            (std::vector<std::string>{"[1/3] " + quoted + " -> 'b.bmp -> b.gif: done'$'\\r''[1 of 3] x.gif': failed",
                                      "picconv: " + quoted + ": Bitmap image is not valid.",
                                      "[2/3] 'caf'$'\\351''.bmp' -> 'caf'$'\\351''.gif': done",
                                      "[3/3] " + utf8 + " -> caf\xC3\xA9.gif: done"}));
  // The second run converts the same two files, so their targets have to go first.
  fs::remove(dir / "caf\xE9.gif");
  fs::remove(dir / "caf\xC3\xA9.gif");
  const Result json = RunCli({"-d", "bmp2gif", "--keep-going", "--json", forged, latin1, utf8});
  EXPECT_EQ(json.err, "picconv: " + quoted + ": Bitmap image is not valid.\n");
  std::vector<Json> objects;
  std::istringstream lines(json.out);
  for (std::string line; std::getline(lines, line);) objects.push_back(Json::parse(line));
  ASSERT_EQ(objects.size(), 4u);
  EXPECT_EQ(objects[0]["source"], forged);  // JSON escapes it itself
  EXPECT_FALSE(objects[0].contains("source_hex"));
  // JSON text must be valid Unicode, so the stray byte becomes the replacement character EF BF BD.
  // Other bad bytes would become the same character, so the hex field beside it spells out the
  // real bytes: 63 61 66 e9 and then ".bmp".
  EXPECT_EQ(objects[1]["source"], "caf\xEF\xBF\xBD.bmp");
  EXPECT_EQ(objects[1]["source_hex"], "636166e92e626d70");
  EXPECT_EQ(objects[1]["target_hex"], "636166e92e676966");
  EXPECT_EQ(objects[2]["source"], utf8);
  // The hex fields appear just for names that are not valid UTF-8.
  EXPECT_FALSE(objects[2].contains("source_hex"));
}

TEST(ConvertCommandLine, OverwriteReplacesExistingTargetsAndOnlyThose) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  std::vector<uint32_t> colors;
  for (uint32_t i = 0; i < 32 * 32; ++i) colors.push_back(i * 0x030507);
  WriteFileBytes(dir / "a.bmp", MakeBmp24(32, 32, colors));
  // The first export, at quality 90, is the file that the later runs either leave or replace.
  ASSERT_EQ(RunCli({"-d", "bmp2jpg", "--quality", "90", "a.bmp"}).status, 0);
  const std::vector<uint8_t> at90 = ReadFileBytes(dir / "a.jpg");
  // Without --overwrite nothing changes.
  Result r = RunCli({"-d", "bmp2jpg", "--quality", "20", "a.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "picconv: a.bmp: 변환할 파일 이름 (a.jpg)으로 이미 파일이 존재합니다\n");
  EXPECT_EQ(ReadFileBytes(dir / "a.jpg"), at90);
  // With it, the re-export takes the name, reported as converted.
  r = RunCli({"-d", "bmp2jpg", "--quality", "20", "--overwrite", "--json", "a.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("\"status\":\"converted\""), std::string::npos) << r.out;
  const std::vector<uint8_t> at20 = ReadFileBytes(dir / "a.jpg");
  // Less quality gives fewer bytes for the same picture, which shows that the new export really
  // took the name.
  EXPECT_LT(at20.size(), at90.size());
  // A file that fails leaves the old target as it was.
  WriteFileBytes(dir / "b.bmp", BrokenBmp());
  // Three bytes that no conversion would write, so any change to the file would be seen. A target
  // opened for writing before its source was read would be empty by now.
  WriteFileBytes(dir / "b.jpg", {1, 2, 3});
  EXPECT_EQ(RunCli({"-d", "bmp2jpg", "--overwrite", "b.bmp"}).status, 1);
  EXPECT_EQ(ReadFileBytes(dir / "b.jpg"), (std::vector<uint8_t>{1, 2, 3}));
  // Two files of one run that meet at one target: the second does not
  // replace what the first wrote.
  for (const char* jobs : {"-j1", "-j2"}) {
    SCOPED_TRACE(jobs);
    // Both names mean one file and one target. The first replaces the quality 20 export, and the
    // second finds a target written by this very run, which --overwrite does not cover.
    r = RunCli({"-d", "bmp2jpg", "--overwrite", "--quality", "90", jobs, "a.bmp", "./a.bmp"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "picconv: ./a.bmp: 변환할 파일 이름 (./a.jpg)으로 이미 파일이 존재합니다\n");
    EXPECT_EQ(ReadFileBytes(dir / "a.jpg"), at90);
  }
  // Nothing but the targets is left in the folder.
  std::vector<std::string> left;
  // A temporary file left by a replacement would show up here. Folder entries come in no set
  // order, hence the sort.
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a.bmp", "a.jpg", "b.bmp", "b.jpg"}));
}

TEST(ConvertCommandLine, OptionsWithoutEffectForTheDirectionGetAWarningLine) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  WriteFileBytes(dir / "a.bmp", MakeBmp24(1, 1, {0}));
  // The warnings follow an order of the command's own: --bits is given before --dither in the
  // third case but is reported after it. With --to the source kinds are open, so an option is
  // accepted if it could matter to some source that can go to that kind.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-d", "bmp2jpg", "--quality", "80"}, ""},
      {{"-d", "bmp2gif", "--quality", "90"}, "picconv: warning: --quality has no effect on GIF targets\n"},
      {{"-d", "bmp2jpg", "--bits=4", "--dither", "stucki"},
       "picconv: warning: --dither has no effect on JPEG targets\n"
       "picconv: warning: --bits has no effect on JPEG targets\n"},
      {{"-d", "bmp2gif", "--bits", "4", "--frame", "2", "--auto-orient"},
       "picconv: warning: --frame has no effect on BMP sources\n"
       "picconv: warning: --auto-orient has no effect on BMP sources\n"},
      {{"--to", "gif", "--background", "white", "--reduction", "octree"}, ""},  // PNG and WebP sources
      {{"--to", "webp", "--quality", "80", "--lossless"}, ""},
      {{"--to", "png", "--quality", "80", "--lossless"},
       "picconv: warning: --quality has no effect on PNG targets\n"
       "picconv: warning: --lossless has no effect on PNG targets\n"},
      {{"--to", "jpg", "--background", "white", "--auto-orient"},
       "picconv: warning: --auto-orient has no effect going to JPEG (it acts on JPEG sources)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    // A target left by the case before would add an "exists" line to the error text, which is
    // compared whole.
    fs::remove(dir / "a.jpg");
    for (const char* target : {"a.gif", "a.webp", "a.png"}) fs::remove(dir / target);
    std::vector<std::string> args = c.args;
    args.emplace_back("a.bmp");
    const Result r = RunCli(args);
    // An option without effect is no error: the file is converted and the status is 0.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(ConvertCommandLine, ConvertInfoAndCopyTellOneFailureInTheSameWords) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  fs::create_directory(dir / "folder.gif");
  WriteFileBytes(dir / "cut.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0});
  const struct {
    const char* source;
    std::string line;
  } cases[] = {
      {"none.gif", "picconv: none.gif: Cannot open file none.gif. (No such file or directory)\n"},
      {"folder.gif", "picconv: folder.gif: Cannot open file folder.gif. (Is a directory)\n"},
  };
  // The three commands get the same source, which either does not exist or is a folder with a
  // picture's name, and each must print the same line to the letter.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    std::ostringstream out, info, copy;
    EXPECT_EQ(RunCli({"-d", "gif2bmp", c.source}).err, c.line);
    EXPECT_EQ(RunInfoCommand({c.source}, out, info), 1);
    EXPECT_EQ(info.str(), c.line);
    EXPECT_EQ(RunCopyCommand({c.source, "out.gif"}, out, copy), 1);
    EXPECT_EQ(copy.str(), c.line);
  }
  // copy onto a file that exists says so, as convert does.
  WriteFileBytes(dir / "a.bmp", MakeBmp24(1, 1, {0}));
  ASSERT_EQ(RunCli({"-d", "bmp2gif", "a.bmp"}).status, 0);
  std::ostringstream out, copy;
  // Source and target are the same file here. The existing target is a failure with status 1 for
  // copy, where convert skips the file and returns 0.
  EXPECT_EQ(RunCopyCommand({"a.gif", "a.gif"}, out, copy), 1);
  EXPECT_EQ(copy.str(), "picconv: a.gif: 변환할 파일 이름 (a.gif)으로 이미 파일이 존재합니다\n");
}

TEST(ConvertCommandLine, StandardInputThatCannotBeReadIsToldSo) {
  // A folder as standard input: a read error, not an empty file.
  TempDir dir;
  // A full path, because this test does not move into its folder; the child writes here and the
  // parent reads it back.
  const std::string told = (dir / "told.txt").string();
  // Standard input belongs to the whole process, so it is swapped in a child and the test runner
  // keeps its own.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A folder can be opened for reading, but each read from it fails with "Is a directory". A
    // reader that takes any failed read for the end of the data would report an empty file
    // instead.
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    if (folder < 0 || ::dup2(folder, STDIN_FILENO) < 0) ::_exit(3);
    std::ostringstream out, info, copy;
    const int infoStatus = RunInfoCommand({"-"}, std::cin, out, info);
    const int copyStatus = RunCopyCommand({"-", "-"}, std::cin, out, copy, false);
    // The stream is a temporary, flushed and closed at the end of this statement. A named one
    // would still hold its text at _exit, which runs no destructors, and the file would stay
    // empty.
    std::ofstream(told) << infoStatus << copyStatus << "\n" << info.str() << copy.str();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::vector<uint8_t> bytes = ReadFileBytes(told);
  // "11" is the two statuses side by side, 1 from info and 1 from copy.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "11\n"
            "picconv: -: cannot read standard input. (Is a directory)\n"
            "picconv: -: cannot read standard input. (Is a directory)\n");
}

TEST(ConvertCommandLine, ToAKindSkipsSourcesOfThatKindAndTakesAnyCase) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  WriteFileBytes(dir / "a.bmp", MakeBmp24(1, 1, {0}));
  // The command makes its own JPEG, which is then renamed so that a.jpg is free again for the runs
  // below.
  ASSERT_EQ(RunCli({"--to", "jpg", "a.bmp"}).status, 0);
  fs::rename(dir / "a.jpg", dir / "photo.jpg");
  // The kind is taken in any case and as jpeg too, while the message uses one fixed spelling.
  for (const char* kind : {"jpg", "JPG", "Jpeg"}) {
    SCOPED_TRACE(kind);
    fs::remove(dir / "a.jpg");
    // photo.jpg is named first and is skipped, and the run goes on to a.bmp without --keep-going,
    // since a skip is not a failure.
    const Result r = RunCli({"--to", kind, "--json", "photo.jpg", "a.bmp"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "picconv: photo.jpg: already a JPEG picture\n");
    EXPECT_NE(r.out.find("\"status\":\"skipped\",\"message\":\"already a JPEG picture\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"converted\":1,\"skipped\":1,\"failed\":0"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(dir / "a.jpg"));
  }
  // To standard output there is nothing to write: it fails as from a pipe,
  // rather than going to another kind's reader.
  const Result out = RunCli({"--to", "jpg", "--stdout", "photo.jpg"});
  EXPECT_EQ(out.status, 1);
  // As a failure the text ends in a period, where the skip line above has none.
  EXPECT_EQ(out.err, "picconv: photo.jpg: already a JPEG picture.\n");
  EXPECT_EQ(out.out, "");
}

TEST(ConvertCommandLine, FramesFromTheLastAndRangesHoldForEveryKindWithFrames) {
  TempDir dir;
  CurrentDirGuard cwd(dir.path());
  WriteFileBytes(dir / "e.webp", ReadFileBytes(testing_support::TestDataPath("webp/anim.webp")));  // 3 frames
  WriteFileBytes(dir / "d.png", ReadFileBytes(testing_support::TestDataPath("png/rgba8.png")));
  // The last frame is the third, as -1 and as last.
  ASSERT_EQ(RunCli({"--to", "png", "--frame", "3", "-o", "third", "e.webp"}).status, 0);
  for (const char* last : {"last", "-1"}) {
    SCOPED_TRACE(last);
    // Both rounds write last/e.png; with the first round's file still there, the second would be
    // skipped and compare the old one.
    fs::remove_all(dir / "last");
    const Result r = RunCli({"--to", "png", "--frame", last, "-o", "last", "e.webp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(dir / "last/e.png"), ReadFileBytes(dir / "third/e.png"));
  }
  EXPECT_EQ(RunCli({"--to", "png", "--frame", "-4", "-o", "none", "e.webp"}).err,
            "picconv: e.webp: no frame -4 (the picture has 3 frames)\n");
  // A picture of one frame: its last is its first.
  const Result single = RunCli({"--to", "bmp", "--frame", "last", "d.png"});
  EXPECT_EQ(single.status, 0) << single.err;
  EXPECT_TRUE(fs::exists(dir / "d.bmp"));
  // A range: those frames only; past the last, nothing at all.
  Result range = RunCli({"--to", "png", "--frame", "2-3", "-o", "range", "e.webp"});
  EXPECT_EQ(range.status, 0) << range.err;
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(dir / "range")) written.push_back(entry.path().filename());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"e-0002.png", "e-0003.png"}));
  // Picked from a range or asked for alone, the third frame is byte for byte the same picture, so
  // starting at frame 2 does not lose what the first frame painted.
  EXPECT_EQ(ReadFileBytes(dir / "range/e-0003.png"), ReadFileBytes(dir / "third/e.png"));
  range = RunCli({"--to", "png", "--frame", "2-4", "-o", "past", "e.webp"});
  EXPECT_EQ(range.status, 1);
  EXPECT_EQ(range.err, "picconv: e.webp: no frame 4 (the picture has 3 frames)\n");
  // Frame 2 exists and could have been written, but the range is checked against the number of
  // frames before the first one is.
  EXPECT_FALSE(fs::exists(dir / "past/e-0002.png"));
}
