#pragma once
// What a subcommand's entry point says when run in this process.

#include <ostream>
#include <sstream>
#include <string>

namespace testing_support {

struct CommandResult {
  int status;
  std::string out;
  std::string err;
};

// Calls run(out, err), which returns the exit status, and keeps what it
// writes to each.
template <typename Run>
CommandResult Capture(Run run) {
  std::ostringstream out, err;
  const int status = run(out, err);
  return {status, out.str(), err.str()};
}

}  // namespace testing_support
