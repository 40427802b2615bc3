#pragma once
// `picconv convert -d DIRECTION [OPTIONS] FILE...`

#include <istream>
#include <ostream>
#include <string>
#include <vector>

// args are the words after "convert". Returns the exit status: 0 when the
// run went through (skipped targets included), 1 when a failure ended it
// (with --keep-going: when any file failed), 2 for a usage error. Each
// file's messages go to err; the --keep-going summary to out. in is read
// for `--files-from -`. terminal says whether err is a terminal (progress
// is shown only there). --help (-h) prints the usage line and ConvertHelp()
// to out and returns 0.
int RunConvertCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
                      bool terminal = false);
// The same, with nothing to read for `--files-from -`.
int RunConvertCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                      bool terminal = false);

// The help text of the convert command.
std::string ConvertHelp();
