#pragma once
// `picconv info FILE...`: what BMP, JPEG and GIF files hold, as JSON.

#include <istream>
#include <ostream>
#include <string>
#include <vector>

// args are the words after "info". Prints one JSON object a line to out for
// each file that reads (FILE "-" is read from in; a file named "-" is
// "./-"), and for each one that does not the line "picconv: FILE: TEXT" to
// err. Returns 0 when every file read, 1 otherwise, 2 for a usage error.
// --help prints the usage line and what the command does to out and
// returns 0.
int RunInfoCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);
// The same, with an empty standard input.
int RunInfoCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The help text of the info command.
std::string InfoHelp();
