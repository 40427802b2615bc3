/*
 * Collects file names, either from a list read off a stream or by walking a folder. The walk
 * gathers paths relative to the folder, sorts them and only then joins them to the folder again,
 * so the result does not depend on the order in which the system lists entries.
 */
#include "cli/file_sources.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

std::vector<std::string> ReadNameList(std::istream& in, bool nulSeparated) {
  std::vector<std::string> names;
  std::string name;
  while (std::getline(in, name, nulSeparated ? '\0' : '\n')) {
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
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

std::vector<SourceFile> FilesUnder(const std::string& folder, const std::vector<std::string>& extensions) {
  std::vector<fs::path> found;
  const fs::path root(folder);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path relative = it->path().lexically_relative(root);
    if (Hidden(relative)) {
      // continue skips only the entry itself; without this call the walk would still go down into
      // the hidden folder.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    std::error_code ec;
    if (!it->is_regular_file(ec)) continue;
    const std::string extension = LowerCase(relative.extension().string());
    if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) continue;
    found.push_back(relative);
  }
  // path's order compares name by name: "a/b.bmp" comes before "a.b.bmp".
  std::sort(found.begin(), found.end());
  std::vector<SourceFile> files;
  files.reserve(found.size());
  for (const fs::path& relative : found) {
    // For the folder pics and the relative path a/b.bmp this gives pics/a/b.bmp with the subfolder
    // a.
    files.push_back({(root / relative).string(), relative.parent_path().string()});
  }
  return files;
}
