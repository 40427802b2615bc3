#pragma once
// Progress on a terminal: a line per file and, once a file has been at work
// for a while, a bar fed by the documents' progress notifications (a stage
// that tells no percent shows its name and the time it has taken). Nothing
// of it when the stream is not a terminal.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics.h"

class TerminalProgress {
 public:
  // How the terminal is drawn on.
  struct Screen {
    int columns = 0;                    // its width; 0: lines of any length
    std::chrono::milliseconds delay{};  // a file's bar waits for this much work
    // How often a stage that tells no percent is drawn again; 0: only when
    // a notification comes.
    std::chrono::milliseconds tick{};
  };
  // The screen of standard error: its width (COLUMNS when the system does
  // not say), bars after half a second, redrawn five times a second.
  static Screen StandardErrorScreen();

  TerminalProgress(std::ostream& err, bool enabled) : TerminalProgress(err, enabled, Screen{}) {}
  TerminalProgress(std::ostream& err, bool enabled, Screen screen);
  ~TerminalProgress();
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  bool Enabled() const { return enabled_; }
  // "[3/10] a.bmp -> a.gif"
  void FileLine(int index, int total, const std::string& source, const std::string& target);
  // The same line, left open as the file starts (cut to the screen's
  // width): the file's bar shows at its end until CloseFileLine marks it.
  void OpenFileLine(int index, int total, const std::string& source, const std::string& target);
  // "[3/10] a.bmp -> a.gif: done": the open line, or the whole line when
  // none is open, marked with how the file ended.
  void CloseFileLine(int index, int total, const std::string& source, const std::string& target,
                     const std::string& mark);
  // One line of text, with a showing bar taken away first; printed whether
  // the stream is a terminal or not.
  void Line(const std::string& text);
  // The handler to attach to the graphics of one file.
  TProgressEvent Handler();
  // Removes a bar that is showing, so that a line can be printed.
  void ClearBar();

  // Runs that convert several files at a time show one bar for the whole
  // run: (100 * finished files + the percents of the files in work) / total,
  // with "finished/total files" as its text. The handler may be called from
  // any number of threads at once. Once the bar has shown, it comes back
  // after each line; ClearBar removes it for good.
  TProgressEvent RunHandler(int totalFiles);
  // Tells that one more file of the run is done.
  void FileFinished();

 private:
  using Clock = std::chrono::steady_clock;
  std::ostream& err_;
  bool enabled_;
  Screen screen_;
  bool barShown_ = false;
  std::string lastBar_;   // what the bar showed last
  std::string openLine_;  // the line of the file in work, shown without its newline
  std::mutex mutex_;
  // The stages of the file in work, innermost last, with the percent the
  // innermost told (-1: none yet), and when the file's work began.
  std::vector<std::string> stages_;
  int stagePercent_ = -1;
  std::optional<Clock::time_point> workStart_;
  Clock::time_point stageStart_{};
  // The whole-run bar: the files done, and the percent of the stage that
  // each worker thread is in.
  int runTotal_ = 0;
  int runFinished_ = 0;
  int runShownPercent_ = 0;  // the bar of a run never goes back
  bool runBarVisible_ = false;
  Clock::time_point runStart_{};
  std::map<std::thread::id, int> runWorking_;
  std::condition_variable_any tick_;
  std::jthread ticker_;

  void Stage(TProgressStage stage, uint8_t percent, const std::string& message);
  void DrawStageLocked();
  void DrawLocked(int percent, const std::string& message);
  void ClearLocked();
  void EndOpenLineLocked();
  void DrawRunLocked();
  bool WaitedLocked(Clock::time_point since) const;
  std::string Fitted(const std::string& text) const;
};

// Whether standard error is a terminal.
bool StandardErrorIsTerminal();

// The columns text takes on a terminal: a code point one, East Asian wide
// ones (Hangul, CJK) two.
int DisplayWidth(const std::string& text);
