#pragma once
// The dialogs of the commands as lines on a stream: each text exactly as the
// window would show it, one line each, never two lines interleaved.

#include <functional>
#include <mutex>
#include <ostream>
#include <string>

#include "app/user_dialogs.h"

class ConsoleDialogs : public UserDialogs {
 public:
  explicit ConsoleDialogs(std::ostream& err, std::function<void()> beforeLine = {})
      : writeLine_([this, &err, beforeLine = std::move(beforeLine)](const std::string& text) {
          if (beforeLine) beforeLine();
          std::lock_guard lock(mutex_);
          err << text << '\n' << std::flush;
        }) {}
  // Each text goes to writeLine, which prints it as one line and keeps it
  // apart from whatever else writes to the same stream. quiet drops the
  // error dialogs, which tell of targets that exist.
  explicit ConsoleDialogs(std::function<void(const std::string& text)> writeLine, bool quiet = false)
      : writeLine_(std::move(writeLine)), quiet_(quiet) {}
  void ShowMessage(const std::string& text) override { writeLine_(text); }
  void ShowError(const std::string& text) override {
    if (!quiet_) writeLine_(text);
  }
  // Nobody can answer on the command line; questions answer No.
  bool AskWarning(const std::string& text) override {
    writeLine_(text);
    return false;
  }
  void ReportFailure(const std::string& text) override { writeLine_(text); }

 private:
  std::mutex mutex_;
  std::function<void(const std::string&)> writeLine_;
  bool quiet_ = false;
};
