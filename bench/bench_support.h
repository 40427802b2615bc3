#pragma once
// What the benchmarks share: running a peer's program as a whole command,
// and a scratch folder for the files it reads and writes.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

extern char** environ;

// Runs a program to its end, as a shell would, without the shell: whether
// it ran and exited with 0.
inline bool RanWell(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 && waitpid(pid, &status, 0) == pid &&
         WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// RanWell, where a failure ends the benchmark with an error.
inline void RunCommand(benchmark::State& state, std::vector<std::string> args) {
  const std::string program = args[0];
  if (!RanWell(std::move(args))) state.SkipWithError((program + " failed").c_str());
}

// A folder of its own under the temporary directory, removed with what it
// holds when the object goes.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix)
      : dir_(std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::string Path(const char* name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};
