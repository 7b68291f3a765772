#pragma once
// Save graph: the chart picture goes through a temporary BMP file and is encoded as a
// baseline JPEG with libjpeg, so the encoder settings are ours and not an image plugin's.

#include <QImage>
#include <QString>

// Writes picture as a BMP to tempBmpPath (replacing it), reads it back and writes it as a
// JPEG to jpegPath (replacing it). Throws EInOutError "Cannot create file <path>" when the
// temporary file or the JPEG cannot be created and "Cannot open file <path>" when the
// temporary file cannot be read back; no JPEG is written then. The temporary file is gone
// afterwards whatever happens.
void ExportChartJpeg(const QImage& picture, const QString& tempBmpPath, const QString& jpegPath);

// The same through a temporary BMP in a private folder of its own, removed afterwards.
void ExportChartJpeg(const QImage& picture, const QString& jpegPath);
