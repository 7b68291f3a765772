#include "GraphExport.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSaveFile>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "Errors.h"

namespace {

[[noreturn]] void CannotCreate(const QString& path) {
  throw EInOutError("Cannot create file " + path.toStdString());
}

[[noreturn]] void CannotOpen(const QString& path) {
  throw EInOutError("Cannot open file " + path.toStdString());
}

// The temporary file goes away however the export ends once it has been created.
class TRemoveOnExit {
 public:
  explicit TRemoveOnExit(QFile& file) : File(file) {}
  TRemoveOnExit(const TRemoveOnExit&) = delete;
  TRemoveOnExit& operator=(const TRemoveOnExit&) = delete;
  ~TRemoveOnExit() { File.remove(); }

 private:
  QFile& File;
};

// libjpeg's default error_exit ends the process; ours returns to CompressRgb by longjmp.
struct TJpegErrorManager {
  jpeg_error_mgr Pub;  // first member: libjpeg hands back a pointer to it
  std::jmp_buf Escape;
  char* Message;
};

void JpegErrorExit(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<TJpegErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, manager->Message);
  std::longjmp(manager->Escape, 1);
}

struct TJpegOutput {
  unsigned char* Data;
  unsigned long Size;
};

// Encodes a Format_RGB888 picture into memory, starting in the caller's buffer (libjpeg
// mallocs a larger one if that ever fills up; the caller frees it). On failure the error
// text goes to message (JMSG_LENGTH_MAX bytes) and false is returned. libjpeg leaves by
// longjmp into this frame, so nothing with a destructor may live here.
bool CompressRgb(const QImage& rgb, unsigned char* buffer, unsigned long capacity,
                 TJpegOutput* output, char* message) {
  jpeg_compress_struct cinfo = {};
  TJpegErrorManager errors = {};
  cinfo.err = jpeg_std_error(&errors.Pub);
  errors.Pub.error_exit = JpegErrorExit;
  errors.Message = message;
  if (setjmp(errors.Escape)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  output->Data = buffer;
  output->Size = capacity;
  jpeg_mem_dest(&cinfo, &output->Data, &output->Size);

  cinfo.image_width = static_cast<JDIMENSION>(rgb.width());
  cinfo.image_height = static_cast<JDIMENSION>(rgb.height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);  // colour (YCbCr) output, sequential, Huffman tables
  jpeg_set_quality(&cinfo, 90, TRUE);
  cinfo.dct_method = JDCT_FLOAT;

  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg only reads the rows; its API just is not const-correct.
    JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// BMP keeps no transparency: what is transparent must come out white, as the chart's page.
QImage OnWhite(const QImage& picture) {
  if (!picture.hasAlphaChannel()) return picture;
  QImage opaque(picture.size(), QImage::Format_RGB32);
  opaque.setDevicePixelRatio(picture.devicePixelRatio());
  opaque.fill(Qt::white);
  QPainter painter(&opaque);
  painter.drawImage(0, 0, picture);
  painter.end();
  return opaque;
}

}  // namespace

void ExportChartJpeg(const QImage& picture, const QString& tempBmpPath, const QString& jpegPath) {
  QFile temp(tempBmpPath);
  if (!temp.open(QIODevice::WriteOnly | QIODevice::Truncate)) CannotCreate(tempBmpPath);
  const TRemoveOnExit removeTemp(temp);
  const bool written = OnWhite(picture).save(&temp, "BMP");
  temp.close();
  if (!written || temp.error() != QFileDevice::NoError) CannotCreate(tempBmpPath);

  QImage bitmap;
  if (!bitmap.load(tempBmpPath, "BMP")) CannotOpen(tempBmpPath);
  const QImage rgb = bitmap.convertToFormat(QImage::Format_RGB888);
  bitmap = QImage();

  // Raw size plus headers: a quality-90 picture never needs more in practice, so libjpeg
  // does not have to grow the buffer.
  std::vector<unsigned char> buffer(static_cast<std::size_t>(rgb.sizeInBytes()) + 65536);
  TJpegOutput output = {};
  char message[JMSG_LENGTH_MAX] = "";
  if (!CompressRgb(rgb, buffer.data(), buffer.size(), &output, message)) {
    // The user reads which file failed; libjpeg's reason is for whoever looks into it.
    qWarning("libjpeg: %s", message);
    CannotCreate(jpegPath);
  }
  const std::unique_ptr<unsigned char, decltype(&std::free)> grown(
      output.Data != buffer.data() ? output.Data : nullptr, &std::free);

  // QSaveFile replaces an existing picture only once the new one is complete.
  QSaveFile jpeg(jpegPath);
  if (!jpeg.open(QIODevice::WriteOnly)) CannotCreate(jpegPath);
  const auto size = static_cast<qint64>(output.Size);
  if (jpeg.write(reinterpret_cast<const char*>(output.Data), size) != size || !jpeg.commit())
    CannotCreate(jpegPath);
}

void ExportChartJpeg(const QImage& picture, const QString& jpegPath) {
  // Never a fixed name in a shared folder: another program, or user, could be using it.
  const QTemporaryDir temp;
  if (!temp.isValid()) CannotCreate(QDir(QDir::tempPath()).filePath(QStringLiteral("tmp.bmp")));
  const QString bmp = temp.filePath(QStringLiteral("tmp.bmp"));
  ExportChartJpeg(picture, bmp, jpegPath);
}
