#include "cli/convert_cli.h"

#include "app/convert_command.h"
#include "app/directions.h"
#include "cli/console_dialogs.h"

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

constexpr char kConvertUsage[] = "usage: picconv convert -d DIRECTION FILE...";

int UsageError(std::ostream& err, const std::string& problem) {
  err << "picconv convert: " << problem << "\n" << kConvertUsage << "\n";
  return 2;
}

}  // namespace

int RunConvertCommand(const std::vector<std::string>& args, std::ostream&, std::ostream& err) {
  int direction = -1;
  std::vector<std::string> files;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (arg == "-d" || arg == "--direction")) {
      if (i + 1 >= args.size()) return UsageError(err, "option " + arg + " needs a direction");
      direction = ParseDirection(args[++i]);
      if (direction < 0) return UsageError(err, "unknown direction '" + args[i] + "'");
    } else if (!optionsEnded && arg.rfind("--direction=", 0) == 0) {
      direction = ParseDirection(arg.substr(12));
      if (direction < 0) return UsageError(err, "unknown direction '" + arg.substr(12) + "'");
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      return UsageError(err, "unknown option '" + arg + "'");
    } else {
      files.push_back(arg);
    }
  }
  if (direction < 0) return UsageError(err, "no direction given (-d)");
  if (files.empty()) return UsageError(err, "no files given");

  ArgumentFileList list(std::move(files));
  ConsoleDialogs dialogs(err);
  ConvertRun run;
  run.direction = direction;
  ConvertSummary summary = RunConvert(list, dialogs, run);
  return summary.ranToEnd() ? 0 : 1;
}
