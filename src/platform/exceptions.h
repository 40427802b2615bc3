#pragma once
// The failures of the platform layer. Each carries the platform's exact
// message text; the one top-level handler of the application shows it.

#include <stdexcept>
#include <string>
#include <utility>

// Root of every failure the picture code raises on purpose. Besides the
// message (the dialog's text), a failure may carry what the system or a
// library said of it: errno's text, libjpeg's message. Empty when nothing
// was said.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message, std::string detail = {})
      : std::runtime_error(message), detail_(std::move(detail)) {}
  const std::string& Detail() const { return detail_; }

 private:
  std::string detail_;
};

// The system's text for an errno value ("Permission denied"); empty for 0.
std::string ErrnoText(int error);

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

// error: the errno value of the failed call, when there was one.
class EReadError : public EStreamError {
 public:
  explicit EReadError(int error = 0) : EStreamError("Stream read error", ErrnoText(error)) {}
  using EStreamError::EStreamError;
};

class EWriteError : public EStreamError {
 public:
  explicit EWriteError(int error = 0) : EStreamError("Stream write error", ErrnoText(error)) {}
  using EStreamError::EStreamError;
};

// "Cannot open file %s", with the name as the caller gave it; error is the
// errno value of the failed call, when there was one.
class EFOpenError : public EStreamError {
 public:
  explicit EFOpenError(const std::string& fileName, int error = 0)
      : EStreamError("Cannot open file " + fileName, ErrnoText(error)) {}
};

// "Cannot create file %s", with the name as the caller gave it.
class EFCreateError : public EStreamError {
 public:
  explicit EFCreateError(const std::string& fileName, int error = 0)
      : EStreamError("Cannot create file " + fileName, ErrnoText(error)) {}
};

// "Cannot create file %s" for a new file whose name another file holds: the
// case of a target that already exists, met late.
class ENameTaken : public EFCreateError {
 public:
  using EFCreateError::EFCreateError;
};

// "JPEG error #%d", %d being libjpeg's message number; text is libjpeg's
// own message for it.
class EJPEG : public Exception {
 public:
  explicit EJPEG(int code, std::string text = {})
      : Exception("JPEG error #" + std::to_string(code), std::move(text)), code_(code) {}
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
