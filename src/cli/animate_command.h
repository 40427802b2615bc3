#pragma once
// `picconv animate [OPTIONS] -o OUT.gif FRAME...`: one animated GIF from
// pictures of any kind the program reads.

#include <istream>
#include <ostream>
#include <string>
#include <vector>

// args are the words after "animate". Returns 0 when OUT is written; 1
// when a frame cannot be read or has another size than the first, or OUT
// cannot be written (the message on err; OUT is never overwritten and is
// named only once complete); 2 for a usage error. OUT "-" is written to
// out. --help prints the usage and the options to out and returns 0.
int RunAnimateCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                      bool terminal = false);

// The help text of the animate command.
std::string AnimateHelp();
