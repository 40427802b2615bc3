#pragma once
// Where the tests find their pictures, and scratch folders that clean up.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// The third-party pictures (tests/corpus), e.g. CorpusPath("bmp/good/pal8.bmp").
std::filesystem::path CorpusPath(const std::string& relative);
// Pictures made for this project's tests (tests/data).
std::filesystem::path TestDataPath(const std::string& relative);

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// A fresh empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Makes the current directory a given folder for the lifetime of the object.
class CurrentDirGuard {
 public:
  explicit CurrentDirGuard(const std::filesystem::path& dir);
  ~CurrentDirGuard();

 private:
  std::filesystem::path previous_;
};

}  // namespace testing_support
