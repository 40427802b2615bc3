#include "app/convert_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/error_report.h"
#include "app/texts.h"
#include "platform/exceptions.h"

namespace {

bool AnySelected(const FileListView& files) {
  for (int i = 0; i < files.Count(); ++i) {
    if (files.Selected(i)) return true;
  }
  return false;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || (!name.empty() && name.front() == '/')) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

bool TargetExists(const std::string& folder, const std::string& name, UserDialogs& dialogs) {
  // lstat sees every kind of entry, a dangling link included.
  struct stat st{};
  if (::lstat(JoinPath(folder, name).c_str(), &st) != 0) return false;
  dialogs.ShowError(std::string(texts::kTargetExistsBefore) + name + texts::kTargetExistsAfter);
  return true;
}

ConvertSummary RunConvert(FileListView& files, UserDialogs& dialogs, const ConvertRun& run) {
  ConvertSummary summary;
  if (!AnySelected(files)) {
    dialogs.ShowMessage(texts::kNothingSelected);
    summary.nothingSelected = true;
    return summary;
  }
  const std::string folder = files.Folder();
  const int count = files.Count();
  for (int i = 0; i < count; ++i) {
    if (!files.Selected(i)) continue;
    const std::string source = files.Item(i);
    const std::string target = TargetName(source, run.direction);
    if (TargetExists(folder, target, dialogs)) {
      ++summary.skipped;
      continue;
    }
    if (run.onFile) run.onFile(source, target);
    try {
      ConvertFile(run.direction, source, target, run.options);
      ++summary.converted;
    } catch (const EAbort&) {
      // The silent abort ends the run without a report.
      ++summary.failed;
      return summary;
    } catch (const std::exception& failure) {
      ++summary.failed;
      dialogs.ReportFailure(ReportText(FailureMessage(failure)));
      if (!run.keepGoing) return summary;
    }
  }
  if (summary.failed == 0) files.Reread();
  return summary;
}

void RunDelete(FileListView& files, UserDialogs& dialogs) {
  if (!AnySelected(files)) {
    dialogs.ShowMessage(texts::kNothingSelected);
    return;
  }
  if (!dialogs.AskWarning(texts::kConfirmDelete)) return;
  for (int i = 0; i < files.Count(); ++i) {
    if (!files.Selected(i)) continue;
    const std::string name = files.Item(i);
    // A file that grants nobody write access is read-only and stays, as
    // the platform's file deletion leaves read-only files alone.
    struct stat st{};
    if (::lstat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) continue;
    ::unlink(name.c_str());
  }
  files.Reread();
}
