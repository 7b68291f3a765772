#pragma once
// I/O error texts as the user reads them in the error display.

#include <string>

// The text for an errno value: "File not found", "File access denied", ... and the system's
// own text for the rest.
std::string InOutErrorText(int errnoValue);

// Throws EInOutError with InOutErrorText(errnoValue).
[[noreturn]] void RaiseInOutError(int errnoValue);

// An error about a file, naming it (its bytes): "run.log: File access denied". A file that is
// not found because its folder is missing reads "Path not found".
std::string FileErrorText(const std::string& name, int errnoValue);
