#include "cli/messages.h"

#include "platform/exceptions.h"

std::string FileMessageLine(const std::string& file, const std::string& text, const std::string& detail) {
  return "picconv: " + file + ": " + text + (detail.empty() ? "" : " (" + detail + ")");
}

std::string WarningLine(const std::string& file, const std::string& text) {
  return FileMessageLine(file, "warning: " + text);
}

std::string FailureDetail(const std::exception& failure) {
  const auto* known = dynamic_cast<const Exception*>(&failure);
  return known ? known->Detail() : std::string();
}
