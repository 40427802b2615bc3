#pragma once
#include <string>

// The text of `picconv --help`.
std::string UsageText();
