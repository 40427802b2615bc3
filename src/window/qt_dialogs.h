#pragma once
// The commands' dialogs as message boxes owned by the window.

#include <QString>
#include <string>

#include "app/user_dialogs.h"

class QWidget;

class QtDialogs : public UserDialogs {
 public:
  // owner: the window, which outlives us.
  QtDialogs(QWidget* owner, QString applicationTitle) : owner_(owner), title_(std::move(applicationTitle)) {}

  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& text) override;
  bool AskWarning(const std::string& text) override;
  void ReportFailure(const std::string& text) override;

  const QString& ApplicationTitle() const { return title_; }

 private:
  QWidget* owner_;
  QString title_;
};
