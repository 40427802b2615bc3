// Inputs that once crashed, hung or ran away with memory, each run as
// tests/regressions/expected.tsv says, with the result it must give.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/convert_cli.h"
#include "cli/copy_command.h"
#include "cli/info_command.h"
#include "support/test_paths.h"

namespace {

// Keeps empty parts, but empty text gives no parts at all.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  // getline reports no empty part after a final separator. Without this, a row ending in a tab,
  // one that expects no messages, would give three fields and fail the count of four.
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

TEST(Regressions, EachInputGivesItsResult) {
  // The table and the inputs it names are given relative to the tests directory.
  testing_support::CurrentDirGuard tests(PICCONV_TESTS_DIR);
  std::ifstream table("regressions/expected.tsv");
  ASSERT_TRUE(table) << "regressions/expected.tsv";
  int rows = 0;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    SCOPED_TRACE(line);
    const std::vector<std::string> fields = Split(line, '\t');
    ASSERT_EQ(fields.size(), 4u);
    const std::string& input = fields[0];
    std::vector<std::string> words = Split(fields[1], ' ');
    for (std::string& word : words) {
      // Only a whole word FILE is replaced, not one inside a longer argument.
      if (word == "FILE") word = input;
    }
    std::string expected;
    if (!fields[3].empty()) {
      // Messages are separated by '~', and each becomes a line of its own; an empty field expects
      // nothing on err.
      for (const std::string& message : Split(fields[3], '~')) expected += "picconv: " + input + ": " + message + "\n";
    }
    const std::string command = words.front();
    words.erase(words.begin());
    std::ostringstream out, err;
    // Stays -1 for a command that is none of the three, so a mistyped row fails against an
    // ordinary exit status.
    int status = -1;
    if (command == "convert") status = RunConvertCommand(words, out, err, false);
    if (command == "copy") status = RunCopyCommand(words, out, err, false);
    if (command == "info") status = RunInfoCommand(words, out, err);
    EXPECT_EQ(status, std::stoi(fields[2]));
    EXPECT_EQ(err.str(), expected);
    ++rows;
  }
  // A table holding only comments or blank lines must not pass.
  EXPECT_GT(rows, 0);
}

}  // namespace
