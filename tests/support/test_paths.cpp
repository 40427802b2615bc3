/*
 * Locates test pictures under folders fixed at build time, reads and writes whole files, and
 * provides two scope guards for the file system. A test usually makes a TempDir first and a
 * CurrentDirGuard after it: destruction runs in reverse, so the process leaves the folder before
 * it is removed.
 */
#include "support/test_paths.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace testing_support {

std::filesystem::path CorpusPath(const std::string& relative) {
  return std::filesystem::path(PICCONV_CORPUS_DIR) / relative;
}

std::filesystem::path TestDataPath(const std::string& relative) {
  return std::filesystem::path(PICCONV_TEST_DATA_DIR) / relative;
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open sets the fail state too, so this check also catches a path that could not be
  // opened.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() / ("picconv-test-" + std::to_string(rd()));
    // create_directory returns false when the name already exists, so a collision draws another
    // number and the folder is always a new one.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only entries behind; make them writable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  }
  // The iterator visits only what lies inside, so the top folder needs its own change.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

// previous_ is taken before the body changes folders. If the change throws, the destructor does
// not run and the old folder is still current.
CurrentDirGuard::CurrentDirGuard(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

CurrentDirGuard::~CurrentDirGuard() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
}

}  // namespace testing_support
