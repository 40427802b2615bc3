// The busy run on its own: the title it shows and the cursor it sets.
#include "window/busy_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <filesystem>

#include "app/directions.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using testing_support::CorpusPath;
using testing_support::TempDir;

namespace {

// Every title the window takes, in order.
class TitleRecorder : public QObject {
 public:
  // Titles set before this point are not recorded, so tests set the caption first. The recorder is
  // declared after its window and is therefore destroyed before it.
  explicit TitleRecorder(QWidget& window) : window_(window) { window.installEventFilter(this); }
  QStringList titles;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::WindowTitleChange) titles.append(window_.windowTitle());
    // Returning false lets the window handle the event as usual; the recorder only listens.
    return false;
  }

 private:
  QWidget& window_;
};

// Shows nothing and answers no to every warning, so that a test cannot hang on a modal box.
class NoDialogs : public UserDialogs {
 public:
  void ShowMessage(const std::string&) override {}
  void ShowError(const std::string&) override {}
  bool AskWarning(const std::string&) override { return false; }
  void ReportFailure(const std::string&) override {}
};

// The first title comes from FileStarts, not from the constructor. "b c.bmp" shows as 2/3 although
// "a.bmp" was never started, so the place comes from the list of names and not from counting
// calls. The percent appears with psStarting, moves with psRunning and goes with psEnding.
TEST(BusyRun, TitleShowsFilePlaceNameAndPercentThenTheCaptionAgain) {
  QWidget window;
  window.setWindowTitle(QStringLiteral("caption"));
  TitleRecorder recorder(window);
  NoDialogs dialogs;
  {
    BusyRun busy(window, dialogs, {"a.bmp", "b c.bmp", "d.bmp"});
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    busy.FileStarts("b c.bmp");
    TObject sender;
    const TProgressEvent progress = busy.ProgressHandler();
    progress(sender, psStarting, 0, false, TRect{}, "Loading...");
    progress(sender, psRunning, 45, false, TRect{}, "Loading...");
    progress(sender, psRunning, 45, false, TRect{}, "Loading...");  // no change: no new title
    progress(sender, psEnding, 100, true, TRect{}, "Loading...");
    busy.FileStarts("d.bmp");
  }
  // The inner block has ended, so the destructor must have taken back both the wait cursor and the
  // title.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(recorder.titles,
            (QStringList{QStringLiteral("2/3 b c.bmp - caption"), QStringLiteral("2/3 b c.bmp 0% - caption"),
                         QStringLiteral("2/3 b c.bmp 45% - caption"), QStringLiteral("2/3 b c.bmp - caption"),
                         QStringLiteral("3/3 d.bmp - caption"), QStringLiteral("caption")}));
}

// Uses a real conversion to show that its progress events reach the title.
TEST(BusyRun, AGifConversionReportsItsProgressInTheTitle) {
  TempDir dir;
  fs::copy_file(CorpusPath("bmp/good/rgb24.bmp"), dir / "a.bmp");
  QWidget window;
  window.setWindowTitle(QStringLiteral("caption"));
  TitleRecorder recorder(window);
  NoDialogs dialogs;
  {
    BusyRun busy(window, dialogs, {"a.bmp"});
    busy.FileStarts("a.bmp");
    ConvertOptions options;
    options.progress = busy.ProgressHandler();
    ConvertFile(DirectionId::kBmpToGif, (dir / "a.bmp").string(), (dir / "a.gif").string(), options);
  }
  EXPECT_TRUE(fs::exists(dir / "a.gif"));
  // How many steps are reported is up to the conversion, so only the 100% title and the restored
  // caption are checked.
  EXPECT_TRUE(recorder.titles.contains(QStringLiteral("1/1 a.bmp 100% - caption")))
      << recorder.titles.join(u'|').toStdString();
  EXPECT_EQ(recorder.titles.back(), QStringLiteral("caption"));
}

}  // namespace
