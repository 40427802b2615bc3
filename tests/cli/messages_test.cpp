/*
 * Checks how file names that may hold any bytes reach the user: quoted for the terminal, set into
 * one-line messages, and stored in JSON. The message tests build on the quoting that the first
 * test pins down, and the JSON test covers names that are not valid UTF-8.
 */
#include "cli/messages.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/json_text.h"

namespace {

// One unprintable character or invalid byte puts the whole name in quotes: plain runs in '...',
// the rest as octal in $'...', so byte E9 shows as \351. A name that starts with an escape gets an
// empty '' first.
TEST(QuotedName, ControlCharactersAndStrayBytesAreQuotedAsLsDoes) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"a.bmp", "a.bmp"},
      {"with space's.bmp", "with space's.bmp"},  // printable: as it is
      {"사진.bmp", "사진.bmp"},
      {"a\nb.bmp", "'a'$'\\n''b.bmp'"},
      {"x\rdone.bmp", "'x'$'\\r''done.bmp'"},
      {"\x1b[2K.bmp", "''$'\\033''[2K.bmp'"},
      {"caf\xE9.bmp", "'caf'$'\\351''.bmp'"},
      {"it's\t.bmp", "'it'\\''s'$'\\t''.bmp'"},
      {"del\x7F", "'del'$'\\177'"},
      {"c1\xC2\x85", "'c1'$'\\302\\205'"},                             // U+0085, a C1 line end
      {"rtl\xE2\x80\xAEpmb.exe", "'rtl'$'\\342\\200\\256''pmb.exe'"},  // U+202E
      {"cut\xE2\x80", "'cut'$'\\342\\200'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuotedName(c.name), c.shown);
  }
}

TEST(QuotedName, AMessageLineIsOneLineWhateverTheNames) {
  // The name is quoted inside the text too, and an empty reason leaves out the parentheses.
  EXPECT_EQ(FileMessageLine("a\nb.bmp", "Cannot open file a\nb.bmp.", "No such file or directory"),
            "picconv: 'a'$'\\n''b.bmp': Cannot open file 'a'$'\\n''b.bmp'. (No such file or directory)");
  // The target, named in the text as well.
  EXPECT_EQ(FileMessageLine("s\n.bmp", "The target file name (s\n.gif) is already taken", "", {"s\n.gif"}),
            "picconv: 's'$'\\n''.bmp': The target file name ('s'$'\\n''.gif') is already taken");
  // Whatever else is not printable is escaped in place.
  EXPECT_EQ(FileMessageLine("a.bmp", "odd\ntext", "bad\x01"), "picconv: a.bmp: odd\\ntext (bad\\001)");
  EXPECT_EQ(WarningLine("a\x1b.jpg", "Premature end of JPEG file"),
            "picconv: 'a'$'\\033''.jpg': warning: Premature end of JPEG file");
}

TEST(NameText, NamesThatAreNotUtf8StayDistinctAndRecoverable) {
  const std::string latin1 = "caf\xE9.bmp", utf8 = "caf\xC3\xA9.bmp";
  nlohmann::ordered_json a, b;
  AddName(a, "source", latin1);
  AddName(b, "source", utf8);
  // The stray byte becomes U+FFFD, since dump() throws on invalid UTF-8; the hex keeps the e9 that
  // was lost.
  EXPECT_EQ(a.dump(), "{\"source\":\"caf\xEF\xBF\xBD.bmp\",\"source_hex\":\"636166e92e626d70\"}");
  EXPECT_EQ(b.dump(), "{\"source\":\"caf\xC3\xA9.bmp\"}");
  EXPECT_NE(a.dump(), b.dump());
}

}  // namespace
