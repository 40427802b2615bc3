#pragma once
// What the window does while a command works through many files or a big
// picture: it shows the wait cursor and, in its title, how far the run is
// ("3/10 photo.bmp 45% - caption"), and it repaints, so that it never looks
// hung. Clicks and keys wait until the run ends, as the run is one command;
// the dialogs a run shows get the normal cursor.

#include <QElapsedTimer>
#include <QString>
#include <map>
#include <memory>
#include <string>

#include "app/user_dialogs.h"
#include "platform/graphics.h"

class QWidget;

class BusyRun {
 public:
  // window: the window whose title shows the progress, outliving us.
  // dialogs: where the run's dialogs go. files: the run's sources in
  // order, for the "3/10".
  BusyRun(QWidget& window, UserDialogs& dialogs, const std::vector<std::string>& files);
  ~BusyRun();
  BusyRun(const BusyRun&) = delete;
  BusyRun& operator=(const BusyRun&) = delete;

  // The dialogs to hand to the command.
  UserDialogs& Dialogs() { return *dialogs_; }
  // A file starts being converted.
  void FileStarts(const std::string& source);
  // A graphic's progress notification for the current file.
  TProgressEvent ProgressHandler();

 private:
  class CursorFreeDialogs;

  void ShowTitle();
  // Repaints and handles everything but user input; at most every few
  // milliseconds unless forced.
  void Pump(bool force);

  QWidget& window_;
  QString caption_;  // the window's own title, given back at the end
  std::unique_ptr<UserDialogs> dialogs_;
  std::map<std::string, int> position_;  // source -> 1-based place
  int total_ = 0;
  int current_ = 0;
  QString currentName_;
  int percent_ = -1;  // none shown
  QElapsedTimer sincePump_;
};
