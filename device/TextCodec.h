#pragma once
// UTF-8 <-> UTF-16 for device strings; the device library has no Qt to lean on.

#include <string>

std::u16string Utf8ToUtf16(const std::string& text);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);
