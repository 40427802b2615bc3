#include "app/convert_command.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/error_report.h"
#include "app/gif_directions.h"
#include "app/picture_kind.h"
#include "app/texts.h"
#include "platform/cpus.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace {

bool AnySelected(const FileListView& files) {
  for (int i = 0; i < files.Count(); ++i) {
    if (files.Selected(i)) return true;
  }
  return false;
}

bool EntryExists(const std::string& path) {
  // lstat sees every kind of entry, a dangling link included.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string ExistsText(const std::string& name) { return texts::TargetExistsText(name); }

// One file of a run, from its plan to its report. A worker fills it in up
// to a complete target without a name; the calling thread names that
// target and reports, in list order.
struct FileWork {
  FilePlan plan;
  enum class State { kPending, kSkipped, kConverted, kFailed, kAborted, kNotStarted } state = State::kPending;
  std::optional<NewTarget> output;    // kConverted: complete, not yet named
  std::string failure;                // kFailed: the failure's message
  std::string detail;                 // kFailed: what the system said of it
  std::vector<std::string> warnings;  // the source reader's, each text once
  std::string skipped;                // kSkipped for its content's kind: the message
  // --overwrite, for the first file of the run to a target: an existing
  // target is replaced, never one that this run wrote.
  bool mayReplace = false;
  // A run over all frames of a GIF: converted when its turn comes to be
  // reported, on the calling thread, each frame named and reported as soon
  // as it is complete; source is the source when it was opened already.
  bool byFrames = false;
  std::unique_ptr<TFileStream> source;
  uint64_t bytes = 0;
  double milliseconds = 0;
  // kFailed because the system refused memory: worth a second try once
  // the files converted beside it have let theirs go.
  bool memoryRefused = false;
};

bool StopAsked(const ConvertRun& run) { return run.stop != nullptr && run.stop->load(); }

void Fail(FileWork& work, const std::exception& failure) {
  work.state = FileWork::State::kFailed;
  work.memoryRefused = (dynamic_cast<const EOutOfMemory*>(&failure) || dynamic_cast<const std::bad_alloc*>(&failure));
  work.failure = FailureMessage(failure);
  if (const auto* known = dynamic_cast<const Exception*>(&failure)) work.detail = known->Detail();
}

// The folders a target in the output folder lies in, made as needed.
void MakeFolderOf(const std::string& target) {
  const std::filesystem::path folder = std::filesystem::path(target).parent_path();
  if (folder.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw EFCreateError(target, ec.value());
}

// What a plan for content to be looked at once opened reads as, from the
// head of the source.
void TakeKinds(const ConvertRun& run, FilePlan& plan, std::span<const uint8_t> head) {
  if (run.targetKind != PictureKind::kUnknown) {
    plan.from = KindToRead(plan.source, head, run.targetKind);
  } else {
    CheckContent(plan.from, head);
  }
}

// The plan's source, opened; a pipe or a device is looked at through it.
std::unique_ptr<TFileStream> OpenSource(const ConvertRun& run, FilePlan& plan) {
  auto source = std::make_unique<TFileStream>(plan.source, fmOpenRead);
  if (plan.lookWhenOpened) {
    TakeKinds(run, plan, ReadHead(*source));
    plan.lookWhenOpened = false;
  }
  return source;
}

// Fails a file whose source was read with warnings, dropping what it made.
void FailForWarnings(FileWork& work) {
  work.state = FileWork::State::kFailed;
  work.failure = kWarningsFailure;
  work.output.reset();
  work.bytes = 0;
}

// Converts one file as far as it goes without touching any name: the part
// that may run on a worker thread.
void Convert(FileWork& work, const ConvertRun& run) {
  using State = FileWork::State;
  if (!work.plan.failure.empty()) {
    work.state = State::kFailed;
    work.failure = work.plan.failure;
    work.detail = work.plan.detail;
    return;
  }
  if (!work.plan.skip.empty()) {
    work.state = State::kSkipped;
    work.skipped = work.plan.skip;
    return;
  }
  std::unique_ptr<TFileStream> source;
  if (work.plan.lookWhenOpened && run.targetKind != PictureKind::kUnknown) {
    // The kind it reads as decides whether it goes frame by frame.
    try {
      source = OpenSource(run, work.plan);
    } catch (const EAlreadyOfKind& already) {
      work.state = State::kSkipped;
      work.skipped = already.what();
      return;
    } catch (const std::exception& failure) {
      Fail(work, failure);
      return;
    }
  }
  const std::span<const KindEntry> kinds = PictureKinds();
  if (run.options.allFrames && std::any_of(kinds.begin(), kinds.end(), [&](const KindEntry& kind) {
        return kind.codec.kind == work.plan.from && kind.frames;
      })) {
    work.byFrames = true;
    work.source = std::move(source);
    return;
  }
  if (!work.mayReplace && EntryExists(work.plan.target)) {
    work.state = State::kSkipped;
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  // This file's own options: the reader's warnings go to its work.
  ConvertOptions options = run.options;
  options.warning = [&work](const std::string& text) {
    if (std::find(work.warnings.begin(), work.warnings.end(), text) == work.warnings.end()) {
      work.warnings.push_back(text);
    }
  };
  try {
    if (run.onFile) run.onFile(work.plan.source, work.plan.target);
    if (!run.outputDir.empty()) MakeFolderOf(work.plan.target);
    if (!source) source = OpenSource(run, work.plan);
    NewTarget target(work.plan.target, work.mayReplace);
    ConvertStream(work.plan.from, work.plan.to, *source, target, options);
    // A pipe is read to its end before its target may be named.
    source->ReadToEnd();
    target.Stream();  // steps that saved nothing still leave an empty file
    if (run.options.keepDates) target.TakeDatesOf(work.plan.source);
    work.bytes = target.Bytes();
    work.output = std::move(target);
    work.state = State::kConverted;
    if (run.strict && !work.warnings.empty()) FailForWarnings(work);
  } catch (const ENameTaken&) {
    // Taken since the check: as if it had been there from the start.
    work.state = State::kSkipped;
  } catch (const EAbort&) {
    work.state = State::kAborted;
  } catch (const std::exception& failure) {
    Fail(work, failure);
  }
  work.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string TargetIdentity(const std::string& path);

// The targets a run has named so far, each with its source: a target
// that only shows when a file is read (a frame's) may meet another file's,
// and the later of the two fails naming the earlier, as the sources that
// share a planned target do; neither skips nor replaces what this run
// wrote.
class NamedTargets {
 public:
  // The earlier source that target was named for, unless it is source.
  const std::string* OtherSource(const std::string& target, const std::string& source) {
    // Resolving a path costs a call to the system per folder on its way:
    // the targets are resolved only once one could be met (never in a run
    // of one picture).
    if (added_.empty() && sources_.empty()) return nullptr;
    for (auto& [path, from] : added_) sources_.try_emplace(TargetIdentity(path), std::move(from));
    added_.clear();
    const auto found = sources_.find(TargetIdentity(target));
    if (found == sources_.end() || TargetIdentity(found->second) == TargetIdentity(source)) return nullptr;
    return &found->second;
  }
  void Add(const std::string& target, const std::string& source) { added_.emplace_back(target, source); }

 private:
  std::map<std::string, std::string> sources_;
  std::vector<std::pair<std::string, std::string>> added_;  // in the order named, not yet resolved
};

std::string AlsoThatOf(const std::string& target, const std::string& other) {
  return "Target " + target + " is also that of " + other;
}

// Counts and tells of one result of a file converted frame by frame;
// false when the run ends here.
bool TellFrame(FileResult& result, UserDialogs& dialogs, const ConvertRun& run, ConvertSummary& summary) {
  bool goOn = true;
  switch (result.status) {
    case FileResult::kConverted: ++summary.converted; break;
    case FileResult::kSkipped:
      result.message = ExistsText(result.target);
      ++summary.skipped;
      break;
    case FileResult::kFailed:
      ++summary.failed;
      goOn = run.keepGoing && !result.message.empty();
      break;
  }
  if (run.onFileDone) run.onFileDone(result);
  if (result.status == FileResult::kSkipped) dialogs.ShowError(result.message);
  if (result.status == FileResult::kFailed && !result.message.empty()) dialogs.ReportFailure(result.message);
  return goOn;
}

// Thrown through the frames when the run ends at one of them.
struct EndOfRun {};

// A file converted frame by frame, on the calling thread when its turn
// comes: each frame's target, under the exists rule, is named and reported
// as a file of its own as soon as it is complete, before the next frame
// is drawn, so that no frame waits for its name and an interrupted run
// leaves the frames done so far. A failure that no frame's target holds
// is the file's. The reader's warnings come with the first result after
// them; with strict, a warning fails the file at the next frame.
bool ConvertAndReportFrames(FileWork& work, UserDialogs& dialogs, const ConvertRun& run, ConvertSummary& summary,
                            NamedTargets& named) {
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  ConvertOptions options = run.options;
  options.warning = [&work](const std::string& text) {
    if (std::find(work.warnings.begin(), work.warnings.end(), text) == work.warnings.end()) {
      work.warnings.push_back(text);
    }
  };
  size_t warningsTold = 0;
  const auto result = [&](const std::string& target, FileResult::Status status) {
    FileResult r;
    r.source = work.plan.source;
    r.target = target;
    r.status = status;
    r.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    r.warnings.assign(work.warnings.begin() + static_cast<std::ptrdiff_t>(warningsTold), work.warnings.end());
    warningsTold = work.warnings.size();
    start = Clock::now();
    return r;
  };
  const auto checkWarnings = [&] {
    if (run.strict && !work.warnings.empty()) throw Exception(kWarningsFailure);
  };
  std::optional<NewTarget> pending;
  // Names the frame written last and tells of it.
  const auto finishPending = [&] {
    if (!pending) return true;
    checkWarnings();
    FileResult r = result(pending->Path(), FileResult::kConverted);
    try {
      if (run.options.keepDates) pending->TakeDatesOf(work.plan.source);
      r.bytes = pending->Bytes();
      pending->Publish();
      named.Add(r.target, work.plan.source);
    } catch (const ENameTaken&) {
      r.status = FileResult::kSkipped;
      r.bytes = 0;
    } catch (const std::exception& failed) {
      r.status = FileResult::kFailed;
      r.bytes = 0;
      r.message = ReportText(FailureMessage(failed));
      if (const auto* known = dynamic_cast<const Exception*>(&failed)) r.detail = known->Detail();
    }
    pending.reset();
    return TellFrame(r, dialogs, run, summary);
  };
  std::string current = work.plan.target;
  try {
    if (run.onFile) run.onFile(work.plan.source, work.plan.target);
    if (!run.outputDir.empty()) MakeFolderOf(work.plan.target);
    if (!work.source) work.source = OpenSource(run, work.plan);
    KindEntryOf(work.plan.from).frames(work.plan.to, *work.source, options, [&](int frame) -> NewTarget* {
      // The document is read whole before its first frame is drawn.
      if (frame == 1) work.source->ReadToEnd();
      if (!finishPending()) throw EndOfRun{};
      checkWarnings();
      current = FrameTargetName(work.plan.target, frame);
      if (const std::string* other = named.OtherSource(current, work.plan.source)) {
        FileResult met = result(current, FileResult::kFailed);
        met.message = ReportText(AlsoThatOf(current, *other));
        if (!TellFrame(met, dialogs, run, summary)) throw EndOfRun{};
        return nullptr;
      }
      if (work.mayReplace || !EntryExists(current)) {
        pending.emplace(current, work.mayReplace);
        try {
          pending->Stream();
          return &*pending;
        } catch (const ENameTaken&) {
          pending.reset();
        }
      }
      FileResult skipped = result(current, FileResult::kSkipped);
      if (!TellFrame(skipped, dialogs, run, summary)) throw EndOfRun{};
      return nullptr;
    });
    work.source.reset();
    return finishPending();
  } catch (const EndOfRun&) {
    return false;
  } catch (const std::exception& failed) {
    // The frame being drawn is dropped unnamed.
    pending.reset();
    work.source.reset();
    FileResult r = result(current, FileResult::kFailed);
    if (!dynamic_cast<const EAbort*>(&failed)) {
      r.message = ReportText(FailureMessage(failed));
      if (const auto* known = dynamic_cast<const Exception*>(&failed)) r.detail = known->Detail();
    }
    return TellFrame(r, dialogs, run, summary);
  }
}

// Ends one file, in list order on the calling thread: names its target,
// shows its dialog and tells the caller. False when the run ends here.
bool Report(FileWork& work, UserDialogs& dialogs, const ConvertRun& run, ConvertSummary& summary, NamedTargets& named) {
  using State = FileWork::State;
  if (work.state == State::kNotStarted) {
    // Asked to stop before it: this file and the rest go unreported.
    summary.stopped = true;
    return false;
  }
  if (work.byFrames) return ConvertAndReportFrames(work, dialogs, run, summary, named);
  const bool toItsTarget = work.state == State::kConverted || (work.state == State::kSkipped && work.skipped.empty());
  if (const std::string* other = toItsTarget ? named.OtherSource(work.plan.target, work.plan.source) : nullptr) {
    work.output.reset();
    work.state = State::kFailed;
    work.failure = AlsoThatOf(work.plan.target, *other);
    work.detail.clear();
  }
  if (work.state == State::kConverted) {
    try {
      work.output->Publish();
      named.Add(work.plan.target, work.plan.source);
    } catch (const ENameTaken&) {
      work.state = State::kSkipped;
    } catch (const std::exception& failure) {
      Fail(work, failure);
    }
    work.output.reset();
  }
  FileResult result;
  result.source = work.plan.source;
  result.target = work.plan.target;
  result.milliseconds = work.milliseconds;
  result.warnings = work.warnings;
  bool goOn = true;
  switch (work.state) {
    case State::kPending:
    case State::kSkipped:
      result.status = FileResult::kSkipped;
      result.message = work.skipped.empty() ? ExistsText(work.plan.target) : work.skipped;
      ++summary.skipped;
      break;
    case State::kConverted:
      result.status = FileResult::kConverted;
      result.bytes = work.bytes;
      ++summary.converted;
      break;
    case State::kFailed:
      result.status = FileResult::kFailed;
      result.message = ReportText(work.failure);
      result.detail = work.detail;
      ++summary.failed;
      goOn = run.keepGoing;
      break;
    case State::kNotStarted:  // handled above
      break;
    case State::kAborted:
      // The silent abort ends the run without a report.
      result.status = FileResult::kFailed;
      ++summary.failed;
      goOn = false;
      break;
  }
  if (run.onFileDone) run.onFileDone(result);
  if (result.status == FileResult::kSkipped) dialogs.ShowError(result.message);
  if (work.state == State::kFailed) dialogs.ReportFailure(result.message);
  return goOn;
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

// The folder entry a path names: its folder resolved, its own name kept,
// so that a symbolic link is itself and not the file it points to.
std::string EntryIdentity(const std::string& path) {
  const std::filesystem::path entry(path);
  const std::filesystem::path folder = entry.parent_path();
  return (std::filesystem::path(TargetIdentity(folder.empty() ? "." : folder.string())) / entry.filename()).string();
}

// A later source whose target is an earlier one's fails, naming that one:
// one of them would be lost, reported as skipped. The same source again
// is left to find the target it made.
void FailSharedTargets(std::vector<FileWork>& works) {
  // A lone file shares its target with none (and looking up a target's
  // folders costs a small command a tenth of its system calls).
  const auto planned = std::ranges::count_if(works, [](const FileWork& work) { return work.plan.failure.empty(); });
  if (planned < 2) return;
  std::map<std::string, const FilePlan*> first;
  for (FileWork& work : works) {
    FilePlan& plan = work.plan;
    if (!plan.failure.empty()) continue;
    const auto [found, added] = first.try_emplace(TargetIdentity(plan.target), &plan);
    if (added || TargetIdentity(found->second->source) == TargetIdentity(plan.source)) continue;
    plan.failure = AlsoThatOf(plan.target, found->second->source);
  }
}

// The files of a run whose targets are one file, each group in list
// order. (A file whose source another one writes has that file's target as
// its own target too: a source carries the target's extension then.)
std::vector<std::vector<size_t>> GroupBySharedTarget(const std::vector<FileWork>& works) {
  std::vector<std::vector<size_t>> groups;
  std::map<std::string, size_t> groupOfTarget;
  for (size_t i = 0; i < works.size(); ++i) {
    // A file without a target is a group of its own.
    const std::string key =
        works[i].plan.target.empty() ? "\n" + std::to_string(i) : TargetIdentity(works[i].plan.target);
    auto [group, added] = groupOfTarget.try_emplace(key, groups.size());
    if (added) groups.emplace_back();
    groups[group->second].push_back(i);
  }
  return groups;
}

ConvertSummary RunOneAtATime(std::vector<FileWork>& works, UserDialogs& dialogs, const ConvertRun& run) {
  ConvertSummary summary;
  NamedTargets named;
  for (FileWork& work : works) {
    if (StopAsked(run)) {
      work.state = FileWork::State::kNotStarted;
    } else {
      Convert(work, run);
    }
    if (!Report(work, dialogs, run, summary, named)) break;
  }
  return summary;
}

// How far workers may run ahead of the report: a few files each, but no
// more than the open files the process may hold, as each target waiting
// for its name holds one (and each worker one more for its source).
size_t FilesAhead(size_t workers) {
  size_t ahead = 4 * workers;
  struct rlimit files {};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    const size_t room = files.rlim_cur > 64 ? static_cast<size_t>(files.rlim_cur - 64) / 2 : 1;
    ahead = std::min(ahead, room);
  }
  return std::max<size_t>(ahead, 1);
}

// Files converted at a time by workers while the calling thread names and
// reports them in list order. Files whose targets are one file go one
// after another on one worker, so that each finds its target as the
// earlier ones left it. Workers keep at most a few files per worker ahead
// of the report, so that targets waiting for their names stay few. A
// worker wakes only when it can go on: when a file's report lets it take
// the next one, or the run stops. The CPUs left beside the workers are
// shared by the row threads of the files they convert.
class ParallelRun {
 public:
  ParallelRun(std::vector<FileWork>& works, const ConvertRun& run)
      : works_(works), run_(run), ready_(works.size(), false) {}

  ConvertSummary Run(UserDialogs& dialogs) {
    // One file at a time needs no groups (which look up every target's
    // folders).
    if (run_.jobs <= 1 || works_.size() <= 1) return RunOneAtATime(works_, dialogs, run_);
    groups_ = GroupBySharedTarget(works_);
    const size_t wanted = std::min<size_t>(static_cast<size_t>(run_.jobs), groups_.size());
    if (wanted <= 1) return RunOneAtATime(works_, dialogs, run_);
    std::vector<std::jthread> workers = StartWorkers(wanted);
    if (workers.empty()) return RunOneAtATime(works_, dialogs, run_);
    share_.Give(UsableCpus() - static_cast<int>(workers.size()));
    {
      std::lock_guard lock(mutex_);
      ahead_ = FilesAhead(workers.size());
      started_ = true;
    }
    canTake_.notify_one();

    // However the report ends, even by a throw from a dialog or a
    // callback, the workers stop before they are joined.
    struct StopWorkers {
      ParallelRun& run;
      ~StopWorkers() { run.Stop(); }
    } stopWorkers{*this};
    ConvertSummary summary;
    NamedTargets named;
    for (size_t i = 0; i < works_.size(); ++i) {
      {
        std::unique_lock lock(mutex_);
        awaited_ = i;
        isReady_.wait(lock, [&] { return ready_[i]; });
      }
      const bool goOn = Report(works_[i], dialogs, run_, summary, named);
      bool take = false;
      {
        std::lock_guard lock(mutex_);
        reported_ = i + 1;
        take = CanTake();
      }
      if (take) canTake_.notify_one();
      if (!goOn) break;
    }
    return summary;  // joins the workers; targets still without names go with works_
  }

 private:
  // As many workers as the system lets start, up to wanted. Where it
  // refuses one, it is at a limit (threads, memory for their stacks): half
  // of those started go again before they take any work, so that the
  // others have room to convert.
  std::vector<std::jthread> StartWorkers(size_t wanted) {
    std::vector<std::jthread> workers;
    for (size_t w = 0; w < wanted; ++w) {
      try {
        workers.push_back(run_.startWorker([this, w] { Work(w); }));
      } catch (const std::system_error&) {
        break;
      }
    }
    if (workers.size() == wanted) return workers;
    const size_t kept = std::max<size_t>(workers.size() / 2, 1);
    {
      std::lock_guard lock(mutex_);
      kept_ = kept;
    }
    canTake_.notify_all();
    if (workers.size() > kept) workers.erase(workers.begin() + static_cast<std::ptrdiff_t>(kept), workers.end());
    if (run_.onFewerWorkers) run_.onFewerWorkers(static_cast<int>(kept), static_cast<int>(wanted));
    return workers;
  }

  // Under mutex_: whether a worker may take the next group now.
  bool CanTake() const {
    return started_ && !stop_ && memoryWaiters_ == 0 && next_ < groups_.size() &&
           groups_[next_].front() < reported_ + ahead_;
  }

  void Work(size_t index) {
    UseCpuShare cpus(share_);
    for (;;) {
      const std::vector<size_t>* group = nullptr;
      bool more = false;
      {
        std::unique_lock lock(mutex_);
        canTake_.wait(lock, [&] { return stop_ || index >= kept_ || next_ >= groups_.size() || CanTake(); });
        if (stop_ || index >= kept_ || next_ >= groups_.size()) return;
        group = &groups_[next_++];
        more = CanTake();
      }
      // The next group is there to take too: one more worker goes on.
      if (more) canTake_.notify_one();
      // A later file of the group finds the target that an earlier one
      // made, though it has no name yet.
      bool targetMade = false;
      for (size_t i : *group) {
        // Only this worker writes the file's work until it is ready.
        FileWork& work = works_[i];
        if (Stopped()) {
          work.state = FileWork::State::kSkipped;
        } else if (StopAsked(run_)) {
          work.state = FileWork::State::kNotStarted;
        } else if (targetMade && work.plan.failure.empty()) {
          work.state = FileWork::State::kSkipped;
        } else {
          ConvertOnWorker(work);
          targetMade = work.state == FileWork::State::kConverted;
        }
        bool awaited = false;
        {
          std::lock_guard lock(mutex_);
          ready_[i] = true;
          awaited = awaited_ == i;
        }
        if (awaited) isReady_.notify_one();
      }
    }
  }

  // Converts a file; one that the system refused memory waits, while no
  // worker takes new files, for the files converted beside it to end, and
  // tries once more alone.
  void ConvertOnWorker(FileWork& work) {
    {
      std::lock_guard lock(mutex_);
      ++running_;
    }
    Convert(work, run_);
    std::unique_lock lock(mutex_);
    --running_;
    if (work.state != FileWork::State::kFailed || !work.memoryRefused) {
      const bool freed = running_ == 0 && memoryWaiters_ > 0;
      lock.unlock();
      if (freed) memoryFree_.notify_all();
      return;
    }
    ++memoryWaiters_;
    memoryFree_.wait(lock, [&] { return stop_ || (running_ == 0 && !retrying_); });
    if (!stop_) {
      retrying_ = true;
      ++running_;
      lock.unlock();
      FilePlan plan = std::move(work.plan);
      work = FileWork{};
      work.plan = std::move(plan);
      Convert(work, run_);
      lock.lock();
      --running_;
      retrying_ = false;
    }
    --memoryWaiters_;
    const bool others = memoryWaiters_ > 0;
    const bool take = CanTake();
    lock.unlock();
    if (others) memoryFree_.notify_all();
    if (take) canTake_.notify_all();
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    canTake_.notify_all();
    memoryFree_.notify_all();
  }

  bool Stopped() {
    std::lock_guard lock(mutex_);
    return stop_;
  }

  std::vector<FileWork>& works_;
  const ConvertRun& run_;
  std::vector<std::vector<size_t>> groups_;  // set before the workers start
  CpuShare share_{0};
  std::mutex mutex_;
  std::condition_variable canTake_;     // workers: CanTake() or the run ends
  std::condition_variable isReady_;     // the report: ready_[awaited_]
  std::condition_variable memoryFree_;  // a refused file: running_ fell to 0
  std::vector<bool> ready_;             // under mutex_, as the rest below
  size_t awaited_ = 0;                  // the file the report waits for
  size_t next_ = 0;                     // the next group to take
  size_t reported_ = 0;                 // files reported so far
  size_t ahead_ = 0;
  size_t kept_ = SIZE_MAX;  // workers from this index on end at once
  int running_ = 0;         // files being converted
  int memoryWaiters_ = 0;   // refused files waiting to try again
  bool retrying_ = false;
  bool started_ = false;
  bool stop_ = false;
};

}  // namespace

FilePlan PlanFile(const ConvertRun& run, int index, const std::string& item) {
  FilePlan plan;
  plan.source = item;
  plan.from = DirectionOf(run.direction).source;
  plan.to = run.targetKind != PictureKind::kUnknown ? run.targetKind : DirectionOf(run.direction).target;
  if (run.failsBeforehand) {
    plan.failure = run.failsBeforehand(index, plan.detail);
    if (!plan.failure.empty()) return plan;
  }
  try {
    if (run.targetKind != PictureKind::kUnknown || run.checkContent) {
      const std::optional<std::vector<uint8_t>> head = PlainFileHead(item);
      if (head) {
        TakeKinds(run, plan, *head);
      } else {
        plan.lookWhenOpened = true;
      }
    }
  } catch (const EAlreadyOfKind& already) {
    plan.skip = already.what();
  } catch (const std::exception& failure) {
    plan.failure = FailureMessage(failure);
    if (const auto* known = dynamic_cast<const Exception*>(&failure)) plan.detail = known->Detail();
  }
  plan.target = TargetName(item, plan.to);
  if (!run.outputDir.empty()) {
    std::filesystem::path folder(run.outputDir);
    if (run.subFolder) folder /= run.subFolder(index, item);
    plan.target = (folder / std::filesystem::path(plan.target).filename()).lexically_normal().string();
  }
  return plan;
}

void ConvertPlanned(const ConvertRun& run, FilePlan plan, NewTarget& target) {
  if (!plan.failure.empty()) throw Exception(plan.failure, plan.detail);
  // Its kinds were not taken: nothing to convert it for.
  if (!plan.skip.empty()) throw EAlreadyOfKind(plan.skip);
  std::unique_ptr<TFileStream> source = OpenSource(run, plan);
  ConvertStream(plan.from, plan.to, *source, target, run.options);
  source->ReadToEnd();
}

bool TargetExists(const std::string& target, UserDialogs& dialogs) {
  if (!EntryExists(target)) return false;
  dialogs.ShowError(ExistsText(target));
  return true;
}

ConvertSummary RunConvert(FileListView& files, UserDialogs& dialogs, const ConvertRun& run) {
  if (!AnySelected(files)) {
    dialogs.ShowMessage(texts::NothingSelected());
    ConvertSummary summary;
    summary.nothingSelected = true;
    return summary;
  }
  std::vector<FileWork> works;
  const int count = files.Count();
  for (int i = 0; i < count; ++i) {
    if (!files.Selected(i)) continue;
    works.emplace_back();
    works.back().plan = PlanFile(run, i, files.Item(i));
  }
  FailSharedTargets(works);
  if (run.overwrite) {
    // A name that one of the run's sources holds is never replaced: such a
    // file is skipped as it is without --overwrite.
    std::set<std::string> sources;
    for (const FileWork& work : works) sources.insert(EntryIdentity(work.plan.source));
    for (const std::vector<size_t>& group : GroupBySharedTarget(works)) {
      FileWork& first = works[group.front()];
      first.mayReplace = !sources.contains(EntryIdentity(first.plan.target));
    }
  }
  ParallelRun parallel(works, run);
  const ConvertSummary summary = parallel.Run(dialogs);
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
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) continue;
    ::unlink(name.c_str());
  }
  files.Reread();
}
