#include "window/busy_run.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QWidget>

#include "window/folder_reading.h"

namespace {

constexpr int kPumpEveryMs = 40;

// Takes the wait cursor off while it lives.
class NormalCursor {
 public:
  NormalCursor() { QApplication::restoreOverrideCursor(); }
  ~NormalCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  NormalCursor(const NormalCursor&) = delete;
  NormalCursor& operator=(const NormalCursor&) = delete;
};

}  // namespace

class BusyRun::CursorFreeDialogs : public UserDialogs {
 public:
  explicit CursorFreeDialogs(UserDialogs& inner) : inner_(inner) {}
  void ShowMessage(const std::string& text) override {
    NormalCursor normal;
    inner_.ShowMessage(text);
  }
  void ShowError(const std::string& text) override {
    NormalCursor normal;
    inner_.ShowError(text);
  }
  bool AskWarning(const std::string& text) override {
    NormalCursor normal;
    return inner_.AskWarning(text);
  }
  void ReportFailure(const std::string& text) override {
    NormalCursor normal;
    inner_.ReportFailure(text);
  }

 private:
  UserDialogs& inner_;
};

BusyRun::BusyRun(QWidget& window, UserDialogs& dialogs, const std::vector<std::string>& files)
    : window_(window),
      caption_(window.windowTitle()),
      dialogs_(std::make_unique<CursorFreeDialogs>(dialogs)),
      total_(static_cast<int>(files.size())) {
  for (size_t i = 0; i < files.size(); ++i) position_.emplace(files[i], static_cast<int>(i) + 1);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  sincePump_.start();
}

BusyRun::~BusyRun() {
  QApplication::restoreOverrideCursor();
  window_.setWindowTitle(caption_);
}

void BusyRun::FileStarts(const std::string& source) {
  const auto found = position_.find(source);
  current_ = found == position_.end() ? current_ + 1 : found->second;
  currentName_ = DisplayName(source);
  percent_ = -1;
  ShowTitle();
  Pump(true);
}

TProgressEvent BusyRun::ProgressHandler() {
  return [this](TObject&, TProgressStage stage, uint8_t percentDone, bool, const TRect&, const std::string&) {
    const int percent = stage == psEnding ? -1 : percentDone;
    if (percent == percent_) return;
    percent_ = percent;
    ShowTitle();
    Pump(false);
  };
}

void BusyRun::ShowTitle() {
  QString progress = QStringLiteral("%1/%2 %3").arg(current_).arg(total_).arg(currentName_);
  if (percent_ >= 0) progress += QStringLiteral(" %1%").arg(percent_);
  window_.setWindowTitle(progress + QStringLiteral(" - ") + caption_);
}

void BusyRun::Pump(bool force) {
  if (!force && sincePump_.elapsed() < kPumpEveryMs) return;
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  sincePump_.restart();
}
