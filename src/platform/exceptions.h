#pragma once
// The failures of the platform layer. Each carries the platform's exact
// message text; the one top-level handler of the application shows it.

#include <stdexcept>
#include <string>

// Root of every failure the picture code raises on purpose.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// "Cannot assign a %s to a %s": neither side knows how to copy the other.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

class EOutOfMemory : public Exception {
 public:
  EOutOfMemory() : Exception("Out of memory") {}
  using Exception::Exception;
};

class EOutOfResources : public Exception {
 public:
  EOutOfResources() : Exception("Out of system resources") {}
  using Exception::Exception;
};

class EInvalidGraphic : public Exception {
 public:
  using Exception::Exception;
};

class EInvalidGraphicOperation : public Exception {
 public:
  using Exception::Exception;
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

class EReadError : public EStreamError {
 public:
  EReadError() : EStreamError("Stream read error") {}
  using EStreamError::EStreamError;
};

class EWriteError : public EStreamError {
 public:
  EWriteError() : EStreamError("Stream write error") {}
  using EStreamError::EStreamError;
};

// "Cannot open file %s", with the name as the caller gave it.
class EFOpenError : public EStreamError {
 public:
  explicit EFOpenError(const std::string& fileName) : EStreamError("Cannot open file " + fileName) {}
};

// "Cannot create file %s", with the name as the caller gave it.
class EFCreateError : public EStreamError {
 public:
  explicit EFCreateError(const std::string& fileName) : EStreamError("Cannot create file " + fileName) {}
};

// "Cannot create file %s" for a new file whose name another file holds: the
// case of a target that already exists, met late.
class ENameTaken : public EFCreateError {
 public:
  using EFCreateError::EFCreateError;
};

// "JPEG error #%d", %d being libjpeg's message number.
class EJPEG : public Exception {
 public:
  explicit EJPEG(int code) : Exception("JPEG error #" + std::to_string(code)), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// The silent abort: unwinds a command without any report.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
};

// The GIF code's own failure. It lives here, beside the platform's, because
// the LZW coders and the color reduction raise it as well as the document.
class GIFException : public EInvalidGraphic {
 public:
  using EInvalidGraphic::EInvalidGraphic;
};

[[noreturn]] inline void ThrowGIFError(const std::string& message) { throw GIFException(message); }

// "Cannot assign a %s to a %s" with the source's class name (or "nil") and
// the destination's.
[[noreturn]] void ThrowAssignError(const char* sourceClass, const char* destClass);
