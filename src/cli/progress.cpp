#include "cli/progress.h"

#include <unistd.h>

#include <algorithm>

#include "cli/messages.h"

namespace {

constexpr int kBarWidth = 30;

}  // namespace

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

namespace {

// A source without a target (a folder that cannot be read) shows alone.
std::string FileText(int index, int total, const std::string& source, const std::string& target) {
  return '[' + std::to_string(index) + '/' + std::to_string(total) + "] " + QuotedName(source) +
         (target.empty() ? std::string() : " -> " + QuotedName(target));
}

}  // namespace

void TerminalProgress::FileLine(int index, int total, const std::string& source, const std::string& target) {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  ClearLocked();
  EndOpenLineLocked();
  err_ << FileText(index, total, source, target) << '\n' << std::flush;
  if (runBarVisible_) DrawRunLocked();
}

void TerminalProgress::OpenFileLine(int index, int total, const std::string& source, const std::string& target) {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  ClearLocked();
  EndOpenLineLocked();
  openLine_ = FileText(index, total, source, target);
  err_ << openLine_ << std::flush;
}

void TerminalProgress::CloseFileLine(int index, int total, const std::string& source, const std::string& target,
                                     const std::string& mark) {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  const std::string line = FileText(index, total, source, target);
  if (barShown_ || !openLine_.empty()) err_ << "\r\033[K";
  barShown_ = false;
  lastPercent_ = -1;
  openLine_.clear();
  err_ << line << ": " << mark << '\n' << std::flush;
  if (runBarVisible_) DrawRunLocked();
}

void TerminalProgress::Line(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (enabled_) {
    ClearLocked();
    EndOpenLineLocked();
  }
  err_ << text << '\n' << std::flush;
  if (enabled_ && runBarVisible_) DrawRunLocked();
}

void TerminalProgress::EndOpenLineLocked() {
  if (openLine_.empty()) return;
  err_ << '\n';
  openLine_.clear();
}

void TerminalProgress::ClearBar() {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  if (barShown_) {
    ClearLocked();
    err_ << std::flush;
  }
  lastPercent_ = -1;
  runBarVisible_ = false;
}

void TerminalProgress::ClearLocked() {
  if (barShown_) {
    // The open line of the file stays; only its bar goes.
    err_ << "\r\033[K" << openLine_;
    barShown_ = false;
  }
}

void TerminalProgress::Draw(uint8_t percent, const std::string& message) {
  std::lock_guard lock(mutex_);
  DrawLocked(percent, message);
}

void TerminalProgress::DrawLocked(uint8_t percent, const std::string& message) {
  if (percent == lastPercent_ && message == lastMessage_ && barShown_) return;
  lastPercent_ = percent;
  lastMessage_ = message;
  int filled = percent * kBarWidth / 100;
  err_ << "\r\033[K" << openLine_ << "  " << message << " [" << std::string(static_cast<size_t>(filled), '#')
       << std::string(static_cast<size_t>(kBarWidth - filled), ' ') << "] " << static_cast<int>(percent) << '%'
       << std::flush;
  barShown_ = true;
}

void TerminalProgress::DrawRunLocked() {
  int sum = 100 * runFinished_;
  for (const auto& [thread, percent] : runWorking_) sum += percent;
  // A file's share starts again at each of its stages (loading, saving):
  // the bar shows the furthest the run has come.
  runShownPercent_ = std::max(runShownPercent_, std::clamp(sum / std::max(1, runTotal_), 0, 100));
  const int percent = runShownPercent_;
  DrawLocked(static_cast<uint8_t>(percent), std::to_string(runFinished_) + '/' + std::to_string(runTotal_) + " files");
}

TProgressEvent TerminalProgress::Handler() {
  if (!enabled_) return {};
  return [this](TObject&, TProgressStage stage, uint8_t percent, bool, const TRect&, const std::string& message) {
    // Small pictures end before they report a running stage: no bar for them.
    if (stage == psRunning) Draw(percent, message);
    if (stage == psEnding) ClearBar();
  };
}

TProgressEvent TerminalProgress::RunHandler(int totalFiles) {
  if (!enabled_) return {};
  {
    std::lock_guard lock(mutex_);
    runTotal_ = totalFiles;
    runShownPercent_ = 0;
  }
  // A file's notifications all come from the thread that converts it, but
  // not from one sender: a document starts and ends a stage that its frame
  // list reports on in between. So what is in work is kept per thread.
  return [this](TObject&, TProgressStage stage, uint8_t percent, bool, const TRect&, const std::string&) {
    std::lock_guard lock(mutex_);
    const std::thread::id worker = std::this_thread::get_id();
    if (stage == psEnding) {
      runWorking_.erase(worker);
    } else {
      runWorking_[worker] = std::min<int>(percent, 100);
    }
    // As for one file, the bar waits for a stage that runs long enough to
    // report on its way.
    if (stage == psRunning) runBarVisible_ = true;
    if (runBarVisible_) DrawRunLocked();
  };
}

void TerminalProgress::FileFinished() {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  ++runFinished_;
  if (runBarVisible_) DrawRunLocked();
}
