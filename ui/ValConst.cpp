#include "ValConst.h"

namespace {

struct TValStr {
  int Ident;
  const char* Text;  // UTF-8
};

// The Russian texts are kept byte for byte; the users know them.
constexpr TValStr ValStrings[] = {
    {SValInvalidChar, "Введен неверный символ"},
    {SValOutOfRange, "Введенное значение не находится в диапазоне от %d до %d"},
    {SValInvalidValue, "Введено неверное значение"},
};

}  // namespace

QString LoadValStr(int ident) {
  for (const TValStr& entry : ValStrings) {
    if (entry.Ident == ident) return QString::fromUtf8(entry.Text);
  }
  return QString();
}
