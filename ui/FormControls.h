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
  explicit TColorPanel(QWidget* parent = nullptr);
  QColor Color() const;
  void SetColor(const QColor& value);
};

// An edit whose typing stops at maxLength characters, as the edit control's text limit does.
// QLineEdit's own maxLength would also cut a longer text that the program sets, and the
// settings file may hold one: OK would then write a value nobody entered.
class TLimitedEdit : public QLineEdit {
 public:
  TLimitedEdit(int maxLength, QWidget* parent) : QLineEdit(parent), FMaxLength(maxLength) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const QString old = text();
    const int cursor = cursorPosition();
    QLineEdit::keyPressEvent(event);
    // Typed or pasted beyond the limit: taken back. A longer text may still be shortened.
    if (text().size() > FMaxLength && text().size() > old.size()) {
      setText(old);
      setModified(true);
      setCursorPosition(cursor);
    }
  }

 private:
  int FMaxLength;
};

// Names a control and puts it at its designed place and size.
template <typename TControl>
TControl* Place(TControl* control, const char* name, int left, int top, int width, int height) {
  control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(left, top, width, height);
  return control;
}

QLabel* MakeLabel(const char* name, const char* text, QWidget* parent, int left, int top);
// The form was laid out for a narrow bitmap font: labels that would run under the next
// control on their row are condensed until they fit.
void FitLabelsToRoom(QWidget* parent);
// A word-wrapped label condensed likewise until its text takes no more than lines lines of
// its width.
void FitWrappedLabel(QLabel* label, int lines);
// A panel with a raised inner and a lowered outer bevel: an etched frame.
QFrame* MakePanel(const char* name, QWidget* parent, int left, int top, int width, int height);
// A 75 x 25 button that is never the default one.
QPushButton* MakeButton(const char* name, const char* text, QWidget* parent, int left, int top);
// A range validator with Required set.
TRangeValidator* MakeRangeValidator(const char* name, QObject* owner, int min, int max);
