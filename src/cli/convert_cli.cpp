#include "cli/convert_cli.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "app/convert_command.h"
#include "app/directions.h"
#include "app/error_report.h"
#include "app/picture_kind.h"
#include "cli/arguments.h"
#include "cli/file_report.h"
#include "cli/file_sources.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/standard_streams.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace {

// The files of the run, all selected, resolved against the current
// directory as given.
class ArgumentFileList : public FileListView {
 public:
  explicit ArgumentFileList(std::vector<SourceFile> files) : files_(std::move(files)) {}
  std::string Folder() const override { return {}; }
  int Count() const override { return static_cast<int>(files_.size()); }
  std::string Item(int index) const override { return files_.at(static_cast<size_t>(index)).path; }
  bool Selected(int) const override { return true; }
  void Reread() override {}

 private:
  std::vector<SourceFile> files_;
};

constexpr char kConvertUsage[] =
    "usage: picconv convert -d DIRECTION [OPTIONS] FILE...\n"
    "       picconv convert --to KIND [OPTIONS] FILE...";

using ConvertRequest = CommandRequest;

ConvertRequest ParseConvertWords(const std::vector<std::string>& args) {
  ConvertRequest request;
  ParseOptions(cbConvert, args, request);
  if (request.help) return request;
  if (!request.direction && request.run.targetKind == PictureKind::kUnknown) {
    throw UsageError("no direction given (-d or --to)");
  }

  if (request.files.empty() && request.fileLists.empty()) throw UsageError("no files given");
  if (request.nulSeparated && request.fileLists.empty()) throw UsageError("-0 needs --files-from");
  if (request.toStandardOutput && request.json) throw UsageError("--stdout and --json both write standard output");
  if (request.toStandardOutput && request.run.options.allFrames) {
    throw UsageError("--stdout takes one target; --frame all writes one a frame");
  }
  if (request.toStandardOutput && !request.run.outputDir.empty()) {
    throw UsageError("--stdout and --output-dir exclude each other");
  }
  if (std::count(request.fileLists.begin(), request.fileLists.end(), "-") > 1) {
    throw UsageError("standard input can be read only once (--files-from -)");
  }
  return request;
}

// One line for each option given that does nothing in this run: one about
// targets when no target is of its kind, one about sources when no source
// can be (going --to a kind, the sources are of the other kinds).
std::vector<std::string> NoEffectWarnings(const ConvertRequest& request) {
  const ConvertRun& run = request.run;
  PictureKind target = run.targetKind;
  std::optional<PictureKind> source;
  if (request.direction) {
    target = DirectionOf(*request.direction).target;
    source = DirectionOf(*request.direction).source;
  }
  const struct {
    const char* option;
    PictureKind kind;
    bool ofTargets;
  } rules[] = {
      {"--quality", PictureKind::kJpeg, true},  {"--encoder", PictureKind::kGif, true},
      {"--reduction", PictureKind::kGif, true}, {"--dither", PictureKind::kGif, true},
      {"--bits", PictureKind::kGif, true},      {"--background", PictureKind::kGif, false},
      {"--frame", PictureKind::kGif, false},    {"--auto-orient", PictureKind::kJpeg, false},
  };
  std::vector<std::string> lines;
  for (const auto& rule : rules) {
    if (std::find(request.given.begin(), request.given.end(), rule.option) == request.given.end()) continue;
    const bool useless = rule.ofTargets ? target != rule.kind : (source ? *source != rule.kind : target == rule.kind);
    if (!useless) continue;
    std::string line = std::string("picconv: warning: ") + rule.option + " has no effect ";
    if (rule.ofTargets || source) {
      line += std::string("on ") + PictureKindName(rule.ofTargets ? target : *source) +
              (rule.ofTargets ? " targets" : " sources");
    } else {
      line += std::string("going to ") + PictureKindName(target) + " (it acts on " + PictureKindName(rule.kind) +
              " sources)";
    }
    lines.push_back(line);
  }
  return lines;
}

// The extensions of the files that -r finds in a folder: those of the
// direction's source; going to a kind, those of the other kinds.
std::vector<std::string> SourceExtensions(const ConvertRun& run) {
  std::vector<std::string> extensions;
  for (const KindEntry& kind : PictureKinds()) {
    const bool source = run.targetKind == PictureKind::kUnknown ? kind.codec.kind == DirectionOf(run.direction).source
                                                                : kind.codec.kind != run.targetKind;
    if (source) extensions.insert(extensions.end(), kind.codec.extensions.begin(), kind.codec.extensions.end());
  }
  return extensions;
}

// ".jpg, .jpeg or .gif".
std::string ExtensionList(const std::vector<std::string>& extensions) {
  std::string list;
  for (size_t i = 0; i < extensions.size(); ++i) {
    if (i > 0) list += i + 1 == extensions.size() ? " or " : ", ";
    list += extensions[i];
  }
  return list;
}

// The request's files in order: the FILE words, then the names of each
// list; with -r each folder among them stands for the files under it.
// Returns false after telling err when a list or a folder cannot be read;
// tells err of a folder with no file to convert and sets noMatch.
bool GatherSources(const ConvertRequest& request, std::istream& in, std::ostream& err, std::vector<SourceFile>& sources,
                   bool& noMatch) {
  std::vector<std::string> names = request.files;
  for (const std::string& list : request.fileLists) {
    std::vector<std::string> listed;
    if (list == "-") {
      listed = ReadNameList(in, request.nulSeparated);
    } else {
      TMemoryStream bytes;
      try {
        bytes.LoadFromFile(list);
      } catch (const std::exception& failure) {
        err << FileMessageLine(list, "cannot read the list of files", FailureDetail(failure)) << "\n";
        return false;
      }
      std::istringstream file(std::string(bytes.Bytes().begin(), bytes.Bytes().end()));
      listed = ReadNameList(file, request.nulSeparated);
    }
    names.insert(names.end(), listed.begin(), listed.end());
  }
  const std::vector<std::string> extensions = SourceExtensions(request.run);
  for (const std::string& name : names) {
    if (!request.recursive || !IsFolder(name)) {
      sources.push_back({name, {}});
      continue;
    }
    try {
      const std::vector<SourceFile> found = FilesUnder(name, extensions);
      if (found.empty()) {
        err << FileMessageLine(name,
                               "no file to convert in the folder (none ends in " + ExtensionList(extensions) + ")")
            << "\n";
        noMatch = true;
      }
      sources.insert(sources.end(), found.begin(), found.end());
    } catch (const std::filesystem::filesystem_error& failure) {
      err << FileMessageLine(failure.path1().string(), "cannot read the folder", failure.code().message()) << "\n";
      return false;
    }
  }
  return true;
}

// A folder of its own under the system's temporary folder, removed with
// what it holds when the object goes.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string name = std::string(base && *base ? base : "/tmp") + "/picconv-XXXXXX";
    if (!::mkdtemp(name.data()))
      throw std::system_error(errno, std::generic_category(), "cannot make a scratch folder");
    path_ = name;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// --stdout: the one source's target is written in a scratch folder and,
// once complete, copied to out, so that out never gets half a picture.
int ConvertToStandardOutput(const ConvertRequest& request, const SourceFile& source, std::ostream& out,
                            std::ostream& err, TerminalProgress& progress) {
  ConvertOptions options = request.run.options;
  options.progress = progress.Handler();
  options.tellStages = progress.Enabled();
  std::vector<std::string> warnings;
  options.warning = [&](const std::string& text) {
    if (std::find(warnings.begin(), warnings.end(), text) != warnings.end()) return;
    warnings.push_back(text);
    progress.Line(WarningLine(source.path, text));
  };
  int status = 0;
  try {
    ConvertRun run = request.run;
    run.options = options;
    run.checkContent = true;
    FilePlan plan = PlanFile(run, source.path);
    ScratchFolder scratch;
    plan.target = (scratch.Path() / std::filesystem::path(plan.target).filename()).string();
    const std::string target = plan.target;
    ConvertPlanned(run, std::move(plan));
    if (request.run.strict && !warnings.empty()) throw Exception(kWarningsFailure);
    TMemoryStream written;
    written.LoadFromFile(target);
    WriteWholeOutput(out, written.Bytes());
  } catch (const std::exception& failure) {
    progress.ClearBar();
    err << FileMessageLine(source.path, ReportText(FailureMessage(failure)), FailureDetail(failure)) << "\n";
    status = 1;
  }
  // Standard output holds the picture: the summary goes with the messages.
  if (request.run.keepGoing) err << "converted " << (1 - status) << ", skipped 0, failed " << status << "\n";
  return status;
}

// The dialogs of a run on the command line: what is said of a file comes
// with its result (FileReporter); only the rest is printed here.
class RunDialogs : public UserDialogs {
 public:
  explicit RunDialogs(TerminalProgress& progress) : progress_(progress) {}
  void ShowMessage(const std::string& text) override { progress_.Line(text); }
  void ShowError(const std::string&) override {}
  bool AskWarning(const std::string& text) override {
    progress_.Line(text);
    return false;  // nobody can answer
  }
  void ReportFailure(const std::string&) override {}

 private:
  TerminalProgress& progress_;
};

// Converts the files, telling of each as it starts and ends.
int RunFiles(ConvertRequest& request, std::vector<SourceFile> sources, std::ostream& out, TerminalProgress& progress) {
  ConvertRun& run = request.run;
  std::vector<std::string> names;
  std::map<std::string, std::string> subfolders;  // of the files found under a named folder
  for (const SourceFile& source : sources) {
    names.push_back(source.path);
    subfolders.try_emplace(source.path, source.subfolder);
  }
  // A file is read as its content says, and one that is not what -d reads
  // fails naming both kinds.
  run.checkContent = true;
  run.subFolder = [&subfolders](const std::string& item) {
    const auto found = subfolders.find(item);
    return found == subfolders.end() ? std::string() : found->second;
  };
  const bool oneAtATime = run.jobs <= 1;
  FileReporter reporter(names, progress, out, {request.quiet, request.json, oneAtATime, run.options.allFrames});
  if (progress.Enabled()) {
    // One file at a time: each file's own bar on its line. Several: one bar
    // for the run, drawn from the workers.
    run.options.progress = oneAtATime ? progress.Handler() : progress.RunHandler(static_cast<int>(names.size()));
    run.options.tellStages = oneAtATime;
  }
  run.onFile = [&](const std::string& source, const std::string& target) { reporter.Started(source, target); };
  run.onFileDone = [&](const FileResult& result) { reporter.Ended(result); };
  run.onFewerWorkers = [&](int started, int wanted) {
    progress.Line("picconv: only " + std::to_string(started) + " of " + std::to_string(wanted) +
                  " workers could start; converting with " + std::to_string(started));
  };
  RunDialogs dialogs(progress);
  ArgumentFileList list(std::move(sources));
  const auto start = std::chrono::steady_clock::now();
  const ConvertSummary summary = RunConvert(list, dialogs, run);
  progress.ClearBar();
  reporter.Finished(summary,
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  // With --json the summary object takes the place of the line.
  if (run.keepGoing && !request.json) {
    out << "converted " << summary.converted << ", skipped " << summary.skipped << ", failed " << summary.failed
        << "\n";
  }
  return summary.ranToEnd() ? 0 : 1;
}

}  // namespace

std::string ConvertHelp() {
  return std::string("options of convert:\n") + OptionsHelp(cbConvert) +
         "  an option's value may also follow '=' (--bits=4) or, for a one-letter option,\n"
         "  be attached (-j4, -dgif2bmp); after -- every word is a file name\n";
}

int RunConvertCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
                      bool terminal) {
  ConvertRequest request;
  try {
    request = ParseConvertWords(args);
  } catch (const UsageError& problem) {
    err << UsageErrorLine("convert", problem.what()) << "\n";
    return 2;
  }
  if (request.help) {
    out << kConvertUsage << "\n" << ConvertHelp();
    return 0;
  }
  for (const std::string& line : NoEffectWarnings(request)) err << line << "\n";
  std::vector<SourceFile> sources;
  bool noMatch = false;  // a folder of -r without a file to convert: the run fails, as mogrify's
  if (!GatherSources(request, in, err, sources, noMatch)) return 1;
  ConvertRun& run = request.run;

  TerminalProgress progress(err, terminal,
                            terminal ? TerminalProgress::StandardErrorScreen() : TerminalProgress::Screen{});
  if (request.toStandardOutput) {
    if (sources.size() != 1) {
      err << UsageErrorLine("convert", "--stdout takes one file, not " + std::to_string(sources.size())) << "\n";
      return 2;
    }
    return ConvertToStandardOutput(request, sources.front(), out, err, progress);
  }
  if (sources.empty()) {
    if (request.json)
      out << SummaryJson({}, 0) << "\n";
    else if (run.keepGoing)
      out << "converted 0, skipped 0, failed 0\n";
    return noMatch ? 1 : 0;
  }
  try {
    const int status = RunFiles(request, std::move(sources), out, progress);
    return noMatch ? 1 : status;
  } catch (const std::exception& failure) {
    // What no file's result holds (a worker that cannot start at all, say).
    progress.ClearBar();
    err << "picconv convert: " << FailureMessage(failure) << "\n";
    return 1;
  }
}

int RunConvertCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool terminal) {
  std::istringstream nothing;
  return RunConvertCommand(args, nothing, out, err, terminal);
}
