#include "cli/convert_cli.h"

#include <thread>

#include "app/convert_command.h"
#include "app/directions.h"
#include "cli/console_dialogs.h"
#include "cli/options.h"
#include "cli/progress.h"

namespace {

// The files named on the command line, all selected, resolved against the
// current directory as given.
class ArgumentFileList : public FileListView {
 public:
  explicit ArgumentFileList(std::vector<std::string> files) : files_(std::move(files)) {}
  std::string Folder() const override { return {}; }
  int Count() const override { return static_cast<int>(files_.size()); }
  std::string Item(int index) const override { return files_.at(static_cast<size_t>(index)); }
  bool Selected(int) const override { return true; }
  void Reread() override {}

 private:
  std::vector<std::string> files_;
};

constexpr char kConvertUsage[] = "usage: picconv convert -d DIRECTION [OPTIONS] FILE...";

int UsageError(std::ostream& err, const std::string& problem) {
  err << "picconv convert: " << problem << "\n" << kConvertUsage << "\n";
  return 2;
}

bool ParseJobs(const std::string& text, int& jobs) {
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  jobs = std::stoi(text);
  if (jobs == 0) jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return true;
}

}  // namespace

std::string ConvertHelp() {
  return std::string("options of convert:\n") +
         "  -d, --direction DIRECTION\n"
         "                         a label (\"gif -> bmp\"), its compact form (gif2bmp) or its index 0-5:\n"
         "                         0 bmp2jpg, 1 bmp2gif, 2 jpg2bmp, 3 jpg2gif, 4 gif2bmp, 5 gif2jpg\n" +
         SettingsHelp() +
         "  --keep-going           convert every file that can be; report each failure; end with the line\n"
         "                         \"converted N, skipped N, failed N\" on standard output\n"
         "  -j, --jobs N           convert N files at a time (0: one per core; default 1)\n"
         "  -h, --help             this command's usage line and options\n"
         "  an option's value may also follow '=' (--bits=4, --jobs=4) and -j's be attached (-j4);\n"
         "  after -- every word is a file name\n";
}

int RunConvertCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool terminal) {
  ConvertRun run;
  run.direction = -1;
  std::vector<std::string> files;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string problem;
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      out << kConvertUsage << "\n" << ConvertHelp();
      return 0;
    } else if (arg == "-d" || arg == "--direction") {
      if (i + 1 >= args.size()) return UsageError(err, "option " + arg + " needs a direction");
      run.direction = ParseDirection(args[++i]);
      if (run.direction < 0) return UsageError(err, "unknown direction '" + args[i] + "'");
    } else if (arg.rfind("--direction=", 0) == 0) {
      run.direction = ParseDirection(arg.substr(12));
      if (run.direction < 0) return UsageError(err, "unknown direction '" + arg.substr(12) + "'");
    } else if (arg == "--keep-going") {
      run.keepGoing = true;
    } else if (arg == "-j" || arg == "--jobs") {
      if (i + 1 >= args.size()) return UsageError(err, "option " + arg + " needs a number");
      if (!ParseJobs(args[++i], run.jobs)) return UsageError(err, "invalid job count '" + args[i] + "'");
    } else if (arg.rfind("--jobs=", 0) == 0) {
      if (!ParseJobs(arg.substr(7), run.jobs)) return UsageError(err, "invalid job count '" + arg.substr(7) + "'");
    } else if (arg.rfind("-j", 0) == 0 && arg.size() > 2 && arg[2] != '-') {
      if (!ParseJobs(arg.substr(2), run.jobs)) return UsageError(err, "invalid job count '" + arg.substr(2) + "'");
    } else if (ParseSettingsOption(args, i, run.options, problem)) {
      if (!problem.empty()) return UsageError(err, problem);
    } else {
      return UsageError(err, "unknown option '" + arg + "'");
    }
  }
  if (run.direction < 0) return UsageError(err, "no direction given (-d)");
  if (files.empty()) return UsageError(err, "no files given");

  const int total = static_cast<int>(files.size());
  TerminalProgress progress(err, terminal);
  // The bar of a parallel run is drawn from the workers while the lines come
  // from here: each line goes out under the bar's lock.
  ConsoleDialogs dialogs([&](const std::string& text) { progress.Line(text); });
  int index = 0;  // of the file lines, which outlive this block
  if (progress.Enabled()) {
    if (run.jobs <= 1) {
      // One file at a time: its line first, then its bar.
      run.options.progress = progress.Handler();
      run.onFile = [&](const std::string& source, const std::string& target) {
        progress.FileLine(++index, total, source, target);
      };
      // A file whose target exists has its number too; its error line
      // names it.
      run.onFileDone = [&](const FileResult& result) {
        if (result.status == FileResult::kSkipped) ++index;
      };
    } else {
      // Several at a time: a line per finished file, and one bar for the run.
      // A file whose target exists is done too, with its number; its error
      // line names it.
      run.options.progress = progress.RunHandler(total);
      run.onFileDone = [&](const FileResult& result) {
        progress.FileFinished();
        if (result.status == FileResult::kSkipped) {
          ++index;
        } else {
          progress.FileLine(++index, total, result.source, result.target);
        }
      };
    }
  }
  run.onFewerWorkers = [&](int started, int wanted) {
    progress.Line("picconv: only " + std::to_string(started) + " of " + std::to_string(wanted) +
                  " workers could start; converting with " + std::to_string(started));
  };
  ArgumentFileList list(std::move(files));
  ConvertSummary summary = RunConvert(list, dialogs, run);
  progress.ClearBar();
  if (run.keepGoing) {
    out << "converted " << summary.converted << ", skipped " << summary.skipped << ", failed " << summary.failed
        << "\n";
  }
  return summary.ranToEnd() ? 0 : 1;
}
