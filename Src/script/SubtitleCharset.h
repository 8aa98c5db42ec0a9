// The character set of an external text subtitle, for the libass subtitle
// filter's "charenc" option.
//
// Subtitles saved by Windows editors are often not UTF-8: Chinese ones are
// usually GBK (read as its superset GB18030), sometimes Big5 or UTF-16.  The
// library's text readers take UTF-8 and, with a byte-order mark, UTF-16 by
// themselves; everything else needs the decoder told the character set.
// Detection is uchardet's; a byte-order mark always wins over it.
#pragma once

#include <string>
#include <string_view>

namespace vidora {

// The "charenc" value for a subtitle whose first bytes are `bytes`: empty
// when the library reads the text as it is (a byte-order mark, ASCII, UTF-8,
// or nothing recognisable), else an iconv name such as "GB18030" or "BIG5".
std::string DetectSubtitleCharset(std::string_view bytes);

// The same for a file (its first megabyte); empty when it cannot be read.
std::string SubtitleCharsetOfFile(const std::string& path);

}  // namespace vidora
