#include "app/convert_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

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

bool EntryExists(const std::string& path) {
  // lstat sees every kind of entry, a dangling link included.
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string ExistsText(const std::string& name) {
  return texts::TargetExistsText(name);
}

// What one file's conversion came to, handed from a worker to the
// reporting thread.
struct FileTask {
  std::string source;
  std::string target;
  enum State { kPending, kConverted, kSkipped, kFailed, kAborted, kCancelled } state = kPending;
  std::string message;
};

void ConvertTask(FileTask& task, const ConvertRun& run) {
  if (run.onFile) run.onFile(task.source, task.target);
  try {
    ConvertFile(run.direction, task.source, task.target, run.options);
    task.state = FileTask::kConverted;
  } catch (const EAbort&) {
    task.state = FileTask::kAborted;
  } catch (const std::exception& failure) {
    task.state = FileTask::kFailed;
    task.message = FailureMessage(failure);
  }
}

// The file a target names, whatever the spelling: "a.bmp", "./a.bmp" and
// "sub/../a.bmp" are one target.
std::string TargetIdentity(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return path;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ec);
  return (ec ? absolute.lexically_normal() : resolved).string();
}

// Files whose targets are one file go one after another, in list order, so
// that each finds its target as the earlier ones left it, just as in a run
// that takes the files one at a time; everything else goes in parallel.
// (A file whose source another one writes has that file's target as its own
// target too: a source carries the target's extension then.) Messages and
// dialogs come in list order from the calling thread.
ConvertSummary RunParallel(FileListView& files, UserDialogs& dialogs, const ConvertRun& run) {
  const std::string folder = files.Folder();
  std::vector<FileTask> tasks;
  std::vector<std::vector<size_t>> groups;
  std::map<std::string, size_t> groupOfTarget;
  for (int i = 0; i < files.Count(); ++i) {
    if (!files.Selected(i)) continue;
    FileTask task;
    task.source = files.Item(i);
    task.target = TargetName(task.source, run.direction);
    auto [group, added] = groupOfTarget.try_emplace(TargetIdentity(JoinPath(folder, task.target)), groups.size());
    if (added) groups.emplace_back();
    groups[group->second].push_back(tasks.size());
    tasks.push_back(std::move(task));
  }

  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  auto work = [&] {
    for (size_t g = next++; g < groups.size(); g = next++) {
      for (size_t i : groups[g]) {
        // Only this worker writes the task; the reporter reads it once its
        // state is no longer pending.
        FileTask result = tasks[i];
        if (stop) {
          result.state = FileTask::kCancelled;
        } else if (EntryExists(JoinPath(folder, result.target))) {
          result.state = FileTask::kSkipped;
        } else {
          ConvertTask(result, run);
        }
        std::lock_guard lock(mutex);
        tasks[i] = std::move(result);
        finished.notify_all();
      }
    }
  };
  size_t workerCount = std::min<size_t>(static_cast<size_t>(run.jobs), groups.size());
  std::vector<std::jthread> workers;
  for (size_t w = 0; w < workerCount; ++w) workers.emplace_back(work);

  ConvertSummary summary;
  size_t ended = tasks.size();
  for (size_t i = 0; i < tasks.size(); ++i) {
    FileTask& task = tasks[i];
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return task.state != FileTask::kPending; });
    FileTask result = task;
    lock.unlock();
    if (result.state == FileTask::kSkipped) {
      dialogs.ShowError(ExistsText(result.target));
      ++summary.skipped;
      if (run.onFileSkipped) run.onFileSkipped(result.source, result.target);
      continue;
    }
    if (result.state == FileTask::kConverted) {
      ++summary.converted;
      if (run.onFileDone) run.onFileDone(result.source, result.target, true);
      continue;
    }
    ++summary.failed;
    if (run.onFileDone) run.onFileDone(result.source, result.target, false);
    if (result.state == FileTask::kFailed) dialogs.ReportFailure(ReportText(result.message));
    if (result.state == FileTask::kAborted || !run.keepGoing) {
      stop = true;
      ended = i;
      break;
    }
  }
  workers.clear();  // joins
  // Files after the one that ended the run are not touched in a serial
  // run: take back the targets that this run wrote for them.
  for (size_t i = ended + 1; i < tasks.size(); ++i) {
    if (tasks[i].state == FileTask::kConverted) {
      std::error_code ec;
      std::filesystem::remove(tasks[i].target, ec);
    }
  }
  if (summary.failed == 0) files.Reread();
  return summary;
}

}  // namespace

bool TargetExists(const std::string& folder, const std::string& name, UserDialogs& dialogs) {
  if (!EntryExists(JoinPath(folder, name))) return false;
  dialogs.ShowError(ExistsText(name));
  return true;
}

ConvertSummary RunConvert(FileListView& files, UserDialogs& dialogs, const ConvertRun& run) {
  ConvertSummary summary;
  if (!AnySelected(files)) {
    dialogs.ShowMessage(texts::NothingSelected());
    summary.nothingSelected = true;
    return summary;
  }
  if (run.jobs > 1) return RunParallel(files, dialogs, run);
  const std::string folder = files.Folder();
  const int count = files.Count();
  for (int i = 0; i < count; ++i) {
    if (!files.Selected(i)) continue;
    const std::string source = files.Item(i);
    const std::string target = TargetName(source, run.direction);
    if (TargetExists(folder, target, dialogs)) {
      ++summary.skipped;
      if (run.onFileSkipped) run.onFileSkipped(source, target);
      continue;
    }
    FileTask task;
    task.source = source;
    task.target = target;
    ConvertTask(task, run);
    if (task.state == FileTask::kConverted) {
      ++summary.converted;
      if (run.onFileDone) run.onFileDone(source, target, true);
      continue;
    }
    ++summary.failed;
    if (run.onFileDone) run.onFileDone(source, target, false);
    // The silent abort ends the run without a report.
    if (task.state == FileTask::kAborted) return summary;
    dialogs.ReportFailure(ReportText(task.message));
    if (!run.keepGoing) return summary;
  }
  if (summary.failed == 0) files.Reread();
  return summary;
}

void RunDelete(FileListView& files, UserDialogs& dialogs) {
  if (!AnySelected(files)) {
    dialogs.ShowMessage(texts::NothingSelected());
    return;
  }
  if (!dialogs.AskWarning(texts::ConfirmDelete())) return;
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
