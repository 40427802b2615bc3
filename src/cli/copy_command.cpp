#include "cli/copy_command.h"

#include <exception>

#include "gif/gif_image.h"

namespace {

constexpr char kCopyUsage[] = "usage: picconv copy IN.gif OUT.gif";

}  // namespace

int RunCopyCommand(const std::vector<std::string>& args, std::ostream&, std::ostream& err) {
  std::vector<std::string> files;
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      err << kCopyUsage << "\n";
      return 2;
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) {
    err << kCopyUsage << "\n";
    return 2;
  }
  try {
    TGIFImage document;
    document.LoadFromFile(files[0]);
    document.SaveToNewFile(files[1]);
  } catch (const std::exception& failure) {
    err << failure.what() << "\n";
    return 1;
  }
  return 0;
}
