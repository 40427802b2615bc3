#include "cli/copy_command.h"

#include <exception>

#include "cli/options.h"
#include "cli/progress.h"
#include "gif/gif_image.h"

namespace {

constexpr char kCopyUsage[] = "usage: picconv copy [OPTIONS] IN.gif OUT.gif";

int UsageError(std::ostream& err, const std::string& problem) {
  err << "picconv copy: " << problem << "\n" << kCopyUsage << "\n";
  return 2;
}

}  // namespace

std::string CopyHelp() {
  return "copy loads a GIF and saves the document to a new file, never overwriting one.\n"
         "A copied GIF keeps its frames' own colors: of these, only --encoder changes what is written.\n"
         "options of copy:\n" +
         SettingsHelp();
}

int RunCopyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool terminal) {
  std::vector<std::string> files;
  ConvertOptions options;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string problem;
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      out << kCopyUsage << "\n" << CopyHelp();
      return 0;
    } else if (ParseSettingsOption(args, i, options, problem)) {
      if (!problem.empty()) return UsageError(err, problem);
    } else {
      return UsageError(err, "unknown option '" + arg + "'");
    }
  }
  if (files.size() != 2) return UsageError(err, "two files needed, IN.gif and OUT.gif");
  TerminalProgress progress(err, terminal);
  try {
    TGIFImage document;
    document.EncoderKind = options.encoder;
    document.ReductionMethod = options.reduction;
    document.DitherKind = options.dither;
    document.ReductionBitCount = options.reductionBits;
    document.OnProgress = progress.Handler();
    document.LoadFromFile(files[0]);
    document.SaveToNewFile(files[1]);
  } catch (const std::exception& failure) {
    progress.ClearBar();
    err << failure.what() << "\n";
    return 1;
  }
  return 0;
}
