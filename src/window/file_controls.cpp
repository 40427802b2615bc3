#include "window/file_controls.h"

#include <QItemSelection>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <algorithm>
#include <set>

#include "window/folder_reading.h"

namespace {

constexpr int kFolderRole = Qt::UserRole;  // the item's full path, raw bytes
constexpr char kAllFiles[] = "*.*";

}  // namespace

TFileListBox::TFileListBox(QWidget* parent)
    : QListWidget(parent), folder_(CurrentFolder()), mask_(QString::fromLatin1(kAllFiles)) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setUniformItemSizes(true);
  setTextElideMode(Qt::ElideMiddle);
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { flagsValid_ = false; });
}

const std::vector<char>& TFileListBox::SelectionFlags() const {
  // Asking the selection model row by row costs the number of selected
  // ranges each time; its ranges, walked once, give every row's flag.
  if (!flagsValid_) {
    flags_.assign(static_cast<size_t>(count()), 0);
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
      for (int row = std::max(0, range.top()); row <= range.bottom() && row < count(); ++row) {
        flags_[static_cast<size_t>(row)] = 1;
      }
    }
    flagsValid_ = true;
  }
  return flags_;
}

bool TFileListBox::Selected(int index) const {
  const std::vector<char>& flags = SelectionFlags();
  return index >= 0 && static_cast<size_t>(index) < flags.size() && flags[static_cast<size_t>(index)] != 0;
}

void TFileListBox::SelectRows(const std::vector<char>& flags) {
  // One selection of whole runs: the model's cost grows with the number of
  // ranges it compares, never with single rows.
  QItemSelection runs;
  const int rows = std::min(count(), static_cast<int>(flags.size()));
  for (int first = 0; first < rows;) {
    if (flags[static_cast<size_t>(first)] == 0) {
      ++first;
      continue;
    }
    int last = first;
    while (last + 1 < rows && flags[static_cast<size_t>(last) + 1] != 0) ++last;
    runs.append(QItemSelectionRange(model()->index(first, 0), model()->index(last, 0)));
    first = last + 1;
  }
  // Clearing first keeps the model from comparing old ranges with new.
  selectionModel()->clearSelection();
  if (!runs.isEmpty()) selectionModel()->select(runs, QItemSelectionModel::Select);
}

void TFileListBox::Select(const std::vector<std::string>& names) {
  const std::set<std::string> wanted(names.begin(), names.end());
  std::vector<char> flags(names_.size(), 0);
  for (size_t i = 0; i < names_.size(); ++i) flags[i] = wanted.count(names_[i]) != 0 ? 1 : 0;
  SelectRows(flags);
}

void TFileListBox::Reread() { Read(folder_, mask_); }

void TFileListBox::SetMask(const QString& mask) {
  if (mask != mask_) Read(folder_, mask);
}

void TFileListBox::SetDirectory(const std::string& folder) { Read(NormalFolder(folder), mask_); }

void TFileListBox::InvertSelection() {
  std::vector<char> flags = SelectionFlags();
  for (char& flag : flags) flag = flag != 0 ? 0 : 1;
  SelectRows(flags);
}

void TFileListBox::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QListWidget::currentChanged(current, previous);
  setAttribute(Qt::WA_InputMethodEnabled, true);
}

void TFileListBox::Read(const std::string& folder, const QString& mask) {
  // Read before entering: a failure to enter another folder leaves folder,
  // mask, items and the current directory as they were. A failure to read
  // our own folder again (it vanished, or we may no longer read it) takes
  // the mask and shows nothing, so that the list never shows files of one
  // pattern under another, nor files that are gone.
  FolderEntries entries;
  try {
    entries = ReadFolder(folder);
    EnterFolder(folder);
  } catch (const EInOutError&) {
    if (folder == folder_) Show({}, mask);
    throw;
  }
  folder_ = folder;
  Show(MatchingFiles(entries, mask), mask);
}

void TFileListBox::Show(std::vector<std::string> names, const QString& mask) {
  mask_ = mask;
  names_ = std::move(names);
  QStringList shown;
  shown.reserve(static_cast<qsizetype>(names_.size()));
  for (const std::string& name : names_) shown.append(DisplayName(name));
  clear();
  addItems(shown);
  clearSelection();
  flagsValid_ = false;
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
  setTextElideMode(Qt::ElideMiddle);
}

std::string TDirectoryListBox::ItemFolder(const QTreeWidgetItem* item) {
  return item == nullptr ? std::string() : item->data(0, kFolderRole).toByteArray().toStdString();
}

void TDirectoryListBox::OpenItem(const QTreeWidgetItem* item) {
  if (item != nullptr) SetDirectory(ItemFolder(item));
}

void TDirectoryListBox::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTreeWidget::currentChanged(current, previous);
  setAttribute(Qt::WA_InputMethodEnabled, true);
}

void TDirectoryListBox::drawBranches(QPainter*, const QRect&, const QModelIndex&) const {}

void TDirectoryListBox::SetDirectory(const std::string& folder) {
  const std::string normal = NormalFolder(folder);
  FolderEntries entries;
  try {
    entries = ReadFolder(normal);
    // The file list enters the folder; if it cannot, nothing has changed yet.
    if (fileList_ != nullptr) fileList_->SetDirectory(normal);
  } catch (...) {
    // The click that asked for the folder has moved the highlight there.
    if (currentFolderItem_ != nullptr) setCurrentItem(currentFolderItem_);
    throw;
  }
  directory_ = normal;

  currentFolderItem_ = nullptr;
  clear();
  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  QTreeWidgetItem* parent = nullptr;
  for (const std::string& link : FolderChain(normal)) {
    const std::string name = link == "/" ? link : link.substr(link.find_last_of('/') + 1);
    auto* item = parent == nullptr ? new QTreeWidgetItem(this) : new QTreeWidgetItem(parent);
    item->setText(0, DisplayName(name));
    item->setIcon(0, open);
    item->setData(0, kFolderRole, QByteArray::fromStdString(link));
    parent = item;
  }
  QTreeWidgetItem* current = parent;
  const std::string prefix = normal == "/" ? normal : normal + "/";
  for (const std::string& name : entries.folders) {
    auto* item = new QTreeWidgetItem(current);
    item->setText(0, DisplayName(name));
    item->setIcon(0, closed);
    item->setData(0, kFolderRole, QByteArray::fromStdString(prefix + name));
  }
  expandAll();
  currentFolderItem_ = current;
  setCurrentItem(current);
  scrollToItem(current);
  emit DirectoryChanged(directory_);
}

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent), volumes_(SystemVolumes()) {
  const QIcon drive = style()->standardIcon(QStyle::SP_DriveHDIcon);
  for (const std::string& volume : volumes_) {
    addItem(drive, DisplayName(volume));
    setItemData(count() - 1, DisplayName(volume), Qt::ToolTipRole);
  }
  view()->setTextElideMode(Qt::ElideMiddle);
  ShowDriveOf(CurrentFolder());
}

std::string TDriveComboBox::CurrentFolderOf(const std::string& volume) const {
  const auto found = currentFolders_.find(volume);
  return found == currentFolders_.end() ? volume : found->second;
}

void TDriveComboBox::paintEvent(QPaintEvent*) {
  // The closed picker shows a long mount point shortened in the middle, so
  // that both its start and its last folder stay readable.
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  const int iconRoom = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4;
  option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, field.width() - iconRoom);
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void TDriveComboBox::SetDirList(TDirectoryListBox* folders) {
  dirList_ = folders;
  connect(folders, &TDirectoryListBox::DirectoryChanged, this, &TDriveComboBox::ShowDriveOf);
}

std::string TDriveComboBox::Drive() const {
  const int index = currentIndex();
  return index < 0 ? std::string("/") : volumes_.at(static_cast<size_t>(index));
}

void TDriveComboBox::ChooseDrive(int index) {
  if (dirList_ == nullptr || index < 0 || index >= static_cast<int>(volumes_.size())) return;
  const std::string& volume = volumes_[static_cast<size_t>(index)];
  try {
    // The drive's current folder; where that has gone since, the nearest
    // folder above it on the same drive that can still be entered.
    std::vector<std::string> chain = FolderChain(CurrentFolderOf(volume));
    for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
      if (VolumeOf(*link, volumes_) != volume) break;
      try {
        dirList_->SetDirectory(*link);
        return;
      } catch (const EInOutError&) {
        if (*link == volume) throw;
      }
    }
    dirList_->SetDirectory(volume);
  } catch (...) {
    ShowDriveOf(dirList_->Directory());
    throw;
  }
}

void TDriveComboBox::ShowDriveOf(const std::string& folder) {
  const std::string volume = VolumeOf(folder, volumes_);
  currentFolders_[volume] = folder;
  for (size_t i = 0; i < volumes_.size(); ++i) {
    if (volumes_[i] == volume) {
      setCurrentIndex(static_cast<int>(i));
      setToolTip(DisplayName(volume));
    }
  }
}
