#include "FormControls.h"

#include <algorithm>

#include "Validate.h"

QLabel* MakeLabel(const char* Name, const char* Text, QWidget* Parent, int Left, int Top) {
  auto* Label = new QLabel(QString::fromUtf8(Text), Parent);
  Label->setObjectName(QString::fromLatin1(Name));
  Label->move(Left, Top);
  Label->adjustSize();
  return Label;
}

// The form was laid out for a narrow bitmap font; a wider one would run labels under the
// field they name. A label that does not fit before the next control on its row is
// condensed until it does (the font engine narrows any outline font).
void FitLabelsToRoom(QWidget* Parent) {
  constexpr int Gap = 2;
  constexpr int NarrowestStretch = 70;
  const QList<QWidget*> Siblings = Parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (auto* Label : Parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    const QRect Box = Label->geometry();
    int Room = Parent->width() - Box.left();
    for (const QWidget* Other : Siblings) {
      const QRect OtherBox = Other->geometry();
      if (Other != Label && OtherBox.left() > Box.left() && OtherBox.top() < Box.bottom() &&
          OtherBox.bottom() > Box.top())
        Room = std::min(Room, OtherBox.left() - Box.left());
    }
    const int Width = Label->sizeHint().width();
    if (Width <= Room - Gap) continue;
    QFont Narrow = Label->font();
    Narrow.setStretch(std::max(NarrowestStretch, 100 * (Room - Gap) / Width));
    Label->setFont(Narrow);
    Label->adjustSize();
  }
}

// A panel with a raised inner and a lowered outer bevel: an etched frame.
QFrame* MakePanel(const char* Name, QWidget* Parent, int Left, int Top, int Width, int Height) {
  auto* Panel = Place(new QFrame(Parent), Name, Left, Top, Width, Height);
  Panel->setFrameStyle(QFrame::Box | QFrame::Sunken);
  return Panel;
}

QPushButton* MakeButton(const char* Name, const char* Text, QWidget* Parent, int Left, int Top) {
  auto* Button = Place(new QPushButton(QString::fromLatin1(Text), Parent), Name, Left, Top, 75, 25);
  // No button is the default one: Enter in a field presses nothing, Enter on a button presses
  // that button (keyPressEvent).
  Button->setAutoDefault(false);
  return Button;
}

TRangeValidator* MakeRangeValidator(const char* Name, QObject* Owner, int Min, int Max) {
  auto* Validator = new TRangeValidator(Owner);
  Validator->setObjectName(QString::fromLatin1(Name));
  Validator->SetMin(Min);
  Validator->SetMax(Max);
  Validator->SetRequired(true);
  return Validator;
}

TColorPanel::TColorPanel(QWidget* Parent) : QFrame(Parent) {
  // Lowered inner bevel, no outer one.
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(1);
  setAutoFillBackground(true);
}

QColor TColorPanel::Color() const {
  return palette().color(QPalette::Window);
}

void TColorPanel::SetColor(const QColor& Value) {
  QPalette Colors = palette();
  Colors.setColor(QPalette::Window, Value);
  setPalette(Colors);
}
