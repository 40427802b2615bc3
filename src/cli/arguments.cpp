#include "cli/arguments.h"

#include <algorithm>

#include "cli/messages.h"

std::string UsageErrorLine(const std::string& command, const std::string& problem) {
  // The words quoted in problem are the user's: a line end among them
  // stays escaped.
  return "picconv " + command + ": " + ShownText(problem) + "; see `picconv --help`";
}

void PrepareCommandApp(CLI::App& app) {
  app.set_help_flag();
  // Unknown words are collected, so that the message can name the first.
  app.allow_extras();
}

namespace {

// CLI11's text of a mismatch starts with the option's name: "--bits: 1
// required TEXT missing", "keep-going was given a disallowed flag override".
std::string OptionOfMismatch(const std::string& text) {
  std::string name = text.substr(0, std::min(text.find(':'), text.find(' ')));
  if (name.rfind('-', 0) != 0) name = (name.size() == 1 ? "-" : "--") + name;
  return name;
}

}  // namespace

void ParseCommandWords(CLI::App& app, const std::vector<std::string>& args) {
  // CLI11 takes the words last first.
  std::vector<std::string> words(args.rbegin(), args.rend());
  try {
    app.parse(words);
  } catch (const CLI::ArgumentMismatch& mismatch) {
    const std::string text = mismatch.what();
    if (text.find("flag override") != std::string::npos) {
      throw UsageError("option " + OptionOfMismatch(text) + " takes no value");
    }
    // An option's description is the kind of value it takes.
    const std::string name = OptionOfMismatch(text);
    const CLI::Option* option = app.get_option_no_throw(name);
    const std::string hint = option ? option->get_description() : std::string();
    throw UsageError("option " + name + " needs a value" + (hint.empty() ? "" : " (" + hint + ")"));
  } catch (const CLI::ParseError& failure) {
    throw UsageError(failure.what());
  }
  for (const std::string& word : app.remaining()) {
    // "--" itself comes back among the extras; the words after it are files.
    if (word == "--") continue;
    throw UsageError("unknown option '" + word + "'");
  }
}
