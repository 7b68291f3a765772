#pragma once
// A parameterised test's case shows as its Name in GoogleTest's output ("where GetParam() =
// NoPermission"), not as the bytes of its struct. The cases' structs live in each test file's
// unnamed namespace, which is one per file, so the printer is declared in it to be found.

#include <ostream>

namespace {

template <typename TCase>
requires requires(const TCase& c) {
  *static_cast<std::ostream*>(nullptr) << c.Name;
}
[[maybe_unused]] void PrintTo(const TCase& c, std::ostream* os) {
  *os << c.Name;
}

}  // namespace
