#include "cli/info_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/gif_builder.h"
#include "support/test_paths.h"

namespace {

using testing_support::CorpusPath;
using testing_support::GifBuilder;
using testing_support::TempDir;
using testing_support::TestColorTable;
using testing_support::WriteFileBytes;
using ::testing::HasSubstr;

struct Result {
  int status;
  std::string out;
  std::string err;
};

Result RunInfo(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = RunInfoCommand(args, out, err);
  return {status, out.str(), err.str()};
}

TEST(InfoCommand, DescribesTheDocumentAsLoaded) {
  TempDir dir;
  const std::vector<uint8_t> bytes =
      GifBuilder()
          .Header(4, 3, TestColorTable(4), 2, 49)
          .Application("NETSCAPE2.0", {{0x01, 0x05, 0x00}})
          .GraphicControl(0x09, 12, 3)
          .Image(0, 0, 4, 3, std::vector<uint8_t>(12, 1))
          .Comment({"one", "tw\"o"})
          .Image(1, 1, 2, 2, {0, 1, 1, 0}, TestColorTable(2), true)
          .Application("XMP DataXMP", {{1, 2, 3}})
          .Trailer()
          .Bytes();
  WriteFileBytes(dir / "a.gif", bytes);
  const Result r = RunInfo({(dir / "a.gif").string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "{\n"
            "  \"version\": \"89a\",\n"
            "  \"width\": 4,\n"
            "  \"height\": 3,\n"
            "  \"background\": 2,\n"
            "  \"aspect\": 49,\n"
            "  \"global_colors\": 4,\n"
            "  \"frames\": [\n"
            "    {\"left\": 0, \"top\": 0, \"width\": 4, \"height\": 3, \"interlaced\": false, \"local_colors\": 0, "
            "\"has_image\": true, \"extensions\": [{\"label\": 255, \"kind\": \"application\", \"id\": \"NETSCAPE2.0\", "
            "\"loop_count\": 5}, {\"label\": 249, \"kind\": \"graphic control\", \"transparent\": true, "
            "\"transparent_index\": 3, \"delay\": 12, \"disposal\": 2}]},\n"
            "    {\"left\": 1, \"top\": 1, \"width\": 2, \"height\": 2, \"interlaced\": true, \"local_colors\": 2, "
            "\"has_image\": true, \"extensions\": [{\"label\": 254, \"kind\": \"comment\", \"lines\": [\"one\", "
            "\"tw\\\"o\"]}]},\n"
            "    {\"left\": 0, \"top\": 0, \"width\": 0, \"height\": 0, \"interlaced\": false, \"local_colors\": 0, "
            "\"has_image\": false, \"extensions\": [{\"label\": 255, \"kind\": \"application\", \"id\": \"XMP DataXMP\"}]}\n"
            "  ],\n"
            "  \"warnings\": []\n"
            "}\n");
}

TEST(InfoCommand, ListsEveryWarningInOrder) {
  TempDir dir;
  WriteFileBytes(dir / "w.gif", GifBuilder()
                                    .Header(2, 2, TestColorTable(2), 0, 0, "87a")
                                    .Descriptor(0, 0, 0, 2, 0)
                                    .Raw({0x02, 0x00})
                                    .Raw({0x17})
                                    .Bytes());
  const Result r = RunInfo({(dir / "w.gif").string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("\"version\": \"87a\""));
  EXPECT_THAT(r.out, HasSubstr("  \"warnings\": [\n"
                               "    \"Image exceeds Logical Screen size\",\n"
                               "    \"Decoder bit buffer under-run\",\n"
                               "    \"Decoder bit buffer under-run\",\n"
                               "    \"Unknown GIF block type\",\n"
                               "    \"Invalid Image trailer\"\n"
                               "  ]\n"));
}

TEST(InfoCommand, EmptyFrameListAndIdentifierBytesAreEscaped) {
  const Result none = RunInfo({CorpusPath("gif/pygif/no-data.gif").string()});
  EXPECT_EQ(none.status, 0);
  EXPECT_THAT(none.out, HasSubstr("  \"frames\": [],\n"));
  const Result nul = RunInfo({CorpusPath("gif/pygif/nul-application-extension.gif").string()});
  EXPECT_EQ(nul.status, 0);
  std::string id;
  for (int i = 0; i < 11; ++i) id += "\\u0000";
  EXPECT_THAT(nul.out, HasSubstr("\"id\": \"" + id + "\""));
}

TEST(InfoCommand, LoadFailuresGoToStandardError) {
  TempDir dir;
  WriteFileBytes(dir / "bad.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x21, 0x2A, 0x00});
  const struct {
    std::string file;
    std::string message;
  } cases[] = {{(dir / "bad.gif").string(), "Unknown extension type\n"},
               {(dir / "none.gif").string(), "Cannot open file " + (dir / "none.gif").string() + "\n"},
               {CorpusPath("bmp/good/pal8.bmp").string(), "Invalid GIF signature\n"}};
  for (const auto& c : cases) {
    const Result r = RunInfo({c.file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.message);
  }
}

TEST(InfoCommand, UsageErrorsExitWithTwo) {
  struct Case { std::vector<std::string> args; const char* problem; };
  const Case cases[] = {
      {{}, "no file given"},
      {{"a.gif", "b.gif"}, "one file at a time"},
      {{"-v", "a.gif"}, "unknown option '-v'"},
      {{"--"}, "no file given"},
  };
  for (const Case& c : cases) {
    const Result r = RunInfo(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "picconv info: " + std::string(c.problem) + "\nusage: picconv info FILE.gif\n");
  }
  TempDir dir;
  WriteFileBytes(dir / "-x.gif", GifBuilder().Header(1, 1, TestColorTable(2)).Image(0, 0, 1, 1, {1}).Bytes());
  testing_support::CurrentDirGuard here(dir.path());
  EXPECT_EQ(RunInfo({"--", "-x.gif"}).status, 0);
}

TEST(InfoCommand, JsonStringsEscapeWhatIsNotPlainUtf8) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("\x01\n\x1f\x7f", 4), "\"\\u0001\\u000a\\u001f\\u007f\""},
      {std::string(1, '\0'), "\"\\u0000\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"\xFF\xE9t\xE9", "\"\\u00ff\\u00e9t\\u00e9\""},       // Latin-1 bytes
      {"\xC3", "\"\\u00c3\""},                                // cut sequence
      {"\xC0\x80", "\"\\u00c0\\u0080\""},                     // overlong
      {"\xED\xA0\x80", "\"\\u00ed\\u00a0\\u0080\""},          // surrogate
      {"\xF4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},  // past U+10FFFF
      {"\xE2\x82", "\"\\u00e2\\u0082\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json);
}

}  // namespace
