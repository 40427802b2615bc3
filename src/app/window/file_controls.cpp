/*
 * Three widgets that browse the file system together. Choosing a volume makes the folder tree open
 * it, the tree hands the folder to the file list, and the list enters it as the process's current
 * directory. The tree then rebuilds itself and emits DirectoryChanged, which brings the drive box
 * into step. Folders are read before any state changes, so a failed read leaves the tree and list
 * on the old folder.
 */
#include "app/window/file_controls.h"

#include <QStyle>

#include "app/window/folder_reading.h"

namespace {

constexpr int kFolderRole = Qt::UserRole;  // the item's full path, raw bytes
constexpr char kAllFiles[] = "*.*";

}  // namespace

// Reads nothing yet: rows appear only after Reread, SetDirectory or a SetMask with a different
// mask.
TFileListBox::TFileListBox(QWidget* parent)
    : QListWidget(parent), folder_(CurrentFolder()), mask_(QString::fromLatin1(kAllFiles)) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setUniformItemSizes(true);
}

bool TFileListBox::Selected(int index) const {
  const QListWidgetItem* row = item(index);
  return row != nullptr && row->isSelected();
}

void TFileListBox::Reread() { Read(folder_, mask_); }

void TFileListBox::SetMask(const QString& mask) {
  if (mask != mask_) Read(folder_, mask);
}

void TFileListBox::SetDirectory(const std::string& folder) { Read(NormalFolder(folder), mask_); }

void TFileListBox::InvertSelection() {
  for (int i = 0; i < count(); ++i) item(i)->setSelected(!item(i)->isSelected());
}

// The base class may switch input methods off for a row that cannot be edited, so the attribute is
// set after its call.
void TFileListBox::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QListWidget::currentChanged(current, previous);
  setAttribute(Qt::WA_InputMethodEnabled, true);
}

void TFileListBox::Read(const std::string& folder, const QString& mask) {
  // Read before entering: a failure leaves folder, mask, items and the
  // current directory as they were.
  const FolderEntries entries = ReadFolder(folder);
  EnterFolder(folder);
  folder_ = folder;
  mask_ = mask;
  // names_[i] is the name behind row i; the row itself holds only DisplayName's form of it.
  names_ = MatchingFiles(entries, mask);
  clear();
  for (const std::string& name : names_) addItem(DisplayName(name));
  clearSelection();
}

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setExpandsOnDoubleClick(false);
  setUniformRowHeights(true);
  setIndentation(10);
  setSelectionMode(QAbstractItemView::SingleSelection);
}

std::string TDirectoryListBox::ItemFolder(const QTreeWidgetItem* item) {
  return item == nullptr ? std::string() : item->data(0, kFolderRole).toByteArray().toStdString();
}

// ItemFolder returns a copy, which matters because SetDirectory's clear() deletes the item.
void TDirectoryListBox::OpenItem(const QTreeWidgetItem* item) {
  if (item != nullptr) SetDirectory(ItemFolder(item));
}

void TDirectoryListBox::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTreeWidget::currentChanged(current, previous);
  setAttribute(Qt::WA_InputMethodEnabled, true);
}

// Empty so that no branch lines or arrows are drawn; indentation alone shows the depth.
void TDirectoryListBox::drawBranches(QPainter*, const QRect&, const QModelIndex&) const {}

void TDirectoryListBox::SetDirectory(const std::string& folder) {
  const std::string normal = NormalFolder(folder);
  const FolderEntries entries = ReadFolder(normal);
  // The file list enters the folder; if it cannot, nothing has changed yet.
  if (fileList_ != nullptr) fileList_->SetDirectory(normal);
  directory_ = normal;

  clear();
  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  QTreeWidgetItem* parent = nullptr;
  for (const std::string& link : FolderChain(normal)) {
    // "/usr/share" shows as "share"; "/" is kept whole, since cutting after its slash would leave
    // an empty name.
    const std::string name = link == "/" ? link : link.substr(link.find_last_of('/') + 1);
    auto* item = parent == nullptr ? new QTreeWidgetItem(this) : new QTreeWidgetItem(parent);
    item->setText(0, DisplayName(name));
    item->setIcon(0, open);
    item->setData(0, kFolderRole, QByteArray::fromStdString(link));
    parent = item;
  }
  QTreeWidgetItem* current = parent;
  // The root already ends in a slash: "/" gives "/usr", while "/usr" needs one added to give
  // "/usr/share".
  const std::string prefix = normal == "/" ? normal : normal + "/";
  for (const std::string& name : entries.folders) {
    auto* item = new QTreeWidgetItem(current);
    item->setText(0, DisplayName(name));
    item->setIcon(0, closed);
    item->setData(0, kFolderRole, QByteArray::fromStdString(prefix + name));
  }
  expandAll();
  setCurrentItem(current);
  scrollToItem(current);
  // Emitted last, so a slot finds both the tree and the file list already on the new folder.
  emit DirectoryChanged(directory_);
}

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent), volumes_(SystemVolumes()) {
  const QIcon drive = style()->standardIcon(QStyle::SP_DriveHDIcon);
  for (const std::string& volume : volumes_) addItem(drive, DisplayName(volume));
  ShowDriveOf(CurrentFolder());
}

void TDriveComboBox::SetDirList(TDirectoryListBox* folders) {
  dirList_ = folders;
  connect(folders, &TDirectoryListBox::DirectoryChanged, this, &TDriveComboBox::ShowDriveOf);
}

std::string TDriveComboBox::Drive() const {
  const int index = currentIndex();
  return index < 0 ? std::string("/") : volumes_.at(static_cast<size_t>(index));
}

// If the folder cannot be opened, Directory() is still the old one, so the box returns to that
// volume before the exception goes on to the caller.
void TDriveComboBox::ChooseDrive(int index) {
  if (dirList_ == nullptr || index < 0 || index >= static_cast<int>(volumes_.size())) return;
  try {
    dirList_->SetDirectory(volumes_[static_cast<size_t>(index)]);
  } catch (...) {
    ShowDriveOf(dirList_->Directory());
    throw;
  }
}

// When no volume matches, the box keeps its present choice.
void TDriveComboBox::ShowDriveOf(const std::string& folder) {
  const std::string volume = VolumeOf(folder, volumes_);
  for (size_t i = 0; i < volumes_.size(); ++i) {
    if (volumes_[i] == volume) setCurrentIndex(static_cast<int>(i));
  }
}
