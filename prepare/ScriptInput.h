// RealMedia and MTS inputs are read through a generated frame-server script:
// the decoder looks at the input first (does the first decoded picture keep
// the header's size? if not, the index-based reader is needed), the script
// writer writes the script for the input and its subtitle, and the task then
// names the script as its source and keeps the real input's description in
// its Saved fields, which the probe of the script takes over.
//
// Plain C++ over the decoder component and the script writer, on the engine
// session's thread.
#pragma once

#include <string_view>

#include "TaskRecord.h"

namespace vidora {

class TCustomDecoder;
class TFFDecoder;

// RealMedia and MTS inputs are read through a frame-server script.
bool NeedsScriptInput(std::string_view path);

// Inspects task.SourceFile (the real input) and writes its script.  When the
// script exists afterwards: OriginalSource := the input, SourceFile := the
// script, the Saved fields filled, IsScript set (true).  NeedsFFMS is set
// when the picture size changed on decoding or decoding threw.  The
// decoder's file is closed in every case; nothing throws.
bool WrapInScript(TFFDecoder& decoder, TTaskRecord& task);

// The Saved fields from an open decoder (the real input's description).
void FillSavedFields(TCustomDecoder& decoder, TTaskRecord& task);

}  // namespace vidora
