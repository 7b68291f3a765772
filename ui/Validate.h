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

using TNotifyEvent = std::function<void(TValidator* Sender)>;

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
  explicit TValidator(QObject* Owner = nullptr);

  TValidatorOptions Options() const { return FOptions; }
  void SetOptions(TValidatorOptions Value) { FOptions = Value; }
  bool FullMessage() const { return (FOptions & voFullMessage) != 0; }
  void SetFullMessage(bool Value);

  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

  // Used as given by the filter, as a format text with Min and Max by the range validator.
  QString ErrorString() const { return FErrorString; }
  void SetErrorString(const QString& Value) { FErrorString = Value; }

  // The message for a refused value.
  virtual QString GetErrorMessage() const;
  // The test while typing, on the whole text after the keystroke. A validator may replace
  // Text (complete it, say); the edit then shows the replacement. The edit passes
  // SuppressFill false.
  virtual bool IsValidInput(QString& Text, bool SuppressFill);
  // The test of a whole value.
  virtual bool IsValid(const QString& Text);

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
  explicit TCustomFilterValidator(QObject* Owner = nullptr);

  const TCharSet& ValidChars() const { return FValidChars; }

  QString GetErrorMessage() const override;
  bool IsValidInput(QString& Text, bool SuppressFill) override;
  bool IsValid(const QString& Text) override;

  virtual bool IsValidChars(const QString& Text) const;
  // The members with codes 32 to 255, in ascending code order.
  virtual QString GetValidCharsText() const;
  // A new set of the characters of Text; codes below 32 are skipped.
  virtual void SetValidCharsText(const QString& Text);
  virtual void SetValidChars(const TCharSet& Value);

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
  explicit TRangeValidator(QObject* Owner = nullptr);

  std::int32_t Min() const { return FMin; }
  void SetMin(std::int32_t Value);
  std::int32_t Max() const { return FMax; }
  void SetMax(std::int32_t Value);
  // Whether the empty text is refused as a value.
  bool Required() const { return FRequired; }
  void SetRequired(bool Value) { FRequired = Value; }

  QString GetErrorMessage() const override;
  bool IsValid(const QString& Text) override;

 private:
  // Zero until the constructor sets the defaults through the setters.
  std::int32_t FMin = 0;
  std::int32_t FMax = 0;
  bool FRequired = false;
};

// Text with its "%d" placeholders filled by First and then Second, and "%%" made "%". Any
// other "%" sequence, a third "%d" included, stays as written: the text may come from a form
// and is never handed to printf-style formatting.
QString FormatRangeMessage(const QString& Format, std::int32_t First, std::int32_t Second);
