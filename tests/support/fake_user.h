#pragma once
// Test doubles for the commands' world: dialogs that record what they were
// asked and answer from a script, and a file list over a real folder.

#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "app/file_list.h"
#include "app/user_dialogs.h"

namespace testing_support {

struct DialogRecord {
  std::string kind;  // "message", "error", "warning", "failure"
  std::string text;
  bool operator==(const DialogRecord&) const = default;
};

inline void PrintTo(const DialogRecord& record, std::ostream* os) { *os << record.kind << ": " << record.text; }

class FakeDialogs : public UserDialogs {
 public:
  void ShowMessage(const std::string& text) override { shown.push_back({"message", text}); }
  void ShowError(const std::string& text) override { shown.push_back({"error", text}); }
  bool AskWarning(const std::string& text) override {
    shown.push_back({"warning", text});
    bool answer = answers.empty() ? false : answers.front();
    if (!answers.empty()) answers.pop_front();
    return answer;
  }
  void ReportFailure(const std::string& text) override { shown.push_back({"failure", text}); }

  std::vector<DialogRecord> shown;
  std::deque<bool> answers;  // for AskWarning, in order; No when empty
};

// The names given, with a selection; Reread counts its calls and re-reads
// the folder's plain files (sorted, nothing selected) when one is given.
class FakeFileList : public FileListView {
 public:
  FakeFileList(std::string folder, std::vector<std::string> items, std::vector<bool> selected)
      : folder_(std::move(folder)), items_(std::move(items)), selected_(std::move(selected)) {}
  std::string Folder() const override { return folder_; }
  int Count() const override { return static_cast<int>(items_.size()); }
  std::string Item(int index) const override { return items_.at(static_cast<size_t>(index)); }
  bool Selected(int index) const override { return selected_.at(static_cast<size_t>(index)); }
  void Reread() override;

  int rereads = 0;
  const std::vector<std::string>& items() const { return items_; }

 private:
  std::string folder_;
  std::vector<std::string> items_;
  std::vector<bool> selected_;
};

}  // namespace testing_support
