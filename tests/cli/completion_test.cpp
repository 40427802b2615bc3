/*
 * Holds the bash completion script and the manual page against the program's own tables, so that
 * an option, value name or direction added to the code and not to these texts fails a test. The
 * texts are read as plain files and searched for whole words; the script is not run by a shell.
 * The completion is checked both ways: declared options must be offered, and offered options must
 * be known to the command, which is called with them one at a time. The manual page is also
 * checked for the order of its direction indexes and for what two of its sections name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/directions.h"
#include "cli/animate_command.h"
#include "cli/convert_cli.h"
#include "cli/copy_command.h"
#include "cli/info_command.h"
#include "cli/options.h"

namespace {

// A file that cannot be opened gives an empty string and no error, so callers have to check for
// that, or a later failure would hide the cause.
std::string FileText(const char* path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string Script() { return FileText(PICCONV_COMPLETION_SCRIPT); }

// The option names of a declaration: "-j,--jobs" gives -j and --jobs.
std::vector<std::string> NamesOf(const OptionDeclaration& declaration) {
  std::vector<std::string> names;
  std::istringstream words(declaration.names);
  for (std::string name; std::getline(words, name, ',');) names.push_back(name);
  return names;
}

// Whether word stands in text on its own: not as part of a longer name.
bool HasWord(const std::string& text, const std::string& word) {
  // The cast matters: isalnum is undefined for a negative char, which bytes of UTF-8 text can be.
  const auto isNamePart = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; };
  // A hit inside a longer name does not end the search. "--color" is passed over in "--colors" and
  // still found where it stands alone later.
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool startsWord = at == 0 || !isNamePart(text[at - 1]);
    const size_t end = at + word.size();
    if (startsWord && (end == text.size() || !isNamePart(text[end]))) return true;
  }
  return false;
}

// The names double as the labels OfferedOptions looks for in the script, so they have to be
// spelled as there.
const char* CommandName(CommandBit command) {
  switch (command) {
    case cbConvert: return "convert";
    case cbCopy: return "copy";
    case cbInfo: return "info";
    case cbAnimate: return "animate";
  }
  return "";
}

// The words the script offers after `command)` ... options="...".
std::vector<std::string> OfferedOptions(const std::string& script, const std::string& command) {
  const std::string label = command + ")";
  size_t start = std::string::npos;
  // The label may occur in other places of the script. The one that counts is followed, after
  // spaces and line ends, by options=", whose 9 characters are then skipped to reach the first
  // word.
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

TEST(BashCompletion, OffersEveryOptionAndEveryNameTheOptionsTake) {
  const std::string script = Script();
  ASSERT_FALSE(script.empty());
  for (const OptionDeclaration& declaration : OptionDeclarations()) {
    SCOPED_TRACE(declaration.names);
    for (CommandBit command : {cbConvert, cbCopy, cbInfo, cbAnimate}) {
      // commands is a set of bits, one a command, so a declaration shared by several is looked for
      // in the list of each.
      if (!(declaration.commands & command)) continue;
      const std::vector<std::string> offered = OfferedOptions(script, CommandName(command));
      for (const std::string& name : NamesOf(declaration)) {
        EXPECT_NE(std::find(offered.begin(), offered.end(), name), offered.end())
            << CommandName(command) << " " << name;
      }
    }
    // Options that take no fixed names have no values function, and calling it unchecked would
    // fail.
    if (!declaration.values) continue;
    for (const std::string& value : declaration.values()) EXPECT_TRUE(HasWord(script, value)) << value;
  }
}

TEST(ManualPage, NamesEveryOptionAndEveryNameTheOptionsTake) {
  std::string page = FileText(PICCONV_MAN_PAGE);
  ASSERT_FALSE(page.empty());
  // roff writes a dash as "\-".
  for (size_t at = page.find("\\-"); at != std::string::npos; at = page.find("\\-", at)) page.erase(at, 1);
  for (const OptionDeclaration& declaration : OptionDeclarations()) {
    SCOPED_TRACE(declaration.names);
    for (const std::string& name : NamesOf(declaration)) EXPECT_TRUE(HasWord(page, name)) << name;
    if (!declaration.values) continue;
    for (const std::string& value : declaration.values()) EXPECT_TRUE(HasWord(page, value)) << value;
  }
}

// The text of the manual page's section, up to the next ".SH", dashes as
// they read.
std::string Section(const std::string& name) {
  std::string page = FileText(PICCONV_MAN_PAGE);
  // After the erase, at is the place of the dash itself, so the search goes on from there.
  // "\-\-jobs" becomes "--jobs", which HasWord can then find.
  for (size_t at = page.find("\\-"); at != std::string::npos; at = page.find("\\-", at)) page.erase(at, 1);
  const size_t start = page.find(".SH " + name + "\n");
  if (start == std::string::npos) return {};
  // start is at the dot of this section's ".SH", so the next "\n.SH " belongs to the following
  // one. For the last section find gives npos, and the oversized length is cut to the end of the
  // page.
  return page.substr(start, page.find("\n.SH ", start + 1) - start);
}

TEST(ManualPage, SaysWhatTheReadmeSaysOfTargetsTheWindowAndTheEnvironment) {
  const std::string description = Section("DESCRIPTION");
  // Where targets go, and how the window opens on files and folders.
  for (const char* word : {"-o", "--stdout", "--overwrite", "FOLDER", "FILE", "LANGUAGE"}) {
    EXPECT_TRUE(HasWord(description, word)) << word;
  }
  const std::string environment = Section("ENVIRONMENT");
  for (const char* variable : {"LANGUAGE", "PICCONV_WEB_ADDRESS", "DISPLAY", "TMPDIR"}) {
    EXPECT_TRUE(HasWord(environment, variable)) << variable;
  }
}

TEST(BashCompletion, OffersOnlyOptionsTheCommandsTake) {
  using Command = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&, bool);
  // The captureless lambdas bring the four commands to one signature; info takes no flag, so its
  // lambda drops it.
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
      {"animate", [](const std::vector<std::string>& a, std::ostream& o, std::ostream& e,
                     bool t) { return RunAnimateCommand(a, o, e, t); }},
  };
  const std::string script = Script();
  for (const auto& command : commands) {
    SCOPED_TRACE(command.name);
    const std::vector<std::string> offered = OfferedOptions(script, command.name);
    // With an empty list the loop below would check nothing and pass.
    EXPECT_FALSE(offered.empty());
    for (const std::string& option : offered) {
      std::ostringstream out, err;
      // Run with the option alone, a command may well complain of a missing value or file. That is
      // accepted; what must not appear is "unknown option".
      command.run({option}, out, err, false);
      EXPECT_EQ(err.str().find("unknown option"), std::string::npos) << option << ": " << err.str();
    }
  }
}

// The index -d takes is the table's order; the page lists it as the table has it.
TEST(ManualPage, ListsTheDirectionIndexesInTheTablesOrder) {
  std::string page = FileText(PICCONV_MAN_PAGE);
  for (size_t at = page.find("\\-"); at != std::string::npos; at = page.find("\\-", at)) page.erase(at, 1);
  // The page may break the list across lines, and the text looked for has single spaces.
  std::replace(page.begin(), page.end(), '\n', ' ');
  std::string indexes;
  for (const Direction& direction : Directions()) {
    if (!indexes.empty()) indexes += ", ";
    // Builds one string of index and name pairs joined by ", ". As it is looked for in one piece,
    // the right entries in another order fail too.
    indexes += std::to_string(DirectionIndex(direction.id)) + " " + direction.compact;
  }
  EXPECT_NE(page.find(indexes), std::string::npos) << indexes;
}

}  // namespace
