#pragma once
// The window's three file controls, linked as the platform's are: the drive
// picker sends the folder list to a volume, the folder list sends the file
// list to a folder, and the file list, reading a folder, makes it the
// process's current directory (the commands load and save bare names).
//
// Changing folders can fail (a folder that vanished, one we may not read):
// the operation then throws EInOutError and every control keeps its
// previous folder. The window catches it; nothing here does.
//
// The two lists keep input methods enabled on every item (Qt's views allow
// them only on editable ones), so that text composed in, say, Hangul
// reaches their search by typed name.

#include <QComboBox>
#include <QListWidget>
#include <QTreeWidget>
#include <map>
#include <string>
#include <vector>

#include "app/file_list.h"

// Multi-select list of the bare names of the files in its folder that match
// its mask, sorted by name without regard to case; hidden files and folders
// are not listed. Nothing is selected after a read.
class TFileListBox : public QListWidget, public FileListView {
  Q_OBJECT

 public:
  // Starts at the current directory with the mask "*.*", not yet read.
  explicit TFileListBox(QWidget* parent);

  std::string Folder() const override { return folder_; }
  int Count() const override { return static_cast<int>(names_.size()); }
  std::string Item(int index) const override { return names_.at(static_cast<size_t>(index)); }
  bool Selected(int index) const override;
  void Reread() override;

  const QString& Mask() const { return mask_; }
  // Re-reads the folder with the new mask; the same mask does nothing.
  void SetMask(const QString& mask);
  // Reads folder with the current mask.
  void SetDirectory(const std::string& folder);
  // Flips every item's selection, first to last, in one step.
  void InvertSelection();
  // Selects exactly the items of these names.
  void Select(const std::vector<std::string>& names);

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  void Read(const std::string& folder, const QString& mask);
  void Show(std::vector<std::string> names, const QString& mask);
  // One flag per row, rebuilt after a change of the selection.
  const std::vector<char>& SelectionFlags() const;
  void SelectRows(const std::vector<char>& flags);

  std::string folder_;
  QString mask_;
  std::vector<std::string> names_;  // raw, as the system spells them
  mutable std::vector<char> flags_;
  mutable bool flagsValid_ = false;
};

// The folders from "/" down to the current one, then its subfolders (not
// hidden ones), indented like a tree. A double click on an item opens that
// folder, which the linked file list then reads.
class TDirectoryListBox : public QTreeWidget {
  Q_OBJECT

 public:
  explicit TDirectoryListBox(QWidget* parent);

  const std::string& Directory() const { return directory_; }
  void SetFileList(TFileListBox* files) { fileList_ = files; }
  void SetDirectory(const std::string& folder);
  // What a double click on item does.
  void OpenItem(const QTreeWidgetItem* item);
  static std::string ItemFolder(const QTreeWidgetItem* item);

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  // Nothing: every item is always open, so there is nothing to point at.
  void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

 signals:
  void DirectoryChanged(const std::string& folder);

 private:
  TFileListBox* fileList_ = nullptr;  // owned by the window
  std::string directory_;
  QTreeWidgetItem* currentFolderItem_ = nullptr;  // owned by the tree
};

// The system's volumes: "/" and the mounted file systems that hold files.
// Each keeps a current folder, the last one shown on it (its root at
// first); choosing a volume sends the linked folder list there. The picker
// follows the folder list to whichever volume holds its folder.
class TDriveComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TDriveComboBox(QWidget* parent);

  void SetDirList(TDirectoryListBox* folders);
  std::string Drive() const;
  const std::vector<std::string>& Volumes() const { return volumes_; }
  // What picking the item at index does; on failure the picker shows the
  // folder list's volume again before the failure goes on.
  void ChooseDrive(int index);
  void ShowDriveOf(const std::string& folder);
  std::string CurrentFolderOf(const std::string& volume) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TDirectoryListBox* dirList_ = nullptr;  // owned by the window
  std::vector<std::string> volumes_;
  std::map<std::string, std::string> currentFolders_;  // volume -> folder
};
