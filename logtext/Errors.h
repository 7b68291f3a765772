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

// "USB OpenError": no device to record from. The detail line says why, when the list of
// units tells: no Molvik at all, none with the asked serial number, or a node this user may
// not open; the headless program prints it. The window's message has a second line of its
// own, what the user can do (shown), or none.
class EOpenError : public EMolvikError {
 public:
  EOpenError(std::string detail, const std::string& shown)
      : EMolvikError(shown.empty() ? "USB OpenError" : "USB OpenError\n" + shown),
        FDetail(std::move(detail)) {}
  const std::string& Detail() const { return FDetail; }

 private:
  std::string FDetail;
};
