#pragma once
// A command's words parsed with CLI11, with this program's own wording for
// what is wrong: every usage error is one line.

#include <CLI/CLI.hpp>

#include <stdexcept>
#include <string>
#include <vector>

// A usage error: the command ends with status 2, its text on one line.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The one line a usage error prints: "picconv COMMAND: PROBLEM; see `picconv --help`".
std::string UsageErrorLine(const std::string& command, const std::string& problem);

// An app that takes options anywhere among the files, "--" ending them, and
// no help of CLI11's own (each command prints its own).
void PrepareCommandApp(CLI::App& app);

// Parses args (the words after the command's name) into app. Raises
// UsageError for an unknown option, a missing value or a value given to a
// flag. An option's description, when it has one, says what value it
// takes ("1 to 8") in the message of a missing one.
void ParseCommandWords(CLI::App& app, const std::vector<std::string>& args);
