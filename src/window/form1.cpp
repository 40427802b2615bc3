#include "window/form1.h"

#include <sys/stat.h>

#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QSysInfo>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <array>

#include "app/convert_command.h"
#include "app/directions.h"
#include "app/error_report.h"
#include "app/texts.h"
#include "platform/exceptions.h"
#include "window/busy_run.h"
#include "window/controls.h"
#include "window/file_controls.h"
#include "window/folder_reading.h"
#include "window/pictures.h"
#include "window/window_settings.h"
#include "window/window_texts.h"

namespace {

// The window's outer place is 192, 107, 431 x 407; the client area is that
// less a 4-pixel sizing border on each side and a 19-pixel caption.
constexpr QPoint kWindowPlace(192, 107);
constexpr QSize kClientSize(431 - 2 * 4, 407 - 2 * 4 - 19);

// The pattern item that lists a direction's sources: "*.bmp", "*.jpg" or
// "*.gif".
int SourcePattern(const Direction& direction) {
  switch (direction.source) {
    case PictureKind::kJpeg: return 1;
    case PictureKind::kGif: return 2;
    default: return 0;
  }
}

constexpr int kFolderRowHeight = 16;
constexpr int kFileRowHeight = 12;
constexpr int kPatternRowHeight = 12;

// The label keeps its 123-pixel place for a short address, grows up to the
// Convert button for a longer one, and elides in the middle past that (the
// tooltip has it whole). It is 12 pixels high, or the font's height where
// that is more, so that no text is cut off.
constexpr QRect kLabelPlace(8, 352, 123, 12);
constexpr int kLabelRoom = 176 - 8 - 4;

QString Utf8(const char* text) { return QString::fromUtf8(text); }

// The local files and folders among dropped addresses, as raw paths. A
// file URL may name this machine as its host ("file://localhost/...", or
// the host name, as the XDND convention and some file managers write it);
// Qt reads any host as a network share ("//host/path"), which is no file
// here.
std::vector<std::string> DroppedPaths(const QMimeData* data) {
  std::vector<std::string> paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QString host = url.host();
    QString path;
    if (host.isEmpty()) {
      path = url.toLocalFile();
    } else if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 ||
               host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0) {
      path = url.path(QUrl::FullyDecoded);
    } else {
      continue;
    }
    paths.push_back(QFile::encodeName(path).toStdString());
  }
  return paths;
}

// The window only reads what is dropped: it takes a copy (or a link),
// never a move, after which a file manager would delete its files.
bool TakeAsCopy(QDropEvent& event) {
  if (event.possibleActions() & Qt::CopyAction) {
    event.setDropAction(Qt::CopyAction);
  } else if (event.possibleActions() & Qt::LinkAction) {
    event.setDropAction(Qt::LinkAction);
  } else {
    return false;
  }
  event.accept();
  return true;
}

}  // namespace

// Marks the window busy while a command runs.
class TForm1::BusyScope {
 public:
  explicit BusyScope(TForm1& form) : form_(form) { form_.busy_ = true; }
  ~BusyScope() { form_.busy_ = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  TForm1& form_;
};

// Makes a busy run the one that Close stops.
class TForm1::RunningScope {
 public:
  RunningScope(TForm1& form, BusyRun& run) : form_(form) { form_.running_ = &run; }
  ~RunningScope() { form_.running_ = nullptr; }
  RunningScope(const RunningScope&) = delete;
  RunningScope& operator=(const RunningScope&) = delete;

 private:
  TForm1& form_;
};

TForm1::TForm1(const QString& applicationTitle, QWidget* parent)
    : QWidget(parent), dialogs_(std::make_unique<QtDialogs>(this, applicationTitle)), webAddress_(WebAddress()) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(texts::WindowText(texts::kWindowCaption));
  setAcceptDrops(true);
  setFont(WindowFont());
  move(kWindowPlace);
  resize(kClientSize);
  BuildControls();
  LinkControls();
  SetTabOrder();
  BitBtn1->setFocus();
  FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::BuildControls() {
  Label2 = new TLabel(this);
  Label2->setObjectName(QStringLiteral("Label2"));
  QPalette navy = Label2->palette();
  navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
  Label2->setPalette(navy);
  const QFontMetrics metrics(font());
  const int labelWidth = std::clamp(metrics.horizontalAdvance(webAddress_), kLabelPlace.width(), kLabelRoom);
  Label2->setGeometry(kLabelPlace.x(), kLabelPlace.y(), labelWidth, std::max(kLabelPlace.height(), metrics.height()));
  Label2->setText(metrics.elidedText(webAddress_, Qt::ElideMiddle, labelWidth));
  Label2->setToolTip(webAddress_);
  Label2->setCursor(Qt::PointingHandCursor);

  const auto makeButton = [this](const char* name, const char* caption,
                                 std::initializer_list<QStyle::StandardPixmap> pictures, const QRect& place) {
    auto* button = new QPushButton(StandardPicture(*style(), pictures), Utf8(caption), this);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    // A focused button answers Enter itself, as on the platform.
    button->setAutoDefault(true);
    return button;
  };
  BitBtn1 = makeButton("BitBtn1", texts::kConvertButton, {QStyle::SP_DialogOkButton}, QRect(176, 344, 75, 25));
  BitBtn1->setDefault(true);
  BitBtn2 = makeButton("BitBtn2", texts::kCloseButton, {QStyle::SP_DialogCloseButton}, QRect(336, 344, 75, 25));

  QStringList directions;
  for (const Direction& direction : Directions()) directions.append(QString::fromUtf8(direction.label));
  RadioGroup1 = new TRadioGroup(texts::WindowText(texts::kDirectionGroup), directions, 3, this);
  RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
  RadioGroup1->setGeometry(8, 272, 409, 57);
  RadioGroup1->ArrangeButtons();
  RadioGroup1->SetItemIndex(0);

  GroupBox1 = new QGroupBox(texts::WindowText(texts::kSourceGroup), this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setGeometry(8, 8, 409, 257);

  BitBtn3 = makeButton("BitBtn3", texts::kDeleteButton, {QStyle::SP_DialogAbortButton, QStyle::SP_DialogCancelButton},
                       QRect(256, 344, 75, 25));

  SpeedButton1 = new QToolButton(GroupBox1);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1->setGeometry(184, 232, 23, 22);
  SpeedButton1->setIcon(InvertIcon());
  SpeedButton1->setIconSize(QSize(kInvertPictureSize, kInvertPictureSize));
  SpeedButton1->setToolTip(texts::WindowText(texts::kInvertHint));
  SpeedButton1->setFocusPolicy(Qt::NoFocus);

  DirectoryListBox1 = new TDirectoryListBox(GroupBox1);
  DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
  DirectoryListBox1->setGeometry(8, 16, 201, 209);
  DirectoryListBox1->setItemDelegate(new RowHeightDelegate(kFolderRowHeight, DirectoryListBox1));

  DriveComboBox1 = new TDriveComboBox(GroupBox1);
  DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
  DriveComboBox1->setGeometry(8, 232, 145, 18);

  FileListBox1 = new TFileListBox(GroupBox1);
  FileListBox1->setObjectName(QStringLiteral("FileListBox1"));
  FileListBox1->setGeometry(216, 40, 185, 209);
  FileListBox1->setItemDelegate(new RowHeightDelegate(kFileRowHeight, FileListBox1));

  ComboBox1 = new QComboBox(GroupBox1);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setGeometry(216, 16, 185, 20);
  ComboBox1->setEditable(false);
  ComboBox1->setItemDelegate(new RowHeightDelegate(kPatternRowHeight, ComboBox1));
  for (const char* pattern : texts::kPatterns) ComboBox1->addItem(QString::fromUtf8(pattern));

  NameControls();

  // No portable call switches the keyboard to a Korean input method; what
  // we can do is let an input method that the user switches on compose in
  // these controls (the lists then search by the composed text).
  for (QWidget* control : std::initializer_list<QWidget*>{DirectoryListBox1, DriveComboBox1, FileListBox1, ComboBox1}) {
    control->setAttribute(Qt::WA_InputMethodEnabled, true);
  }
}

void TForm1::LinkControls() {
  // All three controls start at the current directory; the file list is
  // read by FormCreate, with its first pattern.
  Guarded([this] { DirectoryListBox1->SetDirectory(CurrentFolder()); });
  DirectoryListBox1->SetFileList(FileListBox1);
  DriveComboBox1->SetDirList(DirectoryListBox1);

  connect(ComboBox1, &QComboBox::activated, this, &TForm1::ComboBox1Change);
  connect(RadioGroup1, &TRadioGroup::Clicked, this, &TForm1::RadioGroup1Click);
  connect(SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
  connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
  connect(BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
  connect(Label2, &TLabel::Clicked, this, &TForm1::Label2Click);
  connect(DirectoryListBox1, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { Guarded([this, item] { DirectoryListBox1->OpenItem(item); }); });
  connect(DriveComboBox1, &QComboBox::activated, this,
          [this](int index) { Guarded([this, index] { DriveComboBox1->ChooseDrive(index); }); });
}

void TForm1::NameControls() {
  // What a screen reader says for each control: its caption where it shows
  // one, else a name of its own (the invert button's is its hint).
  const std::pair<QWidget*, QString> names[] = {
      {BitBtn1, QString::fromUtf8(texts::kConvertButton)},
      {BitBtn2, QString::fromUtf8(texts::kCloseButton).remove(u'&')},
      {BitBtn3, QString::fromUtf8(texts::kDeleteButton)},
      {RadioGroup1, texts::WindowText(texts::kDirectionGroup)},
      {GroupBox1, texts::WindowText(texts::kSourceGroup)},
      {SpeedButton1, texts::WindowText(texts::kInvertHint)},
      {DirectoryListBox1, texts::WindowText(texts::kFolderListName)},
      {DriveComboBox1, texts::WindowText(texts::kDriveName)},
      {FileListBox1, texts::WindowText(texts::kFileListName)},
      {ComboBox1, texts::WindowText(texts::kPatternName)},
      {Label2, texts::WindowText(texts::kWebPageName)},
  };
  for (const auto& [control, name] : names) control->setAccessibleName(name);
  Label2->setAccessibleDescription(webAddress_);
  for (int i = 0; i < kDirectionCount; ++i) {
    RadioGroup1->Button(i)->setAccessibleName(RadioGroup1->Button(i)->text());
  }
}

void TForm1::SetTabOrder() {
  // Window: BitBtn1, BitBtn2, RadioGroup1, GroupBox1, BitBtn3; inside
  // GroupBox1: DirectoryListBox1, DriveComboBox1, FileListBox1, ComboBox1.
  std::vector<QWidget*> order = {BitBtn1, BitBtn2};
  for (int i = 0; i < kDirectionCount; ++i) order.push_back(RadioGroup1->Button(i));
  for (QWidget* control :
       {static_cast<QWidget*>(DirectoryListBox1), static_cast<QWidget*>(DriveComboBox1),
        static_cast<QWidget*>(FileListBox1), static_cast<QWidget*>(ComboBox1), static_cast<QWidget*>(BitBtn3)}) {
    order.push_back(control);
  }
  for (size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void TForm1::Guarded(const std::function<void()>& command) {
  try {
    command();
  } catch (const EAbort&) {
    // The silent abort: no report.
  } catch (const std::exception& failure) {
    dialogs_->ReportFailure(ReportText(FailureMessage(failure)));
  }
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    BitBtn1->click();  // does nothing while Convert is disabled
    return;
  }
  QWidget::keyPressEvent(event);
}

void TForm1::FormCreate() {
  Guarded([this] {
    ComboBox1->setCurrentIndex(0);
    FileListBox1->SetMask(ComboBox1->currentText());
  });
}

void TForm1::ComboBox1Change() {
  Guarded([this] {
    // Convert follows the pattern even when the folder cannot be read.
    BitBtn1->setEnabled(ComboBox1->currentIndex() != texts::kAllKindsPattern);
    FileListBox1->SetMask(ComboBox1->currentText());
  });
}

void TForm1::RadioGroup1Click() {
  Guarded([this] {
    const int direction = RadioGroup1->ItemIndex();
    BitBtn1->setEnabled(true);
    if (direction >= 0 && direction < kDirectionCount) {
      // Setting the index from here does not run ComboBox1Change.
      ComboBox1->setCurrentIndex(SourcePattern(Directions()[static_cast<size_t>(direction)]));
      FileListBox1->SetMask(ComboBox1->currentText());
    }
  });
}

void TForm1::SpeedButton1Click() {
  Guarded([this] { FileListBox1->InvertSelection(); });
}

std::vector<std::string> TForm1::SelectedFiles() const {
  std::vector<std::string> files;
  for (int i = 0; i < FileListBox1->Count(); ++i) {
    if (FileListBox1->Selected(i)) files.push_back(FileListBox1->Item(i));
  }
  return files;
}

void TForm1::BitBtn1Click() {
  Guarded([this] {
    const BusyScope scope(*this);
    setWindowTitle(texts::WindowText(texts::kWindowCaption));  // no word of an earlier stop
    // Escape, and Close (let through), stop the run after its current file.
    BusyRun busy(*this, *dialogs_, SelectedFiles(), BitBtn2);
    const RunningScope running(*this, busy);
    ConvertRun run;
    run.stop = busy.StopFlag();
    run.direction = DirectionAtIndex(RadioGroup1->ItemIndex());
    run.onFile = [&busy](const std::string& source, const std::string&) { busy.FileStarts(source); };
    run.options.progress = busy.ProgressHandler();
    if (RunConvert(*FileListBox1, busy.Dialogs(), run).stopped) busy.EndsStopped();
  });
  CloseIfAsked();
}

void TForm1::BitBtn3Click() {
  Guarded([this] {
    const BusyScope scope(*this);
    setWindowTitle(texts::WindowText(texts::kWindowCaption));
    BusyRun busy(*this, *dialogs_, {}, BitBtn2);
    RunDelete(*FileListBox1, busy.Dialogs());
  });
  CloseIfAsked();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Closing in the middle of a file would leave it half done: the run
  // stops after its current file, and the window closes then.
  if (busy_) {
    closeAsked_ = true;
    if (running_ != nullptr) running_->RequestStop();
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void TForm1::CloseIfAsked() {
  if (closeAsked_ && !busy_) {
    closeAsked_ = false;
    close();
  }
}

void TForm1::OpenPaths(const std::vector<std::string>& paths) {
  Guarded([this, &paths] {
    if (paths.empty()) return;
    // A folder opens as it is; files open their folder (the first one's:
    // the others are shown only if they lie in it too) with the pattern
    // that shows them, and are selected.
    std::string folder;
    std::vector<std::string> names;
    for (const std::string& path : paths) {
      const std::string normal = NormalFolder(path);
      struct stat st {};
      const bool isFolder = ::stat(normal.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      const std::string parent = normal == "/" ? normal : normal.substr(0, std::max<size_t>(normal.rfind('/'), 1));
      if (folder.empty()) folder = isFolder ? normal : parent;
      if (!isFolder && parent == folder) names.push_back(normal.substr(normal.rfind('/') + 1));
    }
    DirectoryListBox1->SetDirectory(folder);
    if (names.empty()) return;
    int pattern = -1;
    for (const std::string& name : names) {
      for (int kind = 0; kind < texts::kAllKindsPattern; ++kind) {
        if (!MaskMatches(DisplayName(name), QString::fromLatin1(texts::kPatterns[static_cast<size_t>(kind)]))) {
          continue;
        }
        pattern = pattern < 0 || pattern == kind ? kind : texts::kAllKindsPattern;
      }
    }
    if (pattern < 0) return;  // none of them is a picture the window lists
    // One kind: the first direction from it, as if the user had clicked it.
    for (int direction = 0; pattern != texts::kAllKindsPattern && direction < kDirectionCount; ++direction) {
      if (SourcePattern(Directions()[static_cast<size_t>(direction)]) == pattern) {
        RadioGroup1->SetItemIndex(direction);
        break;
      }
    }
    ComboBox1->setCurrentIndex(pattern);
    BitBtn1->setEnabled(pattern != texts::kAllKindsPattern);
    FileListBox1->SetMask(ComboBox1->currentText());
    FileListBox1->Select(names);
  });
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  // A run's names are relative to the shown folder: nothing opens while
  // one works.
  if (!busy_ && !DroppedPaths(event->mimeData()).empty()) TakeAsCopy(*event);
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
  if (!busy_) TakeAsCopy(*event);
}

void TForm1::dropEvent(QDropEvent* event) {
  const std::vector<std::string> paths = DroppedPaths(event->mimeData());
  if (busy_ || paths.empty() || !TakeAsCopy(*event)) return;
  OpenPaths(paths);
}

void TForm1::BitBtn2Click() { close(); }

void TForm1::Label2Click() {
  // Whether the page opens is not looked at.
  Guarded([this] { QDesktopServices::openUrl(QUrl::fromUserInput(webAddress_)); });
}
