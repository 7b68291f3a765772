#pragma once
// Save graph and plot's pictures: the chart encoded as a baseline JPEG with libjpeg straight
// from the picture's rows in memory (the encoder settings are ours, not an image plugin's),
// and the picture file written where the user pointed, without breaking what is there.

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QString>

// The picture as a JPEG: 24-bit RGB, quality 90 with baseline tables, floating-point DCT,
// sequential; what is transparent comes out white. Rows are handed over a strip at a time,
// so no second copy of the picture is made at any size. Empty when libjpeg refuses the
// picture (more than 65500 pixels a side) or memory runs out.
QByteArray EncodeChartJpeg(const QImage& picture);

// Writes data to path. A regular file, or none, is replaced only by a complete new one: the
// new file is made in the folder the path names and renamed over it. Anything else (a
// symlink, a FIFO, a device, /dev/stdout) is opened through the kernel, which follows a
// link with its own checks (fs.protected_symlinks), and written in place, so that the node
// stays what it is. Returns 0, or the errno of the failure.
int WritePictureFile(const QString& path, QByteArrayView data);

// Save graph: EncodeChartJpeg, then WritePictureFile. Throws EInOutError "Cannot create file
// <path>" when either fails; an existing regular file keeps its content then.
void ExportChartJpeg(const QImage& picture, const QString& jpegPath);
