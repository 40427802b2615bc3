#pragma once
// The rules of the application's default error report.

#include <exception>
#include <string>

// The message as the default error report shows it: a "." is appended when
// the message is not empty and its last character sorts after "." (a
// letter, a digit or a Korean syllable does; ")" and "." do not).
std::string ReportText(const std::string& message);

// The message of a caught failure; every allocation that failed
// (std::bad_alloc, a container asked to grow past its largest size) reads
// as "Out of memory".
std::string FailureMessage(const std::exception& failure);

// The application title: the program file's name without folder, cut at
// its first ".", every character after the first in lower case.
std::string ApplicationTitle(const std::string& programPath);
