#pragma once
// Progress on a terminal: a line per file and, for pictures big enough to
// report while they work, a bar fed by the documents' progress
// notifications. Nothing of it when the stream is not a terminal.

#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "platform/graphics.h"

class TerminalProgress {
 public:
  TerminalProgress(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}

  bool Enabled() const { return enabled_; }
  // "[3/10] a.bmp -> a.gif"
  void FileLine(int index, int total, const std::string& source, const std::string& target);
  // The same line, left open as the file starts: the file's bar shows at
  // its end until CloseFileLine marks it.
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
  std::ostream& err_;
  bool enabled_;
  bool barShown_ = false;
  int lastPercent_ = -1;
  std::string lastMessage_;
  std::string openLine_;  // the line of the file in work, shown without its newline
  std::mutex mutex_;
  // The whole-run bar: the files done, and the percent of the stage that
  // each worker thread is in.
  int runTotal_ = 0;
  int runFinished_ = 0;
  int runShownPercent_ = 0;  // the bar of a run never goes back
  bool runBarVisible_ = false;
  std::map<std::thread::id, int> runWorking_;

  void Draw(uint8_t percent, const std::string& message);
  void DrawLocked(uint8_t percent, const std::string& message);
  void ClearLocked();
  void EndOpenLineLocked();
  void DrawRunLocked();
};

// Whether standard error is a terminal.
bool StandardErrorIsTerminal();
