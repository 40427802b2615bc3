#pragma once
// `picconv copy IN.gif OUT.gif`: loads a GIF and saves the document to a
// new file, which normalises what the loading accepted.

#include <istream>
#include <ostream>
#include <string>
#include <vector>

// args are the words after "copy". Returns 0 on success; 1 when loading or
// saving fails (the message on err; OUT is never overwritten and a failed
// save leaves no file); 2 for a usage error. IN "-" is read from in, OUT
// "-" written to out, once the whole document is saved (a file named "-" is
// "./-"). --help prints the usage and the options to out and returns 0.
// terminal says whether err is a terminal (the loading and saving bar is
// shown only there).
int RunCopyCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
                   bool terminal = false);
// The same, with an empty standard input.
int RunCopyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool terminal = false);

// The help text of the copy command.
std::string CopyHelp();
