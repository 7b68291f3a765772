#pragma once
// The pictures of the main window's eight glyph buttons, drawn in code so that they scale
// cleanly and need no image files. The Alarms button has two: quiet, and ringing while an
// alarm waits to be acknowledged.

#include <QIcon>
#include <QImage>

enum class TGlyph {
  Start,
  Stop,
  SaveGraph,
  OpenLog,
  Properties,
  ClearGraph,
  Note,
  Alarms,
  AlarmsRinging
};

// The glyph as a 16 x 16 picture at the given device pixel ratio (1 or 2), normal or greyed.
QImage GlyphImage(TGlyph glyph, int pixelRatio, bool disabled);

// The button icon: Normal and Disabled pixmaps at 16 x 16 and at 32 x 32 (ratio 2).
QIcon GlyphIcon(TGlyph glyph);
