/*
 * Keeps the window alive while a list of files is worked through on the GUI thread. FileStarts and
 * the progress handler put the state in the window's title and pump Qt's events, during which
 * InputGate drops user input and turns Escape into a stop request. Dialogs shown during the run go
 * through CursorFreeDialogs, which raises the shared dialogsOpen_ count so that the gate lets
 * input through. The destructor removes the gate and restores cursor and title.
 */
#include "window/busy_run.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QKeyEvent>
#include <QWidget>

#include "window/folder_reading.h"
#include "window/window_texts.h"

namespace {

constexpr int kPumpEveryMs = 40;

// Takes the wait cursor off, and lets all input through, while it lives.
class DialogScope {
 public:
  // Takes off one override cursor, the one BusyRun's constructor set, and the destructor puts one
  // back, so the calls stay paired. A count instead of a flag keeps the gate open until the
  // outermost of nested dialogs has closed.
  explicit DialogScope(int& dialogsOpen) : dialogsOpen_(dialogsOpen) {
    QApplication::restoreOverrideCursor();
    ++dialogsOpen_;
  }
  ~DialogScope() {
    --dialogsOpen_;
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  DialogScope(const DialogScope&) = delete;
  DialogScope& operator=(const DialogScope&) = delete;

 private:
  int& dialogsOpen_;
};

// Types not listed, such as paint and timer events, pass the gate, so the window still redraws
// during the run.
bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease: return true;
    default: return false;
  }
}

}  // namespace

class BusyRun::CursorFreeDialogs : public UserDialogs {
 public:
  CursorFreeDialogs(UserDialogs& inner, int& dialogsOpen) : inner_(inner), dialogsOpen_(dialogsOpen) {}
  void ShowMessage(const std::string& text) override {
    DialogScope scope(dialogsOpen_);
    inner_.ShowMessage(text);
  }
  void ShowError(const std::string& text) override {
    DialogScope scope(dialogsOpen_);
    inner_.ShowError(text);
  }
  bool AskWarning(const std::string& text) override {
    DialogScope scope(dialogsOpen_);
    return inner_.AskWarning(text);
  }
  void ReportFailure(const std::string& text) override {
    DialogScope scope(dialogsOpen_);
    inner_.ReportFailure(text);
  }

 private:
  UserDialogs& inner_;
  int& dialogsOpen_;
};

// Watches the application's input while the run pumps events. Widgets'
// input is dropped, but for the open control; a window's own events go on
// to the widgets, where the gate meets them again.
class BusyRun::InputGate : public QObject {
 public:
  InputGate(BusyRun& run, QWidget* open) : run_(run), open_(open) {
    QApplication::instance()->installEventFilter(this);
  }
  ~InputGate() override { QApplication::instance()->removeEventFilter(this); }
  InputGate(const InputGate&) = delete;
  InputGate& operator=(const InputGate&) = delete;

 protected:
  // Returning true swallows the event. With a dialog open everything passes.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (run_.dialogsOpen_ > 0 || !watched->isWidgetType() || !IsUserInput(event->type())) return false;
    // Just this widget is exempt, not its children. Escape pressed in it goes to the widget and
    // does not request a stop.
    if (open_ != nullptr && watched == open_) return false;
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      run_.RequestStop();
    }
    return true;
  }

 private:
  BusyRun& run_;
  QWidget* open_;
};

BusyRun::BusyRun(QWidget& window, UserDialogs& dialogs, const std::vector<std::string>& files, QWidget* open)
    : window_(window),
      caption_(window.windowTitle()),
      dialogs_(std::make_unique<CursorFreeDialogs>(dialogs, dialogsOpen_)),
      total_(static_cast<int>(files.size())),
      gate_(std::make_unique<InputGate>(*this, open)) {
  for (size_t i = 0; i < files.size(); ++i) position_.emplace(files[i], static_cast<int>(i) + 1);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  sincePump_.start();
}

// The gate goes first, so input reaches the widgets again. caption_ is the title from before the
// run; a run that ends stopped gets its place, such as "3/12", in front of it.
BusyRun::~BusyRun() {
  gate_.reset();
  QApplication::restoreOverrideCursor();
  const QString place = QStringLiteral("%1/%2").arg(current_).arg(total_);
  window_.setWindowTitle(
      endsStopped_ ? texts::WindowText(texts::kStoppedAt).arg(place) + QStringLiteral(" - ") + caption_ : caption_);
}

// Asking for the flag is what makes the run stoppable: until then RequestStop does nothing. The
// pointer is into this object and must not be used after it.
const std::atomic<bool>* BusyRun::StopFlag() {
  stoppable_ = true;
  return &stop_;
}

// Sets the flag and returns; the work ends when its code next looks at the flag. Repeated requests
// change nothing.
void BusyRun::RequestStop() {
  if (!stoppable_ || stop_) return;
  stop_ = true;
  ShowTitle();
}

void BusyRun::FileStarts(const std::string& source) {
  const auto found = position_.find(source);
  // A file that is not in the list counts on from the one before.
  current_ = found == position_.end() ? current_ + 1 : found->second;
  currentName_ = DisplayName(source);
  percent_ = -1;
  ShowTitle();
  // Forced, so that the new name gets its chance to show even if the last pump was a moment ago.
  Pump(true);
}

// The handler captures this, so it must not be called after the run is gone.
TProgressEvent BusyRun::ProgressHandler() {
  return [this](TObject&, TProgressStage stage, uint8_t percentDone, bool, const TRect&, const std::string&) {
    // -1 means no percentage in the title. Reports that repeat the last value return early,
    // without touching the title or pumping.
    const int percent = stage == psEnding ? -1 : percentDone;
    if (percent == percent_) return;
    percent_ = percent;
    ShowTitle();
    Pump(false);
  };
}

void BusyRun::ShowTitle() {
  // The name is the last argument filled in, so a "%1" inside a file name stays as it is. File 3
  // of 12 at 45 percent gives "3/12 name 45%", then the caption.
  QString progress = QStringLiteral("%1/%2 %3").arg(current_).arg(total_).arg(currentName_);
  if (percent_ >= 0) progress += QStringLiteral(" %1%").arg(percent_);
  if (stop_) progress += QStringLiteral(" - ") + texts::WindowText(texts::kStopping);
  window_.setWindowTitle(progress + QStringLiteral(" - ") + caption_);
}

void BusyRun::Pump(bool force) {
  if (!force && sincePump_.elapsed() < kPumpEveryMs) return;
  // User input reaches the gate, which drops most of it.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // Restarted after the events are handled, so their own time does not count towards the 40 ms
  // before the next pump.
  sincePump_.restart();
}
