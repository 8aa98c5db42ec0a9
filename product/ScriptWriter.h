// The frame-server scripts of inputs whose subtitles are burnt into the
// picture (and of RealMedia and MTS inputs): writing them, naming them and
// removing them again.
//
// Scripts are scratch files "~temp<N>.avs" (N = 0, 1, 2 ...) in the scratch
// folder "<system temp folder>/qztmp/".  The plug-in folder and the index
// cache hang off the base folder ($VIDORA_HOME, else the executable's
// folder).  The texts are fixed: the media layer's script reader
// (Src/script/FrameServerScript.h) recognises exactly these lines, so any
// change here must be made there too.
//
// Several program instances may share the scratch folder: a writer creates
// its script name exclusively (the next free number) and keeps the file
// locked (flock) for as long as the process lives, so no two instances write
// the same name and DeleteScripts passes over the scripts of the others.
//
// Paths are written as they are: a script is data for that reader, which
// never evaluates it.  Plain C++ without the media libraries, so that hosts
// over the Core library can link it by itself.
#pragma once

#include <string>

namespace vidora {

// "<system temp folder>/qztmp/" ($TMPDIR, else /tmp), with its separator.
std::string ScratchFolder();
// The base folder with its separator: $VIDORA_HOME when set, else the folder
// of the running executable.
std::string ProgramBaseFolder();
// The plug-in folder: base folder + "Plugins/".
std::string PluginFolder();

// The first scratch script name whose file does not exist.
std::string NextScriptName();
// Deletes scratch scripts 0, 1, 2 ... and stops at the first that does not
// exist.  Scripts another running process wrote are left alone (see below).
void DeleteScripts();

// Write a script under NextScriptName() and return its path; `subtitle` is
// empty when there is none.  Lines end with CR LF.  Throw std::runtime_error
// when the scratch folder is missing or not writable.
//   WriteFfmsScript        the index-based reader;
//   WriteDirectShowScript  the system's media filters first, the index-based
//                          reader (4:2:0 width cut to a multiple of 4) next.
std::string WriteFfmsScript(const std::string& input, const std::string& subtitle);
std::string WriteDirectShowScript(const std::string& input, const std::string& subtitle);

}  // namespace vidora
