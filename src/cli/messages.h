#pragma once
// The per-file lines of the commands on standard error.

#include <exception>
#include <string>

// "picconv: FILE: TEXT", with " (detail)" when there is one.
std::string FileMessageLine(const std::string& file, const std::string& text, const std::string& detail = {});

// "picconv: FILE: warning: TEXT": what a reader said of damaged content it
// read anyway.
std::string WarningLine(const std::string& file, const std::string& text);

// What the system or a library said of a failure beside its message
// (errno's text, libjpeg's own message); empty when nothing was said.
std::string FailureDetail(const std::exception& failure);
