#include "support/fifo_feeder.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace testing_support {

FifoFeeder::FifoFeeder(std::filesystem::path path, std::vector<uint8_t> bytes) : path_(std::move(path)) {
  if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("cannot make a named pipe at " + path_.string());
  // Open for writing before any reader comes, as a writer that waits for
  // one is: a reader then waits for the bytes instead of meeting the end.
  const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open the named pipe at " + path_.string());
  writer_ = std::jthread([this, fd, bytes = std::move(bytes)](std::stop_token stop) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // Closed only once a reader has taken everything: a pipe that nobody
    // holds open drops what it holds.
    int unread = 0;
    while (!stop.stop_requested() && ::ioctl(fd, FIONREAD, &unread) == 0 && unread > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(fd);
    done_ = true;
  });
}

FifoFeeder::~FifoFeeder() {
  // A reader that stopped early leaves the writer waiting for room: what
  // is left is taken here.
  writer_.request_stop();
  const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  while (!done_) {
    uint8_t sink[64 * 1024];
    if (fd < 0 || ::read(fd, sink, sizeof sink) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (fd >= 0) ::close(fd);
  writer_.join();
}

}  // namespace testing_support
