#include "cli/file_sources.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Splits the bytes of a list into names as they come, holding no more than
// one name's worth of them.
class NameSplitter {
 public:
  explicit NameSplitter(bool nulSeparated) : separator_(nulSeparated ? '\0' : '\n') {}
  void Take(const char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      if (bytes[i] == separator_ && !name_.empty()) {
        names_.push_back(std::move(name_));
        name_.clear();
        stretch_ = 0;
        continue;
      }
      if (bytes[i] != separator_) name_.push_back(bytes[i]);
      // Skipped separators count too: a list of NUL bytes only (/dev/zero
      // with -0) ends as well.
      if (++stretch_ > kLongestListedName) {
        throw std::runtime_error("no name ends within " + std::to_string(kLongestListedName + 1) + " bytes");
      }
    }
  }
  std::vector<std::string> Names() {
    if (!name_.empty()) names_.push_back(std::move(name_));
    name_.clear();
    return std::move(names_);
  }

 private:
  char separator_;
  std::string name_;
  std::vector<std::string> names_;
  size_t stretch_ = 0;  // bytes since the last name ended
};

}  // namespace

std::vector<std::string> ReadNameList(std::istream& in, bool nulSeparated) {
  NameSplitter splitter(nulSeparated);
  char chunk[65536];
  while (in) {
    in.read(chunk, sizeof chunk);
    splitter.Take(chunk, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) throw std::runtime_error("cannot read standard input");
  return splitter.Names();
}

std::vector<std::string> ReadNameList(int fd, bool nulSeparated) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw std::system_error(errno, std::generic_category());
  if (S_ISDIR(st.st_mode)) throw std::system_error(EISDIR, std::generic_category());
  NameSplitter splitter(nulSeparated);
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category());
    if (n == 0) break;
    splitter.Take(chunk, static_cast<size_t>(n));
  }
  return splitter.Names();
}

namespace {

std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

bool Hidden(const fs::path& path) { return path.filename().string().starts_with('.'); }

}  // namespace

bool IsFolder(const std::string& path) {
  std::error_code ec;
  // With an error code instead of an exception, a missing or unreadable path simply counts as no
  // folder.
  return fs::is_directory(path, ec);
}

namespace {

// A file found under a walked folder, or a folder there that cannot be
// read (with what the system said of it).
struct Found {
  fs::path relative;
  std::string unreadable;
  bool operator<(const Found& other) const { return relative < other.relative; }
};

void Walk(const fs::path& root, const fs::path& relative, const std::vector<std::string>& extensions,
          std::vector<Found>& found) {
  std::error_code ec;
  fs::directory_iterator it(root / relative, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path entry = relative / it->path().filename();
    if (Hidden(entry)) continue;
    std::error_code kind;
    // Links to folders are not followed: a link back up would never end.
    if (it->is_directory(kind) && !it->is_symlink(kind)) {
      Walk(root, entry, extensions, found);
      continue;
    }
    if (!it->is_regular_file(kind)) continue;
    const std::string extension = LowerCase(entry.extension().string());
    if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) continue;
    found.push_back({entry, {}});
  }
  if (ec) found.push_back({relative, ec.message()});
}

}  // namespace

std::vector<SourceFile> FilesUnder(const std::string& folder, const std::vector<std::string>& extensions) {
  std::vector<Found> found;
  const fs::path root(folder);
  Walk(root, {}, extensions, found);
  // path's order compares name by name: "a/b.bmp" comes before "a.b.bmp".
  std::stable_sort(found.begin(), found.end());
  std::vector<SourceFile> files;
  files.reserve(found.size());
  for (const Found& entry : found) {
    if (!entry.unreadable.empty()) {
      files.push_back({entry.relative.empty() ? folder : (root / entry.relative).string(), entry.relative.string(),
                       entry.unreadable});
    } else {
      files.push_back({(root / entry.relative).string(), entry.relative.parent_path().string(), {}});
    }
  }
  return files;
}

std::string OwnFolderName(const std::string& folder) {
  fs::path normal = fs::path(folder).lexically_normal();
  if (!normal.has_filename()) normal = normal.parent_path();  // "pics/" is "pics"
  const std::string name = normal.filename().string();
  return name == "." || name == ".." || name == "/" ? std::string() : name;
}
