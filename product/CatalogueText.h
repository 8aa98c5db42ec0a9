// The readable source of the shipped catalogue (assets/catalogue/CFList.txt),
// compiled at build time into "Profiles/CFList.dat".
//
// Syntax: UTF-8 lines; "#" starts a comment line; blank lines are ignored.
// "key = value" lines belong to the section above them:
//
//   series = Vidora Video Converter Series   (top: the series name)
//   tag = 自动                                (top: the catalogue tag)
//   [codecs]          display name = codec text, one pair per line
//   [lists]           name = choice list text, for "@name" references
//   [class KEY]       name, id; KEY names the class icon
//   [format KEY]      name, class (a class KEY), default, extension,
//                     video codec, audio codec, frame rate, frame size
//                     ("W*H"), video bit rate, audio bit rate, sample rate,
//                     channels, volume, aspect, norm, and the eight choice
//                     lists: video codec choices, frame rate choices, frame
//                     size choices, video bit rate choices, audio codec
//                     choices, sample rate choices, channel choices, audio
//                     bit rate choices (a list text, or "@name").
//
// KEY is lower-case ASCII (letters, digits, "-"); it names the icon in the
// resource package and, for formats, the -f key of the command-line host.
// Rows are appended in source order.  Unset format values are the
// catalogue's automatic ones (codecs "auto", sample rate and bit rates -1,
// frame rate, size and channels 0, volume 256).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vidora {

class TOutputFormatList;

struct TCatalogueTextResult {
  bool Ok = true;
  std::vector<std::string> Errors;  // "line N: ..." per problem
};

// Fills the (emptied) catalogue from the source text.  On errors the
// catalogue holds what was read; Ok is false.
TCatalogueTextResult CompileCatalogueText(std::string_view text, TOutputFormatList& list);

}  // namespace vidora
