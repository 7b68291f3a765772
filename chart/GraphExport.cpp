#include "GraphExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

// jpeglib.h needs FILE and size_t declared before it, and jerror.h comes after it.
#include <jpeglib.h>

#include <jerror.h>

#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "Errors.h"
#include "FileName.h"

namespace {

// The rows of a picture as 24-bit RGB on white, one at a time. The chart's own pictures are
// read in place; any other format is converted a strip of rows at a time.
class TRgbRows {
 public:
  explicit TRgbRows(const QImage& picture)
      : FPicture(picture),
        FInPlace(picture.format() == QImage::Format_RGB32 ||
                 picture.format() == QImage::Format_ARGB32_Premultiplied),
        FRow(static_cast<std::size_t>(picture.width()) * 3) {}

  // Row y, or nullptr when its strip could not be converted; valid until the next call.
  unsigned char* Row(int y) noexcept {
    const QRgb* source = nullptr;
    if (FInPlace) {
      source = reinterpret_cast<const QRgb*>(FPicture.constScanLine(y));
    } else {
      if (FStrip.isNull() || y < FStripTop || y >= FStripTop + FStrip.height()) {
        FStripTop = y;
        FStrip = FPicture.copy(0, y, FPicture.width(), std::min(StripRows, FPicture.height() - y))
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (FStrip.isNull()) return nullptr;
      }
      source = reinterpret_cast<const QRgb*>(FStrip.constScanLine(y - FStripTop));
    }
    unsigned char* out = FRow.data();
    for (int x = 0; x < FPicture.width(); ++x) {
      // Premultiplied: a colour over white adds the white that shows through.
      const QRgb pixel = source[x];
      const int white = 255 - qAlpha(pixel);
      *out++ = static_cast<unsigned char>(qRed(pixel) + white);
      *out++ = static_cast<unsigned char>(qGreen(pixel) + white);
      *out++ = static_cast<unsigned char>(qBlue(pixel) + white);
    }
    return FRow.data();
  }

 private:
  static constexpr int StripRows = 64;
  const QImage& FPicture;
  const bool FInPlace;
  QImage FStrip;
  int FStripTop = 0;
  std::vector<unsigned char> FRow;
};

// libjpeg's default error_exit ends the process; ours returns to CompressRows by longjmp.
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

// The JPEG's bytes in a buffer that doubles when full. Plain malloc and realloc: libjpeg
// calls it from C and may leave it by longjmp. Data belongs to whoever made the sink.
struct TJpegSink {
  jpeg_destination_mgr Pub;  // first member, as above
  unsigned char* Data;
  std::size_t Capacity;
  std::size_t Size;
};

void SinkStart(j_compress_ptr cinfo) {
  auto* sink = reinterpret_cast<TJpegSink*>(cinfo->dest);
  sink->Pub.next_output_byte = sink->Data;
  sink->Pub.free_in_buffer = sink->Capacity;
}

boolean SinkGrow(j_compress_ptr cinfo) {
  // Called with the whole buffer full.
  auto* sink = reinterpret_cast<TJpegSink*>(cinfo->dest);
  auto* grown = static_cast<unsigned char*>(std::realloc(sink->Data, sink->Capacity * 2));
  if (grown == nullptr) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  sink->Data = grown;
  sink->Pub.next_output_byte = grown + sink->Capacity;
  sink->Pub.free_in_buffer = sink->Capacity;
  sink->Capacity *= 2;
  return TRUE;
}

void SinkEnd(j_compress_ptr cinfo) {
  auto* sink = reinterpret_cast<TJpegSink*>(cinfo->dest);
  sink->Size = sink->Capacity - sink->Pub.free_in_buffer;
}

// Encodes the rows into sink. On failure the error text goes to message (JMSG_LENGTH_MAX
// bytes) and false is returned. libjpeg leaves by longjmp into this frame, so nothing with a
// destructor may live here.
bool CompressRows(TRgbRows* rows, int width, int height, TJpegSink* sink, char* message) {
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
  sink->Pub.init_destination = SinkStart;
  sink->Pub.empty_output_buffer = SinkGrow;
  sink->Pub.term_destination = SinkEnd;
  cinfo.dest = &sink->Pub;

  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);  // colour (YCbCr) output, sequential, Huffman tables
  jpeg_set_quality(&cinfo, 90, TRUE);
  cinfo.dct_method = JDCT_FLOAT;

  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = rows->Row(static_cast<int>(cinfo.next_scanline));
    if (row == nullptr) ERREXIT1(&cinfo, JERR_OUT_OF_MEMORY, 1);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

int WriteAll(int fd, QByteArrayView data) {
  qsizetype done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, static_cast<size_t>(data.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += n;
  }
  return 0;
}

// Closes fd; the first error of the write and the close.
int Finish(int fd, int error) {
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

// Whatever the node is, the kernel opens it (following a link as its rules allow) and it
// stays that node: a FIFO's reader or a terminal gets the picture, a linked file its bytes.
int WriteInPlace(const QByteArray& name, QByteArrayView data) {
  const int fd =
      ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return errno;
  return Finish(fd, WriteAll(fd, data));
}

// A name for a file beside name that is not there yet: name.XXXXXXXX.
QByteArray NameBeside(const QByteArray& name) {
  return name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 16);
}

// Writes data into the open file fd, complete and on disk, with the permissions given (those
// of the file it replaces), or those it was made with.
int WriteComplete(int fd, QByteArrayView data, std::optional<mode_t> mode) {
  if (const int error = WriteAll(fd, data)) return error;
  if (mode && ::fchmod(fd, *mode & 07777) != 0) return errno;
  return ::fsync(fd) == 0 ? 0 : errno;
}

// A stop signal (Ctrl-C, a closed terminal, kill) that comes while a named temporary file
// exists removes it, then ends the program as it would have. Only signals that nothing else
// handles are taken, and only while the guard lives.
std::atomic<const char*> GuardedTemp{nullptr};
constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RemoveTempAndStop(int signal) {
  if (const char* temp = GuardedTemp.exchange(nullptr)) ::unlink(temp);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  ::sigaction(signal, &standard, nullptr);
  ::raise(signal);
}

class TTempGuard {
 public:
  // temp: the file's name, made already; it must outlive the guard.
  explicit TTempGuard(const QByteArray& temp) {
    GuardedTemp = temp.constData();
    struct sigaction remove {};
    remove.sa_handler = RemoveTempAndStop;
    sigemptyset(&remove.sa_mask);
    for (std::size_t i = 0; i < std::size(StopSignals); ++i) {
      struct sigaction old {};
      FTaken[i] = ::sigaction(StopSignals[i], nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
                  old.sa_handler == SIG_DFL && ::sigaction(StopSignals[i], &remove, nullptr) == 0;
    }
  }
  TTempGuard(const TTempGuard&) = delete;
  TTempGuard& operator=(const TTempGuard&) = delete;
  // The file has its final name now: nothing to remove.
  void Release() { GuardedTemp = nullptr; }
  ~TTempGuard() {
    Release();
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (std::size_t i = 0; i < std::size(StopSignals); ++i)
      if (FTaken[i]) ::sigaction(StopSignals[i], &standard, nullptr);
  }

 private:
  bool FTaken[std::size(StopSignals)] = {};
};

// The new file is made without a name (O_TMPFILE), so that a program killed while writing
// leaves nothing behind; it gets its name once complete. Where the file system cannot do
// that (vfat, for one), a named temporary file beside it is renamed.
// oldMode: the mode of the file there, if there is one.
int ReplaceWhole(const QByteArray& name, QByteArrayView data, std::optional<mode_t> oldMode) {
  const qsizetype slash = name.lastIndexOf('/');
  const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? "/" : name.left(slash);
  const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    if (const int error = WriteComplete(fd, data, oldMode)) return Finish(fd, error);
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    const auto linkAs = [&](const QByteArray& as) {
      return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, as.constData(), AT_SYMLINK_FOLLOW);
    };
    if (!oldMode && linkAs(name) == 0) return Finish(fd, 0);
    if (!oldMode && errno != EEXIST) return Finish(fd, errno);
    // Over a file that is there: a name of its own first, since a link never replaces one.
    QByteArray temp = NameBeside(name);
    while (linkAs(temp) != 0) {
      if (errno != EEXIST) return Finish(fd, errno);
      temp = NameBeside(name);
    }
    TTempGuard guard(temp);
    const int error = ::rename(temp.constData(), name.constData()) == 0 ? 0 : errno;
    if (error == 0)
      guard.Release();
    else
      ::unlink(temp.constData());
    return Finish(fd, error);
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;

  QByteArray temp = name + ".XXXXXX";
  const int named = ::mkostemp(temp.data(), O_CLOEXEC);
  if (named < 0) return errno;
  TTempGuard guard(temp);
  // mkostemp makes it 0600; a new picture gets what the umask leaves of 0666.
  std::optional<mode_t> mode = oldMode;
  if (!mode) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  int error = Finish(named, WriteComplete(named, data, mode));
  if (error == 0 && ::rename(temp.constData(), name.constData()) != 0) error = errno;
  if (error == 0)
    guard.Release();
  else
    ::unlink(temp.constData());
  return error;
}

}  // namespace

QByteArray EncodeChartJpeg(const QImage& picture) {
  TRgbRows rows(picture);
  // A chart packs to a small part of its raw size; the sink doubles when that is not enough.
  const std::size_t start =
      std::max<std::size_t>(65536, static_cast<std::size_t>(picture.sizeInBytes()) / 16);
  TJpegSink sink = {};
  sink.Data = static_cast<unsigned char*>(std::malloc(start));
  sink.Capacity = start;
  const std::unique_ptr<TJpegSink, void (*)(TJpegSink*)> owner(
      &sink, [](TJpegSink* s) { std::free(s->Data); });
  if (sink.Data == nullptr) return {};
  char message[JMSG_LENGTH_MAX] = "";
  if (!CompressRows(&rows, picture.width(), picture.height(), &sink, message)) {
    // The caller names the file that failed; libjpeg's reason is for whoever looks into it.
    qWarning("libjpeg: %s", message);
    return {};
  }
  return QByteArray(reinterpret_cast<const char*>(sink.Data), static_cast<qsizetype>(sink.Size));
}

int WritePictureFile(const QString& path, QByteArrayView data) {
  const QByteArray name = EncodeFileName(path);
  // lstat: what the name itself is. A link is never resolved here; the kernel follows it.
  struct stat info {};
  if (::lstat(name.constData(), &info) != 0) {
    if (errno != ENOENT) return errno;
    return ReplaceWhole(name, data, std::nullopt);
  }
  if (!S_ISREG(info.st_mode)) return WriteInPlace(name, data);
  return ReplaceWhole(name, data, info.st_mode);
}

void ExportChartJpeg(const QImage& picture, const QString& jpegPath) {
  const QByteArray jpeg = EncodeChartJpeg(picture);
  if (jpeg.isEmpty() || WritePictureFile(jpegPath, jpeg) != 0)
    throw EInOutError("Cannot create file " + jpegPath.toStdString());
}
