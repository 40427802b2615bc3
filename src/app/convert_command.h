#pragma once
// The Convert and Delete commands: what the window's buttons run, and what
// the command line runs over the files it is given.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/directions.h"
#include "app/file_list.h"
#include "app/user_dialogs.h"

struct ConvertSummary {
  int converted = 0;
  int skipped = 0;  // targets that already existed
  int failed = 0;
  bool nothingSelected = false;
  bool stopped = false;  // asked to stop, the run left files unstarted
  bool ranToEnd() const { return !nothingSelected && failed == 0 && !stopped; }
};

// Where one selected file of a run is read and written. Names resolve
// against the current folder, which the window's file list makes its own.
struct FilePlan {
  std::string source;
  std::string target;
  // The kinds it is read and written as: the run's direction's, or in a run
  // to a target kind that kind and the kind of the source's content.
  PictureKind from = PictureKind::kBmp;
  PictureKind to = PictureKind::kJpeg;
  // A pipe or a device in a run that looks at content: it is looked at
  // once opened, through the stream that its reader then reads.
  bool lookWhenOpened = false;
  // A file that fails before it is read (its content is not what its
  // direction reads, or cannot be looked at): the failure's message and
  // what the system said of it. Empty for a file to convert.
  std::string failure;
  std::string detail;
  // A file whose content is of the run's target kind already: skipped with
  // this message ("already a JPEG picture").
  std::string skip;
};

// How one file of a run ended.
struct FileResult {
  std::string source;
  std::string target;
  enum Status { kConverted, kSkipped, kFailed } status = kFailed;
  // The dialog text as it was shown: the exists message of a skipped file,
  // the failure's report; empty for a converted file and for the silent
  // abort.
  std::string message;
  // More about a failure (the system's or the codec's own words); may be
  // empty.
  std::string detail;
  // What the source's reader said of damaged content it read anyway, each
  // different text once, in the order said. A run over all frames of a GIF
  // gives them with the first frame's result.
  std::vector<std::string> warnings;
  uint64_t bytes = 0;  // written to the target
  double milliseconds = 0;
};

struct ConvertRun {
  DirectionId direction = DirectionId::kBmpToJpg;
  ConvertOptions options;
  // The window stops at the first failure; the command line may go on.
  bool keepGoing = false;
  // Set, from any thread, to stop the run: files already being converted
  // end as usual, the rest are not started and get no report.
  const std::atomic<bool>* stop = nullptr;
  // Files converted at a time. With more than one, the dialogs and results
  // still come in list order, and the targets and messages are those of a
  // one-at-a-time run.
  int jobs = 1;
  // Told before each file is converted (source and target); from the
  // worker threads when jobs > 1.
  std::function<void(const std::string& source, const std::string& target)> onFile;
  // Told of each file's end, converted, skipped or failed, just before its
  // dialog, in list order, on the calling thread.
  std::function<void(const FileResult& result)> onFileDone;
  // Told once when the system let fewer workers start than jobs asks for;
  // the run goes on with started (at least 1).
  std::function<void(int started, int wanted)> onFewerWorkers;
  // Starts a worker; raises std::system_error when the system refuses.
  std::function<std::jthread(std::function<void()> work)> startWorker = [](std::function<void()> work) {
    return std::jthread(std::move(work));
  };
  // Where targets go: beside their sources when empty; else into this
  // folder, under the folder that subFolder gives for the item at index in
  // the file list (relative, "" for none: the part of a walked folder's
  // tree to keep), both made when a target is written into them.
  std::string outputDir;
  std::function<std::string(int index, const std::string& item)> subFolder;
  // An item that fails before anything is read (a folder that a walk could
  // not read): its failure's message, and what the system said into
  // detail; "" for the rest. Such an item has no target.
  std::function<std::string(int index, std::string& detail)> failsBeforehand;
  // kUnknown: every file goes the run's direction. Otherwise each file goes
  // the direction from its content's kind to this kind.
  PictureKind targetKind = PictureKind::kUnknown;
  // Going the run's direction: a source whose content is of another kind
  // fails before it is read, naming both kinds (the window reads every
  // file as its direction says).
  bool checkContent = false;
  // A source whose reader warns fails with kWarningsFailure instead of
  // being written (its warnings still come with its result).
  bool strict = false;
  // An existing target is replaced (renamed over once the new one is
  // complete) instead of skipping the file; of the files of a run that
  // share a target only the first may replace it.
  bool overwrite = false;
};

inline constexpr char kWarningsFailure[] = "The source was read with warnings";

// Where the selected item of that name, at index in the file list, is
// read and written in run.
FilePlan PlanFile(const ConvertRun& run, int index, const std::string& item);

// Converts plan's source into target as a file of run converts (a
// failure of the plan raised as it is), leaving target unpublished; a pipe
// is read to its end. Raises the failure.
void ConvertPlanned(const ConvertRun& run, FilePlan plan, NewTarget& target);

// True, after the error dialog, when an entry named target (file, hidden
// file, folder, link: anything) is there already.
bool TargetExists(const std::string& target, UserDialogs& dialogs);

// Converts the selected items of files in list order. A failure is shown
// through the default error report and ends the run (unless keepGoing);
// the file list is re-read only after a run without failure. A target gets
// its name only once it is complete and every file before it in the list
// has ended as a one-at-a-time run would have it; a file whose target is
// taken meanwhile by someone else is skipped as one taken from the start.
// Where two sources of the run have one target, the later fails, naming
// the earlier (the same source named twice is skipped the second time, as
// its target exists then).
ConvertSummary RunConvert(FileListView& files, UserDialogs& dialogs, const ConvertRun& run);

// Deletes the selected files after the warning question; files that cannot
// be deleted (read-only ones among them) stay, silently. Re-reads the list
// after a confirmed deletion.
void RunDelete(FileListView& files, UserDialogs& dialogs);
