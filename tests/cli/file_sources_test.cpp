#include "cli/file_sources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/test_paths.h"

using testing_support::TempDir;
using testing_support::WriteFileBytes;
namespace fs = std::filesystem;

namespace {

TEST(FileSources, ListsSplitAtLinesOrNulBytes) {
  const struct {
    std::string text;
    bool nul;
    std::vector<std::string> names;
  } cases[] = {
      {"a.bmp\nb c.bmp\n", false, {"a.bmp", "b c.bmp"}},
      {"a.bmp\n\nlast", false, {"a.bmp", "last"}},
      {std::string("new\nline.bmp\0x.bmp\0", 19), true, {"new\nline.bmp", "x.bmp"}},
      {std::string("\0\0a\0", 4), true, {"a"}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    EXPECT_EQ(ReadNameList(in, c.nul), c.names) << c.text;
  }
}

TEST(FileSources, FolderWalkIsStableAndSkipsHiddenAndOtherExtensions) {
  TempDir dir;
  for (const char* name : {"b.bmp", "A.BMP", "a.b.bmp", "a/z.bmp", "a/y.Bmp", "a/deep/x.bmp", "note.txt", ".hidden.bmp",
                           ".cache/c.bmp", "a/.git/d.bmp", "jpg.bmp.jpg"}) {
    fs::create_directories((dir / name).parent_path());
    WriteFileBytes(dir / name, {});
  }
  fs::create_directory(dir / "folder.bmp");  // a folder is no file, whatever its name
  fs::create_symlink(dir / "b.bmp", dir / "link.bmp");
  fs::create_directory_symlink(dir / "a", dir / "loop");
  const std::string root = dir.path().string();
  std::vector<std::string> paths, subfolders;
  for (const SourceFile& file : FilesUnder(root, {".bmp"})) {
    paths.push_back(fs::path(file.path).lexically_relative(dir.path()).string());
    subfolders.push_back(file.subfolder);
  }
  EXPECT_EQ(paths,
            (std::vector<std::string>{"A.BMP", "a/deep/x.bmp", "a/y.Bmp", "a/z.bmp", "a.b.bmp", "b.bmp", "link.bmp"}));
  EXPECT_EQ(subfolders, (std::vector<std::string>{"", "a/deep", "a", "a", "", "", ""}));
  // A hidden folder that is named is walked.
  EXPECT_EQ(FilesUnder((dir / ".cache").string(), {".bmp"}).size(), 1u);
  EXPECT_EQ(FilesUnder(root, {".jpg", ".jpeg"}).at(0).path, (dir / "jpg.bmp.jpg").string());
  EXPECT_THROW(FilesUnder((dir / "none").string(), {".bmp"}), fs::filesystem_error);
}

}  // namespace
