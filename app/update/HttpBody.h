// Decoding the body of an HTTP answer: inflating a compressed body and
// reading it as text.
#pragma once

#include <QByteArray>
#include <QString>

namespace vidora {

// Whether a Content-Encoding value names a body this client inflates:
// "gzip" or "deflate" in any letter case (the client asks for both).
bool IsCompressedEncoding(const QByteArray& contentEncoding);

// Inflates a gzip or zlib stream, telling the two apart by their headers
// (zlib window bits 15 + 32).  A damaged or cut stream keeps what was
// inflated before the fault, so garbage gives an empty result.  Output stops
// at `limit` bytes, which bounds what a small hostile body can expand to.
QByteArray InflateBody(const QByteArray& compressed, qsizetype limit);

// The body as text: UTF-8 up to the first zero byte, a leading byte-order
// mark dropped, invalid sequences replaced by U+FFFD.
QString BodyText(const QByteArray& body);

}  // namespace vidora
