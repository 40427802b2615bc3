/*
 * Checks MulDiv and the base behavior that graphics share: assignment errors, saving to a new
 * file, change notification and progress reports. FakeGraphic stands in for a real picture format
 * and can fail in the middle of a save. ProgressLog hooks its OnProgress and collects each call as
 * a Report, so whole sequences of reports can be compared at once.
 */
#include "platform/graphics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/exceptions.h"
#include "platform/stream.h"
#include "support/test_paths.h"

using testing::StrEq;
using testing::ThrowsMessage;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

TEST(MulDiv, RoundsToNearest) {
  struct Case {
    int a, b, c, expected;
  };
  // Halves round away from zero: 1 / 2 gives 1, -1 / 2 gives -1 and -14 / 4 = -3.5 gives -4. A
  // zero divisor gives -1. In the last case the product 2^32 needs more than 32 bits, and the
  // quotient 2^31, one too large for an int, is expected as the lowest int.
  const Case cases[] = {
      {32, 100, 300, 11}, {64, 100, 300, 21}, {288, 100, 300, 96},          {1, 1, 2, 1}, {-1, 1, 2, -1}, {5, 3, 0, -1},
      {7, -2, 4, -4},     {10, 200, 100, 20}, {1 << 30, 4, 2, -2147483648},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + "*" + std::to_string(c.b) + "/" + std::to_string(c.c));
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected);
  }
}

namespace {

// A graphic that writes a few bytes, or fails halfway, for the file tests.
class FakeGraphic : public TGraphic {
 public:
  const char* ClassName() const override { return "TFakeGraphic"; }
  bool Empty() const override { return false; }
  int Width() const override { return 1; }
  int Height() const override { return 1; }
  void LoadFromStream(TStream&) override {}
  void SaveToStream(TStream& stream) override {
    const uint8_t bytes[] = {1, 2, 3};
    stream.WriteBuffer(bytes, 3);
    // Throws after the bytes are written, so a failing save leaves a partial file for
    // SaveToNewFile to remove.
    if (failSave) throw EInvalidGraphic("broken");
  }
  void Draw(TCanvas&, const TRect&) override {}
  bool failSave = false;
};

class OtherPersistent : public TPersistent {
 public:
  const char* ClassName() const override { return "TOther"; }
};

}  // namespace

TEST(TPersistent, DefaultAssignmentNamesBothClasses) {
  FakeGraphic graphic;
  OtherPersistent other;
  EXPECT_THAT([&] { graphic.Assign(&other); },
              ThrowsMessage<EConvertError>(StrEq("Cannot assign a TOther to a TFakeGraphic")));
  // A null source still has to produce the conversion error, with "nil" in place of the class
  // name.
  EXPECT_THAT([&] { graphic.Assign(nullptr); },
              ThrowsMessage<EConvertError>(StrEq("Cannot assign a nil to a TFakeGraphic")));
}

TEST(TGraphic, SaveToNewFileNeverOverwritesAndLeavesNothingHalfWritten) {
  TempDir dir;
  FakeGraphic graphic;
  std::string name = (dir / "out.gif").string();
  graphic.SaveToNewFile(name);
  EXPECT_EQ(ReadFileBytes(name), (std::vector<uint8_t>{1, 2, 3}));

  // A file already there is refused and kept as it was.
  WriteFileBytes(name, {7});
  EXPECT_THAT([&] { graphic.SaveToNewFile(name); }, ThrowsMessage<EFCreateError>(StrEq("Cannot create file " + name)));
  EXPECT_EQ(ReadFileBytes(name), (std::vector<uint8_t>{7}));

  // A save that fails removes the file it created.
  std::string broken = (dir / "broken.gif").string();
  graphic.failSave = true;
  // The cleanup must not hide the cause: the exception from SaveToStream reaches the caller
  // unchanged.
  EXPECT_THAT([&] { graphic.SaveToNewFile(broken); }, ThrowsMessage<EInvalidGraphic>(StrEq("broken")));
  EXPECT_FALSE(std::filesystem::exists(broken));
}

TEST(TGraphic, ChangedSetsModifiedAndNotifies) {
  FakeGraphic graphic;
  int calls = 0;
  graphic.OnChange = [&](TObject& sender) {
    EXPECT_EQ(&sender, &graphic);
    ++calls;
  };
  graphic.Changed(graphic);
  EXPECT_TRUE(graphic.Modified);
  EXPECT_EQ(calls, 1);
}

namespace {

struct Report {
  TProgressStage stage;
  int percent;
  bool redraw;
  std::string message;
  // ElementsAre needs this equality, and the stream operator below makes a mismatch print its
  // values.
  bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Report& r) {
  return out << "{" << int{r.stage} << ", " << r.percent << ", " << r.redraw << ", " << r.message << "}";
}

// Records what a graphic's progress notification receives.
struct ProgressLog {
  explicit ProgressLog(TGraphic& graphic) {
    // The callback keeps a pointer to this log, so the log must stay at its address and outlive
    // any progress the graphic reports. No test here passes an area, so each rectangle must be
    // empty.
    graphic.OnProgress = [this](TObject&, TProgressStage stage, uint8_t percent, bool redraw, const TRect& rect,
                                const std::string& message) {
      EXPECT_EQ(rect, TRect{});
      reports.push_back({stage, percent, redraw, message});
    };
  }
  std::vector<Report> reports;
};

}  // namespace

TEST(TGraphic, ProgressStepRoundsHalvesUp) {
  struct Case {
    int64_t part, whole;
    int percent;
  };
  // 1 / 200 is exactly 0.5 percent and rounds up to 1, while 1 / 201 falls just below and gives 0.
  // Parts outside the range are held to 0 and 100, and a whole of 0 gives 0 instead of dividing.
  // The last pair does not fit in 32 bits.
  const Case cases[] = {{0, 3, 0},   {1, 3, 33},  {1, 200, 1}, {1, 201, 0}, {2, 3, 67},
                        {3, 3, 100}, {5, 3, 100}, {-1, 3, 0},  {7, 0, 0},   {int64_t{1} << 40, int64_t{1} << 41, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.part) + "/" + std::to_string(c.whole));
    FakeGraphic graphic;
    ProgressLog log(graphic);
    graphic.ProgressStep(graphic, c.part, c.whole, "Loading...");
    EXPECT_THAT(log.reports, testing::ElementsAre(Report{psRunning, c.percent, false, "Loading..."}));
  }
}

TEST(TProgressScope, ReportsStartStepsAndEndAlsoWhenTheWorkFails) {
  FakeGraphic graphic;
  ProgressLog log(graphic);
  TProgressScope progress(graphic, graphic, "Saving...", TProgressScope::rdAlways);
  int ends = 0;
  progress.afterEnd = [&] {
    ++ends;
    // After the ending report.
    EXPECT_EQ(log.reports.back().stage, psEnding);
  };
  // Success ends at 100 percent whatever the last step reported, here 1 of 2 = 50.
  progress.Run([&] { progress.Step(graphic, 1, 2); });
  EXPECT_THAT(log.reports,
              testing::ElementsAre(Report{psStarting, 0, false, "Saving..."}, Report{psRunning, 50, false, "Saving..."},
                                   Report{psEnding, 100, true, "Saving..."}));
  log.reports.clear();
  // The same scope runs again. A failure still gets its ending report and afterEnd call, but at 0
  // percent, and the exception goes on to the caller.
  EXPECT_THAT([&] { progress.Run([] { throw EInvalidGraphic("broken"); }); },
              ThrowsMessage<EInvalidGraphic>(StrEq("broken")));
  EXPECT_THAT(log.reports,
              testing::ElementsAre(Report{psStarting, 0, false, "Saving..."}, Report{psEnding, 0, true, "Saving..."}));
  EXPECT_EQ(ends, 2);
}

TEST(TProgressScope, SilentAbortEndsQuietlyOnlyWhenAsked) {
  FakeGraphic graphic;
  ProgressLog log(graphic);
  TProgressScope progress(graphic, graphic, "Rendering...", TProgressScope::rdIfPaletteModified);
  // RunUnlessAborted turns EAbort into false, while Run lets it through. The abort still sends an
  // ending report, and the flag set before the throw makes that report ask for a redraw.
  EXPECT_FALSE(progress.RunUnlessAborted([&] {
    graphic.PaletteModified = true;
    throw EAbort();
  }));
  EXPECT_TRUE(progress.RunUnlessAborted([&] { graphic.PaletteModified = false; }));
  // PaletteModified is still false from the run before, so this ending report asks for no redraw.
  EXPECT_THROW(progress.Run([] { throw EAbort(); }), EAbort);
  // The ending report's redraw flag is the palette's state at the end.
  EXPECT_THAT(
      log.reports,
      testing::ElementsAre(Report{psStarting, 0, false, "Rendering..."}, Report{psEnding, 0, true, "Rendering..."},
                           Report{psStarting, 0, false, "Rendering..."}, Report{psEnding, 100, false, "Rendering..."},
                           Report{psStarting, 0, false, "Rendering..."}, Report{psEnding, 0, false, "Rendering..."}));
}
