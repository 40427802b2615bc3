#include "app/gif_optimize.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "support/gif_builder.h"
#include "support/test_paths.h"

namespace {

using testing::StrEq;
using testing::ThrowsMessage;
using testing_support::CorpusPath;
using testing_support::GifBuilder;

}  // namespace

TEST(OptimizeGif, NeverLargerThanTheInputAndSmallerForRealAnimations) {
  uint64_t before = 0, after = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(CorpusPath("gif"))) {
    if (entry.path().extension() != ".gif") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::vector<uint8_t> input = testing_support::ReadFileBytes(entry.path());
    std::vector<uint8_t> output;
    try {
      output = OptimizeGif(input);
    } catch (const std::exception&) {
      continue;  // what cannot be loaded fails as loading does
    }
    EXPECT_LE(output.size(), input.size());
    before += input.size();
    after += output.size();
  }
  EXPECT_LT(after, before * 9 / 10);
}

TEST(OptimizeGif, WhatCannotBeShownTheSameComesBackAsItIs) {
  // A frame without any color table: no colors to write it with.
  const std::vector<uint8_t> colorless = GifBuilder().Header(2, 1).Image(0, 0, 2, 1, {0, 1}).Trailer().Bytes();
  EXPECT_EQ(OptimizeGif(colorless), colorless);
  // A screen of 2^26 pixels holding one small frame: more than the writer
  // holds screens of.
  const std::vector<uint8_t> vast = GifBuilder()
                                        .Header(8192, 8192, testing_support::TestColorTable(2))
                                        .Image(0, 0, 2, 1, {0, 1})
                                        .Image(0, 0, 2, 1, {1, 0})
                                        .Trailer()
                                        .Bytes();
  EXPECT_EQ(OptimizeGif(vast), vast);
}

// The reader takes a signature four bytes in and in any case; what comes
// back begins as a GIF must for every reader, and is no larger.
TEST(OptimizeGif, WhatComesBackBeginsWithTheSignature) {
  const std::vector<uint8_t> colorless = GifBuilder().Header(2, 1).Image(0, 0, 2, 1, {0, 1}).Trailer().Bytes();
  std::vector<uint8_t> lower = colorless;
  lower[0] = 'g';
  lower[2] = 'f';
  std::vector<uint8_t> slack(4 + lower.size(), 0);
  std::copy(lower.begin(), lower.end(), slack.begin() + 4);
  EXPECT_EQ(OptimizeGif(lower), colorless);
  EXPECT_EQ(OptimizeGif(slack), colorless);
  for (const char* name : {"gif/wuffs/muybridge.gif", "gif/pygif/gif87a.gif"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = testing_support::ReadFileBytes(CorpusPath(name));
    std::vector<uint8_t> input(4 + file.size(), 0);
    std::copy(file.begin(), file.end(), input.begin() + 4);
    const std::vector<uint8_t> output = OptimizeGif(input);
    ASSERT_GE(output.size(), 6u);
    EXPECT_EQ(std::string(output.begin(), output.begin() + 3), "GIF");
    EXPECT_LE(output.size(), file.size());
  }
}

TEST(OptimizeGif, FailsAsLoadingOrSavingTheDocumentDoes) {
  EXPECT_THAT([] { OptimizeGif({'G', 'I', 'F'}); }, ThrowsMessage<GIFException>(StrEq("Premature end of data")));
  // No frame at all: a plain copy refuses to save it.
  const std::vector<uint8_t> empty = GifBuilder().Header(2, 1, testing_support::TestColorTable(2)).Trailer().Bytes();
  EXPECT_THAT([&] { OptimizeGif(empty); }, ThrowsMessage<GIFException>(StrEq("Unsupported GIF version")));
}
