#pragma once
// Small pieces the properties dialog is built from: placed and named controls, a typing
// limit that leaves program-set texts alone, labels that fit their room, colour swatches.

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

class TRangeValidator;

// A bevelled panel that shows a colour; the dialog's colour swatches.
class TColorPanel : public QFrame {
 public:
  explicit TColorPanel(QWidget* Parent = nullptr);
  QColor Color() const;
  void SetColor(const QColor& Value);
};

// An edit whose typing stops at MaxLength characters, as the edit control's text limit does.
// QLineEdit's own maxLength would also cut a longer text that the program sets, and the
// settings file may hold one: OK would then write a value nobody entered.
class TLimitedEdit : public QLineEdit {
 public:
  TLimitedEdit(int MaxLength, QWidget* Parent) : QLineEdit(Parent), FMaxLength(MaxLength) {}

 protected:
  void keyPressEvent(QKeyEvent* Event) override {
    const QString Old = text();
    const int Cursor = cursorPosition();
    QLineEdit::keyPressEvent(Event);
    // Typed or pasted beyond the limit: taken back. A longer text may still be shortened.
    if (text().size() > FMaxLength && text().size() > Old.size()) {
      setText(Old);
      setModified(true);
      setCursorPosition(Cursor);
    }
  }

 private:
  int FMaxLength;
};

// Names a control and puts it at its designed place and size.
template <typename TControl>
TControl* Place(TControl* Control, const char* Name, int Left, int Top, int Width, int Height) {
  Control->setObjectName(QString::fromLatin1(Name));
  Control->setGeometry(Left, Top, Width, Height);
  return Control;
}

QLabel* MakeLabel(const char* Name, const char* Text, QWidget* Parent, int Left, int Top);
// The form was laid out for a narrow bitmap font: labels that would run under the next
// control on their row are condensed until they fit.
void FitLabelsToRoom(QWidget* Parent);
// A panel with a raised inner and a lowered outer bevel: an etched frame.
QFrame* MakePanel(const char* Name, QWidget* Parent, int Left, int Top, int Width, int Height);
// A 75 x 25 button that is never the default one.
QPushButton* MakeButton(const char* Name, const char* Text, QWidget* Parent, int Left, int Top);
// A range validator with Required set.
TRangeValidator* MakeRangeValidator(const char* Name, QObject* Owner, int Min, int Max);
