// picconv: the command-line front end. Without arguments, or given files
// or folders, it opens the window: a program of its own, so that the
// commands never load Qt.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "cli/animate_command.h"
#include "cli/convert_cli.h"
#include "cli/copy_command.h"
#include "cli/info_command.h"
#include "cli/progress.h"
#include "cli/usage.h"
#include "gif/gif_registration.h"

namespace {

namespace fs = std::filesystem;

// A word that names an existing file or folder is for the window; an
// option is never one.
bool OpensInWindow(const std::string& word) {
  if (word.empty() || word.front() == '-') return false;
  std::error_code error;
  return fs::exists(fs::path(word), error);
}

// A word with a slash or an extension means a file, though it names
// nothing: the system's reason for it, rather than "unknown command".
std::string MissingFileLine(const std::string& word) {
  if (word.empty() || word.front() == '-') return {};
  const std::string extension = fs::path(word).extension().string();
  if (word.find('/') == std::string::npos && extension.size() < 2) return {};
  struct stat st {};
  if (::stat(word.c_str(), &st) == 0) return {};
  return "picconv: " + word + ": " + std::strerror(errno);
}

#ifdef PICCONV_WINDOW_PROGRAM
// This program's own folder; empty when it cannot be told.
fs::path OwnFolder(const char* argv0) {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) return self.parent_path();
  const std::string path = argv0 ? argv0 : "";
  if (path.find('/') != std::string::npos) return fs::path(path).parent_path();
  return {};
}

// Replaces this process by the window program, with the same arguments
// (argv[0] too, which names the window's title); returns only on failure.
int OpenWindow(char** argv) {
  const fs::path folder = OwnFolder(argv[0]);
  // Beside picconv in the build tree; where the install puts it otherwise.
  const fs::path installed = (folder / PICCONV_INSTALLED_WINDOW_PROGRAM).lexically_normal();
  for (const fs::path& program : {folder / PICCONV_WINDOW_PROGRAM, installed}) {
    if (folder.empty() || access(program.c_str(), X_OK) != 0) continue;
    execv(program.c_str(), argv);
    const int error = errno;
    std::cerr << "picconv: cannot start " << program.string() << ": " << std::strerror(error) << "\n";
    return 1;
  }
  std::cerr << "picconv: the window program " PICCONV_WINDOW_PROGRAM " is neither beside picconv nor in "
            << installed.parent_path().string() << "\n";
  return 1;
}
#else
int OpenWindow(char**) {
  std::cerr << "picconv: this build has no window\n" << UsageText();
  return 2;
}
#endif

int Run(int argc, char** argv) {
  if (argc < 2) return OpenWindow(argv);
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
  if (command == "animate") return RunAnimateCommand(args, std::cout, std::cerr, StandardErrorIsTerminal());
  if (OpensInWindow(command)) return OpenWindow(argv);
  if (const std::string missing = MissingFileLine(command); !missing.empty()) {
    std::cerr << missing << "\n";
    return 1;
  }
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
