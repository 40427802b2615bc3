#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cli/json_text.h"
#include "cli/messages.h"

namespace {

constexpr int kBarWidth = 30;
constexpr int kNarrowestBar = 5;

// A source without a target (a folder that cannot be read) shows alone.
std::string FileText(int index, int total, const std::string& source, const std::string& target) {
  return '[' + std::to_string(index) + '/' + std::to_string(total) + "] " + QuotedName(source) +
         (target.empty() ? std::string() : " -> " + QuotedName(target));
}

// The code point of the valid UTF-8 sequence of length bytes at text[i].
unsigned CodePoint(const std::string& text, size_t i, size_t length) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  if (length == 1) return byte(0);
  unsigned point = byte(0) & (0x7Fu >> length);
  for (size_t k = 1; k < length; ++k) point = (point << 6) | (byte(k) & 0x3Fu);
  return point;
}

int CellsOf(unsigned point) {
  const bool wide = (point >= 0x1100 && point <= 0x115F) || (point >= 0x2E80 && point <= 0xA4CF) ||
                    (point >= 0xAC00 && point <= 0xD7A3) || (point >= 0xF900 && point <= 0xFAFF) ||
                    (point >= 0xFE30 && point <= 0xFE4F) || (point >= 0xFF00 && point <= 0xFF60) ||
                    (point >= 0xFFE0 && point <= 0xFFE6) || (point >= 0x20000 && point <= 0x3FFFD);
  return wide ? 2 : 1;
}

// text cut to at most columns cells, its last cell then "…".
std::string Cut(const std::string& text, int columns) {
  if (DisplayWidth(text) <= columns) return text;
  std::string out;
  int used = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t length = std::max<size_t>(Utf8SequenceLength(text, i), 1);
    const int cells = CellsOf(CodePoint(text, i, length));
    if (used + cells > columns - 1) break;
    out.append(text, i, length);
    used += cells;
    i += length;
  }
  return columns > 0 ? out + "\xE2\x80\xA6" : std::string();
}

}  // namespace

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int DisplayWidth(const std::string& text) {
  int cells = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t length = std::max<size_t>(Utf8SequenceLength(text, i), 1);
    cells += CellsOf(CodePoint(text, i, length));
    i += length;
  }
  return cells;
}

TerminalProgress::Screen TerminalProgress::StandardErrorScreen() {
  Screen screen;
  screen.delay = std::chrono::milliseconds(500);
  screen.tick = std::chrono::milliseconds(200);
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    screen.columns = size.ws_col;
  } else if (const char* columns = std::getenv("COLUMNS"); columns && std::atoi(columns) > 0) {
    screen.columns = std::atoi(columns);
  } else {
    screen.columns = 80;
  }
  return screen;
}

TerminalProgress::TerminalProgress(std::ostream& err, bool enabled, Screen screen)
    : err_(err), enabled_(enabled), screen_(screen) {
  if (!enabled_ || screen_.tick.count() <= 0) return;
  // A stage that tells no percent (decoding, a palette being built) still
  // shows, and its time goes on.
  ticker_ = std::jthread([this](std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      tick_.wait_for(lock, stop, screen_.tick, [] { return false; });
      if (stop.stop_requested()) break;
      if (runTotal_ > 0) {
        if (!runWorking_.empty() && WaitedLocked(runStart_)) {
          runBarVisible_ = true;
          DrawRunLocked();
        }
      } else if (!stages_.empty() && workStart_ && WaitedLocked(*workStart_)) {
        DrawStageLocked();
      }
    }
  });
}

TerminalProgress::~TerminalProgress() {
  if (ticker_.joinable()) {
    ticker_.request_stop();
    tick_.notify_all();
    ticker_.join();
  }
}

bool TerminalProgress::WaitedLocked(Clock::time_point since) const { return Clock::now() - since >= screen_.delay; }

std::string TerminalProgress::Fitted(const std::string& text) const {
  return screen_.columns > 0 ? Cut(text, screen_.columns - 1) : text;
}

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
  workStart_ = Clock::now();
  // Cut to the width: a line that wrapped could not be drawn over again.
  err_ << Fitted(openLine_) << std::flush;
}

void TerminalProgress::CloseFileLine(int index, int total, const std::string& source, const std::string& target,
                                     const std::string& mark) {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  const std::string line = FileText(index, total, source, target);
  if (barShown_ || !openLine_.empty()) err_ << "\r\033[K";
  barShown_ = false;
  lastBar_.clear();
  openLine_.clear();
  stages_.clear();
  workStart_.reset();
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
  lastBar_.clear();
  runBarVisible_ = false;
  // What was at work is over: the ticker has nothing left to draw.
  stages_.clear();
}

void TerminalProgress::ClearLocked() {
  if (barShown_) {
    // The open line of the file stays; only its bar goes.
    err_ << "\r\033[K" << Fitted(openLine_);
    barShown_ = false;
    lastBar_.clear();
  }
}

void TerminalProgress::DrawLocked(int percent, const std::string& message) {
  // Without a percent: the stage and the time it has taken so far.
  std::string known;
  if (percent < 0) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, " %.1f s",
                  std::chrono::duration<double>(Clock::now() - stageStart_).count());
    known = seconds;
  }
  const std::string percentText = percent < 0 ? "" : "] " + std::to_string(percent) + '%';
  const std::string head = "  " + message + (percent < 0 ? known : " [");
  int barWidth = percent < 0 ? 0 : kBarWidth;
  std::string line = openLine_;
  if (screen_.columns > 0) {
    // Within the width, so that every draw overwrites the one before: the
    // bar narrows first, then the file's line is cut, then the stage.
    const int room = screen_.columns - 1;
    const int fixed = DisplayWidth(head) + DisplayWidth(percentText);
    if (percent >= 0) barWidth = std::clamp(room - DisplayWidth(line) - fixed, kNarrowestBar, kBarWidth);
    const int left = room - fixed - barWidth;
    if (DisplayWidth(line) > left) line = left > 8 ? Cut(line, left) : std::string();
  }
  const int filled = percent < 0 ? 0 : percent * barWidth / 100;
  std::string text = line + head + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(barWidth - filled), ' ') + percentText;
  if (screen_.columns > 0) text = Cut(text, screen_.columns - 1);
  if (text == lastBar_ && barShown_) return;
  lastBar_ = text;
  err_ << "\r\033[K" << text << std::flush;
  barShown_ = true;
}

void TerminalProgress::DrawStageLocked() {
  if (stages_.empty()) return;
  DrawLocked(stagePercent_, stages_.back());
}

void TerminalProgress::DrawRunLocked() {
  int sum = 100 * runFinished_;
  for (const auto& [thread, percent] : runWorking_) sum += percent;
  // A file's share starts again at each of its stages (loading, saving):
  // the bar shows the furthest the run has come.
  runShownPercent_ = std::max(runShownPercent_, std::clamp(sum / std::max(1, runTotal_), 0, 100));
  DrawLocked(runShownPercent_, std::to_string(runFinished_) + '/' + std::to_string(runTotal_) + " files");
}

void TerminalProgress::Stage(TProgressStage stage, uint8_t percent, const std::string& message) {
  std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  if (!workStart_) workStart_ = now;
  switch (stage) {
    case psStarting:
      stages_.push_back(message);
      stagePercent_ = -1;
      stageStart_ = now;
      break;
    case psRunning:
      if (stages_.empty()) {
        stages_.push_back(message);
        stageStart_ = now;
      }
      stages_.back() = message;
      stagePercent_ = percent;
      break;
    case psEnding:
      if (!stages_.empty()) stages_.pop_back();
      stagePercent_ = -1;
      stageStart_ = now;
      break;
  }
  if (stages_.empty()) {
    // Small pictures end before they report a running stage: no bar.
    if (barShown_) {
      ClearLocked();
      err_ << std::flush;
    }
    return;
  }
  if (stage == psRunning && WaitedLocked(*workStart_)) DrawStageLocked();
}

TProgressEvent TerminalProgress::Handler() {
  if (!enabled_) return {};
  return [this](TObject&, TProgressStage stage, uint8_t percent, bool, const TRect&, const std::string& message) {
    Stage(stage, percent, message);
  };
}

TProgressEvent TerminalProgress::RunHandler(int totalFiles) {
  if (!enabled_) return {};
  {
    std::lock_guard lock(mutex_);
    runTotal_ = totalFiles;
    runShownPercent_ = 0;
    runStart_ = Clock::now();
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
    // report on its way, and for the run to have worked a while.
    if (stage == psRunning && WaitedLocked(runStart_)) runBarVisible_ = true;
    if (runBarVisible_) DrawRunLocked();
  };
}

void TerminalProgress::FileFinished() {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  ++runFinished_;
  if (runBarVisible_) DrawRunLocked();
}
