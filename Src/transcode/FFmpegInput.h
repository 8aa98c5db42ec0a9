// Opening an input of the transcoder (TCustomFFmpeg::OpenInputFile is defined
// in FFmpegInput.cpp) and the helpers it uses.
#pragma once

#include <string>

extern "C" {
struct AVDictionary;
struct AVFormatContext;
}

#include "FFOwners.h"

namespace vidora {

class TGenericOptions;
struct TFFmpegSettings;

// The recorded generic options meant for a demuxer, as a dictionary for the
// library's open call (so that they are in force while the input opens): a
// canonical option is read back from optionContext when its flags hold every
// bit of `flags`; a private option keeps its raw value.  Empty when there is
// nothing to pass.
TDictionaryPtr GenericOptionsDictionary(const TGenericOptions& options, void* optionContext,
                                        int flags);

// The demuxer parameters of the pending settings (sample rate, channels,
// frame rate, frame size, pixel format, video channel, TV standard) added to
// *dictionary; only values that are set go in.  A demuxer without such an
// option leaves the entry unused.
void AddDemuxerParameters(const TFFmpegSettings& settings, AVDictionary** dictionary);

// The seek target of an input opened with start time `startTime` (us): the
// start time plus the file's own start time when it has one.
int64_t InputSeekTarget(const AVFormatContext* context, int64_t startTime);

}  // namespace vidora
