#include "cli/file_sources.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <system_error>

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
      {std::string(4095, 'n') + "\nb", false, {std::string(4095, 'n'), "b"}},  // the longest name there is
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    EXPECT_EQ(ReadNameList(in, c.nul), c.names) << c.text;
  }
}

// A list is read a bit at a time and never held whole: a name longer than
// the path limit, or as many bytes without a name (NUL bytes only, as
// /dev/zero gives with -0), ends it with an error instead of filling
// memory or reading for ever.
TEST(FileSources, ListsRefuseMoreThanThePathLimitWithoutAName) {
  const struct {
    std::string text;
    bool nul;
  } cases[] = {
      {std::string(4096, 'n'), false},
      {"a\n" + std::string(5000, 'n') + "\nb\n", false},
      {std::string(4096, '\0'), true},
      {std::string(4096, '\n'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 3));
    std::istringstream in(c.text);
    EXPECT_THAT([&] { ReadNameList(in, c.nul); },
                testing::ThrowsMessage<std::runtime_error>(testing::StrEq("no name ends within 4096 bytes")));
  }
  const int zero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(zero, 0);
  EXPECT_THAT([&] { ReadNameList(zero, true); },
              testing::ThrowsMessage<std::runtime_error>(testing::StrEq("no name ends within 4096 bytes")));
  ::close(zero);
  // A folder and a closed descriptor are errors, not empty lists.
  TempDir dir;
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  EXPECT_THAT([&] { ReadNameList(folder, false); },
              testing::ThrowsMessage<std::system_error>(testing::HasSubstr("Is a directory")));
  ::close(folder);
  EXPECT_THAT([&] { ReadNameList(folder, false); },
              testing::ThrowsMessage<std::system_error>(testing::HasSubstr("Bad file descriptor")));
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
  const std::vector<SourceFile> none = FilesUnder((dir / "none").string(), {".bmp"});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].path, (dir / "none").string());
  EXPECT_EQ(none[0].unreadable, "No such file or directory");
}

TEST(FileSources, AFolderKeepsItsOwnNameAsCpGivesIt) {
  const struct {
    const char* folder;
    const char* name;
  } cases[] = {{"pics", "pics"}, {"pics/", "pics"}, {"a/b/pics", "pics"}, {"/x/pics/", "pics"},
               {".", ""},        {"..", ""},        {"a/..", ""},         {"/", ""}};
  for (const auto& c : cases) EXPECT_EQ(OwnFolderName(c.folder), c.name) << c.folder;
}

}  // namespace
