#pragma once
// The Convert and Delete commands: what the window's buttons run, and what
// the command line runs over the files it is given.

#include <functional>
#include <string>

#include "app/directions.h"
#include "app/file_list.h"
#include "app/user_dialogs.h"

struct ConvertSummary {
  int converted = 0;
  int skipped = 0;  // targets that already existed
  int failed = 0;
  bool nothingSelected = false;
  bool ranToEnd() const { return !nothingSelected && failed == 0; }
};

struct ConvertRun {
  int direction = 0;
  ConvertOptions options;
  // The window stops at the first failure; the command line may go on.
  bool keepGoing = false;
  // Files converted at a time. With more than one, the dialogs still come
  // in list order, and a run that a failure ends leaves exactly the targets
  // a one-at-a-time run would have left.
  int jobs = 1;
  // Told before each file is converted (source and target name); from the
  // worker threads when jobs > 1.
  std::function<void(const std::string& source, const std::string& target)> onFile;
  // Told after each converted or failed file, in list order, on the calling
  // thread.
  std::function<void(const std::string& source, const std::string& target, bool converted)> onFileDone;
  // Told, after its error dialog, of each file whose target already existed,
  // in list order, on the calling thread.
  std::function<void(const std::string& source, const std::string& target)> onFileSkipped;
};

// True, after the error dialog, when an entry of that name (file, hidden
// file, folder, link: anything) is already in folder.
bool TargetExists(const std::string& folder, const std::string& name, UserDialogs& dialogs);

// Converts the selected items of files in list order. A failure is shown
// through the default error report and ends the run (unless keepGoing);
// the file list is re-read only after a run without failure.
ConvertSummary RunConvert(FileListView& files, UserDialogs& dialogs, const ConvertRun& run);

// Deletes the selected files after the warning question; files that cannot
// be deleted (read-only ones among them) stay, silently. Re-reads the list
// after a confirmed deletion.
void RunDelete(FileListView& files, UserDialogs& dialogs);
