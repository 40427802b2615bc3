#include "cli/progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/gif_directions.h"
#include "platform/stream.h"
#include "support/reference_jpeg.h"
#include "support/test_paths.h"
#include "terminal_screen.h"

namespace {

// A thread that runs one call at a time for the test and lives until the
// end of its scope, as a converting worker does.
class Worker {
 public:
  ~Worker() { Do({}); }
  void Do(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    job_ = std::move(job);
    pending_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !pending_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  bool pending_ = false;
  std::jthread thread_{[this] {
    for (bool running = true; running;) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return pending_; });
      running = static_cast<bool>(job_);
      if (running) job_();
      pending_ = false;
      changed_.notify_all();
    }
  }};
};

// The text after the last "\r\033[K": the bar showing, or "" when none is.
std::string Showing(const std::ostringstream& err) {
  const std::string text = err.str();
  const size_t clear = text.rfind("\r\x1b[K");
  return clear == std::string::npos ? "<nothing drawn>" : text.substr(clear + 4);
}

}  // namespace

TEST(TerminalProgress, ParallelRunsShowOneBarOverAllFiles) {
  std::ostringstream err;
  TerminalProgress progress(err, true);
  const TProgressEvent report = progress.RunHandler(4);
  TObject documentA, framesA, documentB;
  auto notify = [&](TObject& sender, TProgressStage stage, uint8_t percent) {
    report(sender, stage, percent, false, TRect{}, "Loading...");
  };
  Worker a, b;
  // A stage that ends without reporting on its way shows nothing.
  a.Do([&] {
    notify(documentA, psStarting, 0);
    notify(documentA, psEnding, 100);
  });
  EXPECT_EQ(err.str(), "");

  // A document starts and ends its stage; its frame list reports in between.
  a.Do([&] {
    notify(documentA, psStarting, 0);
    notify(framesA, psRunning, 50);
  });
  EXPECT_EQ(Showing(err), "  0/4 files [###                           ] 12%");
  b.Do([&] {
    notify(documentB, psStarting, 0);
    notify(documentB, psRunning, 30);
  });
  EXPECT_EQ(Showing(err), "  0/4 files [######                        ] 20%");  // (50 + 30) / 4
  progress.FileFinished();
  EXPECT_EQ(Showing(err), "  1/4 files [#############                 ] 45%");  // (100 + 80) / 4
  a.Do([&] { notify(documentA, psEnding, 100); });
  // (100 + 30) / 4 would be 32%: the bar does not go back.
  EXPECT_EQ(Showing(err), "  1/4 files [#############                 ] 45%");

  // A line takes the bar away, and the bar comes back after it.
  progress.Line("Bitmap image is not valid.");
  EXPECT_NE(err.str().find("45%\r\x1b[KBitmap image is not valid.\n\r\x1b[K  1/4 files ["), std::string::npos);
  progress.FileLine(2, 4, "b.bmp", "b.gif");
  EXPECT_NE(err.str().find("45%\r\x1b[K[2/4] b.bmp -> b.gif\n\r\x1b[K  1/4 files ["), std::string::npos);

  b.Do([&] { notify(documentB, psRunning, 250); });  // never past a whole file
  EXPECT_EQ(Showing(err), "  1/4 files [###############               ] 50%");
  for (int i = 0; i < 3; ++i) progress.FileFinished();
  EXPECT_EQ(Showing(err), "  4/4 files [##############################] 100%");
  progress.ClearBar();
  EXPECT_EQ(Showing(err), "");
  progress.FileFinished();
  EXPECT_EQ(Showing(err), "");  // gone for good
}

TEST(TerminalProgress, NothingButLinesWhenNotATerminal) {
  std::ostringstream err;
  TerminalProgress progress(err, false);
  EXPECT_FALSE(progress.RunHandler(2));
  EXPECT_FALSE(progress.Handler());
  progress.FileLine(1, 2, "a.bmp", "a.gif");
  progress.OpenFileLine(1, 2, "a.bmp", "a.gif");
  progress.CloseFileLine(1, 2, "a.bmp", "a.gif", "done");
  progress.FileFinished();
  progress.Line("text");
  progress.ClearBar();
  EXPECT_EQ(err.str(), "text\n");
}

TEST(TerminalProgress, AFileLineOpensAsTheFileStartsAndIsMarkedAtItsEnd) {
  std::ostringstream err;
  TerminalProgress progress(err, true);
  const TProgressEvent report = progress.Handler();
  TObject document;
  progress.OpenFileLine(1, 3, "a.bmp", "a.gif");
  report(document, psStarting, 0, false, TRect{}, "Loading...");
  report(document, psRunning, 50, false, TRect{}, "Loading...");
  // The bar follows the file's line.
  EXPECT_EQ(testing_support::TerminalScreen(err.str()),
            "[1/3] a.bmp -> a.gif  Loading... [###############               ] 50%");
  report(document, psEnding, 100, false, TRect{}, "Loading...");
  EXPECT_EQ(testing_support::TerminalScreen(err.str()), "[1/3] a.bmp -> a.gif");
  progress.CloseFileLine(1, 3, "a.bmp", "a.gif", "done");
  // A file that never opened its line gets the whole line at its end.
  progress.CloseFileLine(2, 3, "b.bmp", "b.gif", "skipped");
  progress.OpenFileLine(3, 3, "c.bmp", "c.gif");
  progress.Line("a message ends the open line first");
  EXPECT_EQ(testing_support::TerminalScreen(err.str()),
            "[1/3] a.bmp -> a.gif: done\n[2/3] b.bmp -> b.gif: skipped\n[3/3] c.bmp -> c.gif\n"
            "a message ends the open line first\n");
}

TEST(TerminalProgress, ABarWaitsForTheDelayOfWork) {
  std::ostringstream err;
  TerminalProgress::Screen screen;
  screen.delay = std::chrono::hours(1);
  TerminalProgress progress(err, true, screen);
  const TProgressEvent report = progress.Handler();
  TObject document;
  progress.OpenFileLine(1, 1, "a.bmp", "a.gif");
  report(document, psStarting, 0, false, TRect{}, "Loading...");
  report(document, psRunning, 50, false, TRect{}, "Loading...");
  report(document, psEnding, 100, false, TRect{}, "Loading...");
  progress.CloseFileLine(1, 1, "a.bmp", "a.gif", "done");
  EXPECT_EQ(err.str(), "[1/1] a.bmp -> a.gif\r\x1b[K[1/1] a.bmp -> a.gif: done\n");
}

TEST(TerminalProgress, AStageWithoutPercentShowsItsNameAndTime) {
  std::ostringstream err;
  {
    TerminalProgress::Screen screen;
    screen.tick = std::chrono::milliseconds(5);
    TerminalProgress progress(err, true, screen);
    const TProgressEvent report = progress.Handler();
    TObject jpeg;
    progress.OpenFileLine(1, 1, "a.jpg", "a.gif");
    report(jpeg, psStarting, 0, false, TRect{}, "Decoding...");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }  // the drawing thread ends with the object: err is ours again
  const std::string shown = Showing(err);
  EXPECT_TRUE(shown.starts_with("[1/1] a.jpg -> a.gif  Decoding... 0.")) << shown;
  EXPECT_TRUE(shown.ends_with(" s")) << shown;
}

TEST(TerminalProgress, BarsFitANarrowTerminal) {
  // 40 columns and a file line longer than that: every draw stays on one
  // row, so nothing is left stacked above the marked line.
  for (const int columns : {40, 20}) {
    SCOPED_TRACE(columns);
    std::ostringstream err;
    TerminalProgress::Screen screen;
    screen.columns = columns;
    TerminalProgress progress(err, true, screen);
    const TProgressEvent report = progress.Handler();
    TObject document;
    const std::string source = "holidays/2024/a-rather-long-photo-name.jpg";
    const std::string target = "holidays/2024/a-rather-long-photo-name.gif";
    progress.OpenFileLine(1, 1, source, target);
    for (const char* stage : {"Decoding...", "Converting...", "Saving..."}) {
      report(document, psStarting, 0, false, TRect{}, stage);
      for (int percent = 0; percent <= 100; percent += 10) {
        report(document, psRunning, static_cast<uint8_t>(percent), false, TRect{}, stage);
        const std::string screenNow = testing_support::TerminalScreen(err.str(), static_cast<size_t>(columns));
        EXPECT_EQ(screenNow.find('\n'), std::string::npos) << screenNow;
      }
      report(document, psEnding, 100, false, TRect{}, stage);
    }
    progress.CloseFileLine(1, 1, source, target, "done");
    const std::string line = "[1/1] " + source + " -> " + target + ": done";
    std::string wrapped;
    for (size_t at = 0; at < line.size(); at += static_cast<size_t>(columns)) {
      wrapped += line.substr(at, static_cast<size_t>(columns)) + "\n";
    }
    EXPECT_EQ(testing_support::TerminalScreen(err.str(), static_cast<size_t>(columns)), wrapped);
  }
}

namespace {

// The stage names of every bar drawn, in order, each name once in a row.
std::vector<std::string> StagesDrawn(const std::string& text) {
  std::vector<std::string> stages;
  for (size_t at = text.find("\r\x1b[K"); at != std::string::npos; at = text.find("\r\x1b[K", at + 1)) {
    const std::string bar = text.substr(at + 4, text.find('\r', at + 1) - at - 4);
    const size_t name = bar.find("  ");
    if (name == std::string::npos) continue;
    const std::string stage = bar.substr(name + 2, bar.find("...", name) + 1 - name);
    if (stages.empty() || stages.back() != stage) stages.push_back(stage);
  }
  return stages;
}

// Percents drawn with stage, in order.
std::vector<int> PercentsOf(const std::string& text, const std::string& stage) {
  std::vector<int> percents;
  for (size_t at = text.find("  " + stage + " ["); at != std::string::npos;
       at = text.find("  " + stage + " [", at + 1)) {
    const size_t close = text.find("] ", at);
    percents.push_back(std::stoi(text.substr(close + 2)));
  }
  return percents;
}

}  // namespace

TEST(TerminalProgress, AReductionShowsItsPaletteBeingBuiltThenItsMapping) {
  // A picture of many colors, so that a palette of its own takes work.
  const int width = 96, height = 80;
  std::vector<uint8_t> rgb;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      rgb.insert(rgb.end(), {static_cast<uint8_t>(x * 255 / width), static_cast<uint8_t>(y * 255 / height),
                             static_cast<uint8_t>((x * y) & 0xFF)});
  const std::vector<uint8_t> jpeg = testing_support::ReferenceJpeg(rgb, width, height);
  struct Case {
    TPaletteReduction reduction;
    TDitherKind dither;
    std::vector<std::string> stages;  // as they show, the reduction's own only
    const char* last;                 // the stage whose percents run last (the mapping's up to 100)
    bool rowByRow;                    // percents between its ends
  };
  const std::vector<std::string> both = {"Building the palette...", "Mapping colors..."};
  const Case cases[] = {
      {prOctree, dkFloydSteinberg, both, "Mapping colors...", true},
      {prBest, dkClosest, both, "Mapping colors...", false},
      // A fixed palette is not built: only the mapping shows.
      {prWebSafe, dkSierra, {"Mapping colors..."}, "Mapping colors...", true},
      // Pixel by pixel the rows are mapped as they are encoded: the octree's
      // pass over the rows shows, then the converting.
      {prOctree, dkClosest, {"Building the palette..."}, "Converting...", true},
      {prHalftone, dkClosest, {}, "Converting...", true},
  };
  testing_support::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.reduction) * 10 + c.dither);
    ConvertOptions options;
    options.reduction = c.reduction;
    options.dither = c.dither;
    const auto convert = [&](const std::string& name) {
      TMemoryStream source(jpeg);
      NewTarget target((dir / name).string());
      JpegToGif(source, target, options);
      target.Publish();
      return testing_support::ReadFileBytes(dir / name);
    };
    const std::vector<uint8_t> quiet = convert("quiet.gif");
    std::ostringstream err;
    {
      // No delay: every percent told is drawn, whatever the time.
      TerminalProgress progress(err, true);
      options.progress = progress.Handler();
      options.tellStages = true;
      progress.OpenFileLine(1, 1, "a.jpg", "a.gif");
      EXPECT_EQ(convert("told.gif"), quiet);  // the same file, told or not
      progress.CloseFileLine(1, 1, "a.jpg", "a.gif", "done");
    }
    std::vector<std::string> stages;
    for (const std::string& stage : StagesDrawn(err.str()))
      if (stage == both[0] || stage == both[1]) stages.push_back(stage);
    EXPECT_EQ(stages, c.stages);
    const std::vector<int> mapped = PercentsOf(err.str(), c.last);
    ASSERT_FALSE(mapped.empty());
    if (c.last == both[1]) {
      EXPECT_EQ(mapped.back(), 100);
    }
    EXPECT_TRUE(std::is_sorted(mapped.begin(), mapped.end()));
    if (c.rowByRow) {
      EXPECT_GT(mapped.size(), 2u);
    }
    if (c.stages.size() == 1 && c.stages[0] == both[0]) {
      const std::vector<int> built = PercentsOf(err.str(), both[0]);
      EXPECT_GT(built.size(), 2u);
      EXPECT_EQ(built.back(), 100);
      EXPECT_TRUE(std::is_sorted(built.begin(), built.end()));
    }
    EXPECT_EQ(testing_support::TerminalScreen(err.str()), "[1/1] a.jpg -> a.gif: done\n");
    std::filesystem::remove(dir / "quiet.gif");
    std::filesystem::remove(dir / "told.gif");
  }
}
