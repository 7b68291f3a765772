#include "FormControls.h"

#include <algorithm>

#include "Validate.h"

QLabel* MakeLabel(const char* name, const char* text, QWidget* parent, int left, int top) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->move(left, top);
  label->adjustSize();
  return label;
}

// The form was laid out for a narrow bitmap font; a wider one would run labels under the
// field they name. A label that does not fit before the next control on its row is
// condensed until it does (the font engine narrows any outline font).
namespace {
constexpr int NarrowestStretch = 70;
}  // namespace

void FitLabelsToRoom(QWidget* parent) {
  // A label keeps this much space before the field it names.
  constexpr int Gap = 6;
  const QList<QWidget*> siblings = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (auto* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    const QRect box = label->geometry();
    int room = parent->width() - box.left();
    for (const QWidget* other : siblings) {
      const QRect otherBox = other->geometry();
      if (other != label && otherBox.left() > box.left() && otherBox.top() < box.bottom() &&
          otherBox.bottom() > box.top())
        room = std::min(room, otherBox.left() - box.left());
    }
    const int width = label->sizeHint().width();
    if (width <= room - Gap) continue;
    // Glyphs do not narrow quite in proportion: a step more until the label fits.
    QFont narrow = label->font();
    for (int stretch = 100 * (room - Gap) / width;
         stretch >= NarrowestStretch && label->sizeHint().width() > room - Gap; --stretch) {
      narrow.setStretch(stretch);
      label->setFont(narrow);
    }
    label->adjustSize();
  }
}

void FitWrappedLabel(QLabel* label, int lines) {
  label->setWordWrap(true);
  QFont narrow = label->font();
  const int designedStretch = narrow.stretch() > 0 ? narrow.stretch() : 100;
  for (int stretch = designedStretch; stretch >= NarrowestStretch; stretch -= 5) {
    narrow.setStretch(stretch);
    label->setFont(narrow);
    if (label->heightForWidth(label->width()) <= lines * label->fontMetrics().lineSpacing()) return;
  }
}

// A panel with a raised inner and a lowered outer bevel: an etched frame.
QFrame* MakePanel(const char* name, QWidget* parent, int left, int top, int width, int height) {
  auto* panel = Place(new QFrame(parent), name, left, top, width, height);
  panel->setFrameStyle(QFrame::Box | QFrame::Sunken);
  return panel;
}

QPushButton* MakeButton(const char* name, const char* text, QWidget* parent, int left, int top) {
  auto* button = Place(new QPushButton(QString::fromLatin1(text), parent), name, left, top, 75, 25);
  // No button is the default one: Enter in a field presses nothing, Enter on a button presses
  // that button (keyPressEvent).
  button->setAutoDefault(false);
  return button;
}

TRangeValidator* MakeRangeValidator(const char* name, QObject* owner, int min, int max) {
  auto* validator = new TRangeValidator(owner);
  validator->setObjectName(QString::fromLatin1(name));
  validator->SetMin(min);
  validator->SetMax(max);
  validator->SetRequired(true);
  return validator;
}

TColorPanel::TColorPanel(QWidget* parent) : QFrame(parent) {
  // Lowered inner bevel, no outer one.
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(1);
  setAutoFillBackground(true);
}

QColor TColorPanel::Color() const {
  return palette().color(QPalette::Window);
}

void TColorPanel::SetColor(const QColor& value) {
  QPalette colors = palette();
  colors.setColor(QPalette::Window, value);
  setPalette(colors);
}
