#include "cli/standard_streams.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <stdexcept>

#include "platform/exceptions.h"

namespace {

// The process's standard input, read from its descriptor: an istream
// cannot tell a read error (a folder, EISDIR) from the end.
std::vector<uint8_t> ReadDescriptor(int fd) {
  std::vector<uint8_t> bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Exception("cannot read standard input", ErrnoText(errno));
    if (got == 0) return bytes;
    if (bytes.size() + static_cast<size_t>(got) > kMaxStandardInputBytes) {
      throw std::runtime_error("standard input holds more than 1 GiB");
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
}

}  // namespace

std::vector<uint8_t> ReadWholeInput(std::istream& in) {
  // Nothing of it has gone through std::cin's buffer yet: each command
  // reads standard input once, whole.
  if (&in == &std::cin) return ReadDescriptor(STDIN_FILENO);
  std::vector<uint8_t> bytes;
  char chunk[65536];
  while (in) {
    in.read(chunk, sizeof chunk);
    const auto got = static_cast<size_t>(in.gcount());
    if (bytes.size() + got > kMaxStandardInputBytes) throw std::runtime_error("standard input holds more than 1 GiB");
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  if (in.bad()) throw std::runtime_error("cannot read standard input");
  return bytes;
}

void WriteWholeOutput(std::ostream& out, const std::vector<uint8_t>& bytes) {
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  if (!out) throw std::runtime_error("cannot write to standard output");
}

bool IsTerminalOutput(const std::ostream& out) { return &out == &std::cout && ::isatty(STDOUT_FILENO) == 1; }
