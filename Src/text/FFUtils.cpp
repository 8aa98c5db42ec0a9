/*
 * Turns library values into the texts that are shown or logged: error codes, durations, byte
 * counts, codec descriptions, media type names, metadata values and local date-times, plus a
 * string splitter. Error codes are looked up by a linear scan of one constant table, whose row
 * count and unique codes are checked when it compiles. Codec descriptions fall back in order: the
 * codec found by identifier, the MPEG-2 TS pseudo codec, the codec descriptor's name, then the raw
 * codec tag. Every function keeps no state between calls and builds its text in a local buffer or
 * string.
 */
#include "FFUtils.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

#include "FFApi.h"

namespace vidora {

namespace {

// One table row: a negative error code and the static message printed for it.
struct TErrorMessage {
  int code;
  const char* message;
};

// The library-specific codes are negated four-character tags; today's library
// defines them with the same values.
static_assert(AVERROR_MUXER_NOT_FOUND == -1481985528);
// Each assert stops the build when the headers in use define another value, so the table keys
// cannot drift away from these numbers unnoticed.
static_assert(AVERROR_STREAM_NOT_FOUND == -1381258232);
static_assert(AVERROR_PROTOCOL_NOT_FOUND == -1330794744);
static_assert(AVERROR_DEMUXER_NOT_FOUND == -1296385272);
static_assert(AVERROR_FILTER_NOT_FOUND == -1279870712);
static_assert(AVERROR_BSF_NOT_FOUND == -1179861752);
static_assert(AVERROR_PATCHWELCOME == -1163346256);
static_assert(AVERROR_ENCODER_NOT_FOUND == -1129203192);
static_assert(AVERROR_DECODER_NOT_FOUND == -1128613112);
// The C library codes are negated errno values of the Linux numbering.
static_assert(AVERROR(ENOENT) == -2 && AVERROR(EINVAL) == -22 && AVERROR(EPIPE) == -32);

// Messages by code.  Codes that share a message are listed one per code.
constexpr TErrorMessage ErrorMessages[] = {
    // Library-specific codes.
    {AVERROR_MUXER_NOT_FOUND, "Muxer not found"},
    {AVERROR_STREAM_NOT_FOUND, "Stream not found"},
    {AVERROR_PROTOCOL_NOT_FOUND, "Protocol not found"},
    {AVERROR_DEMUXER_NOT_FOUND, "Demuxer not found"},
    {AVERROR_FILTER_NOT_FOUND, "Filter not found"},
    {AVERROR_BSF_NOT_FOUND, "Bitstream filter not found"},
    {AVERROR_PATCHWELCOME, "Not yet implemented in FFmpeg"},
    {AVERROR_ENCODER_NOT_FOUND, "Encoder not found"},
    {AVERROR_DECODER_NOT_FOUND, "Decoder not found"},
    // Older library generations reported invalid data as EINVAL and the end of
    // a file as EPIPE; today's codes for the same conditions keep the messages.
    {AVERROR_INVALIDDATA, "Invalid argument / Invalid data found when processing input"},
    {AVERROR_EOF, "End of file"},

    // Windows Sockets codes shown by their symbolic name.
    {-11004, "WSANO_DATA"},
    {-11003, "WSANO_RECOVERY"},
    {-11002, "WSATRY_AGAIN"},
    {-11001, "WSAHOST_NOT_FOUND"},
    {-10112, "WSAEREFUSED"},
    {-10111, "WSA_E_CANCELLED"},
    {-10110, "WSA_E_NO_MORE"},
    {-10109, "WSATYPE_NOT_FOUND"},
    {-10108, "WSASERVICE_NOT_FOUND"},
    {-10107, "WSASYSCALLFAILURE"},
    {-10106, "WSAEPROVIDERFAILEDINIT"},
    {-10105, "WSAEINVALIDPROVIDER"},
    {-10104, "WSAEINVALIDPROCTABLE"},
    {-10103, "WSAECANCELLED"},
    {-10102, "WSAENOMORE"},
    {-10101, "WSAEDISCON"},
    {-10093, "WSANOTINITIALISED"},
    {-10092, "WSAVERNOTSUPPORTED"},
    {-10091, "WSASYSNOTREADY"},
    {-10067, "WSAEPROCLIM"},
    {-10035, "WSAEWOULDBLOCK"},

    // Windows Sockets codes sharing the message of a C library code.
    {-10071, "Object is remote"}, {-66, "Object is remote"},
    {-10070, "Stale NFS file handle"}, {-116, "Stale NFS file handle"},
    {-10069, "Quota exceeded"}, {-122, "Quota exceeded"},
    {-10068, "Too many users"}, {-87, "Too many users"},
    {-10066, "Directory not empty"}, {-39, "Directory not empty"},
    {-10065, "No route to host"}, {-113, "No route to host"},
    {-10064, "Host is down"}, {-112, "Host is down"},
    {-10063, "File name too long"}, {-36, "File name too long"},
    {-10062, "Too many symbolic links encountered"}, {-40, "Too many symbolic links encountered"},
    {-10061, "Connection refused"}, {-111, "Connection refused"},
    {-10060, "Connection timed out"}, {-110, "Connection timed out"},
    {-10059, "Too many references: cannot splice"}, {-109, "Too many references: cannot splice"},
    {-10058, "Cannot send after transport endpoint shutdown"},
    {-108, "Cannot send after transport endpoint shutdown"},
    {-10057, "Transport endpoint is not connected"}, {-107, "Transport endpoint is not connected"},
    {-10056, "Transport endpoint is already connected"},
    {-106, "Transport endpoint is already connected"},
    {-10055, "No buffer space available"}, {-105, "No buffer space available"},
    {-10054, "Connection reset by peer"}, {-104, "Connection reset by peer"},
    {-10053, "Software caused connection abort"}, {-103, "Software caused connection abort"},
    {-10052, "Network dropped connection because of reset"},
    {-102, "Network dropped connection because of reset"},
    {-10051, "Network is unreachable"}, {-101, "Network is unreachable"},
    {-10050, "Network is down"}, {-100, "Network is down"},
    {-10049, "Cannot assign requested address"}, {-99, "Cannot assign requested address"},
    {-10048, "Address already in use"}, {-98, "Address already in use"},
    {-10047, "Address family not supported by protocol"},
    {-97, "Address family not supported by protocol"},
    {-10046, "Protocol family not supported"}, {-96, "Protocol family not supported"},
    {-10045, "Operation not supported on transport endpoint"},
    {-95, "Operation not supported on transport endpoint"},
    {-10044, "Socket type not supported"}, {-94, "Socket type not supported"},
    {-10043, "Protocol not supported"}, {-93, "Protocol not supported"},
    {-10042, "Protocol not available"}, {-92, "Protocol not available"},
    {-10041, "Protocol wrong type for socket"}, {-91, "Protocol wrong type for socket"},
    {-10040, "Message too long"}, {-90, "Message too long"},
    {-10039, "Destination address required"}, {-89, "Destination address required"},
    {-10038, "Socket operation on non-socket"}, {-88, "Socket operation on non-socket"},
    {-10037, "Operation already in progress"}, {-114, "Operation already in progress"},
    {-10036, "Operation now in progress"}, {-115, "Operation now in progress"},
    {-10024, "Too many open files"}, {-24, "Too many open files"},
    {-10022, "Invalid argument / Invalid data found when processing input"},
    {-22, "Invalid argument / Invalid data found when processing input"},
    {-10014, "Bad address"}, {-14, "Bad address"},
    {-10013, "Permission denied"}, {-13, "Permission denied"},
    {-10009, "Bad file number"}, {-9, "Bad file number"},
    {-10004, "Interrupted function call"}, {-4, "Interrupted function call"},

    // C library codes only.
    {-131, "State not recoverable"},
    {-130, "Owner died"},
    {-129, "Key was rejected by service"},
    {-128, "Key has been revoked"},
    {-127, "Key has expired"},
    {-126, "Required key not available"},
    {-125, "Operation Canceled"},
    {-124, "Wrong medium type"},
    {-123, "No medium found"},
    {-121, "Remote I/O error"},
    {-120, "Is a named type file"},
    {-119, "No XENIX semaphores available"},
    {-118, "Not a XENIX named type file"},
    {-117, "Structure needs cleaning"},
    {-86, "Streams pipe error"},
    {-85, "Interrupted system call should be restarted"},
    {-84, "Illegal byte sequence"},
    {-83, "Cannot exec a shared library directly"},
    {-82, "Attempting to link in too many shared libraries"},
    {-81, ".lib section in a.out corrupted"},
    {-80, "Accessing a corrupted shared library"},
    {-79, "Can not access a needed shared library"},
    {-78, "Remote address changed"},
    {-77, "File descriptor in bad state"},
    {-76, "Name not unique on network"},
    {-75, "Value too large for defined data type"},
    {-74, "Not a data message"},
    {-73, "RFS specific error"},
    {-72, "Multihop attempted"},
    {-71, "Protocol error"},
    {-70, "Communication error on send"},
    {-69, "Srmount error"},
    {-68, "Advertise error"},
    {-67, "Link has been severed"},
    {-65, "Package not installed"},
    {-64, "Machine is not on the network"},
    {-63, "Out of streams resources"},
    {-62, "Timer expired"},
    {-61, "No data available"},
    {-60, "Device not a stream"},
    {-59, "Bad font file format"},
    {-57, "Invalid slot"},
    {-56, "Invalid request code"},
    {-55, "No anode"},
    {-54, "Exchange full"},
    {-53, "Invalid request descriptor"},
    {-52, "Invalid exchange"},
    {-51, "Level 2 halted"},
    {-50, "No CSI structure available"},
    {-49, "Protocol driver not attached"},
    {-48, "Link number out of range"},
    {-47, "Level 3 reset"},
    {-46, "Level 3 halted"},
    {-45, "Level 2 not synchronized"},
    {-44, "Channel number out of range"},
    {-43, "Identifier removed"},
    {-42, "Unknown format"},
    {-38, "Function not implemented"},
    {-37, "No record locks available"},
    {-35, "Resource deadlock would occur"},
    {-34, "Math result not representable"},
    {-33, "Number syntax expected in filename"},
    {-32, "End of file"},
    {-31, "Too many links"},
    {-30, "Read-only file system"},
    {-29, "Illegal seek"},
    {-28, "No space left on device"},
    {-27, "File too large"},
    {-26, "Text file busy"},
    {-25, "Inappropriate I/O control operation / Not a typewriter"},
    {-23, "Too many open files in system / File table overflow"},
    {-21, "Is a directory"},
    {-20, "Not a directory"},
    {-19, "No such device"},
    {-18, "Cross-device link"},
    {-17, "File exists"},
    {-16, "Device or resource busy"},
    {-15, "Block device required"},
    {-12, "Not enough space / Out of memory"},
    {-11, "Resource temporarily unavailable / Try again"},
    {-10, "No child processes"},
    {-8, "Exec format error"},
    {-7, "Argument list too long"},
    {-6, "No such device or address"},
    {-5, "I/O error"},
    {-3, "No such process"},
    {-2, "No such file or directory"},
    {-1, "Operation not permitted"},
};

// 159 messages of the older generation (41 of them under two codes), plus the
// two codes of today's library.
static_assert(std::size(ErrorMessages) == 159 + 41 + 2);

// A code listed twice would silently hide its second message.
constexpr bool ErrorCodesUnique() {
  // Compares every pair once at compile time: with 202 rows that is 202 * 201 / 2 = 20301
  // comparisons. Nothing is checked at run time.
  for (size_t i = 0; i < std::size(ErrorMessages); ++i)
    for (size_t j = i + 1; j < std::size(ErrorMessages); ++j)
      if (ErrorMessages[i].code == ErrorMessages[j].code) return false;
  return true;
}
// Needed because FindErrorMessage returns the first matching row, so a repeated code would never
// reach its later message.
static_assert(ErrorCodesUnique());

// Linear scan that returns the first row whose code matches, for example "WSANO_DATA" for -11004.
// A code not in the table, such as 0 or any positive value, gives nullptr, and ErrorText then
// prints the number instead.
const char* FindErrorMessage(int code) {
  const auto* end = std::end(ErrorMessages);
  const auto* found = std::find_if(std::begin(ErrorMessages), end,
                                   [code](const TErrorMessage& row) { return row.code == code; });
  return found == end ? nullptr : found->message;
}

// Removes control characters and spaces at both ends.
std::string TrimText(const char* text) {
  // A null pointer becomes "". A byte counts as blank when its unsigned value is at most ' ', so
  // tabs, CR and LF are trimmed but bytes from 0x80 up, as in UTF-8 text, are kept.
  std::string result = text ? text : "";
  auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  // For an all-blank text, first reaches end() and last falls back to begin(), so the check below
  // returns "". For example, "  x264\n" becomes "x264" and "\t " becomes "".
  auto first = std::find_if_not(result.begin(), result.end(), isBlank);
  auto last = std::find_if_not(result.rbegin(), result.rend(), isBlank).base();
  return first < last ? std::string(first, last) : std::string();
}

// "0x%04x" with the tag, or the tag's four bytes (in byte order) followed by
// " / 0x%04X" when every byte is printable.
std::string CodecTagText(uint32_t tag) {
  // Collects the four bytes from the lowest upward, so the lowest byte becomes the first character
  // of the text.
  std::string chars;
  for (int shift = 0; shift < 32; shift += 8) {
    const auto byte = static_cast<unsigned char>(tag >> shift);
    // The first byte outside the printable range 32..126 abandons the character text at once. For
    // example, tag 0 gives "0x0000" and tag 1 gives "0x0001", because %04x pads to at least four
    // digits.
    if (byte < 32 || byte > 126) {
      // 16 bytes suffice: "0x" plus at most eight hex digits plus the terminator is 11.
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "0x%04x", tag);
      return buffer;
    }
    chars += static_cast<char>(byte);
  }
  // Four characters, " / 0x" and up to eight hex digits take 17 bytes plus the terminator.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%s / 0x%04X", chars.c_str(), tag);
  return buffer;
}

// The encoder or decoder lookup is chosen by encoder. A codec found this way gives its short name,
// followed by "(long name)" with no space when its trimmed long name is not empty.
std::string CodecTextOf(AVCodecID id, uint32_t tag, bool encoder) {
  const AVCodec* codec = encoder ? ff::avcodec_find_encoder(id) : ff::avcodec_find_decoder(id);
  if (codec) {
    std::string name = codec->name;
    std::string longName = TrimText(codec->long_name);
    return longName.empty() ? name : name + "(" + longName + ")";
  }
  // A raw transport stream has no codec of its own.
  if (id == AV_CODEC_ID_MPEG2TS) return "mpeg2ts";
  // Contexts no longer carry a free-form codec name; the descriptor's name is
  // what a demuxer would have stored there.
  if (const AVCodecDescriptor* descriptor = ff::avcodec_descriptor_get(id)) {
    // A descriptor whose name trims to "" falls through to the tag text, so the result is never
    // empty.
    std::string name = TrimText(descriptor->name);
    if (!name.empty()) return name;
  }
  return CodecTagText(tag);
}

}  // namespace

// The message is appended after the file name and ": ". Otherwise 48 bytes hold even the longest
// number: "Error number -2147483648 occurred" is 33 characters.
std::string ErrorText(const std::string& fileName, int code) {
  if (const char* message = FindErrorMessage(code)) return fileName + ": " + message;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "Error number %d occurred", code);
  return fileName + ": " + buffer;
}

// The no-value check comes first, so the unsigned negation below never sees INT64_MIN.
std::string DurationText(int64_t microseconds) {
  if (microseconds == AV_NOPTS_VALUE) return "N/A";
  // The magnitude in unsigned arithmetic: negating INT64_MIN would overflow,
  // but that value is the no-value marker handled above.
  const bool negative = microseconds < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(microseconds)
                                      : static_cast<uint64_t>(microseconds);
  // Each field divides the magnitude and keeps its remainder within the next unit. Hours are not
  // wrapped, so a 100-hour duration prints "100". For example, 3723456789 gives 1 hour, 62 % 60 =
  // 2 minutes, 3723 % 60 = 3 seconds and 456789 * 1000 / 1000000 = 456, so "01:02:03.456".
  const auto hours = static_cast<unsigned long long>(magnitude / 3600000000u);
  const auto minutes = static_cast<unsigned long long>(magnitude / 60000000u % 60);
  const auto seconds = static_cast<unsigned long long>(magnitude / 1000000u % 60);
  // The milliseconds are truncated, not rounded: 999999 microseconds prints ".999".
  const auto millis = static_cast<unsigned long long>(magnitude % 1000000u * 1000 / 1000000);
  char buffer[48];
  // The %.2llu precision pads with zeros to at least two digits, and %.3llu to three. The sign
  // goes in front of the hours only.
  std::snprintf(buffer, sizeof buffer, "%s%.2llu:%.2llu:%.2llu.%.3llu", negative ? "-" : "",
                hours, minutes, seconds, millis);
  return buffer;
}

// The comparisons are strict, so exactly 1024 prints "1024 Byte" while 1536 prints "1.50 KB". Zero
// and negative counts always take the Byte branch.
std::string SizeText(int64_t bytes) {
  constexpr int64_t KB = 1024, MB = KB * 1024, GB = MB * 1024;
  char buffer[48];
  if (bytes > GB)
    std::snprintf(buffer, sizeof buffer, "%.2f GB", double(bytes) / double(GB));
  else if (bytes > MB)
    std::snprintf(buffer, sizeof buffer, "%.2f MB", double(bytes) / double(MB));
  else if (bytes > KB)
    std::snprintf(buffer, sizeof buffer, "%.2f KB", double(bytes) / double(KB));
  else
    std::snprintf(buffer, sizeof buffer, "%lld Byte", static_cast<long long>(bytes));
  return buffer;
}

// Both overloads share CodecTextOf and differ only in where the identifier and tag are read from.
// A null pointer gives "" before anything is looked up.
std::string CodecText(const AVCodecContext* context, bool encoder) {
  if (!context) return "";
  return CodecTextOf(context->codec_id, context->codec_tag, encoder);
}

std::string CodecText(const AVCodecParameters* parameters, bool encoder) {
  if (!parameters) return "";
  return CodecTextOf(parameters->codec_id, parameters->codec_tag, encoder);
}

// The range check keeps the array index valid: -1 or 5 and above give "Unknown".
std::string MediaTypeName(int type) {
  static constexpr std::array<const char*, 5> Names = {"Video", "Audio", "Data", "Subtitle",
                                                       "Attachment"};
  return type >= 0 && type < int(Names.size()) ? Names[type] : "Unknown";
}

std::string MetadataValue(const AVDictionary* metadata, const std::string& key,
                          const std::string& def) {
  // Without AV_DICT_MATCH_CASE the library compares keys ignoring ASCII case,
  // and without a previous entry it returns the first match.
  const AVDictionaryEntry* entry = ff::av_dict_get(metadata, key.c_str(), nullptr, 0);
  // A found entry with a null value also yields def, so the std::string is never built from a null
  // pointer.
  return entry && entry->value ? std::string(entry->value) : def;
}

// tzset runs on every call, so a changed TZ setting takes effect at the next conversion.
double UnixToLocalDateTime(int64_t seconds) {
  // timezone: seconds west of UTC of the zone's standard time.
  tzset();
  // Seconds become days since 1899-12-30, then the zone's standard offset is subtracted. For
  // example, 86400 seconds in a zone with timezone 0 gives 1 + 25569 = 25570.0, and with timezone
  // 3600 it gives 1/24 of a day less.
  return double(seconds) / 86400.0 + UnixEpochDays - double(timezone) / 86400.0;
}

// The head text is built in a local and moved in last. If head is the same string as source, it
// still ends up holding the text before the separator.
void SplitAt(std::string& source, const std::string& separator, bool remove,
             std::string& head) {
  // An empty separator is forced to "not found", because find("") would match at position 0 and
  // give an empty head.
  const size_t position = separator.empty() ? std::string::npos : source.find(separator);
  std::string before;
  if (position == std::string::npos) {
    before = source;
    if (remove) source.clear();
  } else {
    before = source.substr(0, position);
    // The separator itself is erased too. For example, "a=b=c" split at "=" with remove gives head
    // "a" and leaves "b=c" in source.
    if (remove) source.erase(0, position + separator.size());
  }
  head = std::move(before);
}

}  // namespace vidora
