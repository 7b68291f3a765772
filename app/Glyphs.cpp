#include "Glyphs.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

namespace {

// Coordinates are in the 16 x 16 logical grid; the painter scales them for ratio 2.
// Rectangles sit on whole pixels so that edges stay sharp at both ratios.

const QColor Ink(0, 0, 0);
const QColor Shade(64, 64, 64);
const QColor PaperLine(128, 128, 128);
const QColor Paper(255, 255, 255);
const QColor Red(220, 24, 24);
const QColor DarkRed(128, 0, 0);
const QColor Yellow(255, 214, 40);
const QColor DarkYellow(200, 150, 0);
const QColor Gold(128, 90, 0);
const QColor Blue(32, 80, 224);
const QColor Navy(16, 32, 110);
const QColor Metal(192, 192, 192);

// A filled rectangle with a one-pixel border inside its bounds.
void Box(QPainter& p, qreal x, qreal y, qreal w, qreal h, const QColor& fill, const QColor& line) {
  p.fillRect(QRectF(x, y, w, h), line);
  p.fillRect(QRectF(x + 1, y + 1, w - 2, h - 2), fill);
}

void Shape(QPainter& p, const QPolygonF& shape, const QColor& fill, const QColor& line) {
  p.setPen(QPen(line, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.setBrush(fill);
  p.drawPolygon(shape);
}

// A sheet of paper with a few lines of text.
void Page(QPainter& p, int x, int y, int w, int h) {
  Box(p, x, y, w, h, Paper, PaperLine);
  for (int line = y + 2; line < y + h - 2; line += 2) p.fillRect(x + 2, line, w - 4, 1, PaperLine);
}

void PaintStart(QPainter& p) {
  Shape(p, QPolygonF({{4.5, 2.5}, {12.5, 8.0}, {4.5, 13.5}}), Ink, Ink);
}

void PaintStop(QPainter& p) {
  Box(p, 3, 3, 10, 10, Red, DarkRed);
}

void PaintSaveGraph(QPainter& p) {
  Page(p, 0, 0, 7, 9);
  // Diskette: dark body, metal shutter at the top, white label at the bottom.
  Box(p, 6, 6, 10, 10, Blue, Navy);
  p.fillRect(8, 6, 6, 4, Metal);
  p.fillRect(12, 7, 1, 2, Navy);
  p.fillRect(8, 11, 6, 4, Paper);
  // The arrow leaves the page and turns down into the diskette.
  p.fillRect(7, 2, 5, 2, Red);
  p.fillRect(10, 2, 2, 3, Red);
  p.fillRect(8, 5, 6, 1, Red);
  p.fillRect(9, 6, 4, 1, Red);
  p.fillRect(10, 7, 2, 1, Red);
}

void PaintOpenLog(QPainter& p) {
  // Back of the folder with its tab.
  Box(p, 1, 2, 6, 3, DarkYellow, Gold);
  Box(p, 1, 4, 12, 11, DarkYellow, Gold);
  Page(p, 4, 1, 9, 10);
  // The front flap, tilted open.
  Shape(p, QPolygonF({{1.5, 14.5}, {12.5, 14.5}, {15.5, 7.5}, {4.5, 7.5}}), Yellow, Gold);
}

void PaintProperties(QPainter& p) {
  Box(p, 1, 1, 14, 14, Paper, PaperLine);
  Box(p, 3, 3, 5, 5, Red, DarkRed);
  // A plus sign: its outline first, then the yellow inside.
  p.fillRect(9, 4, 6, 4, Gold);
  p.fillRect(10, 2, 4, 8, Gold);
  p.fillRect(10, 5, 4, 2, Yellow);
  p.fillRect(11, 3, 2, 6, Yellow);
  Shape(p, QPolygonF({{8.0, 8.5}, {12.5, 13.5}, {3.5, 13.5}}), Blue, Navy);
}

void PaintClearGraph(QPainter& p) {
  for (const QPoint& dot : {QPoint(1, 3), QPoint(4, 6), QPoint(0, 9), QPoint(1, 14), QPoint(7, 14),
                            QPoint(11, 12), QPoint(14, 9)})
    p.fillRect(dot.x(), dot.y(), 2, 2, Ink);
  // The pen lies diagonally, writing end at the bottom left.
  p.save();
  p.translate(3.5, 12.5);
  p.rotate(-45.0);
  Shape(p, QPolygonF({{0.0, 0.0}, {5.0, -2.5}, {5.0, 2.5}}), Red, DarkRed);
  Shape(p, QPolygonF({{5.0, -2.5}, {12.5, -2.5}, {12.5, 2.5}, {5.0, 2.5}}), Yellow, Gold);
  Shape(p, QPolygonF({{12.5, -2.5}, {14.5, -2.5}, {14.5, 2.5}, {12.5, 2.5}}), Metal, Shade);
  p.restore();
}

void PaintNote(QPainter& p) {
  // A yellow slip with its lower right corner turned up, a few lines written on it.
  Shape(p, QPolygonF({{1.5, 1.5}, {14.5, 1.5}, {14.5, 10.5}, {10.5, 14.5}, {1.5, 14.5}}), Yellow,
        Gold);
  Shape(p, QPolygonF({{10.5, 14.5}, {10.5, 10.5}, {14.5, 10.5}}), DarkYellow, Gold);
  for (int line = 4; line <= 10; line += 3) p.fillRect(3, line, line < 10 ? 10 : 6, 1, Ink);
}

// A bell on its knob, the clapper under its lip. Ringing, it is red, swings to the left and
// sounds on both sides.
void PaintBell(QPainter& p, bool ringing) {
  const QColor& fill = ringing ? Red : Yellow;
  const QColor& line = ringing ? DarkRed : Gold;
  p.fillRect(7, 1, 2, 2, line);
  Shape(p,
        QPolygonF({{8.0, 2.5},
                   {10.5, 3.5},
                   {11.5, 6.0},
                   {11.5, 9.5},
                   {13.5, 12.5},
                   {2.5, 12.5},
                   {4.5, 9.5},
                   {4.5, 6.0},
                   {5.5, 3.5}}),
        fill, line);
  p.fillRect(ringing ? 5 : 7, 13, 3, 2, Ink);
  if (!ringing) return;
  p.setPen(QPen(Ink, 1.0, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(QPointF(2.5, 3.0), QPointF(1.0, 6.5));
  p.drawLine(QPointF(13.5, 3.0), QPointF(15.0, 6.5));
}

// Greyed like a disabled button: the shape stays, the colours go, everything gets lighter.
QImage Greyed(const QImage& normal) {
  QImage grey = normal.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < grey.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
    for (int x = 0; x < grey.width(); ++x) {
      const int level = 112 + qGray(line[x]) * 120 / 255;
      line[x] = qRgba(level, level, level, qAlpha(line[x]));
    }
  }
  return grey.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

QImage GlyphImage(TGlyph glyph, int pixelRatio, bool disabled) {
  QImage image(16 * pixelRatio, 16 * pixelRatio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(pixelRatio);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    // At 16 pixels smoothing only blurs the slanted edges; at 32 it pays.
    p.setRenderHint(QPainter::Antialiasing, pixelRatio > 1);
    switch (glyph) {
      case TGlyph::Start:
        PaintStart(p);
        break;
      case TGlyph::Stop:
        PaintStop(p);
        break;
      case TGlyph::SaveGraph:
        PaintSaveGraph(p);
        break;
      case TGlyph::OpenLog:
        PaintOpenLog(p);
        break;
      case TGlyph::Properties:
        PaintProperties(p);
        break;
      case TGlyph::ClearGraph:
        PaintClearGraph(p);
        break;
      case TGlyph::Note:
        PaintNote(p);
        break;
      case TGlyph::Alarms:
      case TGlyph::AlarmsRinging:
        PaintBell(p, glyph == TGlyph::AlarmsRinging);
        break;
    }
  }
  if (!disabled) return image;
  QImage grey = Greyed(image);
  grey.setDevicePixelRatio(pixelRatio);
  return grey;
}

QIcon GlyphIcon(TGlyph glyph) {
  QIcon icon;
  for (int ratio : {1, 2}) {
    icon.addPixmap(QPixmap::fromImage(GlyphImage(glyph, ratio, false)), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(GlyphImage(glyph, ratio, true)), QIcon::Disabled);
  }
  return icon;
}
