#include "platform/exceptions.h"

void ThrowAssignError(const char* sourceClass, const char* destClass) {
  throw EConvertError(std::string("Cannot assign a ") + sourceClass + " to a " + destClass);
}
