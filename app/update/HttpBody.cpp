#include "HttpBody.h"

#include <QStringDecoder>

#include <zlib.h>

#include <algorithm>

namespace vidora {
namespace {

// Window bits 15 (32 KiB window) plus 32: detect a gzip or a zlib header.
constexpr int GzipOrZlibWindowBits = 15 + 32;
constexpr qsizetype InflateChunk = 16 * 1024;

// Owns one inflate stream.
class TInflater {
 public:
  TInflater() { ready_ = inflateInit2(&stream_, GzipOrZlibWindowBits) == Z_OK; }
  ~TInflater() {
    if (ready_) inflateEnd(&stream_);
  }
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;

  bool Ready() const { return ready_; }
  z_stream& Stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace

bool IsCompressedEncoding(const QByteArray& contentEncoding) {
  const QByteArray name = contentEncoding.trimmed().toLower();
  return name == "gzip" || name == "deflate";
}

QByteArray InflateBody(const QByteArray& compressed, qsizetype limit) {
  QByteArray inflated;
  TInflater inflater;
  if (!inflater.Ready() || limit <= 0) return inflated;
  z_stream& stream = inflater.Stream();
  // The input of one answer is bounded by the client's body limit, far below
  // what avail_in can hold.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  while (inflated.size() < limit) {
    const qsizetype before = inflated.size();
    const qsizetype room = std::min(InflateChunk, limit - before);
    inflated.resize(before + room);
    stream.next_out = reinterpret_cast<Bytef*>(inflated.data() + before);
    stream.avail_out = static_cast<uInt>(room);
    const int result = inflate(&stream, Z_NO_FLUSH);
    inflated.resize(before + room - static_cast<qsizetype>(stream.avail_out));
    // Z_STREAM_END: done.  Z_BUF_ERROR: the input ran out (a cut stream).
    // Anything else but Z_OK: damaged data.  Each keeps what came out.
    if (result != Z_OK) break;
    if (inflated.size() == before && stream.avail_in == 0) break;
  }
  return inflated;
}

QString BodyText(const QByteArray& body) {
  const qsizetype zero = body.indexOf('\0');
  const QByteArrayView text = zero < 0 ? QByteArrayView(body) : QByteArrayView(body).first(zero);
  // The decoder's default drops a leading byte-order mark.
  QStringDecoder decoder(QStringDecoder::Utf8);
  return decoder.decode(text);
}

}  // namespace vidora
