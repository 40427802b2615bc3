#pragma once
// What the commands need of the window's file list: its folder, its items
// (bare names), their selection, and a re-read.

#include <string>

class FileListView {
 public:
  virtual ~FileListView() = default;
  virtual std::string Folder() const = 0;
  virtual int Count() const = 0;
  virtual std::string Item(int index) const = 0;
  virtual bool Selected(int index) const = 0;
  // Reads the folder again with the same pattern; nothing is selected after.
  virtual void Reread() = 0;
};
