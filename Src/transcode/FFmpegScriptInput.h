// Inputs that are frame-server scripts (Src/script): the transcoder opens
// the script's real input instead, keeps the streams the script delivers
// (its first video and first audio stream, as AudioDub pairs them) and runs
// every decoded picture of that video through the script's filters.
#pragma once

#include <string>

#include "FFmpegFiles.h"

extern "C" {
struct AVFrame;
}

namespace vidora {

struct TFFmpegSettings;
struct TInputStream;

// When input.FileName is a script: reads it and what its subtitle needs,
// then makes the real input the name to open (input.Script keeps the rest).
// False with a message naming the file at fault.  Other names pass untouched.
bool ReadScriptInput(TInputFile& input, std::string& failureText);

// After the streams of a script's real input are described: discards every
// stream but the first video and first audio stream, gives the pending frame
// width the script's (cropped) width, and builds the picture filters once so
// that an unreadable subtitle fails the open.  True for other inputs.
bool AdoptScriptStreams(TInputFile& input, TFFmpegSettings& settings, std::string& failureText);

// The width pictures of this input arrive with after the script's filters.
int ScriptDeliveredWidth(const TInputFile& input, int width, int format);

// True when a stream copy of this input's video would lose what the script
// does to its pictures.
bool ScriptNeedsDecodedVideo(const TInputFile& input);

// The picture the script delivers for a decoded picture of `ist`; the frame
// itself for inputs that are no scripts.  The filters are made on first use
// and again when the decoded geometry changes.  Throws FFmpegException.
AVFrame* FilterScriptPicture(TInputStream& ist, const TInputFile& input, AVFrame* frame);

}  // namespace vidora
