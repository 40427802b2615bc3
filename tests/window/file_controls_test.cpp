// The file list and the folder list on their own, without the window.
#include "window/file_controls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "support/test_paths.h"
#include "window/folder_reading.h"

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing_support::CurrentDirGuard;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// Collects the names in row order, so ElementsAre checks the order as well as the contents.
std::vector<std::string> Items(const TFileListBox& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list.Item(i));
  return items;
}

// A new file on disk stays unseen until Reread, and setting an equal mask keeps even the
// selection. Reread builds the list anew, with nothing selected.
TEST(TFileListBox, ReadsOnlyWhenTheMaskChangesOrOnReread) {
  TempDir dir;
  CurrentDirGuard here(dir.path());
  WriteFileBytes(dir / "a.bmp", {});
  TFileListBox list(nullptr);
  EXPECT_EQ(list.Folder(), NormalFolder(dir.path().string()));
  EXPECT_EQ(list.Count(), 0);  // not read before a mask is set
  list.SetMask(QStringLiteral("*.bmp"));
  EXPECT_THAT(Items(list), ElementsAre("a.bmp"));

  WriteFileBytes(dir / "b.bmp", {});
  list.item(0)->setSelected(true);
  list.SetMask(QStringLiteral("*.bmp"));  // the same mask: nothing happens
  EXPECT_THAT(Items(list), ElementsAre("a.bmp"));
  EXPECT_TRUE(list.Selected(0));
  list.Reread();
  EXPECT_THAT(Items(list), ElementsAre("a.bmp", "b.bmp"));
  EXPECT_FALSE(list.Selected(0));
  EXPECT_FALSE(list.Selected(1));
  EXPECT_FALSE(list.Selected(2));  // out of range reads as not selected
}

// SetDirectory also changes the current folder of the whole process; the guard puts it back after
// the test.
TEST(TFileListBox, ReadingAFolderEntersIt) {
  TempDir dir;
  CurrentDirGuard here(dir.path());
  fs::create_directory(dir / "sub");
  WriteFileBytes(dir / "sub" / "x.gif", {});
  TFileListBox list(nullptr);
  list.SetMask(QStringLiteral("*.gif"));
  list.SetDirectory((dir / "sub").string());
  EXPECT_EQ(CurrentFolder(), NormalFolder((dir / "sub").string()));
  EXPECT_EQ(list.Folder(), CurrentFolder());
  EXPECT_THAT(Items(list), ElementsAre("x.gif"));
}

// Covers two failures with different outcomes. A move to a missing folder changes nothing: folder,
// items and selection all stay. A new mask on a shown folder that has vanished is kept, and the
// list becomes empty.
TEST(TFileListBox, AFolderThatCannotBeReadLeavesNoStaleItems) {
  TempDir dir;
  CurrentDirGuard here(dir.path());
  WriteFileBytes(dir / "a.bmp", {});
  TFileListBox list(nullptr);
  list.SetMask(QStringLiteral("*.bmp"));
  list.item(0)->setSelected(true);
  EXPECT_THROW(list.SetDirectory((dir / "gone").string()), EInOutError);
  EXPECT_EQ(list.Folder(), NormalFolder(dir.path().string()));
  EXPECT_EQ(CurrentFolder(), list.Folder());
  EXPECT_THAT(Items(list), ElementsAre("a.bmp"));
  EXPECT_TRUE(list.Selected(0));

  // The shown folder itself vanishes: the list takes the new mask and shows
  // nothing, rather than the old pattern's files that are gone.
  fs::create_directory(dir / "brief");
  WriteFileBytes(dir / "brief" / "b.bmp", {});
  list.SetDirectory((dir / "brief").string());
  list.item(0)->setSelected(true);
  fs::remove_all(dir / "brief");
  EXPECT_THROW(list.SetMask(QStringLiteral("*.jpg")), EInOutError);
  EXPECT_EQ(list.Mask(), QStringLiteral("*.jpg"));
  // count() is the Qt widget's number of rows and Count() the list's own, and both must have
  // dropped to zero.
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.Selected(0));
}

TEST(TFileListBox, InvertAndSelectByNameWorkOnWholeRuns) {
  TempDir dir;
  CurrentDirGuard here(dir.path());
  // Enough rows, selected in a scattered pattern, that the selection is
  // many separate runs.
  constexpr int kRows = 3000;
  std::vector<std::string> names;
  for (int i = 0; i < kRows; ++i) {
    char name[32];
    // Zero padding makes the order by name equal to the order by number, so row i shows names[i].
    std::snprintf(name, sizeof name, "f%05d.bmp", i);
    names.emplace_back(name);
    WriteFileBytes(dir / name, {});
  }
  TFileListBox list(nullptr);
  list.SetMask(QStringLiteral("*.bmp"));
  ASSERT_EQ(list.Count(), kRows);
  // Selects rows 0, 1, 3, 6, 8, 9 and so on, a mix of single rows and short runs. The last row,
  // 2999, fits neither remainder and is added so that a run ends exactly at the end of the list.
  const auto wanted = [](int row) { return row % 3 == 0 || row % 7 == 1 || row == kRows - 1; };
  std::vector<std::string> chosen;
  for (int i = 0; i < kRows; ++i) {
    if (wanted(i)) chosen.push_back(names[static_cast<size_t>(i)]);
  }
  // A name missing from the list must be passed over without disturbing the others.
  chosen.push_back("not-listed.bmp");
  list.Select(chosen);
  // Round 0 checks the selection as made, round 1 its inverse, and round 2 that inverting twice
  // gives the first one back.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < kRows; ++i) {
      const bool expected = wanted(i) == (round % 2 == 0);
      ASSERT_EQ(list.Selected(i), expected) << i;
      // Selected and Qt's own item state are compared separately, as the two must agree after each
      // inversion.
      ASSERT_EQ(list.item(i)->isSelected(), expected) << i;
    }
    list.InvertSelection();
  }
  // A click's change reaches Selected as well.
  list.item(1)->setSelected(false);
  EXPECT_FALSE(list.Selected(1));
  list.clearSelection();
  // Inverting an empty selection must select every row.
  list.InvertSelection();
  EXPECT_EQ(list.selectionModel()->selectedRows().size(), kRows);
}

// The folder is set before the listener is connected, so only the later moves are counted. A
// successful move takes the file list along and sends one signal with the normalized folder. A
// move to a missing folder throws, leaves both lists where they were and sends none.
TEST(TDirectoryListBox, SendsTheLinkedFileListOnlyWhenBothCanRead) {
  TempDir dir;
  CurrentDirGuard here(dir.path());
  fs::create_directory(dir / "a");
  TFileListBox files(nullptr);
  TDirectoryListBox folders(nullptr);
  folders.SetDirectory(dir.path().string());
  folders.SetFileList(&files);
  std::vector<std::string> changes;
  QObject::connect(&folders, &TDirectoryListBox::DirectoryChanged,
                   [&changes](const std::string& folder) { changes.push_back(folder); });
  folders.SetDirectory((dir / "a").string());
  EXPECT_EQ(files.Folder(), NormalFolder((dir / "a").string()));
  EXPECT_THAT(changes, ElementsAre(files.Folder()));
  EXPECT_THROW(folders.SetDirectory((dir / "b").string()), EInOutError);
  EXPECT_EQ(folders.Directory(), files.Folder());
  EXPECT_EQ(changes.size(), 1u);
}

}  // namespace
