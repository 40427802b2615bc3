// Form1 driven through its real widgets: mouse clicks, keys and the
// message boxes its commands open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/error_report.h"
#include "app/texts.h"
#include "modal_answerer.h"
#include "support/test_paths.h"
#include "window/file_controls.h"
#include "window/folder_reading.h"
#include "window/form1.h"
#include "window/pictures.h"
#include "window/window_settings.h"
#include "window/window_texts.h"

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing_support::CorpusPath;
using testing_support::CurrentDirGuard;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Records the addresses the window asks the desktop to open.
class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  // Qt finds the slot by the name "Open" at run time, so the slot's name and this string must
  // change together. While the handler is set, opening an address with this scheme calls Open
  // instead of starting a browser.
  explicit UrlRecorder(QString scheme) : scheme_(std::move(scheme)) {
    QDesktopServices::setUrlHandler(scheme_, this, "Open");
  }
  // Handlers are set for the whole process, so the scheme is given back for the tests that follow.
  ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(scheme_); }
  QList<QUrl> opened;

 public slots:
  void Open(const QUrl& url) { opened.append(url); }

 private:
  QString scheme_;
};

namespace {

// Decodes UTF-8, which the Korean texts need. Control names and other plain ASCII strings go
// through fromLatin1 instead.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Holds a temporary folder and a window started in it. A test first fills the folder with Touch or
// CopyCorpus and then calls Open, because the window lists its folder when it starts; files added
// later show up after a re-read.
class Form1Test : public ::testing::Test {
 protected:
  // With no bytes given the file is empty. That is enough for tests that list, select or delete,
  // but it is no valid picture, so tests that really convert use CopyCorpus.
  void Touch(const std::string& name, const std::vector<uint8_t>& bytes = {}) { WriteFileBytes(dir_ / name, bytes); }
  // fs::copy_file throws when the target exists, so a test that copies the same names in several
  // rounds has to remove them in between.
  void CopyCorpus(const std::string& relative, const std::string& name) {
    fs::copy_file(CorpusPath(relative), dir_ / name);
  }

  // Starts the window in the temporary folder, as the program starts in
  // the folder it was run from.
  void Open() {
    // The working directory has to change before the window is built, since the window starts in
    // the current folder. A test that opens a second window resets form_ and cwd_ first: assigning
    // directly would build the new guard before the old one is destroyed.
    cwd_ = std::make_unique<CurrentDirGuard>(dir_.path());
    form_ = std::make_unique<TForm1>(title_);
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    form_->activateWindow();
    // Qt gives keyboard focus inside the active window, so tests that ask for focusWidget() depend
    // on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  }

  template <typename T>
  T* Control(const char* name) const {
    // findChild also checks the type, so a control of the right name but another class gives null
    // as well. The check is an EXPECT because the ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    T* control = form_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  TFileListBox* Files() const { return Control<TFileListBox>("FileListBox1"); }
  TDirectoryListBox* Folders() const { return Control<TDirectoryListBox>("DirectoryListBox1"); }
  QComboBox* Patterns() const { return Control<QComboBox>("ComboBox1"); }
  QPushButton* Convert() const { return Control<QPushButton>("BitBtn1"); }
  // The radio buttons have no object names, so they are found by their order in the group: 0 is
  // "bmp -> jpg", 1 "bmp -> gif", 2 "jpg -> bmp", and so on up to 5, "gif -> jpg".
  QAbstractButton* DirectionButton(int index) const {
    return Control<QGroupBox>("RadioGroup1")->findChildren<QRadioButton*>().at(index);
  }

  // What the file list shows, and which rows are selected.
  std::vector<std::string> Listed() const {
    std::vector<std::string> names;
    for (int i = 0; i < Files()->count(); ++i) names.push_back(Files()->item(i)->text().toStdString());
    return names;
  }
  std::vector<int> SelectedRows() const {
    std::vector<int> rows;
    for (int i = 0; i < Files()->count(); ++i) {
      if (Files()->item(i)->isSelected()) rows.push_back(i);
    }
    return rows;
  }
  // The iterator visits a parent before its children, so the result reads as the tree does from
  // top to bottom, with full paths instead of the shown texts.
  std::vector<std::string> FolderItems() const {
    std::vector<std::string> items;
    for (QTreeWidgetItemIterator it(Folders()); *it; ++it) items.push_back(TDirectoryListBox::ItemFolder(*it));
    return items;
  }

  // In an extended selection list a Ctrl-click toggles one row and leaves the others alone, where
  // a plain click would drop them. The click goes to the viewport, the widget that receives mouse
  // input in Qt's item views and in whose coordinates visualItemRect answers.
  void CtrlClickRow(int row) {
    QListWidget* list = Files();
    ASSERT_LT(row, list->count());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->visualItemRect(list->item(row)).center());
  }
  // Toggles the rows, so it selects them only if they were not selected before. Callers start from
  // an empty selection.
  void SelectRows(std::initializer_list<int> rows) {
    for (int row : rows) CtrlClickRow(row);
  }
  // Opens the drop-down and clicks the item, as a user picks it.
  static void PickItem(QComboBox* combo, int index) {
    combo->showPopup();
    // The open list is a window of its own. The item's rectangle is asked for after that window is
    // on the screen, when its layout is settled.
    QAbstractItemView* view = combo->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    const QRect place = view->visualRect(view->model()->index(index, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
    // The list may stay up for a moment after the click. Waiting until it is gone keeps it from
    // catching the mouse input of the next step.
    QTRY_VERIFY(!view->window()->isVisible());
  }
  void PickPattern(int index) { PickItem(Patterns(), index); }
  void ClickDirection(int index) { QTest::mouseClick(DirectionButton(index), Qt::LeftButton); }
  // Finds the item by its full path, not its shown name, so a folder and a parent of the same name
  // cannot be mixed up.
  void DoubleClickFolder(const std::string& folder) {
    for (QTreeWidgetItemIterator it(Folders()); *it; ++it) {
      if (TDirectoryListBox::ItemFolder(*it) == folder) {
        // An item scrolled out of view has its rectangle outside the viewport, where a click would
        // miss it.
        Folders()->scrollToItem(*it);
        const QPoint at = Folders()->visualItemRect(*it).center();
        // A double click is press, release, double click, release.
        QTest::mouseClick(Folders()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(Folders()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(Folders()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // Entering a folder refills the tree, after which neither the iterator nor the item may be
        // used, so the walk ends here.
        return;
      }
    }
    ADD_FAILURE() << "no folder item " << folder;
  }

  // The window reports folders in the form NormalFolder gives them, so expected paths are built
  // from that form too.
  std::string Here() const { return NormalFolder(dir_.path().string()); }

  // Members are destroyed in reverse order: the window goes first, then the working directory
  // guard, then the temporary folder. Keep this order when adding members, so that nothing
  // outlives the folder it uses.
  TempDir dir_;
  std::unique_ptr<CurrentDirGuard> cwd_;
  std::unique_ptr<TForm1> form_;
  // As RunWindow makes it from the program file's name.
  const QString title_ = QString::fromStdString(ApplicationTitle("/opt/picconv/Window_Tests.exe"));
};

struct Placement {
  const char* name;
  const char* className;
  const char* parent;
  // Relative to the parent, not to the form: SpeedButton1 at (184, 232) inside GroupBox1, itself
  // at (8, 8), stands at (192, 240) in the form.
  QRect geometry;
};

TEST_F(Form1Test, OpensWithEveryControlInItsPlace) {
  Open();
  // The folder and the extension of the program path are gone, and "Window_Tests" has become
  // "Window_tests": a capital first letter and the rest in lower case.
  EXPECT_EQ(title_, QStringLiteral("Window_tests"));
  EXPECT_EQ(form_->objectName(), QStringLiteral("Form1"));
  EXPECT_EQ(form_->windowTitle(), Q(texts::kWindowCaption));
  EXPECT_EQ(form_->pos(), QPoint(192, 107));
  EXPECT_EQ(form_->size(), QSize(423, 380));

  const Placement table[] = {
      {"BitBtn1", "QPushButton", "Form1", QRect(176, 344, 75, 25)},
      {"BitBtn2", "QPushButton", "Form1", QRect(336, 344, 75, 25)},
      {"RadioGroup1", "TRadioGroup", "Form1", QRect(8, 272, 409, 57)},
      {"GroupBox1", "QGroupBox", "Form1", QRect(8, 8, 409, 257)},
      {"BitBtn3", "QPushButton", "Form1", QRect(256, 344, 75, 25)},
      {"SpeedButton1", "QToolButton", "GroupBox1", QRect(184, 232, 23, 22)},
      {"DirectoryListBox1", "TDirectoryListBox", "GroupBox1", QRect(8, 16, 201, 209)},
      {"DriveComboBox1", "TDriveComboBox", "GroupBox1", QRect(8, 232, 145, 18)},
      {"FileListBox1", "TFileListBox", "GroupBox1", QRect(216, 40, 185, 209)},
      {"ComboBox1", "QComboBox", "GroupBox1", QRect(216, 16, 185, 20)},
  };
  for (const Placement& place : table) {
    SCOPED_TRACE(place.name);
    QWidget* control = Control<QWidget>(place.name);
    ASSERT_NE(control, nullptr);
    // Control<QWidget> accepts any widget class, so the exact class is checked by name here.
    EXPECT_STREQ(control->metaObject()->className(), place.className);
    EXPECT_EQ(control->parentWidget()->objectName(), QString::fromLatin1(place.parent));
    EXPECT_EQ(control->geometry(), place.geometry);
  }
  // The label grows from its 123 pixels with a longer address, up to the
  // Convert button.
  auto* label = Control<QLabel>("Label2");
  EXPECT_STREQ(label->metaObject()->className(), "TLabel");
  EXPECT_EQ(label->parentWidget(), form_.get());
  EXPECT_EQ(label->geometry().topLeft(), QPoint(8, 352));
  // As tall as one line of its font but at least 12 pixels: a line height of 14 gives 14, one of
  // 11 gives 12.
  EXPECT_EQ(label->height(), std::max(12, QFontMetrics(label->font()).height()));
  EXPECT_GE(label->width(), 123);
  EXPECT_LT(label->geometry().right(), Convert()->x());

  // Without layouts, a bigger window leaves every control where it was.
  const QRect before = Control<QWidget>("FileListBox1")->geometry();
  form_->resize(700, 600);
  // Lets pending events, including those caused by the resize, reach the controls before their
  // places are read again.
  QApplication::processEvents();
  EXPECT_EQ(Control<QWidget>("FileListBox1")->geometry(), before);
  EXPECT_EQ(Convert()->geometry(), QRect(176, 344, 75, 25));
}

TEST_F(Form1Test, OpensWithTextsPicturesAndSettings) {
  Open();
  EXPECT_EQ(Convert()->text(), Q(texts::kConvertButton));
  EXPECT_EQ(Control<QPushButton>("BitBtn2")->text(), QStringLiteral("&Close"));
  EXPECT_EQ(Control<QPushButton>("BitBtn3")->text(), QStringLiteral("Delete"));
  for (const char* name : {"BitBtn1", "BitBtn2", "BitBtn3"}) {
    EXPECT_FALSE(Control<QPushButton>(name)->icon().isNull()) << name;
  }
  // The default button is the one Enter presses, which EnterRunsConvertFromAnyControl relies on.
  EXPECT_TRUE(Convert()->isDefault());

  auto* group = Control<QGroupBox>("RadioGroup1");
  EXPECT_EQ(group->title(), Q(texts::kDirectionGroup));
  const QList<QRadioButton*> directions = group->findChildren<QRadioButton*>();
  ASSERT_EQ(directions.size(), 6);
  const char* labels[] = {"bmp -> jpg", "bmp -> gif", "jpg -> bmp", "jpg -> gif", "gif -> bmp", "gif -> jpg"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(directions[i]->text(), QString::fromLatin1(labels[i]));
    EXPECT_EQ(directions[i]->isChecked(), i == 0);
  }
  // Three columns, filled column by column.
  EXPECT_EQ(directions[0]->x(), directions[1]->x());
  // With two rows, button i stands in column i / 2 and row i % 2: button 3 is in the middle
  // column's lower row, button 4 starts the last column.
  EXPECT_LT(directions[0]->y(), directions[1]->y());
  EXPECT_LT(directions[1]->x(), directions[2]->x());
  EXPECT_EQ(directions[0]->y(), directions[2]->y());
  EXPECT_LT(directions[3]->x(), directions[4]->x());
  EXPECT_LE(directions[5]->geometry().bottom(), group->height());

  EXPECT_EQ(Control<QGroupBox>("GroupBox1")->title(), Q(texts::kSourceGroup));

  auto* invert = Control<QToolButton>("SpeedButton1");
  EXPECT_EQ(invert->toolTip(), Q(texts::kInvertHint));
  EXPECT_EQ(invert->iconSize(), QSize(18, 18));
  // Without focus the button is no stop for Tab, and clicking it leaves the focus where it was.
  EXPECT_EQ(invert->focusPolicy(), Qt::NoFocus);
  // The comparison goes through QImage, which can be compared pixel by pixel. InvertPixmap(true)
  // draws the enabled look and InvertPixmap(false) the disabled one.
  EXPECT_EQ(invert->icon().pixmap(18, QIcon::Normal).toImage(), InvertPixmap(true).toImage());
  EXPECT_EQ(invert->icon().pixmap(18, QIcon::Disabled).toImage(), InvertPixmap(false).toImage());

  QComboBox* patterns = Patterns();
  EXPECT_FALSE(patterns->isEditable());
  ASSERT_EQ(patterns->count(), 4);
  // The drop-down's index is also the index into kPatterns, and other tests use it for both: 0 is
  // bitmaps, 1 jpegs, 2 gifs and 3 all three kinds.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(patterns->itemText(i), QString::fromLatin1(texts::kPatterns[i]));
  EXPECT_EQ(patterns->currentText(), QStringLiteral("*.bmp"));
  EXPECT_EQ(Files()->Mask(), QStringLiteral("*.bmp"));
  EXPECT_EQ(Files()->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_TRUE(Convert()->isEnabled());

  auto* label = Control<QLabel>("Label2");
  EXPECT_EQ(label->toolTip(), WebAddress());
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 0, 128));

  // 12 pixels, in a font that writes Korean.
  const QFontInfo font(form_->font());
  // QFontInfo describes the font that was really found, while form_->font() holds just the
  // request. A machine without a Korean font therefore fails the check below.
  EXPECT_EQ(font.pixelSize(), 12);
  EXPECT_TRUE(QFontDatabase::writingSystems(font.family()).contains(QFontDatabase::Korean))
      << font.family().toStdString();

  // Without this attribute a widget gets no composed text, and Korean syllables could not be typed
  // to search these lists.
  for (const char* name : {"DirectoryListBox1", "DriveComboBox1", "FileListBox1", "ComboBox1"}) {
    EXPECT_TRUE(Control<QWidget>(name)->testAttribute(Qt::WA_InputMethodEnabled)) << name;
  }
}

TEST_F(Form1Test, ListsTheStartingFoldersMatchingFilesByNameWithoutRegardToCase) {
  // Some of these names must stay out: "bmp" has no dot, ".hidden.bmp" is a hidden file, and the
  // jpg and gif do not fit the starting mask "*.bmp".
  for (const char* name : {"b.bmp", "A.BMP", "c.Bmp", "d.jpg", "z.gif", ".hidden.bmp", "사진.bmp", "bmp"}) {
    Touch(name);
  }
  // The name fits the mask, but the thing is a folder, so it may appear in the folder list and not
  // among the files.
  fs::create_directory(dir_ / "folder.bmp");
  fs::create_directory(dir_ / "Sub");
  fs::create_directory(dir_ / ".hidden");
  fs::create_symlink(dir_ / "b.bmp", dir_ / "link.bmp");
  fs::create_symlink(dir_ / "missing", dir_ / "dangling.bmp");
  Open();
  EXPECT_THAT(Listed(), ElementsAre("A.BMP", "b.bmp", "c.Bmp", "link.bmp", "사진.bmp"));
  EXPECT_TRUE(SelectedRows().empty());
  EXPECT_EQ(Files()->Folder(), Here());
  EXPECT_EQ(CurrentFolder(), Here());

  // The folder list: the chain from "/" down to here, then the subfolders.
  std::vector<std::string> expected = FolderChain(Here());
  // The subfolders are also sorted without regard to case: "folder.bmp" comes before "Sub",
  // although 'S' has the lower byte value.
  expected.push_back(Here() + "/folder.bmp");
  expected.push_back(Here() + "/Sub");
  EXPECT_THAT(FolderItems(), ElementsAreArray(expected));
  EXPECT_EQ(Folders()->Directory(), Here());
  EXPECT_EQ(TDirectoryListBox::ItemFolder(Folders()->currentItem()), Here());
}

// One step of the pattern and direction interplay, and what follows.
struct Interplay {
  const char* step;  // "pattern" or "direction"
  int index;
  int pattern;  // the drop-down's item afterwards
  int direction;
  // False after a step that shows all kinds (pattern 3), because the files then need not be of the
  // kind the direction reads.
  bool convertEnabled;
  std::vector<std::string> listed;
};

TEST_F(Form1Test, PatternsAndDirectionsSetTheMaskAndConvert) {
  for (const char* name : {"a.bmp", "B.jpg", "c.gif", "D.bmp", "e.GIF"}) Touch(name);
  Open();
  // The steps build on each other. Choosing a direction also sets the pattern of its source kind,
  // index / 2: direction 4 gives pattern 2 and direction 3 gives pattern 1. Choosing a pattern
  // leaves the direction alone, so after direction 4 the step to pattern 1 lists jpegs with "gif
  // -> bmp" still checked, and Convert stays enabled.
  const std::vector<Interplay> script = {
      {"pattern", 3, 3, 0, false, {"a.bmp", "B.jpg", "c.gif", "D.bmp", "e.GIF"}},
      {"direction", 4, 2, 4, true, {"c.gif", "e.GIF"}},
      {"pattern", 1, 1, 4, true, {"B.jpg"}},
      {"pattern", 3, 3, 4, false, {"a.bmp", "B.jpg", "c.gif", "D.bmp", "e.GIF"}},
      {"direction", 3, 1, 3, true, {"B.jpg"}},
      {"pattern", 0, 0, 3, true, {"a.bmp", "D.bmp"}},
      {"pattern", 3, 3, 3, false, {"a.bmp", "B.jpg", "c.gif", "D.bmp", "e.GIF"}},
      // Clicking the direction that is already selected counts as well.
      {"direction", 3, 1, 3, true, {"B.jpg"}},
      {"direction", 0, 0, 0, true, {"a.bmp", "D.bmp"}},
  };
  for (size_t i = 0; i < script.size(); ++i) {
    const Interplay& step = script[i];
    SCOPED_TRACE(testing::Message() << "step " << i << ": " << step.step << " " << step.index);
    // Wrapped in std::string because comparing two char pointers with == would compare addresses,
    // not text.
    if (std::string(step.step) == "pattern") {
      PickPattern(step.index);
    } else {
      ClickDirection(step.index);
    }
    EXPECT_EQ(Patterns()->currentIndex(), step.pattern);
    EXPECT_EQ(Files()->Mask(), QString::fromLatin1(texts::kPatterns[static_cast<size_t>(step.pattern)]));
    EXPECT_TRUE(DirectionButton(step.direction)->isChecked());
    EXPECT_EQ(Convert()->isEnabled(), step.convertEnabled);
    EXPECT_EQ(Listed(), step.listed);
  }
}

TEST_F(Form1Test, ArrowKeysGoThroughTheDirectionsInOrderAndCountAsClicks) {
  for (const char* name : {"a.bmp", "b.jpg", "c.gif"}) Touch(name);
  Open();
  // Starts with all kinds shown and Convert disabled, so the first arrow key has to narrow the
  // list and enable Convert, just as a click would.
  PickPattern(3);
  // Down and Right both go to the next direction, Up and Left to the previous one, whatever the
  // column. The ends are joined: Down from 5 leads to 0, and Up from 0 leads to 5.
  const struct {
    Qt::Key key;
    int direction;
    const char* listed;
  } steps[] = {{Qt::Key_Down, 1, "a.bmp"},  {Qt::Key_Down, 2, "b.jpg"}, {Qt::Key_Right, 3, "b.jpg"},
               {Qt::Key_Right, 4, "c.gif"}, {Qt::Key_Down, 5, "c.gif"}, {Qt::Key_Down, 0, "a.bmp"},
               {Qt::Key_Up, 5, "c.gif"},    {Qt::Key_Left, 4, "c.gif"}};
  DirectionButton(0)->setFocus();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.direction);
    // The focus moves along with the check mark, so the key goes to whichever button has it now.
    QTest::keyClick(QApplication::focusWidget(), step.key);
    EXPECT_TRUE(DirectionButton(step.direction)->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), DirectionButton(step.direction));
    EXPECT_TRUE(Convert()->isEnabled());
    EXPECT_THAT(Listed(), ElementsAre(step.listed));
  }
}

TEST_F(Form1Test, DisabledConvertIgnoresClicksAndEnter) {
  // A real picture, so that a.jpg would be written if the conversion ran after all.
  CopyCorpus("bmp/good/rgb24.bmp", "a.bmp");
  Open();
  PickPattern(3);
  ASSERT_FALSE(Convert()->isEnabled());
  SelectRows({0});
  ModalAnswerer answerer;
  QTest::mouseClick(Convert(), Qt::LeftButton);
  QTest::keyClick(Files(), Qt::Key_Return);
  EXPECT_TRUE(answerer.Seen().empty());
  EXPECT_FALSE(fs::exists(dir_ / "a.jpg"));
  // A finished conversion re-reads the list and drops the selection, so a row that is still
  // selected is one more sign that nothing ran.
  EXPECT_THAT(SelectedRows(), ElementsAre(0));
}

TEST_F(Form1Test, InvertFlipsEveryRowsSelection) {
  for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp"}) Touch(name);
  Open();
  auto* invert = Control<QToolButton>("SpeedButton1");
  QTest::mouseClick(invert, Qt::LeftButton);
  EXPECT_THAT(SelectedRows(), ElementsAre(0, 1, 2, 3));
  QTest::mouseClick(invert, Qt::LeftButton);
  EXPECT_TRUE(SelectedRows().empty());
  // The second click left nothing selected, so these Ctrl-clicks select rows 1 and 3 instead of
  // switching them off. Of four rows the inversion then leaves 0 and 2.
  SelectRows({1, 3});
  QTest::mouseClick(invert, Qt::LeftButton);
  EXPECT_THAT(SelectedRows(), ElementsAre(0, 2));
  QTest::mouseClick(invert, Qt::LeftButton);
  EXPECT_THAT(SelectedRows(), ElementsAre(1, 3));
}

TEST_F(Form1Test, ConvertAndDeleteWithNothingSelectedOnlySayLess) {
  Touch("a.bmp");
  Open();
  for (const char* button : {"BitBtn1", "BitBtn3"}) {
    SCOPED_TRACE(button);
    // The click does not return until the box it opens is closed, so the answerer has to be in
    // place before it. A new one per round also starts the record of boxes from empty.
    ModalAnswerer answerer({Q(texts::kOkButton)});
    QTest::mouseClick(Control<QPushButton>(button), Qt::LeftButton);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    const BoxSeen& box = answerer.Seen()[0];
    EXPECT_EQ(box.caption, title_);
    EXPECT_EQ(box.text, Q(texts::kNothingSelected));
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(fs::exists(dir_ / "a.bmp"));
  }
}

// The answer to "정말 지울가요?" and whether it deletes.
struct DeleteAnswer {
  // Either a button's label with its & or the name of a key to press. Escape is a key here, as the
  // box has just the buttons Yes and No.
  const char* answer;
  bool deletes;
};

TEST_F(Form1Test, DeleteAsksAndDeletesOnlyOnYes) {
  // The answers that keep the files come first, and the one that deletes them is last.
  const DeleteAnswer answers[] = {{"&No", false}, {"Escape", false}, {"&Yes", true}};
  for (const DeleteAnswer& answer : answers) {
    SCOPED_TRACE(answer.answer);
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) Touch(name);
    // The window is opened in the first round, after the files exist, and is used again in the
    // later ones.
    if (!form_) Open();
    // A refused deletion keeps rows 0 and 2 selected. The re-read drops that selection; without it
    // the Ctrl-clicks below would toggle the two rows off.
    Files()->Reread();
    SelectRows({0, 2});
    ModalAnswerer answerer({QString::fromLatin1(answer.answer)});
    QTest::mouseClick(Control<QPushButton>("BitBtn3"), Qt::LeftButton);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    const BoxSeen& box = answerer.Seen()[0];
    EXPECT_EQ(box.caption, QStringLiteral("Warning"));
    EXPECT_EQ(box.text, Q(texts::kConfirmDelete));
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.buttons, (QStringList{QStringLiteral("&Yes"), QStringLiteral("&No")}));
    EXPECT_EQ(box.defaultButton, QStringLiteral("&Yes"));
    // Rows 0 and 2 are a.bmp and c.bmp. The unselected b.bmp between them must survive whatever
    // the answer.
    EXPECT_EQ(fs::exists(dir_ / "a.bmp"), !answer.deletes);
    EXPECT_TRUE(fs::exists(dir_ / "b.bmp"));
    EXPECT_EQ(fs::exists(dir_ / "c.bmp"), !answer.deletes);
    if (answer.deletes) {
      EXPECT_THAT(Listed(), ElementsAre("b.bmp"));
      EXPECT_TRUE(SelectedRows().empty());
    } else {
      EXPECT_THAT(Listed(), ElementsAre("a.bmp", "b.bmp", "c.bmp"));
      EXPECT_THAT(SelectedRows(), ElementsAre(0, 2));
    }
  }
}

TEST_F(Form1Test, ReadOnlyFileSurvivesDeleteSilently) {
  for (const char* name : {"a.bmp", "locked.bmp", "z.bmp"}) Touch(name);
  // On POSIX systems removing a file depends on the rights of its folder, not on those of the
  // file, so a plain remove would succeed here. The command has to respect the file's own
  // read-only mode.
  fs::permissions(dir_ / "locked.bmp", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Open();
  SelectRows({0, 1, 2});
  ModalAnswerer answerer({QStringLiteral("Enter")});  // Yes is the default
  QTest::mouseClick(Control<QPushButton>("BitBtn3"), Qt::LeftButton);
  ASSERT_EQ(answerer.Seen().size(), 1u);  // the question, nothing more
  EXPECT_FALSE(fs::exists(dir_ / "a.bmp"));
  EXPECT_TRUE(fs::exists(dir_ / "locked.bmp"));
  EXPECT_FALSE(fs::exists(dir_ / "z.bmp"));
  // The locked file does not stop the run: z.bmp after it is deleted as well, and the list is
  // re-read with nothing selected.
  EXPECT_THAT(Listed(), ElementsAre("locked.bmp"));
  EXPECT_TRUE(SelectedRows().empty());
}

TEST_F(Form1Test, EnterRunsConvertFromAnyControl) {
  Touch("a.bmp");
  Open();
  // Widgets of different kinds, and the form itself. Those with no use for Return let the key pass
  // up to the form. The Close button is left out because it takes the key itself, as
  // FocusedButtonAnswersEnterItself shows.
  QWidget* controls[] = {Files(),   Folders(),  Patterns(), Control<QWidget>("DriveComboBox1"), DirectionButton(2),
                         Convert(), form_.get()};
  for (QWidget* control : controls) {
    // The radio buttons have no object name, so the trace falls back to the class name.
    SCOPED_TRACE(control->objectName().isEmpty() ? control->metaObject()->className()
                                                 : control->objectName().toStdString());
    control->setFocus();
    ModalAnswerer answerer({Q(texts::kOkButton)});
    QTest::keyClick(control, Qt::Key_Return);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].text, Q(texts::kNothingSelected));
  }
  // The keypad's Enter does the same.
  ModalAnswerer answerer({Q(texts::kOkButton)});
  // Qt has two codes, Key_Return on the main keyboard and Key_Enter on the keypad, so handling one
  // of them would not be enough.
  QTest::keyClick(Files(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(answerer.Seen().size(), 1u);
}

TEST_F(Form1Test, FocusedButtonAnswersEnterItself) {
  Open();
  auto* close = Control<QPushButton>("BitBtn2");
  close->setFocus();
  ModalAnswerer answerer;
  QTest::keyClick(close, Qt::Key_Return);
  // With nothing selected Convert would have opened its message, so an empty record shows that
  // Enter went to Close alone.
  EXPECT_TRUE(answerer.Seen().empty());
  EXPECT_FALSE(form_->isVisible());
}

TEST_F(Form1Test, ComposedTextSearchesTheLists) {
  for (const char* name : {"a.bmp", "나무.bmp", "사진.bmp"}) Touch(name);
  fs::create_directory(dir_ / "b");
  fs::create_directory(dir_ / "사진첩");
  Open();
  const struct {
    QAbstractItemView* view;
    QString expected;
  } cases[] = {{Files(), QStringLiteral("사진.bmp")}, {Folders(), QStringLiteral("사진첩")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view->objectName().toStdString());
    c.view->setFocus();
    // An input method delivers a finished syllable as the commit string of this event, not as a
    // key press, so Qt's usual search by typed keys does not see it.
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("사"));
    QApplication::sendEvent(c.view, &composed);
    // The search goes to the name that begins with the syllable: past "a.bmp" and "나무.bmp" in the
    // file list, and past "b" in the folder list.
    EXPECT_EQ(c.view->currentIndex().data().toString(), c.expected);
    // Moving to another item must not switch input methods off, or the next syllable would not
    // arrive.
    EXPECT_TRUE(c.view->testAttribute(Qt::WA_InputMethodEnabled));
  }
}

TEST_F(Form1Test, TabWalksTheControlsInOrder) {
  Open();
  Convert()->setFocus();
  QTRY_COMPARE(QApplication::focusWidget(), Convert());
  std::vector<std::string> visited;
  // Eight stops and one more: each widget is noted before Tab is pressed, so the ninth entry shows
  // that the walk comes back to its start.
  for (int i = 0; i < 9; ++i) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    auto* button = qobject_cast<QAbstractButton*>(focus);
    visited.push_back(focus->objectName().isEmpty() && button != nullptr ? button->text().toStdString()
                                                                         : focus->objectName().toStdString());
    QTest::keyClick(focus, Qt::Key_Tab);
  }
  // The six directions count as one stop, at the checked button, which is shown by its text
  // because it has no object name. SpeedButton1 is missing because it takes no focus.
  EXPECT_THAT(visited, ElementsAre("BitBtn1", "BitBtn2", "bmp -> jpg", "DirectoryListBox1", "DriveComboBox1",
                                   "FileListBox1", "ComboBox1", "BitBtn3", "BitBtn1"));
}

TEST_F(Form1Test, CloseButtonClosesTheWindow) {
  Open();
  QTest::mouseClick(Control<QPushButton>("BitBtn2"), Qt::LeftButton);
  EXPECT_FALSE(form_->isVisible());
}

TEST_F(Form1Test, LabelShowsAndOpensTheBuiltInAddress) {
  // The variable overrides the built-in address and would come from the environment the tests were
  // started in. It has to go before Open, since the window reads it while starting.
  unsetenv("PICCONV_WEB_ADDRESS");
  Open();
  const QString address = QString::fromUtf8(PICCONV_BUILT_IN_WEB_ADDRESS);
  auto* label = Control<QLabel>("Label2");
  EXPECT_EQ(label->toolTip(), address);
  // A recorder catches one scheme, so the scheme is taken from the address itself, which the build
  // supplies.
  UrlRecorder https(QUrl(address).scheme());
  QTest::mouseClick(label, Qt::LeftButton);
  ASSERT_EQ(https.opened.size(), 1);
  EXPECT_EQ(https.opened[0], QUrl(address));
}

TEST_F(Form1Test, EnvironmentOverridesTheAddress) {
  setenv("PICCONV_WEB_ADDRESS", "http://maker.kr/", 1);
  Open();
  // The environment belongs to the whole process, so the variable is removed before any check can
  // fail and end the test. The window has taken the address by then.
  unsetenv("PICCONV_WEB_ADDRESS");
  auto* label = Control<QLabel>("Label2");
  EXPECT_EQ(label->text(), QStringLiteral("http://maker.kr/"));
  // This address is short enough for the label to keep its smallest width.
  EXPECT_EQ(label->width(), 123);
  UrlRecorder http(QStringLiteral("http"));
  QTest::mouseClick(label, Qt::LeftButton);
  EXPECT_EQ(http.opened, QList<QUrl>{QUrl(QStringLiteral("http://maker.kr/"))});
  // A press that ends off the label is no click.
  QTest::mousePress(label, Qt::LeftButton);
  // With a width of 123 the release falls at x = 143, beyond the label's right edge.
  QTest::mouseRelease(label, Qt::LeftButton, Qt::NoModifier, QPoint(label->width() + 20, 3));
  EXPECT_EQ(http.opened.size(), 1);
}

TEST_F(Form1Test, LongAddressIsElidedBeforeTheConvertButton) {
  const QString address = QStringLiteral("https://www.example.org/a/long/way/to/the/makers/page");
  setenv("PICCONV_WEB_ADDRESS", address.toUtf8().constData(), 1);
  Open();
  unsetenv("PICCONV_WEB_ADDRESS");
  auto* label = Control<QLabel>("Label2");
  EXPECT_LT(label->geometry().right(), Convert()->x());
  // Computes the same shortening from the label's own font and width. Cutting in the middle keeps
  // both the scheme and the end of the address readable.
  EXPECT_EQ(label->text(), QFontMetrics(label->font()).elidedText(address, Qt::ElideMiddle, label->width()));
  EXPECT_TRUE(label->text().startsWith(QStringLiteral("https://")));
  EXPECT_EQ(label->toolTip(), address);
  UrlRecorder https(QStringLiteral("https"));
  QTest::mouseClick(label, Qt::LeftButton);
  // The click opens the whole address, not the shortened text on the label.
  EXPECT_EQ(https.opened, QList<QUrl>{QUrl(address)});
}

TEST_F(Form1Test, ConvertWritesTheTargetsAndRereadsTheList) {
  CopyCorpus("bmp/good/rgb24.bmp", "one.bmp");
  // The capital extension tests the target's name: "Two.BMP" has to become "Two.jpg", with the
  // base name unchanged and the old extension replaced.
  CopyCorpus("bmp/good/pal8.bmp", "Two.BMP");
  // Empty, thus no valid bitmap, and never selected. If the run touched more than the selection,
  // it would fail on this file and open a box.
  Touch("three.bmp");
  Open();
  ASSERT_THAT(Listed(), ElementsAre("one.bmp", "three.bmp", "Two.BMP"));
  SelectRows({0, 2});
  ModalAnswerer answerer;
  QTest::mouseClick(Convert(), Qt::LeftButton);
  EXPECT_TRUE(answerer.Seen().empty());
  for (const char* target : {"one.jpg", "Two.jpg"}) {
    SCOPED_TRACE(target);
    const std::vector<uint8_t> bytes = ReadFileBytes(dir_ / target);
    // Stops the test before the bytes are indexed if the file is missing or too short.
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0xFF);  // SOI
    EXPECT_EQ(bytes[1], 0xD8);
  }
  EXPECT_FALSE(fs::exists(dir_ / "three.jpg"));
  // The mask is still "*.bmp", so the new jpegs do not show until the pattern is changed below.
  EXPECT_THAT(Listed(), ElementsAre("one.bmp", "three.bmp", "Two.BMP"));
  EXPECT_TRUE(SelectedRows().empty());
  PickPattern(1);
  EXPECT_THAT(Listed(), ElementsAre("one.jpg", "Two.jpg"));
}

TEST_F(Form1Test, ConvertReportsATakenNameAndStopsAtAFailure) {
  // Three files for three outcomes. The target of a.bmp is taken, which is reported and passed
  // over; b.bmp holds a GIF under a bitmap's name, so reading it fails and ends the run; c.bmp is
  // a good picture that is never reached.
  CopyCorpus("bmp/good/rgb24.bmp", "a.bmp");
  Touch("a.jpg");
  CopyCorpus("gif/pillow/iss634.gif", "b.bmp");
  CopyCorpus("bmp/good/rgb24.bmp", "c.bmp");
  Open();
  ASSERT_THAT(Listed(), ElementsAre("a.bmp", "b.bmp", "c.bmp"));
  SelectRows({0, 1, 2});
  ModalAnswerer answerer({Q(texts::kOkButton), Q(texts::kOkButton)});
  QTest::mouseClick(Convert(), Qt::LeftButton);
  ASSERT_EQ(answerer.Seen().size(), 2u);
  const BoxSeen& taken = answerer.Seen()[0];
  EXPECT_EQ(taken.caption, QStringLiteral("Error"));
  EXPECT_EQ(taken.icon, QMessageBox::Critical);
  EXPECT_EQ(taken.text, Q("변환할 파일 이름 (a.jpg)으로 이미 파일이 존재합니다"));
  EXPECT_EQ(taken.buttons, QStringList{QStringLiteral("OK")});
  const BoxSeen& failure = answerer.Seen()[1];
  EXPECT_EQ(failure.caption, title_);
  EXPECT_EQ(failure.icon, QMessageBox::Critical);
  EXPECT_EQ(failure.text, QStringLiteral("Bitmap image is not valid."));
  EXPECT_EQ(failure.buttons, QStringList{QStringLiteral("OK")});
  EXPECT_FALSE(fs::exists(dir_ / "c.jpg"));
  // The empty a.jpg has not been written over.
  EXPECT_EQ(ReadFileBytes(dir_ / "a.jpg").size(), 0u);
  // No re-read after a failure: the selection stays.
  EXPECT_THAT(SelectedRows(), ElementsAre(0, 1, 2));
}

TEST_F(Form1Test, DoubleClickEntersAFolderAndItsParent) {
  Touch("top.bmp");
  fs::create_directory(dir_ / "photos");
  WriteFileBytes(dir_ / "photos" / "inner.bmp", {});
  fs::create_directory(dir_ / "photos" / "2024");
  Open();
  // Entering a folder moves three things together, checked one by one below: the folder list, the
  // file list and the current folder.
  DoubleClickFolder(Here() + "/photos");
  EXPECT_EQ(Folders()->Directory(), Here() + "/photos");
  EXPECT_EQ(Files()->Folder(), Here() + "/photos");
  EXPECT_EQ(CurrentFolder(), Here() + "/photos");
  EXPECT_THAT(Listed(), ElementsAre("inner.bmp"));
  std::vector<std::string> expected = FolderChain(Here() + "/photos");
  expected.push_back(Here() + "/photos/2024");
  EXPECT_THAT(FolderItems(), ElementsAreArray(expected));

  // The parent is now part of the chain above "photos", so the way back is a double click on that
  // item.
  DoubleClickFolder(Here());
  EXPECT_EQ(CurrentFolder(), Here());
  EXPECT_THAT(Listed(), ElementsAre("top.bmp"));
}

// A folder that cannot be entered any more, and the report it gives.
struct BrokenFolder {
  const char* name;
  // Called after the window has listed the folder, so that the window still offers something the
  // disk no longer has in that form.
  void (*breakIt)(const fs::path& folder);
  const char* report;
};

TEST_F(Form1Test, FolderThatCannotBeEnteredIsReportedAndNothingMoves) {
  // The reports carry Linux error numbers: 2 is ENOENT, 20 is ENOTDIR and 13 is EACCES.
  std::vector<BrokenFolder> cases = {
      {"vanished", [](const fs::path& folder) { fs::remove(folder); }, "I/O error 2."},
      {"now a file",
       [](const fs::path& folder) {
         fs::remove(folder);
         WriteFileBytes(folder, {});
       },
       "I/O error 20."},
  };
  if (geteuid() != 0) {  // root reads every folder
    cases.push_back(
        {"unreadable", [](const fs::path& folder) { fs::permissions(folder, fs::perms::none); }, "I/O error 13."});
  }
  Touch("here.bmp");
  // All folders exist before the window opens and are broken one at a time, each just before its
  // double click.
  for (const BrokenFolder& broken : cases) fs::create_directory(dir_ / broken.name);
  Open();
  // A failed entry does not re-read the tree, so folders that are already gone stay in it. The
  // list must equal this one after each case, and the later cases still find their items.
  const std::vector<std::string> foldersBefore = FolderItems();
  for (const BrokenFolder& broken : cases) {
    SCOPED_TRACE(broken.name);
    broken.breakIt(dir_ / broken.name);
    ModalAnswerer answerer({Q(texts::kOkButton)});
    DoubleClickFolder(Here() + "/" + broken.name);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].caption, title_);
    EXPECT_EQ(answerer.Seen()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.Seen()[0].text, QString::fromLatin1(broken.report));
    EXPECT_EQ(Folders()->Directory(), Here());
    EXPECT_EQ(Files()->Folder(), Here());
    EXPECT_EQ(CurrentFolder(), Here());
    EXPECT_EQ(FolderItems(), foldersBefore);
    // The first press of the double click lands on the broken folder's item, so the mark has to be
    // put back on the folder that is still shown.
    EXPECT_EQ(TDirectoryListBox::ItemFolder(Folders()->currentItem()), Here());
    EXPECT_THAT(Listed(), ElementsAre("here.bmp"));
  }
}

TEST_F(Form1Test, DrivePickerKeepsACurrentFolderPerDrive) {
  fs::create_directories(dir_ / "deep" / "deeper");
  Open();
  auto* drives = Control<TDriveComboBox>("DriveComboBox1");
  ASSERT_GE(drives->count(), 1);
  EXPECT_EQ(drives->itemText(0), QStringLiteral("/"));
  EXPECT_EQ(drives->Volumes(), SystemVolumes());
  // The temporary folder may lie on any mounted volume, so its drive is worked out instead of
  // assumed to be "/".
  const std::string volume = VolumeOf(Here(), drives->Volumes());
  EXPECT_EQ(drives->Drive(), volume);
  const int index = drives->findText(DisplayName(volume));
  ASSERT_GE(index, 0);

  // Choosing the drive one is on keeps the place on it.
  DoubleClickFolder(Here() + "/deep");
  DoubleClickFolder(Here() + "/deep/deeper");
  PickItem(drives, index);
  EXPECT_EQ(Folders()->Directory(), Here() + "/deep/deeper");
  EXPECT_EQ(CurrentFolder(), Here() + "/deep/deeper");

  // Another drive and back: its current folder again.
  const int other = index == 0 ? drives->count() - 1 : 0;
  // With a single volume both 0 and count() - 1 are the current index. There is no other drive to
  // visit then, and this part is skipped.
  if (other != index) {
    PickItem(drives, other);
    EXPECT_EQ(drives->Drive(), drives->Volumes()[static_cast<size_t>(other)]);
    // Which folder the other drive opens in depends on the machine, so the check is just that the
    // folder lies on that drive.
    EXPECT_EQ(VolumeOf(Folders()->Directory(), drives->Volumes()), drives->Drive());
    PickItem(drives, index);
    EXPECT_EQ(Folders()->Directory(), Here() + "/deep/deeper");
  }

  // A current folder that has gone since: the nearest one above it.
  DoubleClickFolder(Here() + "/deep");
  fs::remove_all(dir_ / "deep");
  ModalAnswerer answerer;
  PickItem(drives, index);
  // Unlike a double click on a vanished folder, picking the drive falls back without a report:
  // "deep" is gone, so the window goes to the folder that held it.
  EXPECT_TRUE(answerer.Seen().empty());
  EXPECT_EQ(Folders()->Directory(), Here());
  EXPECT_EQ(Files()->Folder(), Here());
  EXPECT_EQ(drives->Drive(), volume);
}

TEST_F(Form1Test, AfterAVanishedFolderPatternListAndConvertAgree) {
  fs::create_directory(dir_ / "sub");
  WriteFileBytes(dir_ / "sub" / "a.bmp", {});
  WriteFileBytes(dir_ / "sub" / "b.jpg", {});
  Open();
  DoubleClickFolder(Here() + "/sub");
  ASSERT_THAT(Listed(), ElementsAre("a.bmp"));
  SelectRows({0});
  // The window still shows this folder, so each re-read that a step below asks for fails with
  // error 2.
  fs::remove_all(dir_ / "sub");

  // The controls must follow the choice although the re-read fails: direction 2 still sets pattern
  // 1 (2 / 2) and enables Convert, and pattern 3 still disables it. The order matters, since the
  // last step has to enable Convert again.
  const struct {
    const char* step;
    int index;
    int pattern;
    bool convertEnabled;
  } steps[] = {{"direction", 2, 1, true}, {"pattern", 3, 3, false}, {"direction", 4, 2, true}};
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << step.step << " " << step.index);
    ModalAnswerer answerer({Q(texts::kOkButton)});
    if (std::string(step.step) == "pattern") {
      PickPattern(step.index);
    } else {
      ClickDirection(step.index);
    }
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].text, QStringLiteral("I/O error 2."));
    EXPECT_EQ(Patterns()->currentIndex(), step.pattern);
    EXPECT_EQ(Files()->Mask(), QString::fromLatin1(texts::kPatterns[static_cast<size_t>(step.pattern)]));
    // The old names are dropped instead of staying on the screen, so neither Convert nor Delete
    // can work on files that are gone.
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(Convert()->isEnabled(), step.convertEnabled);
    EXPECT_EQ(TDirectoryListBox::ItemFolder(Folders()->currentItem()), Files()->Folder());
  }
  // With nothing listed, Convert converts nothing.
  ModalAnswerer answerer({Q(texts::kOkButton)});
  QTest::mouseClick(Convert(), Qt::LeftButton);
  ASSERT_EQ(answerer.Seen().size(), 1u);
  EXPECT_EQ(answerer.Seen()[0].text, Q(texts::kNothingSelected));
}

TEST_F(Form1Test, EveryControlHasAnAccessibleNameOfItsOwn) {
  Open();
  std::vector<QWidget*> controls;
  for (const char* name : {"BitBtn1", "BitBtn2", "BitBtn3", "RadioGroup1", "GroupBox1", "SpeedButton1",
                           "DirectoryListBox1", "DriveComboBox1", "FileListBox1", "ComboBox1", "Label2"}) {
    controls.push_back(Control<QWidget>(name));
  }
  // Eleven named controls and six directions make 17, so 17 different names are expected.
  for (int i = 0; i < 6; ++i) controls.push_back(DirectionButton(i));
  QStringList names;
  for (QWidget* control : controls) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(accessible, nullptr);
    // The name a screen reader announces for the control.
    const QString name = accessible->text(QAccessible::Name);
    EXPECT_FALSE(name.isEmpty()) << control->objectName().toStdString();
    names.append(name);
  }
  // Two controls with the same name would leave fewer names than controls, and the comparison
  // below would fail and print them all.
  names.removeDuplicates();
  EXPECT_EQ(names.size(), static_cast<qsizetype>(controls.size())) << names.join(u'|').toStdString();
  EXPECT_EQ(QAccessible::queryAccessibleInterface(Control<QWidget>("SpeedButton1"))->text(QAccessible::Name),
            Q("선택반전"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(Convert())->text(QAccessible::Name), QStringLiteral("OK"));
}

TEST_F(Form1Test, LongNamesAreShortenedInTheMiddleInTheList) {
  const std::string longName = "a-very-long-picture-name-from-a-camera-that-names-everything-20240101-123456.bmp";
  Touch("b.bmp");
  Touch(longName);
  Open();
  // Shortening affects how a row is drawn, not its text: Listed still returns the whole name,
  // which the commands need to find the file.
  ASSERT_THAT(Listed(), ElementsAre(longName, "b.bmp"));
  QListWidget* list = Files();
  // The row ends inside the viewport, so there is nothing to scroll sideways.
  EXPECT_LE(list->visualItemRect(list->item(0)).right(), list->viewport()->width());
  EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
  EXPECT_EQ(list->textElideMode(), Qt::ElideMiddle);
  EXPECT_EQ(Folders()->textElideMode(), Qt::ElideMiddle);
}

// What an open message box showed, measured before it is answered.
struct BoxMeasure {
  QString text;
  int labelWidth = 0;
  int labelHeight = 0;
  int neededHeight = 0;  // for all of the text at the label's width
  // The longest piece without a break. If it were wider than the label, its end would be cut off.
  int widestWord = 0;
  int boxWidth = 0;
  int captionWidth = 0;
  int labelRight = 0;  // in the box
  int screenWidth = 0;
};

TEST_F(Form1Test, DialogsShowLongNamesWholeAndTheirCaption) {
  const std::string medium(25, 'n');
  // With its extension the name has 196 bytes, within the 255 that common Linux file systems
  // allow.
  const std::string huge(192, 'h');  // wider than any line: wrapped
  for (const std::string& base : {medium, huge}) {
    SCOPED_TRACE(base.size());
    // With both files there, converting finds its target taken and opens the box that names it,
    // which is the box to measure.
    Touch(base + ".bmp");
    Touch(base + ".jpg");
    if (!form_) Open();
    Files()->Reread();
    Files()->Select({base + ".bmp"});
    BoxMeasure seen;
    // The click on Convert does not return while the box is open, so the measuring runs from a
    // timer, which the box's own event loop keeps serving.
    QTimer measure;
    measure.setInterval(10);
    QObject::connect(&measure, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // Until the box is on the screen its layout is not final, so the timer tries again 10
      // milliseconds later.
      if (box == nullptr || !box->isVisible()) return;
      // The name Qt itself gives to the text label inside a QMessageBox.
      auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
      ASSERT_NE(label, nullptr);
      seen.text = box->text();
      // Where a line may break: at a space, or at a zero width space.
      for (const QString& word : QString(seen.text).replace(QChar(0x200B), u' ').split(u' ')) {
        seen.widestWord = std::max(seen.widestWord, label->fontMetrics().horizontalAdvance(word));
      }
      seen.labelWidth = label->width();
      seen.labelHeight = label->height();
      seen.neededHeight = label->heightForWidth(label->width());
      seen.boxWidth = box->width();
      // Translated into the box's coordinates, because the label may be nested and its own x
      // counts from its parent.
      seen.labelRight = label->mapTo(box, QPoint(label->width(), 0)).x();
      seen.screenWidth = box->screen()->availableGeometry().width();
      seen.captionWidth = QFontMetrics(box->font()).horizontalAdvance(box->windowTitle());
      // The timer stops before the box is closed, so that the box is measured and clicked once.
      // The sizes are already copied, as the box does not outlast the command.
      measure.stop();
      box->button(QMessageBox::Ok)->click();
    });
    measure.start();
    ModalAnswerer answerer;  // the deadline, should the measuring miss the box
    QTest::mouseClick(Convert(), Qt::LeftButton);
    const QString exact =
        Q("변환할 파일 이름 (") + QString::fromStdString(base + ".jpg") + Q(")으로 이미 파일이 존재합니다");
    // Every character is there; the name breaks only where it must.
    EXPECT_EQ(QString(seen.text).remove(QChar(0x200B)).toStdString(), exact.toStdString());
    const int oneLine = QFontMetrics(WindowFont()).height();
    if (base == medium) {
      // The medium name fits on a line, so no break marks are added to it at all.
      EXPECT_EQ(seen.text, exact);
      EXPECT_GE(seen.labelWidth, QFontMetrics(WindowFont()).horizontalAdvance(seen.text));  // on one line
      // Less than two line heights means one line, with some room for the label's margins.
      EXPECT_LT(seen.neededHeight, 2 * oneLine);
    } else {
      EXPECT_GE(seen.neededHeight, 2 * oneLine);
    }
    EXPECT_LE(seen.neededHeight, seen.labelHeight);
    EXPECT_LE(seen.widestWord, seen.labelWidth);
    // Nothing of the label lies past the box's edge, nor the box past the
    // screen's (run on an 800- and on a 1280-pixel screen).
    EXPECT_LE(seen.labelRight, seen.boxWidth);
    EXPECT_LE(seen.boxWidth, seen.screenWidth);
    // A box wide enough for its text could still cut off its title. It must be at least twice as
    // wide as the caption: a caption of 90 pixels asks for 180.
    EXPECT_GE(seen.boxWidth, 2 * seen.captionWidth);
    // Removes this round's pair, so that the next round lists and selects its own file alone.
    fs::remove(dir_ / (base + ".bmp"));
    fs::remove(dir_ / (base + ".jpg"));
  }
}

// Records, while a command runs, the window's title and whether the wait
// cursor is on, outside dialogs and inside them.
struct RunWatch {
  // Each different title once, in the order first seen.
  QStringList titles;
  bool waitCursorOutsideDialogs = false;
  bool cursorInsideDialogs = false;
};

TEST_F(Form1Test, ConvertShowsItsProgressAndTheWaitCursorButNotInDialogs) {
  CopyCorpus("bmp/good/rgb24.bmp", "a.bmp");
  // The taken name makes a dialog open in the middle of the run, so there is a time inside a
  // dialog to watch as well.
  Touch("a.jpg");
  CopyCorpus("bmp/good/rgb24.bmp", "b.bmp");
  CopyCorpus("bmp/good/pal8.bmp", "c.bmp");
  Open();
  ASSERT_THAT(Listed(), ElementsAre("a.bmp", "b.bmp", "c.bmp"));
  SelectRows({0, 1, 2});
  RunWatch watch;
  QTimer poll;
  // An interval of zero fires whenever the event loop is served, so the poll sees the run as often
  // as the run lets events through.
  poll.setInterval(0);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const bool inDialog = QApplication::activeModalWidget() != nullptr;
    // Null when no override is set, which is what a dialog must find, so that the user does not
    // answer it under a wait cursor.
    const QCursor* cursor = QApplication::overrideCursor();
    if (inDialog) {
      watch.cursorInsideDialogs = watch.cursorInsideDialogs || cursor != nullptr;
    } else if (cursor != nullptr && cursor->shape() == Qt::WaitCursor) {
      watch.waitCursorOutsideDialogs = true;
    }
    if (!watch.titles.contains(form_->windowTitle())) watch.titles.append(form_->windowTitle());
  });
  poll.start();
  ModalAnswerer answerer({Q(texts::kOkButton)});
  QTest::mouseClick(Convert(), Qt::LeftButton);
  poll.stop();
  ASSERT_EQ(answerer.Seen().size(), 1u);  // a.jpg is taken
  const QString caption = Q(texts::kWindowCaption);
  // The title shows position, total and file name: b.bmp is the second of three, so it begins "2/3
  // b.bmp". The file passed over before it counts too.
  EXPECT_TRUE(watch.titles.contains(QStringLiteral("2/3 b.bmp - ") + caption)) << watch.titles.join(u'|').toStdString();
  EXPECT_TRUE(watch.titles.contains(QStringLiteral("3/3 c.bmp - ") + caption)) << watch.titles.join(u'|').toStdString();
  EXPECT_TRUE(watch.waitCursorOutsideDialogs);
  EXPECT_FALSE(watch.cursorInsideDialogs);
  // Afterwards: the caption again, the normal cursor, the same results.
  EXPECT_EQ(form_->windowTitle(), caption);
  // Overrides are kept on a stack, so null here also means that each one set during the run was
  // taken off again.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(fs::exists(dir_ / "b.jpg"));
  EXPECT_TRUE(fs::exists(dir_ / "c.jpg"));
  EXPECT_EQ(ReadFileBytes(dir_ / "a.jpg").size(), 0u);
  EXPECT_TRUE(SelectedRows().empty());
}

// What is done to the window while a run converts its first of three
// files, and how the run ends.
struct DuringRunCase {
  const char* name;
  std::function<void(TForm1&)> act;
  bool stops;   // after the first file; else all three are converted
  bool closes;  // the window, once the run has ended
};

TEST_F(Form1Test, EscapeAndCloseStopARunAfterItsFileOtherInputIsIgnored) {
  // Escape and both ways of closing end the run after the current file. Other input is thrown
  // away, not kept for later: a click on Delete must not open its question when the run is over.
  const DuringRunCase cases[] = {
      {"Escape", [](TForm1& form) { QTest::keyClick(&form, Qt::Key_Escape); }, true, false},
      {"Escape in the file list",
       [](TForm1& form) { QTest::keyClick(form.findChild<QWidget*>(QStringLiteral("FileListBox1")), Qt::Key_Escape); },
       true, false},
      {"the window manager's close", [](TForm1& form) { form.close(); }, true, true},
      {"the Close button",
       [](TForm1& form) { QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("BitBtn2")), Qt::LeftButton); },
       true, true},
      {"a click on Delete",
       [](TForm1& form) { QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("BitBtn3")), Qt::LeftButton); },
       false, false},
      {"Enter", [](TForm1& form) { QTest::keyClick(&form, Qt::Key_Return); }, false, false},
  };
  const QString stopping = Q(texts::kStopping) + QStringLiteral(" - ") + Q(texts::kWindowCaption);
  for (const DuringRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) CopyCorpus("bmp/good/rgb24.bmp", name);
    // The window of the previous round may be closed already, so each round gets a new one. The
    // window goes first, then the guard, as in the fixture's own destruction.
    form_.reset();
    cwd_.reset();
    Open();
    SelectRows({0, 1, 2});
    bool acted = false;
    QStringList titles;
    // Listening to the signal records every change of title, while a poll could miss one that is
    // shown for a moment.
    QObject::connect(form_.get(), &QWidget::windowTitleChanged, [&](const QString& title) { titles.append(title); });
    QTimer actor;
    actor.setInterval(0);
    QObject::connect(&actor, &QTimer::timeout, [&] {
      // During a run the title differs from the plain caption, which is how the timer knows that
      // the run has begun. The flag limits it to one action per round.
      if (acted || form_->windowTitle() == Q(texts::kWindowCaption)) return;  // done, or not running yet
      acted = true;
      c.act(*form_);
    });
    actor.start();
    ModalAnswerer answerer;
    QTest::mouseClick(Convert(), Qt::LeftButton);
    actor.stop();
    QApplication::processEvents();  // input left over would act now
    EXPECT_TRUE(acted);
    EXPECT_TRUE(answerer.Seen().empty());
    EXPECT_TRUE(fs::exists(dir_ / "a.jpg"));
    // The file being converted is finished even when the run is stopped, so a.jpg exists in all
    // cases and just the other two depend on the stop.
    for (const char* target : {"b.jpg", "c.jpg"}) EXPECT_EQ(fs::exists(dir_ / target), !c.stops) << target;
    for (const char* source : {"a.bmp", "b.bmp", "c.bmp"}) EXPECT_TRUE(fs::exists(dir_ / source)) << source;
    EXPECT_EQ(titles.filter(stopping).isEmpty(), !c.stops) << titles.join(u'|').toStdString();
    // Until the next command, the title tells where the run stopped.
    const QString after = c.stops ? Q("1/3에서 멈췄습니다 - ") + Q(texts::kWindowCaption) : Q(texts::kWindowCaption);
    // A window that closed has no title worth checking.
    if (!c.closes) {
      EXPECT_EQ(form_->windowTitle().toStdString(), after.toStdString());
    }
    EXPECT_EQ(form_->isVisible(), !c.closes);
    // CopyCorpus cannot copy over existing files, and a leftover jpg would open a box for a taken
    // name in the next round. Removing the targets a stopped run never wrote is no error:
    // fs::remove just returns false.
    for (const char* name : {"a", "b", "c"}) {
      fs::remove(dir_ / (std::string(name) + ".bmp"));
      fs::remove(dir_ / (std::string(name) + ".jpg"));
    }
  }
}

// Paths given to the window (on its command line or dropped) and what it
// shows then.
struct OpenCase {
  const char* name;
  std::vector<std::string> paths;  // relative to the test folder
  std::string folder;              // relative to the test folder
  int pattern;
  int direction;
  bool convertEnabled;
  // In the order of the list, not in the order given.
  std::vector<std::string> selected;
};

TEST_F(Form1Test, OpensGivenFilesOrAFolderWithThePatternThatShowsThem) {
  fs::create_directories(dir_ / "pics" / "inner");
  for (const char* name : {"a.bmp", "b.jpg", "C.JPG", "d.gif", "notes.txt"}) {
    WriteFileBytes(dir_ / "pics" / name, {});
  }
  WriteFileBytes(dir_ / "other.jpg", {});
  // The first path decides the folder, so other.jpg from elsewhere is ignored. The pattern follows
  // the kinds given: jpegs select pattern 1 and direction 2, while a gif with a bitmap needs
  // pattern 3, which disables Convert. A folder, or a file that is no picture, leaves the starting
  // pattern.
  const std::vector<OpenCase> cases = {
      {"a folder", {"pics"}, "pics", 0, 0, true, {}},
      {"a folder's inside", {"pics/inner/"}, "pics/inner", 0, 0, true, {}},
      {"jpegs", {"pics/C.JPG", "pics/b.jpg"}, "pics", 1, 2, true, {"b.jpg", "C.JPG"}},
      {"a gif", {"pics/./d.gif"}, "pics", 2, 4, true, {"d.gif"}},
      {"a bitmap", {"pics/a.bmp"}, "pics", 0, 0, true, {"a.bmp"}},
      {"mixed kinds", {"pics/d.gif", "pics/a.bmp"}, "pics", 3, 0, false, {"a.bmp", "d.gif"}},
      {"another folder's file", {"pics/b.jpg", "other.jpg"}, "pics", 1, 2, true, {"b.jpg"}},
      {"no picture", {"pics/notes.txt"}, "pics", 0, 0, true, {}},
  };
  Open();
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts as a fresh window does.
    form_.reset();
    cwd_.reset();
    Open();
    std::vector<std::string> paths;
    for (const std::string& path : c.paths) paths.push_back((dir_ / path).string());
    ModalAnswerer answerer;
    form_->OpenPaths(paths);
    EXPECT_TRUE(answerer.Seen().empty());
    EXPECT_EQ(Files()->Folder(), NormalFolder((dir_ / c.folder).string()));
    EXPECT_EQ(CurrentFolder(), Files()->Folder());
    EXPECT_EQ(Folders()->Directory(), Files()->Folder());
    EXPECT_EQ(Patterns()->currentIndex(), c.pattern);
    EXPECT_EQ(Files()->Mask(), QString::fromLatin1(texts::kPatterns[static_cast<size_t>(c.pattern)]));
    EXPECT_TRUE(DirectionButton(c.direction)->isChecked());
    EXPECT_EQ(Convert()->isEnabled(), c.convertEnabled);
    std::vector<std::string> selected;
    // Turns row numbers into names, so that the expectations do not depend on the other files
    // listed.
    for (int row : SelectedRows()) selected.push_back(Listed()[static_cast<size_t>(row)]);
    EXPECT_EQ(selected, c.selected);
  }
}

TEST_F(Form1Test, AMissingFolderToOpenIsReportedAndTheWindowStaysWhereItIs) {
  Touch("here.bmp");
  Open();
  ModalAnswerer answerer({Q(texts::kOkButton)});
  // The file's folder is missing, not just the file, so reading that folder is what fails with
  // error 2.
  form_->OpenPaths({(dir_ / "gone" / "a.bmp").string()});
  ASSERT_EQ(answerer.Seen().size(), 1u);
  EXPECT_EQ(answerer.Seen()[0].text, QStringLiteral("I/O error 2."));
  EXPECT_EQ(Files()->Folder(), Here());
  EXPECT_THAT(Listed(), ElementsAre("here.bmp"));
}

TEST_F(Form1Test, DroppedFilesOpenAsGivenOnesDo) {
  fs::create_directory(dir_ / "drop");
  WriteFileBytes(dir_ / "drop" / "x.gif", {});
  WriteFileBytes(dir_ / "drop" / "y.gif", {});
  Open();
  // "file://localhost/..." names a file here, as some file managers and
  // the XDND convention write it.
  QUrl onThisHost = QUrl::fromLocalFile(QString::fromStdString((dir_ / "drop" / "y.gif").string()));
  onThisHost.setHost(QStringLiteral("localhost"));
  QMimeData data;
  // One address is a local file and the other a web address. The local one is enough for the drop
  // to be taken, and the other is passed over.
  data.setUrls({onThisHost, QUrl(QStringLiteral("https://example.org/z.gif"))});
  const QPoint at(100, 100);
  // Shift proposes a move, which a file manager would end by deleting the
  // files: the window takes a copy.
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
  QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::ShiftModifier);
  // Confirms that Qt proposes a move here; otherwise the check for a copy below would prove
  // nothing.
  ASSERT_EQ(enter.proposedAction(), Qt::MoveAction);
  QApplication::sendEvent(form_.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
  QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, Qt::ShiftModifier);
  ModalAnswerer answerer;
  QApplication::sendEvent(form_.get(), &drop);
  EXPECT_TRUE(answerer.Seen().empty());
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
  EXPECT_EQ(Files()->Folder(), Here() + "/drop");
  EXPECT_THAT(Listed(), ElementsAre("x.gif", "y.gif"));
  // Both gifs are listed, but row 1, y.gif, is the one that was dropped.
  EXPECT_THAT(SelectedRows(), ElementsAre(1));
  EXPECT_TRUE(DirectionButton(4)->isChecked());

  // Nothing local (a file on another host is not one here): the drop is
  // refused.
  QMimeData remote;
  // The second address has the path of a file that does exist here, so its host name is all that
  // tells it apart from a local one.
  remote.setUrls(
      {QUrl(QStringLiteral("https://example.org/z.gif")),
       QUrl(QStringLiteral("file://elsewhere.example") + QString::fromStdString((dir_ / "drop" / "y.gif").string()))});
  QDragEnterEvent refused(at, Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
  // Starts as not accepted, so that the check below can fail only if the window accepts the drag
  // itself.
  refused.setAccepted(false);
  QApplication::sendEvent(form_.get(), &refused);
  EXPECT_FALSE(refused.isAccepted());
}

TEST_F(Form1Test, NothingOpensFromADropWhileARunWorks) {
  // The run's names are relative to the shown folder.
  for (const char* name : {"a.bmp", "b.bmp"}) CopyCorpus("bmp/good/rgb24.bmp", name);
  fs::create_directory(dir_ / "drop");
  WriteFileBytes(dir_ / "drop" / "x.bmp", {});
  Open();
  SelectRows({0, 1});
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir_ / "drop" / "x.bmp").string()))});
  // Both start as true, so the test also fails if the timer never gets to send its events during
  // the run.
  bool enterAccepted = true;
  bool dropAccepted = true;
  QTimer dropper;
  dropper.setInterval(0);
  QObject::connect(&dropper, &QTimer::timeout, [&] {
    if (form_->windowTitle() == Q(texts::kWindowCaption)) return;  // not running yet
    // Stops first, so that the drop is tried once.
    dropper.stop();
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &enter);
    enterAccepted = enter.isAccepted();
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &drop);
    dropAccepted = drop.isAccepted();
  });
  dropper.start();
  ModalAnswerer answerer;
  QTest::mouseClick(Convert(), Qt::LeftButton);
  EXPECT_FALSE(enterAccepted);
  EXPECT_FALSE(dropAccepted);
  EXPECT_TRUE(answerer.Seen().empty());
  // If the drop had changed the folder during the run, b.bmp would have been looked for inside
  // "drop" and b.jpg would be missing here.
  for (const char* target : {"a.jpg", "b.jpg"}) EXPECT_TRUE(fs::exists(dir_ / target)) << target;
  EXPECT_EQ(Files()->Folder(), Here());
}

}  // namespace

#include "form_test.moc"
