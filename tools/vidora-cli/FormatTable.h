// The output formats vidora-cli knows (-f KEY) and how a format and the
// command line's settings go into a task record.
//
// A format fills the record's conversion block: FormatKey (the engine names
// the output "<name>.<FormatKey>", or with a device suffix such as
// "_psp.mp4"), the codec texts the engine maps to encoders, and the fixed
// picture and sound values of device formats.  Probing has already copied
// the input's own size, frame rate, bit rates and audio layout into the
// output fields; a format keeps them unless it fixes them or the target
// codec cannot take them.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "Core.h"

// The record types are Core.h's (global) ones, named with "::" so that a test
// that also sees the engine's vidora::TTaskRecord cannot confuse them.
namespace vidora::cli {

struct TCliOptions;

struct TFormatEntry {
  const char* key;          // -f KEY
  const char* formatKey;    // TTaskRecord.FormatKey
  const char* name;         // TTaskRecord.FormatName
  const char* videoCodec;   // codec text; "" for audio-only formats
  const char* audioCodec;   // codec text
  int width;                // fixed picture size; 0 keeps the input's
  int height;
  double frameRate;         // fixed frame rate; 0 keeps the input's
  int videoBitRate;         // bit/s: fixed for device formats, else used when
                            // the input's is unknown; 0 = the encoder's default
  int audioBitRate;         // bit/s; 0 = the encoder's default
  int sampleRate;           // fixed Hz; 0 keeps the input's
  int maxSampleRate;        // highest rate the audio codec takes; 0 = any
  int maxChannels;          // most channels the audio codec takes; 0 = any
  bool deviceFormat;        // size, frame rate and video bit rate are fixed
};

// Every format, in the order of the usage text.
std::span<const TFormatEntry> Formats();
// The format of a key (letter case ignored); null when unknown.
const TFormatEntry* FindFormat(std::string_view key);
// "mp4, mkv, ..." for messages.
std::string FormatKeysText();

// Puts the format into a record that probing has filled (or a zero-filled
// one): FormatKey, FormatName, codec texts, fixed values and limits, Volume
// 256 (unchanged), X264Threads 0 (automatic), EngineIndex not handed.
void ApplyFormat(::TTaskRecord& record, const TFormatEntry& format);

// Puts the command line's explicit settings (codecs, size, frame rate, bit
// rates, sample rate, channels, volume, trim range) over the format's.
void ApplyCommandLine(::TTaskRecord& record, const TCliOptions& options);

// Volume on the engine's scale (256 = unchanged) for a percentage.
int VolumeFromPercent(int percent);

}  // namespace vidora::cli
