#include "app/error_report.h"

#include <cctype>
#include <new>
#include <stdexcept>

std::string ReportText(const std::string& message) {
  // Compared as unsigned bytes: every byte of a UTF-8 Korean syllable is
  // above 0x7F, so its last byte sorts after "." as the syllable does.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.')) {
    return message + ".";
  }
  return message;
}

std::string FailureMessage(const std::exception& failure) {
  // A container asked for more than it can ever hold ran out of memory
  // too, only sooner.
  if (dynamic_cast<const std::bad_alloc*>(&failure) || dynamic_cast<const std::length_error*>(&failure)) {
    return "Out of memory";
  }
  return failure.what();
}

std::string ApplicationTitle(const std::string& programPath) {
  std::string name = programPath;
  if (auto slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
  if (auto dot = name.find('.'); dot != std::string::npos) name.erase(dot);
  for (size_t i = 1; i < name.size(); ++i) {
    name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  }
  return name;
}
