#include "InOutError.h"

#include <sys/stat.h>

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

std::string FileErrorText(const std::string& name, int errnoValue) {
  if (errnoValue == ENOENT) {
    const std::size_t slash = name.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) errnoValue = ENOTDIR;
  }
  return name + ": " + InOutErrorText(errnoValue);
}
