// picconv: with no arguments the window, otherwise the command-line front end.
#include <iostream>
#include <string>
#include <vector>

#include "cli/convert_cli.h"
#include "cli/progress.h"
#include "cli/usage.h"
#if __has_include("cli/info_command.h")
#include "cli/copy_command.h"
#include "cli/info_command.h"
#define PICCONV_HAVE_INFO 1
#endif
#ifdef PICCONV_HAVE_GUI
#include "app/window/window_main.h"
#endif

int main(int argc, char** argv) {
  if (argc < 2) {
#ifdef PICCONV_HAVE_GUI
    return RunWindow(argc, argv);
#else
    std::cerr << "picconv: this build has no window\n" << UsageText();
    return 2;
#endif
  }
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << UsageText();
    return 0;
  }
  if (command == "--version") {
    std::cout << "picconv " << PICCONV_VERSION << "\n";
    return 0;
  }
  if (command == "convert") return RunConvertCommand(args, std::cout, std::cerr, StandardErrorIsTerminal());
#ifdef PICCONV_HAVE_INFO
  if (command == "info") return RunInfoCommand(args, std::cout, std::cerr);
  if (command == "copy") return RunCopyCommand(args, std::cout, std::cerr);
#endif
  std::cerr << "picconv: unknown command '" << command << "'\n" << UsageText();
  return 2;
}
