#pragma once
// The program's errors. Every error carries its message text (UTF-8); the application's
// error display shows it. Handlers do not catch them.

#include <stdexcept>
#include <string>

class EMolvikError : public std::runtime_error {
 public:
  explicit EMolvikError(const std::string& message) : std::runtime_error(message) {}
};

// A text that does not convert: "'x' is not a valid time", "... integer value", ...
class EConvertError : public EMolvikError {
  using EMolvikError::EMolvikError;
};

// A file that cannot be created, opened, read, written, flushed or closed.
class EInOutError : public EMolvikError {
  using EMolvikError::EMolvikError;
};

// Floating-point failures of the temperature conversion.
class EZeroDivide : public EMolvikError {
  using EMolvikError::EMolvikError;
};
class EInvalidOp : public EMolvikError {
  using EMolvikError::EMolvikError;
};
