#pragma once
// The dialogs of the commands as lines on a stream: each text exactly as the
// window would show it, one line each.

#include <ostream>
#include <string>

#include "app/user_dialogs.h"

class ConsoleDialogs : public UserDialogs {
 public:
  explicit ConsoleDialogs(std::ostream& err) : err_(err) {}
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
  void Line(const std::string& text) { err_ << text << '\n' << std::flush; }
};
