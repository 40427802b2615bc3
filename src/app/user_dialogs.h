#pragma once
// How the commands talk to the user. The window shows message boxes; the
// command line prints; tests record and answer from a script.

#include <string>

class UserDialogs {
 public:
  virtual ~UserDialogs() = default;
  // A plain message: the application title as caption, no icon, one "OK".
  virtual void ShowMessage(const std::string& text) = 0;
  // An error dialog: caption "Error", the error icon, one "OK".
  virtual void ShowError(const std::string& text) = 0;
  // A warning question: caption "Warning", the warning icon, "&Yes" (the
  // default) and "&No"; Escape answers No. True for Yes.
  virtual bool AskWarning(const std::string& text) = 0;
  // The application's default error report: the application title as
  // caption, the error icon, one "OK". text is shown as given.
  virtual void ReportFailure(const std::string& text) = 0;
};
