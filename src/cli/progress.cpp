#include "cli/progress.h"

#include <unistd.h>

namespace {

constexpr int kBarWidth = 30;

}  // namespace

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void TerminalProgress::FileLine(int index, int total, const std::string& source, const std::string& target) {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  if (barShown_) {
    err_ << "\r\033[K";
    barShown_ = false;
  }
  err_ << '[' << index << '/' << total << "] " << source << " -> " << target << '\n' << std::flush;
}

void TerminalProgress::ClearBar() {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  if (barShown_) {
    err_ << "\r\033[K" << std::flush;
    barShown_ = false;
  }
  lastPercent_ = -1;
}

void TerminalProgress::Draw(uint8_t percent, const std::string& message) {
  std::lock_guard lock(mutex_);
  if (percent == lastPercent_ && message == lastMessage_ && barShown_) return;
  lastPercent_ = percent;
  lastMessage_ = message;
  int filled = percent * kBarWidth / 100;
  err_ << "\r\033[K  " << message << " [" << std::string(static_cast<size_t>(filled), '#')
       << std::string(static_cast<size_t>(kBarWidth - filled), ' ') << "] " << static_cast<int>(percent) << '%'
       << std::flush;
  barShown_ = true;
}

TProgressEvent TerminalProgress::Handler() {
  if (!enabled_) return {};
  return [this](TObject&, TProgressStage stage, uint8_t percent, bool, const TRect&, const std::string& message) {
    // Small pictures end before they report a running stage: no bar for them.
    if (stage == psRunning) Draw(percent, message);
    if (stage == psEnding) ClearBar();
  };
}
