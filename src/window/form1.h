#pragma once
// Form1, the program's one window: picks a folder, shows its pictures
// through a file pattern, and runs the Convert and Delete commands on the
// selected files. Controls keep the fixed names (as objectName too) and sit
// at fixed places, so they stay where they are when the window is resized.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "window/qt_dialogs.h"

class BusyRun;
class QComboBox;
class QPushButton;
class QToolButton;
class QGroupBox;
class TDirectoryListBox;
class TDriveComboBox;
class TFileListBox;
class TLabel;
class TRadioGroup;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // applicationTitle: the caption of plain messages and of the error report.
  explicit TForm1(const QString& applicationTitle, QWidget* parent = nullptr);
  ~TForm1() override;

  UserDialogs& Dialogs() { return *dialogs_; }

  // Opens a folder, or the folder of files with the pattern that shows them
  // and those files selected (as "picconv FILE..." and a drop do).
  void OpenPaths(const std::vector<std::string>& paths);

 public slots:
  void FormCreate();
  void ComboBox1Change();
  void RadioGroup1Click();
  void SpeedButton1Click();
  void BitBtn1Click();
  void BitBtn3Click();
  void BitBtn2Click();
  void Label2Click();

 protected:
  // Enter runs Convert wherever the focus is, as a default button does; a
  // focused push button answers Enter itself.
  void keyPressEvent(QKeyEvent* event) override;
  // Stops a running Convert after its current file, waits for the
  // command to end, then closes.
  void closeEvent(QCloseEvent* event) override;
  // Dropped files and folders open as given ones do, taken as a copy.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The single top-level handler: a failure of command ends it and goes
  // to the default error report.
  void Guarded(const std::function<void()>& command);
  void BuildControls();
  void LinkControls();
  void NameControls();
  void SetTabOrder();
  std::vector<std::string> SelectedFiles() const;
  void CloseIfAsked();

  class BusyScope;
  class RunningScope;
  bool busy_ = false;
  bool closeAsked_ = false;
  BusyRun* running_ = nullptr;  // the Convert run that Close stops

  std::unique_ptr<QtDialogs> dialogs_;
  QString webAddress_;

  // Owned by Qt's parent tree.
  TLabel* Label2 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  TRadioGroup* RadioGroup1 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QPushButton* BitBtn3 = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  TDirectoryListBox* DirectoryListBox1 = nullptr;
  TDriveComboBox* DriveComboBox1 = nullptr;
  TFileListBox* FileListBox1 = nullptr;
  QComboBox* ComboBox1 = nullptr;
};
