#pragma once
// Progress on a terminal: a line per file and, for pictures big enough to
// report while they work, a bar fed by the documents' progress
// notifications. Nothing of it when the stream is not a terminal.

#include <mutex>
#include <ostream>
#include <string>

#include "platform/graphics.h"

class TerminalProgress {
 public:
  TerminalProgress(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}

  bool Enabled() const { return enabled_; }
  // "[3/10] a.bmp -> a.gif"
  void FileLine(int index, int total, const std::string& source, const std::string& target);
  // The handler to attach to the graphics of one file.
  TProgressEvent Handler();
  // Removes a bar that is showing, so that a line can be printed.
  void ClearBar();

 private:
  std::ostream& err_;
  bool enabled_;
  bool barShown_ = false;
  int lastPercent_ = -1;
  std::string lastMessage_;
  std::mutex mutex_;
  void Draw(uint8_t percent, const std::string& message);
};

// Whether standard error is a terminal.
bool StandardErrorIsTerminal();
