#pragma once
// `picconv info FILE.gif`: what a GIF document holds once loaded, as JSON.

#include <ostream>
#include <string>
#include <vector>

// args are the words after "info". Prints one JSON object to out and
// returns 0; a load failure prints its message to err and returns 1; a
// usage error prints the usage line and returns 2. --help prints the usage
// line and what the command does to out and returns 0.
int RunInfoCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// text as a JSON string literal. Valid UTF-8 passes through; quotes,
// backslashes and control characters are escaped, and every byte that is
// not part of valid UTF-8 becomes \u00XX of its own value (read as Latin-1).
std::string JsonString(const std::string& text);
