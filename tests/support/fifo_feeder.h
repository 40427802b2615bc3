#pragma once
// A named pipe with a writer behind it, for sources that are no plain file.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <vector>

namespace testing_support {

// Makes a named pipe at path and writes bytes into it from a thread of its
// own, then closes it: a reader gets the bytes and then the end. Destroyed,
// it takes what a reader left unread.
class FifoFeeder {
 public:
  FifoFeeder(std::filesystem::path path, std::vector<uint8_t> bytes);
  ~FifoFeeder();
  FifoFeeder(const FifoFeeder&) = delete;
  FifoFeeder& operator=(const FifoFeeder&) = delete;

 private:
  std::filesystem::path path_;
  std::atomic<bool> done_{false};
  std::jthread writer_;
};

}  // namespace testing_support
