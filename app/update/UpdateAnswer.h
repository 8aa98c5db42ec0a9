// The update server's question and answer.
//
// The program asks
//   <server>/updater/?id=<product number>&op=update&ver=20120519&refer=client
// with a GET and the server answers with a short text of the form
// "key=value&key=value...", read by the keys "ver" (newest version number),
// "update" ("TRUE" when the update is compulsory) and "link" (the download
// address).  The server address is a setting: an absolute http or https base
// URL, empty when no update server is configured.
//
// Everything here is a pure function of its arguments; the network side is
// THttpClientThread, the reaction to an answer TUpdateCheck.
#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace vidora {

// The program's own version number, sent as "ver" and compared with the
// answer's "ver".
inline constexpr int32_t UpdateProgramVersion = 20120519;

// The address of the update question below the server's base URL
// ("http://host", "https://host/prefix/", ...).  Empty when the base is empty
// or not an absolute http/https URL with a host: such a server counts as not
// configured.
QUrl UpdateRequestUrl(const QString& serverBaseUrl, const QString& productNumber);

// What an answer says.
struct TUpdateAnswer {
  bool Newer = false;       // "ver" is a decimal number above UpdateProgramVersion
  bool Compulsory = false;  // "update" is "TRUE" in any letter case
  QString Link = QStringLiteral("about:blank");  // "link", or about:blank when absent
};

// Reads an answer text.  The text is split at every "&" and "=": entries at
// even positions are keys, each followed by its value; a key at the end has
// no value and is skipped.  Keys and values lose surrounding white space (a
// body ending in a line break still reads).  A later key overrides an earlier
// one.  A "ver" that is not a decimal 32-bit number is not newer.
TUpdateAnswer ParseUpdateAnswer(const QString& text);

// The download link as an address the desktop's browser may be given: an
// absolute http or https URL with a host and without white space or control
// characters.  Anything else (about:blank, file:, javascript:, a local path, a
// command line) gives nullopt and must not be opened.
std::optional<QUrl> OpenableDownloadLink(const QString& link);

}  // namespace vidora
