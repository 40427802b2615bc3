/*
 * Lists a real folder's regular files by name, sorted because directory iteration has no set
 * order, with one unselected flag each.
 */
#include "support/fake_user.h"

#include <algorithm>
#include <filesystem>

namespace testing_support {

void FakeFileList::Reread() {
  ++rereads;
  items_.clear();
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    if (entry.is_regular_file()) items_.push_back(entry.path().filename().string());
  }
  std::sort(items_.begin(), items_.end());
  selected_.assign(items_.size(), false);
}

}  // namespace testing_support
