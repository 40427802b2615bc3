// Animations written small must show, frame by frame, what they were asked
// to show: checked with giflib as the player, on the corpus and on screens
// made here for each way a frame can be cut down.
#include "raster/small_gif.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gif/gif_image.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "raster/frame_compose.h"
#include "support/giflib_frames.h"
#include "support/test_paths.h"

namespace {

using testing::StrEq;
using testing::ThrowsMessage;
using testing_support::CorpusPath;
using testing_support::GiflibFrames;
using Screens = std::vector<std::vector<uint32_t>>;

constexpr uint32_t Opaque(uint32_t rgb) { return kScreenOpaque | rgb; }

TAnimation AnimationOfScreens(int width, int height, const std::shared_ptr<Screens>& screens) {
  TAnimation animation;
  animation.width = static_cast<uint16_t>(width);
  animation.height = static_cast<uint16_t>(height);
  animation.delays.assign(screens->size(), 5);
  animation.frameExtensions.resize(screens->size());
  animation.screen = [screens](int i) -> const std::vector<uint32_t>& { return (*screens)[static_cast<size_t>(i)]; };
  return animation;
}

struct Case {
  const char* name;
  int width, height;
  Screens screens;
};

std::vector<uint32_t> Fill(int count, uint32_t value) {
  return std::vector<uint32_t>(static_cast<size_t>(count), value);
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  // Opaque, then half transparent: only a cleared frame gets there.
  std::vector<uint32_t> half = Fill(16, Opaque(0xFF0000));
  for (int y = 0; y < 4; ++y) half[static_cast<size_t>(y) * 4] = half[static_cast<size_t>(y) * 4 + 1] = 0;
  cases.push_back({"turns transparent", 4, 4, {Fill(16, Opaque(0xFF0000)), half, Fill(16, Opaque(0x00FF00))}});
  // A backdrop, an object over it, the backdrop again.
  std::vector<uint32_t> backdrop(64), object;
  for (size_t i = 0; i < backdrop.size(); ++i) backdrop[i] = Opaque(static_cast<uint32_t>(i * 0x030201));
  object = backdrop;
  object[27] = object[28] = Opaque(0xFFFFFF);
  cases.push_back({"object comes and goes", 8, 8, {backdrop, object, backdrop, object}});
  // Every frame the same: still as many frames.
  cases.push_back(
      {"nothing changes", 3, 2, {Fill(6, Opaque(0x123456)), Fill(6, Opaque(0x123456)), Fill(6, Opaque(0x123456))}});
  cases.push_back({"all transparent", 2, 2, {Fill(4, 0), Fill(4, 0)}});
  // 256 colors a frame, other ones in each: local tables.
  Screens many;
  for (uint32_t base : {0x000000u, 0x800000u, 0x008000u}) {
    std::vector<uint32_t> screen(256);
    for (uint32_t i = 0; i < 256; ++i) screen[i] = Opaque(base + i);
    many.push_back(screen);
  }
  cases.push_back({"more colors than one table holds", 16, 16, many});
  // A frame's start and its end keep transparent corners around it.
  std::vector<uint32_t> framed = Fill(25, 0);
  framed[12] = Opaque(0x0000FF);
  cases.push_back({"transparent border", 5, 5, {framed, Fill(25, 0), framed}});
  return cases;
}

void ExpectShows(const std::vector<uint8_t>& file, int width, int height, const Screens& screens) {
  const testing_support::GiflibAnimation shown = GiflibFrames(file);
  ASSERT_TRUE(shown.readable);
  EXPECT_EQ(shown.width, width);
  EXPECT_EQ(shown.height, height);
  ASSERT_EQ(shown.screens.size(), screens.size());
  for (size_t i = 0; i < screens.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(shown.screens[i], screens[i]);
  }
}

}  // namespace

TEST(SmallGif, ScreensMadeHereShowAsGiven) {
  for (const Case& test : Cases()) {
    SCOPED_TRACE(test.name);
    auto screens = std::make_shared<Screens>(test.screens);
    const std::vector<uint8_t> file = WriteSmallGif(AnimationOfScreens(test.width, test.height, screens));
    ExpectShows(file, test.width, test.height, *screens);
    EXPECT_EQ(GiflibFrames(file).delays, std::vector<int>(screens->size(), 5));
  }
}

TEST(SmallGif, AFrameChangingToMoreColorsThanATableHoldsFails) {
  std::vector<uint32_t> first(257, 0), second(257);
  for (uint32_t i = 0; i < 257; ++i) second[i] = Opaque(i);
  auto screens = std::make_shared<Screens>(Screens{first, second});
  EXPECT_THAT([&] { WriteSmallGif(AnimationOfScreens(257, 1, screens)); },
              ThrowsMessage<GIFException>(StrEq("Too many colors in a frame")));
}

TEST(SmallGif, AScreenWithoutRowsFails) {
  // Frames of pixels on a screen the header gave no rows: nothing shows,
  // nothing is written (this once read past the screen).
  auto screens = std::make_shared<Screens>(Screens{{}, {}});
  EXPECT_THAT([&] { WriteSmallGif(AnimationOfScreens(30, 0, screens)); },
              ThrowsMessage<GIFException>(StrEq("The screen is empty")));
}

TEST(SmallGif, CorpusAnimationsShowTheSameFramesDelaysAndLoops) {
  int checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(CorpusPath("gif"))) {
    if (entry.path().extension() != ".gif") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::vector<uint8_t> input = testing_support::ReadFileBytes(entry.path());
    TGIFImage document;
    try {
      TBytesStream stream(input.data(), static_cast<int64_t>(input.size()));
      document.LoadFromStream(stream);
    } catch (const std::exception&) {
      continue;  // what cannot be loaded is not optimised
    }
    std::vector<uint8_t> output;
    try {
      output = WriteSmallGif(AnimationOf(document));
    } catch (const EOutOfResources&) {
      continue;  // a screen too large to compose
    } catch (const GIFException&) {
      continue;  // no frames, or a frame without colors: copied as it is
    }
    TFrameComposer composer(document, clWhite);
    Screens screens;
    for (int i = 0; i < composer.Count(); ++i) screens.push_back(composer.ComposeScreen(i));
    ExpectShows(output, document.Header().LogicalWidth, document.Header().LogicalHeight, screens);
    // picconv's own rendering starts the screen in the header's background
    // entry under an opaque first frame: what no frame covers keeps it.
    {
      TGIFImage written;
      TBytesStream stream(output.data(), static_cast<int64_t>(output.size()));
      written.LoadFromStream(stream);
      TFrameComposer original(document, std::nullopt), optimized(written, std::nullopt);
      ASSERT_EQ(optimized.Count(), original.Count());
      for (int i = 0; i < original.Count(); ++i) {
        SCOPED_TRACE("rendered frame " + std::to_string(i));
        const std::vector<uint32_t> expected = original.ComposeScreen(i);
        EXPECT_EQ(optimized.ComposeScreen(i), expected);
      }
    }
    const testing_support::GiflibAnimation before = GiflibFrames(input), after = GiflibFrames(output);
    if (before.readable) {
      EXPECT_EQ(after.delays, before.delays);
      EXPECT_EQ(after.loopCount, before.loopCount);
      EXPECT_EQ(after.comments, before.comments);
    }
    ++checked;
  }
  EXPECT_GT(checked, 50);
}
