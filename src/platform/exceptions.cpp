#include "platform/exceptions.h"

#include <system_error>

void ThrowAssignError(const char* sourceClass, const char* destClass) {
  throw EConvertError(std::string("Cannot assign a ") + sourceClass + " to a " + destClass);
}

std::string ErrnoText(int error) {
  // The category's message is strerror's text, without strerror's shared buffer.
  return error == 0 ? std::string() : std::generic_category().message(error);
}
