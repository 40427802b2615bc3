#pragma once
// The rules of the application's default error report.

#include <exception>
#include <string>

// The message as the default error report shows it: a "." is appended when
// the message is not empty and its last character sorts after "." (a
// letter, a digit or a Korean syllable does; ")" and "." do not).
std::string ReportText(const std::string& message);

// The message of a caught failure (std::bad_alloc reads as "Out of memory").
std::string FailureMessage(const std::exception& failure);

// The application title: the program file's name without folder, cut at
// its first ".", every character after the first in lower case.
std::string ApplicationTitle(const std::string& programPath);
