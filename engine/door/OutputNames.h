// Output file names of tasks: the default name a task gets from its input's
// name and output format, and the rules the option builder shares with it
// (extension of a name, "is this name taken").
//
// The functions read the file system (existence, and the output folder's
// listing for parts) and are otherwise pure;
// they may be called on any thread.
#pragma once

#include <string>
#include <string_view>

#include "TaskRecord.h"

namespace vidora {

// Longest text a name field of the task record holds (its size minus the
// terminator).
inline constexpr size_t MaxRecordNameBytes = sizeof(TTaskRecord::OutputFileName) - 1;

// The suffix a device or disc format puts in place of the plain extension
// (it carries its own extension), or empty.  By FormatKey, compared exactly:
// "psp" "_psp.mp4", "ipod" "_ipod.mp4", "rm10" "_rv10.rm", "rm20" "_rv20.rm",
// "vcd" "_vcd", "svcd" "_svcd" and "dvd" "_dcd" each followed by the norm
// part of VideoNorm: 0 "_auto.mpg", 2 "_ntsc.mpg", anything else "_pal.mpg".
std::string DefaultOutputSuffix(const TTaskRecord& task);

// Gives the task its output file name in OutputFileName: the current name
// without its extension, followed by the format's suffix (DefaultOutputSuffix)
// or else "." + FormatKey.  When a file of that name exists in OutputFolder,
// "_1", "_2", ... goes before the ending, the first number whose name is free.
// The name part is shortened when needed so that the whole name fits the
// field and the ending and number survive.
void GenerateDefaultOutputFileName(TTaskRecord& task);

// The extension of a file name with its dot: the part from the last "." after
// the last "/" on; empty when there is none.
std::string FileNameExtension(std::string_view name);

// The default extension of the task's output format: "." + FormatKey.
std::string DefaultExtension(const TTaskRecord& task);

// True when something exists at the path (a file, a folder, or a link, even
// a dangling one), or a running conversion writes a part of it (OutputParts.h
// of the media layer): an output must not be written there.  False for an
// empty path.
bool OutputPathTaken(const std::string& path);

// `stem` cut (at a UTF-8 character boundary) so that stem + ending fits in
// MaxRecordNameBytes, followed by the ending.
std::string FitRecordName(std::string_view stem, std::string_view ending);

}  // namespace vidora
