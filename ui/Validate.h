#pragma once
// Validators: non-visual components that decide whether a text is acceptable, while the user
// types (every character) and as a whole value, and that give the message for a refused value.
// One validator may serve several validated edits; destroying it detaches it from them.

#include <QObject>
#include <QString>
#include <bitset>
#include <cstdint>
#include <functional>

class TValidator;

using TNotifyEvent = std::function<void(TValidator* sender)>;

// Options bits. Only FullMessage is used; the other bits are kept as stored.
using TValidatorOptions = std::uint16_t;
constexpr TValidatorOptions voFullMessage = 1u << 4;

// One bit per character code 0 to 255. A character's code is its Latin-1 value; characters
// above 255 are never members.
using TCharSet = std::bitset<256>;

// Accepts every text.
class TValidator : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString ErrorString READ ErrorString WRITE SetErrorString)

 public:
  explicit TValidator(QObject* owner = nullptr);

  TValidatorOptions Options() const { return FOptions; }
  void SetOptions(TValidatorOptions value) { FOptions = value; }
  bool FullMessage() const { return (FOptions & voFullMessage) != 0; }
  void SetFullMessage(bool value);

  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent value) { FOnChange = std::move(value); }

  // Used as given by the filter, as a format text with Min and Max by the range validator.
  QString ErrorString() const { return FErrorString; }
  void SetErrorString(const QString& value) { FErrorString = value; }

  // The message for a refused value.
  virtual QString GetErrorMessage() const;
  // The test while typing, on the whole text after the keystroke. A validator may replace
  // text (complete it, say); the edit then shows the replacement. The edit passes
  // suppressFill false.
  virtual bool IsValidInput(QString& text, bool suppressFill);
  // The test of a whole value.
  virtual bool IsValid(const QString& text);

 protected:
  // Tells OnChange, when assigned, that a bound changed.
  virtual void Change();

 private:
  TValidatorOptions FOptions = 0;
  TNotifyEvent FOnChange;
  QString FErrorString;
};

// Accepts texts made only of characters from ValidChars (the empty text too).
class TCustomFilterValidator : public TValidator {
  Q_OBJECT

 public:
  explicit TCustomFilterValidator(QObject* owner = nullptr);

  const TCharSet& ValidChars() const { return FValidChars; }

  QString GetErrorMessage() const override;
  bool IsValidInput(QString& text, bool suppressFill) override;
  bool IsValid(const QString& text) override;

  virtual bool IsValidChars(const QString& text) const;
  // The members with codes 32 to 255, in ascending code order.
  virtual QString GetValidCharsText() const;
  // A new set of the characters of text; codes below 32 are skipped.
  virtual void SetValidCharsText(const QString& text);
  virtual void SetValidChars(const TCharSet& value);

 private:
  TCharSet FValidChars;
};

// Accepts a decimal integer from Min to Max, both included; typing is held to "+", the
// digits and, while Min is negative, "-".
class TRangeValidator : public TCustomFilterValidator {
  Q_OBJECT
  Q_PROPERTY(bool FullMessage READ FullMessage WRITE SetFullMessage)
  Q_PROPERTY(int Min READ Min WRITE SetMin)
  Q_PROPERTY(int Max READ Max WRITE SetMax)
  Q_PROPERTY(bool Required READ Required WRITE SetRequired)

 public:
  explicit TRangeValidator(QObject* owner = nullptr);

  std::int32_t Min() const { return FMin; }
  void SetMin(std::int32_t value);
  std::int32_t Max() const { return FMax; }
  void SetMax(std::int32_t value);
  // Whether the empty text is refused as a value.
  bool Required() const { return FRequired; }
  void SetRequired(bool value) { FRequired = value; }

  QString GetErrorMessage() const override;
  bool IsValid(const QString& text) override;

 private:
  // Zero until the constructor sets the defaults through the setters.
  std::int32_t FMin = 0;
  std::int32_t FMax = 0;
  bool FRequired = false;
};

// format with its "%d" placeholders filled by first and then second, and "%%" made "%". Any
// other "%" sequence, a third "%d" included, stays as written: the text may come from a form
// and is never handed to printf-style formatting.
QString FormatRangeMessage(const QString& format, std::int32_t first, std::int32_t second);
