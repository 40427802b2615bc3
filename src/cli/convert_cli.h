#pragma once
// `picconv convert -d DIRECTION FILE...`

#include <ostream>
#include <string>
#include <vector>

// args are the words after "convert". Returns the exit status: 0 when the
// run went through (skipped targets included), 1 when a failure ended it,
// 2 for a usage error. What the window would show as a dialog goes to err.
int RunConvertCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
