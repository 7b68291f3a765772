#include "InOutError.h"

#include <cerrno>
#include <cstring>

#include "Errors.h"

std::string InOutErrorText(int errnoValue) {
  // The common cases get the short texts a desktop program shows; the system's own texts
  // for these ("No such file or directory") read oddly in a message box about a log file.
  switch (errnoValue) {
    case ENOENT:
      return "File not found";
    case ENOTDIR:
      return "Path not found";
    case EACCES:
    case EPERM:
      return "File access denied";
    default:
      break;
  }
  char buffer[256];
  // GNU strerror_r: returns the text, which need not be in buffer.
  return strerror_r(errnoValue, buffer, sizeof buffer);
}

void RaiseInOutError(int errnoValue) {
  throw EInOutError(InOutErrorText(errnoValue));
}
