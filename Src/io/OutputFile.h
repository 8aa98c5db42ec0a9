// Local output files, created by the engine itself.
//
// An output that is a local file is never opened over a file that is already
// there: it is created exclusively (O_CREAT | O_EXCL), so a file that appeared
// after its name was chosen -- by another program, another process or another
// task -- is never truncated; the open fails with AVERROR(EEXIST) instead.  A
// character device or FIFO at the path (/dev/null, a named pipe) is written as
// it is: it has no content to lose and was not created.  A file it creates
// stays locked (flock) while its stream is open, so that a clean-up of stale
// output parts (OutputParts.h) on any machine sharing the folder sees it is
// being written.
//
// The byte stream writes every byte it is given (a short write goes on where
// it stopped) and leaves the system's reason in errno when a write fails, so
// that a full disk or a file-size limit reaches the conversion with its own
// message.  Closing a file that was deleted while it was written (or whose
// folder was removed) fails with AVERROR(ENOENT): the output is lost.
#pragma once

#include <memory>
#include <string>

#include "UnicodeProtocol.h"

namespace vidora {

// True when the library would write `libraryName` as a local file: a
// "unicode:" wide name, a "file:" name, or a name no protocol of the library
// claims (a plain path).  `path` receives the file's path.  Needs avformat
// bound.
bool LocalOutputPath(const std::string& libraryName, std::string& path);

// Opens `path` for writing without truncating anything: a new file
// (`created` true), or an existing character device or FIFO (`created`
// false).  Returns 0, AVERROR(EEXIST) when anything else is at the path (a
// file, a link, a folder), or another negative AVERROR code of the system's
// reason.
int OpenExclusiveOutput(const std::string& path, std::unique_ptr<TCustomIoStream>& out,
                        bool& created);

}  // namespace vidora
