#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "app/directions.h"
#include "cli/convert_cli.h"
#include "cli/copy_command.h"
#include "cli/info_command.h"
#include "cli/options.h"

namespace {

std::string Script() {
  std::ifstream file(PICCONV_COMPLETION_SCRIPT);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The words the script offers after `command)` ... options="...".
std::vector<std::string> OfferedOptions(const std::string& script, const std::string& command) {
  const std::string label = command + ")";
  size_t start = std::string::npos;
  for (size_t at = script.find(label); at != std::string::npos; at = script.find(label, at + 1)) {
    const size_t next = script.find_first_not_of(" \n", at + label.size());
    if (next != std::string::npos && script.compare(next, 9, "options=\"") == 0) {
      start = next + 9;
      break;
    }
  }
  if (start == std::string::npos) return {};
  std::istringstream words(script.substr(start, script.find('"', start) - start));
  return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
}

TEST(BashCompletion, OffersEveryNameTheOptionsTake) {
  const std::string script = Script();
  ASSERT_FALSE(script.empty());
  std::vector<std::string> names;
  for (const auto& list : {ReductionNames(), DitherNames(), EncoderNames()})
    names.insert(names.end(), list.begin(), list.end());
  for (const Direction& direction : Directions()) names.emplace_back(direction.compact);
  for (const std::string& name : names) {
    const bool offered = script.find(" " + name + " ") != std::string::npos ||
                         script.find("\"" + name + " ") != std::string::npos ||
                         script.find(" " + name + "\"") != std::string::npos;
    EXPECT_TRUE(offered) << name;
  }
}

TEST(BashCompletion, OffersOnlyOptionsTheCommandsTake) {
  using Command = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&, bool);
  const struct {
    const char* name;
    Command run;
  } commands[] = {
      {"convert", [](const std::vector<std::string>& a, std::ostream& o, std::ostream& e,
                     bool t) { return RunConvertCommand(a, o, e, t); }},
      {"copy", [](const std::vector<std::string>& a, std::ostream& o, std::ostream& e,
                  bool t) { return RunCopyCommand(a, o, e, t); }},
      {"info", [](const std::vector<std::string>& a, std::ostream& o, std::ostream& e,
                  bool) { return RunInfoCommand(a, o, e); }},
  };
  const std::string script = Script();
  for (const auto& command : commands) {
    SCOPED_TRACE(command.name);
    const std::vector<std::string> offered = OfferedOptions(script, command.name);
    EXPECT_FALSE(offered.empty());
    for (const std::string& option : offered) {
      std::ostringstream out, err;
      command.run({option}, out, err, false);
      EXPECT_EQ(err.str().find("unknown option"), std::string::npos) << option << ": " << err.str();
    }
  }
}

}  // namespace
