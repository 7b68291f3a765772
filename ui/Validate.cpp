#include "Validate.h"

#include <charconv>
#include <limits>

#include "ValConst.h"

// --- TValidator ---

TValidator::TValidator(QObject* Owner) : QObject(Owner) {}

void TValidator::SetFullMessage(bool Value) {
  if (Value)
    FOptions |= voFullMessage;
  else
    FOptions &= static_cast<TValidatorOptions>(~voFullMessage);
}

QString TValidator::GetErrorMessage() const {
  return LoadValStr(SValInvalidValue);
}

bool TValidator::IsValidInput(QString& /*Text*/, bool /*SuppressFill*/) {
  return true;
}

bool TValidator::IsValid(const QString& /*Text*/) {
  return true;
}

void TValidator::Change() {
  if (FOnChange) FOnChange(this);
}

// --- TCustomFilterValidator ---

TCustomFilterValidator::TCustomFilterValidator(QObject* Owner) : TValidator(Owner) {
  for (int Code = '0'; Code <= '9'; ++Code) FValidChars.set(Code);
  for (int Code = 'A'; Code <= 'Z'; ++Code) FValidChars.set(Code);
  for (int Code = 'a'; Code <= 'z'; ++Code) FValidChars.set(Code);
}

QString TCustomFilterValidator::GetErrorMessage() const {
  if (!ErrorString().isEmpty()) return ErrorString();
  if (FullMessage()) return LoadValStr(SValInvalidChar);
  return LoadValStr(SValInvalidValue);
}

bool TCustomFilterValidator::IsValidInput(QString& Text, bool /*SuppressFill*/) {
  return IsValidChars(Text);
}

bool TCustomFilterValidator::IsValid(const QString& Text) {
  return IsValidChars(Text);
}

bool TCustomFilterValidator::IsValidChars(const QString& Text) const {
  for (const QChar Char : Text) {
    const char16_t Code = Char.unicode();
    if (Code >= FValidChars.size() || !FValidChars.test(Code)) return false;
  }
  return true;
}

QString TCustomFilterValidator::GetValidCharsText() const {
  QString Text;
  for (std::size_t Code = 32; Code < FValidChars.size(); ++Code) {
    if (FValidChars.test(Code)) Text += QChar(static_cast<char16_t>(Code));
  }
  return Text;
}

void TCustomFilterValidator::SetValidCharsText(const QString& Text) {
  TCharSet Chars;
  for (const QChar Char : Text) {
    const char16_t Code = Char.unicode();
    // Codes above 255 have no place in the set.
    if (Code >= 32 && Code < Chars.size()) Chars.set(Code);
  }
  SetValidChars(Chars);
}

void TCustomFilterValidator::SetValidChars(const TCharSet& Value) {
  FValidChars = Value;
}

// --- TRangeValidator ---

TRangeValidator::TRangeValidator(QObject* Owner) : TCustomFilterValidator(Owner) {
  TCharSet Chars;
  Chars.set('+');
  for (int Code = '0'; Code <= '9'; ++Code) Chars.set(Code);
  SetValidChars(Chars);
  // The defaults go through the setters: Min stays 0 silently, Max fires one Change while
  // OnChange cannot be assigned yet.
  SetMin(0);
  SetMax(100);
  SetRequired(false);
}

void TRangeValidator::SetMin(std::int32_t Value) {
  if (Value == FMin) return;
  TCharSet Chars = ValidChars();
  Chars.set('-', Value < 0);
  SetValidChars(Chars);
  FMin = Value;
  Change();
}

void TRangeValidator::SetMax(std::int32_t Value) {
  if (Value == FMax) return;
  FMax = Value;
  Change();
}

QString TRangeValidator::GetErrorMessage() const {
  if (!ErrorString().isEmpty()) return FormatRangeMessage(ErrorString(), FMin, FMax);
  if (FullMessage()) return FormatRangeMessage(LoadValStr(SValOutOfRange), FMin, FMax);
  return LoadValStr(SValInvalidValue);
}

namespace {

// A decimal integer with an optional sign and at least one digit, nothing else, within the
// signed 32-bit range.
bool ToInt32(const QString& Text, std::int32_t& Value) {
  const QByteArray Bytes = Text.toLatin1();
  const char* First = Bytes.constData();
  const char* const Last = First + Bytes.size();
  bool Negative = false;
  if (First != Last && (*First == '+' || *First == '-')) {
    Negative = *First == '-';
    ++First;
  }
  if (First == Last) return false;
  // from_chars on an unsigned type takes digits only: no sign, no blanks.
  std::uint64_t Magnitude = 0;
  const auto [End, Error] = std::from_chars(First, Last, Magnitude);
  if (Error != std::errc() || End != Last) return false;
  constexpr std::uint64_t Limit = std::uint64_t{std::numeric_limits<std::int32_t>::max()};
  if (Magnitude > Limit + (Negative ? 1 : 0)) return false;
  Value = static_cast<std::int32_t>(Negative ? -static_cast<std::int64_t>(Magnitude)
                                             : static_cast<std::int64_t>(Magnitude));
  return true;
}

}  // namespace

bool TRangeValidator::IsValid(const QString& Text) {
  if (!IsValidChars(Text)) return false;
  if (!FRequired && Text.isEmpty()) return true;
  std::int32_t Value = 0;
  if (!ToInt32(Text, Value)) return false;
  return FMin <= Value && Value <= FMax;
}

QString FormatRangeMessage(const QString& Format, std::int32_t First, std::int32_t Second) {
  const std::int32_t Arguments[] = {First, Second};
  std::size_t Next = 0;
  QString Result;
  Result.reserve(Format.size() + 20);
  for (qsizetype I = 0; I < Format.size(); ++I) {
    const QChar Char = Format[I];
    if (Char == u'%' && I + 1 < Format.size()) {
      const QChar Conversion = Format[I + 1];
      if (Conversion == u'%') {
        Result += u'%';
        ++I;
        continue;
      }
      if (Conversion == u'd' && Next < std::size(Arguments)) {
        Result += QString::number(Arguments[Next++]);
        ++I;
        continue;
      }
    }
    Result += Char;
  }
  return Result;
}
