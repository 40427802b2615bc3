#pragma once
// How the end of each file of a run is told: a line "picconv: FILE: TEXT"
// on standard error for a skipped or failed file; on a terminal also a line
// per file, opened as it starts and marked as it ends; with --json one JSON
// object a line on standard output.

#include <deque>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "app/convert_command.h"
#include "cli/progress.h"

class FileReporter {
 public:
  struct Style {
    bool quiet = false;      // no line at all for a skipped file
    bool json = false;       // JSON Lines on out
    bool oneAtATime = true;  // a serial run: a file's line stays open while it works
    bool byFrames = false;   // --frame all: a GIF's frames end one after another, each with a target
  };
  // sources: the files of the run in list order. progress draws on err.
  FileReporter(const std::vector<std::string>& sources, TerminalProgress& progress, std::ostream& out, Style style);

  // A file starts; from any thread.
  void Started(const std::string& source, const std::string& target);
  // A file ended; in list order, on one thread.
  void Ended(const FileResult& result);
  // The whole run ended: with --json, the summary object.
  void Finished(const ConvertSummary& summary, double milliseconds);

 private:
  TerminalProgress& progress_;
  std::ostream& out_;
  Style style_;
  int total_;
  int ended_ = 0;
  std::string lastSource_;  // of the result before, whose frames may follow
  std::mutex mutex_;
  std::map<std::string, std::deque<int>> waiting_;  // list numbers (from 1) of files not started, by source
};

// One JSON object of --json for the end of a file, and the summary; each a
// single line without its newline.
std::string FileResultJson(const FileResult& result);
std::string SummaryJson(const ConvertSummary& summary, double milliseconds);
