#pragma once
// File names as the system has them: any bytes. Qt decodes names as UTF-8 and turns bytes
// that are not into U+FFFD, so such a file could not be found again; these two keep every
// byte, as a lone surrogate U+DC80 to U+DCFF for each byte that is not valid UTF-8.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

QString DecodeFileName(QByteArrayView bytes);
QByteArray EncodeFileName(const QString& name);

// The name made absolute against the current folder and cleaned of "." and "..", its bytes
// kept (QFileInfo::absoluteFilePath loses those that are not UTF-8).
QString AbsoluteFileName(const QString& name);

// The folder of the running executable, its bytes kept.
QString ProgramFolder();
