/*
 * Runs the copy command in-process with options and checks that another encoder changes the
 * written bytes but not the decoded pixels, and that a bad option ends with status 2 and a message
 * naming it. FramePixels loads a written file afresh, so pixels are compared however their data
 * was packed.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/copy_command.h"
#include "gif/gif_image.h"
#include "platform/stream.h"
#include "support/test_paths.h"

using testing_support::CorpusPath;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

namespace {

std::vector<std::vector<uint8_t>> FramePixels(const std::string& file) {
  TGIFImage gif;
  gif.LoadFromFile(file);
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < gif.Frames().ItemCount(); ++i) {
    const TGIFSubImage& frame = gif.Frames().ItemAt(i);
    // Copied out, as the buffer belongs to gif, which is gone when this function returns.
    frames.emplace_back(frame.Pixels(), frame.Pixels() + frame.PixelsSize());
  }
  return frames;
}

}  // namespace

TEST(CopyCommandOptions, TheRunLengthEncoderWritesOtherBytesForTheSamePixels) {
  TempDir dir;
  const std::string in = CorpusPath("gif/wuffs/muybridge.gif").string();
  const std::string lzw = (dir / "lzw.gif").string();
  const std::string rle = (dir / "rle.gif").string();
  std::ostringstream out, err;
  ASSERT_EQ(RunCopyCommand({in, lzw}, out, err), 0) << err.str();
  ASSERT_EQ(RunCopyCommand({"--encoder", "rle", in, rle}, out, err), 0) << err.str();
  // Without this, the pixel checks below would pass even if --encoder were ignored.
  EXPECT_NE(ReadFileBytes(lzw), ReadFileBytes(rle));
  EXPECT_EQ(FramePixels(rle), FramePixels(in));
  EXPECT_EQ(FramePixels(lzw), FramePixels(in));
}

TEST(CopyCommandOptions, InvalidValuesAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* problem;
  };
  // --reduction takes the next argument as its value, so it is a.gif that gets refused.
  const Case cases[] = {
      {{"--encoder", "huffman", "a.gif", "b.gif"}, "unknown encoder 'huffman' (choose lzw, rle)"},
      {{"--bits", "0", "a.gif", "b.gif"}, "invalid --bits '0' (1 to 8)"},
      {{"--reduction", "a.gif", "b.gif"}, "unknown reduction 'a.gif'"},
      {{"--jobs", "2", "a.gif", "b.gif"}, "unknown option '--jobs'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    std::ostringstream out, err;
    EXPECT_EQ(RunCopyCommand(c.args, out, err), 2);
    // Looks for the problem anywhere in the message; the text around it is not checked.
    EXPECT_NE(err.str().find(c.problem), std::string::npos) << err.str();
  }
}
