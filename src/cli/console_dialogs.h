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
      : err_(err), beforeLine_(std::move(beforeLine)) {}
  void ShowMessage(const std::string& text) override { Line(text); }
  void ShowError(const std::string& text) override { Line(text); }
  // Nobody can answer on the command line; questions answer No.
  bool AskWarning(const std::string& text) override {
    Line(text);
    return false;
  }
  void ReportFailure(const std::string& text) override { Line(text); }

 private:
  std::ostream& err_;
  std::function<void()> beforeLine_;
  std::mutex mutex_;
  void Line(const std::string& text) {
    if (beforeLine_) beforeLine_();
    std::lock_guard lock(mutex_);
    err_ << text << '\n' << std::flush;
  }
};
