// The window and its dialogs for a user whose LANGUAGE asks for English.
// These run in a process started with such a LANGUAGE (the language is
// chosen once per process); elsewhere they are skipped.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "app/texts.h"
#include "modal_answerer.h"
#include "support/test_paths.h"
#include "window/file_controls.h"
#include "window/form1.h"
#include "window/window_settings.h"
#include "window/window_texts.h"

using testing_support::CurrentDirGuard;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// The text constants are UTF-8 bytes, so they are decoded as such before being compared with a
// QString.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Loads the English catalogue around each test. The member owns the translator, because
// QApplication only keeps a pointer to it and it must live until it is removed.
class WindowInEnglish : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp at once and the test body does not run.
    if (!texts::UseEnglish()) GTEST_SKIP() << "LANGUAGE does not ask for English here";
    catalogue_ = WindowCatalogue();
    ASSERT_NE(catalogue_, nullptr);
    // Installed before the test body builds its window, so the texts are looked up with the
    // catalogue in place.
    QApplication::installTranslator(catalogue_.get());
  }
  void TearDown() override {
    // TearDown also runs after a skip, when there is no catalogue to remove.
    if (catalogue_) QApplication::removeTranslator(catalogue_.get());
  }
  std::unique_ptr<QTranslator> catalogue_;
};

// A text with no translation comes back as its source, so a result equal to the source means the
// catalogue lacks an entry.
TEST_F(WindowInEnglish, EveryWindowTextHasItsTranslation) {
  for (const char* source : {texts::kWindowCaption, texts::kDirectionGroup, texts::kSourceGroup, texts::kInvertHint,
                             texts::kFolderListName, texts::kDriveName, texts::kFileListName, texts::kPatternName,
                             texts::kWebPageName, texts::kStopping, texts::kStoppedAt}) {
    SCOPED_TRACE(source);
    const QString shown = texts::WindowText(source);
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_NE(shown, Q(source));
  }
}

// Walks one window through three dialogs in turn: converting with nothing selected, converting
// onto a name already taken, and deleting.
TEST_F(WindowInEnglish, WindowAndDialogsSpeakEnglish) {
  TempDir dir;
  WriteFileBytes(dir / "a.bmp", {});
  // Takes the name that converting a.bmp would write, which brings up the second dialog. Empty
  // files will do, as only their names matter here.
  WriteFileBytes(dir / "a.jpg", {});
  CurrentDirGuard here(dir.path());
  // Built after the folder change, so that the file list starts in the temporary folder and finds
  // a.bmp.
  TForm1 form(QStringLiteral("picconv"));
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Convert Pictures"));
  EXPECT_EQ(form.findChild<QGroupBox*>(QStringLiteral("RadioGroup1"))->title(), QStringLiteral("Conversion"));
  EXPECT_EQ(form.findChild<QGroupBox*>(QStringLiteral("GroupBox1"))->title(), QStringLiteral("Source files"));
  auto* invert = form.findChild<QToolButton*>(QStringLiteral("SpeedButton1"));
  EXPECT_EQ(invert->toolTip(), QStringLiteral("Invert selection"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(invert)->text(QAccessible::Name), QStringLiteral("Invert selection"));

  auto* convert = form.findChild<QPushButton*>(QStringLiteral("BitBtn1"));
  {
    // The answerer has to exist before the click, because the click does not return until the
    // dialog has been closed.
    ModalAnswerer answerer({QStringLiteral("OK")});
    QTest::mouseClick(convert, Qt::LeftButton);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].text, QStringLiteral("No file is selected."));
  }
  form.findChild<TFileListBox*>(QStringLiteral("FileListBox1"))->Select({"a.bmp"});
  {
    ModalAnswerer answerer({QStringLiteral("OK")});
    QTest::mouseClick(convert, Qt::LeftButton);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(answerer.Seen()[0].text, QStringLiteral("The target file name (a.jpg) is already taken"));
  }
  // Selects the file again, so the delete question does not depend on what the refused conversion
  // left selected.
  form.findChild<TFileListBox*>(QStringLiteral("FileListBox1"))->Select({"a.bmp"});
  {
    ModalAnswerer answerer({QStringLiteral("&No")});
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("BitBtn3")), Qt::LeftButton);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].caption, QStringLiteral("Warning"));
    EXPECT_EQ(answerer.Seen()[0].text, QStringLiteral("Really delete the selected files?"));
  }
}

}  // namespace
