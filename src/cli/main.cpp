// picconv: with no arguments the window, otherwise the command-line front end.
#include <iostream>
#include <string>
#include <vector>

#include "cli/convert_cli.h"
#include "cli/copy_command.h"
#include "cli/info_command.h"
#include "cli/progress.h"
#include "cli/usage.h"
#include "gif/gif_registration.h"
#ifdef PICCONV_HAVE_GUI
#include "app/window/window_main.h"
#endif

namespace {

int Run(int argc, char** argv) {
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
  if (command == "convert") return RunConvertCommand(args, std::cin, std::cout, std::cerr, StandardErrorIsTerminal());
  if (command == "info") return RunInfoCommand(args, std::cin, std::cout, std::cerr);
  if (command == "copy") return RunCopyCommand(args, std::cin, std::cout, std::cerr, StandardErrorIsTerminal());
  std::cerr << UnknownCommandLine(command) << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The GIF format is known to the picture registry before anything runs,
  // and leaves it at exit.
  RegisterGIFFormat();
  struct Unregister {
    ~Unregister() { UnregisterGIFFormat(); }
  } unregister;
  const int status = Run(argc, argv);
  // What a script reads from standard output (info's JSON, the summary)
  // must not be cut short silently, by a full disk or a closed pipe.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "picconv: cannot write to standard output\n";
    return status == 0 ? 1 : status;
  }
  return status;
}
