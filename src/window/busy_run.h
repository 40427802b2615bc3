#pragma once
// What the window does while a command works through many files or a big
// picture: it shows the wait cursor and, in its title, how far the run is
// ("3/10 photo.bmp 45% - caption"), and it repaints, so that it never looks
// hung. Clicks and keys are ignored, as the run is one command, except
// Escape, which asks a run that can stop to stop after its current file
// (the title says so), and what reaches the one control let through (the
// Close button); the dialogs a run shows get the normal cursor and all
// input.

#include <QElapsedTimer>
#include <QString>
#include <atomic>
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
  // open: a control that gets its input during the run; may be null.
  BusyRun(QWidget& window, UserDialogs& dialogs, const std::vector<std::string>& files, QWidget* open = nullptr);
  ~BusyRun();
  BusyRun(const BusyRun&) = delete;
  BusyRun& operator=(const BusyRun&) = delete;

  // The dialogs to hand to the command.
  UserDialogs& Dialogs() { return *dialogs_; }
  // A file starts being converted.
  void FileStarts(const std::string& source);
  // A graphic's progress notification for the current file.
  TProgressEvent ProgressHandler();
  // The flag to hand to a command that can stop between files; from now
  // on Escape and RequestStop set it.
  const std::atomic<bool>* StopFlag();
  // Asks the run to stop after its current file, if it can stop.
  void RequestStop();
  // The run stopped with files left: the title says where ("1/3에서
  // 멈췄습니다 - caption") when the run is over, instead of the caption.
  void EndsStopped() { endsStopped_ = true; }

 private:
  class CursorFreeDialogs;
  class InputGate;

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
  bool stoppable_ = false;
  std::atomic<bool> stop_ = false;
  bool endsStopped_ = false;
  int dialogsOpen_ = 0;  // input goes everywhere while one shows
  std::unique_ptr<InputGate> gate_;
};
