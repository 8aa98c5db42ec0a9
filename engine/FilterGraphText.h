// Texts of the video filter graph a task's edits become: the filters of the
// chain (crop, scale, pad, flips, rotation, timestamp expression) and the watermark
// overlay graph, in the filter-graph syntax of libavfilter 5.x.
//
// User text reaches the graph here (the watermark path and the timestamp
// expression).  It never becomes graph syntax: a value is escaped for both
// levels of the syntax (the filter's option list and the graph description),
// and a timestamp expression is checked to be one expression first.
//
// Everything here is pure except CheckTimestampExpression, which needs the
// media libraries loaded (it parses with libavutil's expression parser).
#pragma once

#include <string>
#include <string_view>

namespace vidora {

// Appends a filter (or a chain of them) to a chain: alone when the chain is
// empty, otherwise after ",".
void AppendFilter(std::string& chain, std::string_view filter);

// Escapes a text so that, written as the value of a filter option inside a
// graph description ("name=key=VALUE"), the filter receives exactly the text:
// first for the option list (\ ' : and white space), then for the graph
// description (\ ' [ ] , ; and white space).
std::string EscapeFilterValue(std::string_view value);

// "scale=W:H".
std::string ScaleFilter(int width, int height);

// A crop margin as the crop cuts it: a negative one counts as 0, an odd one
// is rounded down to even so that subsampled colour planes stay whole.
int EvenCropMargin(int margin);

// Cuts the margins off the input picture: "crop=iw-L-R:ih-T-B:L:T", each
// margin an EvenCropMargin.  Empty when no margin is left to cut.
// Margins larger than the picture make the filter, and so the conversion,
// fail with the library's message.
std::string CropFilter(int top, int bottom, int left, int right);

// Borders around the picture in the colour "blue".  With a known input size
// (both above 0) the padded size is given in numbers, "pad=W+L+R:H+T+B:L:T:blue";
// without one it is computed from the input size ("iw+L+R", "ih+T+B").
std::string PadFilter(int inputWidth, int inputHeight, int top, int bottom, int left,
                      int right);

// Clockwise rotation by whole degrees (negative: counter-clockwise), with the
// output enlarged to hold the whole rotated picture.  Quarter turns are exact
// and lossless ("transpose=clock", "hflip,vflip", "transpose=cclock"); other
// angles use "rotate" with an even-sized output on a black ground.  Empty for
// a whole number of turns.
std::string RotateFilters(int degrees);

// True when `expression` may be used as a timestamp expression: empty (no
// filter), or one expression that libavutil parses with the variables of the
// "setpts" filter and that holds none of ";", "[" or "]".  Otherwise false
// with a message naming the expression in `errorText`.
bool CheckTimestampExpression(std::string_view expression, std::string& errorText);

// "setpts=expr=..." with the expression escaped; empty for an empty (all
// white space) expression.  Check the expression first.
std::string SetPtsFilter(std::string_view expression);

// The watermark graph: the PNG picture `pictureFile` read by a "movie" source
// and overlaid 10 pixels from the right and 10 from the top of the picture
// that leaves `chain` (the video straight from "[in]" when the chain is
// empty); the result goes to "[out]".  The path is escaped and always read as
// a local PNG file.
std::string OverlayGraph(std::string_view chain, std::string_view pictureFile);

// The value the movie source receives for a picture path: the path itself when
// it is absolute, otherwise "file:" + path, so that a relative name such as
// "http:x.png" is not taken for a protocol.
std::string MovieSourceFileName(std::string_view pictureFile);

}  // namespace vidora
