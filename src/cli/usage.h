#pragma once
#include <string>

// The text of `picconv --help`.
std::string UsageText();

// The one line for a first word that is no command ("frob") or no option
// ("-x"), which points to --help.
std::string UnknownCommandLine(const std::string& word);
