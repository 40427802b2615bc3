#include "cli/convert_cli.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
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

// What "-" among the files reads.
constexpr char kStandardInputPath[] = "/dev/stdin";

// The files of the run, all selected, resolved against the current
// directory as given.
class ArgumentFileList : public FileListView {
 public:
  explicit ArgumentFileList(std::vector<SourceFile> files) : files_(std::move(files)) {}
  std::string Folder() const override { return {}; }
  int Count() const override { return static_cast<int>(files_.size()); }
  // A negative index becomes a huge size_t, so at() throws for it just as for an index past the
  // end.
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
  if (std::count(request.fileLists.begin(), request.fileLists.end(), "-") +
          std::count(request.files.begin(), request.files.end(), "-") >
      1) {
    throw UsageError("standard input can be read only once (--files-from -)");
  }
  return request;
}

// One line for each option given that does nothing in this run: one about
// targets when no target is of its kind, one about sources when no source
// can be (going --to a kind, the sources are of the other kinds).
std::vector<std::string> NoEffectWarnings(const ConvertRequest& request) {
  using enum PictureKind;
  const ConvertRun& run = request.run;
  PictureKind target = run.targetKind;
  std::optional<PictureKind> source;
  if (request.direction) {
    target = DirectionOf(*request.direction).target;
    source = DirectionOf(*request.direction).source;
  }
  const struct {
    const char* option;
    std::vector<PictureKind> kinds;  // that it acts on
    bool ofTargets;
  } rules[] = {
      {"--quality", {kJpeg, kWebp}, true}, {"--lossless", {kWebp}, true},
      {"--encoder", {kGif}, true},         {"--reduction", {kGif}, true},
      {"--dither", {kGif}, true},          {"--bits", {kGif}, true},
      {"--colors", {kGif}, true},          {"--background", {kGif, kPng, kWebp}, false},
      {"--frame", {kGif, kWebp}, false},   {"--auto-orient", {kJpeg}, false},
  };
  const auto actsOn = [](const auto& rule, PictureKind kind) {
    return std::find(rule.kinds.begin(), rule.kinds.end(), kind) != rule.kinds.end();
  };
  std::vector<std::string> lines;
  for (const auto& rule : rules) {
    if (std::find(request.given.begin(), request.given.end(), rule.option) == request.given.end()) continue;
    std::string line = std::string("picconv: warning: ") + rule.option + " has no effect ";
    if (rule.ofTargets || source) {
      const PictureKind kind = rule.ofTargets ? target : *source;
      if (actsOn(rule, kind)) continue;
      line += std::string("on ") + PictureKindName(kind) + (rule.ofTargets ? " targets" : " sources");
    } else {
      // Going to a kind, the sources are of every other kind.
      bool useful = false;
      for (const KindEntry& kind : PictureKinds()) useful |= kind.codec.kind != target && actsOn(rule, kind.codec.kind);
      if (useful) continue;
      std::string kinds;
      for (size_t i = 0; i < rule.kinds.size(); ++i) {
        kinds += std::string(i == 0                       ? ""
                             : i + 1 == rule.kinds.size() ? " and "
                                                          : ", ") +
                 PictureKindName(rule.kinds[i]);
      }
      line += std::string("going to ") + PictureKindName(target) + " (it acts on " + kinds + " sources)";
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

// The names a list holds; false after telling err when it cannot be
// read. Standard input as the process has it is read through its
// descriptor, so that a folder or a closed one shows as what it is.
bool ReadList(const std::string& list, bool nulSeparated, std::istream& in, std::ostream& err,
              std::vector<std::string>& names) {
  const auto refuse = [&](const std::string& detail) {
    err << FileMessageLine(list, "cannot read the list of files", detail) << "\n";
    return false;
  };
  try {
    if (list == "-") {
      names = &in == &std::cin ? ReadNameList(STDIN_FILENO, nulSeparated) : ReadNameList(in, nulSeparated);
      return true;
    }
    const int fd = ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return refuse(std::error_code(errno, std::generic_category()).message());
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    names = ReadNameList(fd, nulSeparated);
    return true;
  } catch (const std::system_error& failure) {
    return refuse(failure.code().message());
  } catch (const std::exception& failure) {
    return refuse(failure.what());
  }
}

// The request's files in order: the FILE words, then the names of each
// list; with -r each folder among them stands for the files under it,
// which keep the folder's own name under -o. A folder under it that
// cannot be read takes its place among them, to fail there. "-" is
// standard input. Returns false after telling err when a list cannot be
// read; tells err of a folder with no file to convert and sets noMatch.
bool GatherSources(const ConvertRequest& request, std::istream& in, std::ostream& err, std::vector<SourceFile>& sources,
                   bool& noMatch) {
  std::vector<std::string> names = request.files;
  for (const std::string& list : request.fileLists) {
    std::vector<std::string> listed;
    if (!ReadList(list, request.nulSeparated, in, err, listed)) return false;
    names.insert(names.end(), listed.begin(), listed.end());
  }
  const std::vector<std::string> extensions = SourceExtensions(request.run);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (name == "-" && i < request.files.size()) {
      sources.push_back({kStandardInputPath, {}, {}, true});
      continue;
    }
    if (!request.recursive || !IsFolder(name)) {
      sources.push_back({name, {}, {}});
      continue;
    }
    const std::filesystem::path own = OwnFolderName(name);
    std::vector<SourceFile> found = FilesUnder(name, extensions);
    if (found.empty()) {
      err << FileMessageLine(name, "no file to convert in the folder (none ends in " + ExtensionList(extensions) + ")")
          << "\n";
      noMatch = true;
    }
    for (SourceFile& file : found) {
      file.subfolder = (own / file.subfolder).string();
      sources.push_back(std::move(file));
    }
  }
  return true;
}

// A source that is no regular file (a pipe, a device, standard input) has
// no folder to write beside it: the name of the first such, or "" when
// there is none. Names under /dev and /proc count however they resolve:
// /dev/stdin may lead to a regular file, but not to a folder its target
// belongs in.
std::string FirstWithoutBeside(const std::vector<SourceFile>& sources) {
  for (const SourceFile& source : sources) {
    if (source.standardInput) return "-";
    if (!source.unreadable.empty()) continue;
    std::error_code ec;
    const std::string absolute = std::filesystem::absolute(source.path, ec).lexically_normal().string();
    if (absolute.starts_with("/dev/") || absolute.starts_with("/proc/")) return source.path;
    struct stat st {};
    if (::stat(source.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return source.path;
  }
  return {};
}

// --stdout: the one source's target is written into a file without a name
// in the system's temporary folder (nothing is left there however the
// run ends, by a closed pipe or a signal too) and, once complete, copied
// to out, so that out never gets half a picture.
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
    const char* base = std::getenv("TMPDIR");
    NewTarget target = NewTarget::Scratch(base && *base ? base : "/tmp");
    ConvertPlanned(run, PlanFile(run, 0, source.path), target);
    if (request.run.strict && !warnings.empty()) throw Exception(kWarningsFailure);
    TStream& written = target.Stream();
    written.SetPosition(0);
    std::vector<char> chunk(1 << 16);
    for (int64_t n; (n = written.Read(chunk.data(), static_cast<int64_t>(chunk.size()))) > 0;) {
      out.write(chunk.data(), static_cast<std::streamsize>(n));
    }
    out.flush();
    if (!out) throw std::runtime_error("cannot write to standard output");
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
int RunFiles(ConvertRequest& request, const std::vector<SourceFile>& sources, std::ostream& out,
             TerminalProgress& progress) {
  ConvertRun& run = request.run;
  std::vector<std::string> names;
  for (const SourceFile& source : sources) names.push_back(source.path);
  // A file is read as its content says, and one that is not what -d reads
  // fails naming both kinds.
  run.checkContent = true;
  run.subFolder = [&sources](int index, const std::string&) {
    return sources.at(static_cast<size_t>(index)).subfolder;
  };
  run.failsBeforehand = [&sources](int index, std::string& detail) {
    const SourceFile& source = sources.at(static_cast<size_t>(index));
    if (source.unreadable.empty()) return std::string();
    detail = source.unreadable;
    return std::string("cannot read the folder");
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
  ArgumentFileList list(sources);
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
  if (!request.toStandardOutput && run.outputDir.empty()) {
    const std::string alone = FirstWithoutBeside(sources);
    if (!alone.empty()) {
      err << UsageErrorLine("convert", alone + " is not a regular file: it needs --stdout or -o") << "\n";
      return 2;
    }
  }

  TerminalProgress progress(err, terminal,
                            terminal ? TerminalProgress::StandardErrorScreen() : TerminalProgress::Screen{});
  if (request.toStandardOutput) {
    if (sources.size() != 1) {
      err << UsageErrorLine("convert", "--stdout takes one file, not " + std::to_string(sources.size())) << "\n";
      return 2;
    }
    // As other converters, not a picture's bytes onto the screen.
    if (IsTerminalOutput(out)) {
      err << UsageErrorLine("convert", "--stdout does not write a picture to a terminal") << "\n";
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
    const int status = RunFiles(request, sources, out, progress);
    return noMatch ? 1 : status;
  } catch (const std::exception& failure) {
    // What no file's result holds (a worker that cannot start at all, say).
    progress.ClearBar();
    err << "picconv convert: " << FailureMessage(failure) << "\n";
    return 1;
  }
}

// For callers without an input stream: "--files-from -" then reads an empty list, which alone ends
// as a run with no files and status 0.
int RunConvertCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool terminal) {
  std::istringstream nothing;
  return RunConvertCommand(args, nothing, out, err, terminal);
}
