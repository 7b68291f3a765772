/*
 * Tests text at two moments: IsValidInput judges an edit still in progress, IsValid a finished
 * value. The filter validator applies one character set to both. The range validator inherits the
 * typing test and tightens only IsValid, so a half-typed "+" may stand until the whole value is
 * tested. SetMin keeps the character set in step with the lower bound, and GetErrorMessage is a
 * separate query that does not depend on the last test.
 */
#include "Validate.h"

#include <charconv>
#include <limits>

#include "ValConst.h"

// --- TValidator ---

TValidator::TValidator(QObject* owner) : QObject(owner) {}

void TValidator::SetFullMessage(bool value) {
  // Both branches touch one bit and keep the rest. The complement is computed as an int, hence the
  // cast back to the 16-bit type.
  if (value)
    FOptions |= voFullMessage;
  else
    FOptions &= static_cast<TValidatorOptions>(~voFullMessage);
}

QString TValidator::GetErrorMessage() const {
  return LoadValStr(SValInvalidValue);
}

bool TValidator::IsValidInput(QString& /*text*/, bool /*suppressFill*/) {
  return true;
}

bool TValidator::IsValid(const QString& /*text*/) {
  return true;
}

void TValidator::Change() {
  if (FOnChange) FOnChange(this);
}

// --- TCustomFilterValidator ---

TCustomFilterValidator::TCustomFilterValidator(QObject* owner) : TValidator(owner) {
  for (int code = '0'; code <= '9'; ++code) FValidChars.set(code);
  for (int code = 'A'; code <= 'Z'; ++code) FValidChars.set(code);
  for (int code = 'a'; code <= 'z'; ++code) FValidChars.set(code);
}

QString TCustomFilterValidator::GetErrorMessage() const {
  // A text set by the owner wins over the FullMessage option, which in turn wins over the general
  // message.
  if (!ErrorString().isEmpty()) return ErrorString();
  if (FullMessage()) return LoadValStr(SValInvalidChar);
  return LoadValStr(SValInvalidValue);
}

bool TCustomFilterValidator::IsValidInput(QString& text, bool /*suppressFill*/) {
  return IsValidChars(text);
}

bool TCustomFilterValidator::IsValid(const QString& text) {
  return IsValidChars(text);
}

bool TCustomFilterValidator::IsValidChars(const QString& text) const {
  for (const QChar character : text) {
    const char16_t code = character.unicode();
    // The size test must come first, since bitset::test throws for a position outside the set. A
    // Cyrillic letter such as code 1044 is refused here.
    if (code >= FValidChars.size() || !FValidChars.test(code)) return false;
  }
  return true;
}

QString TCustomFilterValidator::GetValidCharsText() const {
  QString text;
  // Control characters in the set are not listed, so passing this text back to SetValidCharsText
  // drops them.
  for (std::size_t code = 32; code < FValidChars.size(); ++code) {
    if (FValidChars.test(code)) text += QChar(static_cast<char16_t>(code));
  }
  return text;
}

void TCustomFilterValidator::SetValidCharsText(const QString& text) {
  TCharSet chars;
  for (const QChar character : text) {
    const char16_t code = character.unicode();
    // Codes above 255 have no place in the set.
    if (code >= 32 && code < chars.size()) chars.set(code);
  }
  SetValidChars(chars);
}

void TCustomFilterValidator::SetValidChars(const TCharSet& value) {
  FValidChars = value;
}

// --- TRangeValidator ---

TRangeValidator::TRangeValidator(QObject* owner) : TCustomFilterValidator(owner) {
  // Replaces the letters and digits set by the base constructor; "-" is left out because Min
  // starts at 0.
  TCharSet chars;
  chars.set('+');
  for (int code = '0'; code <= '9'; ++code) chars.set(code);
  SetValidChars(chars);
  // The defaults go through the setters: Min stays 0 silently, Max fires one Change while
  // OnChange cannot be assigned yet.
  SetMin(0);
  SetMax(100);
  SetRequired(false);
}

void TRangeValidator::SetMin(std::int32_t value) {
  if (value == FMin) return;
  TCharSet chars = ValidChars();
  // SetMin(-5) admits "-" and a later SetMin(0) removes it again. Other members of the set are
  // kept.
  chars.set('-', value < 0);
  SetValidChars(chars);
  FMin = value;
  Change();
}

void TRangeValidator::SetMax(std::int32_t value) {
  if (value == FMax) return;
  FMax = value;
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
bool ToInt32(const QString& text, std::int32_t& value) {
  // IsValid has already refused codes above 255, so this conversion loses nothing.
  const QByteArray bytes = text.toLatin1();
  const char* first = bytes.constData();
  const char* const last = first + bytes.size();
  bool negative = false;
  if (first != last && (*first == '+' || *first == '-')) {
    negative = *first == '-';
    ++first;
  }
  if (first == last) return false;
  // from_chars on an unsigned type takes digits only: no sign, no blanks.
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(first, last, magnitude);
  // The error covers overflow of 64 bits; the end test refuses leftovers such as the "+3" in
  // "12+3", which the character filter lets through.
  if (error != std::errc() || end != last) return false;
  constexpr std::uint64_t Limit = std::uint64_t{std::numeric_limits<std::int32_t>::max()};
  // The negative side reaches one further: -2147483648 passes, 2147483648 does not. Negating in 64
  // bits keeps that case from overflowing.
  if (magnitude > Limit + (negative ? 1 : 0)) return false;
  value = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                             : static_cast<std::int64_t>(magnitude));
  return true;
}

}  // namespace

bool TRangeValidator::IsValid(const QString& text) {
  if (!IsValidChars(text)) return false;
  // When Required is set, the empty text goes on to ToInt32, which refuses it for having no digit.
  if (!FRequired && text.isEmpty()) return true;
  std::int32_t value = 0;
  if (!ToInt32(text, value)) return false;
  return FMin <= value && value <= FMax;
}

QString FormatRangeMessage(const QString& format, std::int32_t first, std::int32_t second) {
  const std::int32_t arguments[] = {first, second};
  std::size_t next = 0;
  QString result;
  // Each number takes at most 11 characters in place of the two of "%d", so the text grows by at
  // most 18.
  result.reserve(format.size() + 20);
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar character = format[i];
    if (character == u'%' && i + 1 < format.size()) {
      const QChar conversion = format[i + 1];
      // Handled before "%d" so that "%%d" yields a literal "%d" and uses up no argument.
      if (conversion == u'%') {
        result += u'%';
        ++i;
        continue;
      }
      if (conversion == u'd' && next < std::size(arguments)) {
        result += QString::number(arguments[next++]);
        ++i;
        continue;
      }
    }
    result += character;
  }
  return result;
}
