// Frame-hook plug-ins ("vhook"): loading, configuring, running and releasing
// the chain of plug-in instances of one conversion.
//
// The plug-in side of the interface is FrameHookPlugin.h.  Modules are loaded
// through LoadLibraryInFolder into a process-wide list and stay loaded until
// the program ends; a module named twice is loaded once.  Failures are
// reported by result and by a line in the library log (ff::av_log at error
// level), which the process-wide logger passes on.
//
// Threads: a chain is built on the thread that sets the conversion's options
// (AddFrameHook changes the process's working directory for the duration of
// the call, so no other thread may depend on it meanwhile), run on the
// conversion thread and released by the release after the conversion.  The
// module list is guarded by its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FrameHookPlugin.h"

namespace vidora {

// Entries of the argument list handed to Configure: the module name, the
// arguments and the closing NULL entry.
constexpr int FrameHookMaxArgs = 64;

// Splits a "vhook" value into the module's file name and its arguments: at
// "|" when the value contains one (so names may hold spaces), otherwise at
// spaces.  Runs of separators count as one; no token is empty.
std::vector<std::string> SplitFrameHookValue(const std::string& value);

// One plug-in instance of a chain.
struct TFrameHookNode {
  std::string ModuleName;  // as given in the option (argv[0])
  FrameHookConfigureProc Configure = nullptr;
  FrameHookProcessProc Process = nullptr;
  FrameHookReleaseProc Release = nullptr;
  void* Context = nullptr;  // the plug-in's own; set by Configure
};

class TFrameHookChain;

// Adds a plug-in instance at the end of the chain.  argv[0] is the module's
// file name, argv[1..argc-1] its arguments; argv[argc] must be NULL.  Results:
//   0    added;
//   -2   argc below 1, no Process entry point, or arguments without Configure;
//   -1   the module cannot be loaded (the loader's error text is logged);
//   -12  no memory for the node;
//   -22  Configure refused (non-zero result).
// When the name has a folder part the working directory is that folder while
// the module loads and Configure runs, and is restored before returning.
int AddFrameHook(TFrameHookChain& chain, int argc, char* argv[]);

// Tokenises a "vhook" value (SplitFrameHookValue) and adds the plug-in.  A
// value of more than FrameHookMaxArgs - 1 tokens does not fit the argument
// list: -7 (E2BIG) and a library log line, nothing loaded.  An empty value
// gives -2.
int AddFrameHook(TFrameHookChain& chain, const std::string& value);

// Calls every node's Process in chain order on the picture.
void RunFrameHooks(TFrameHookChain& chain, FrameHookPicture& picture, AVPixelFormat pixelFormat,
                   int width, int height, int64_t pts);

// Calls every node's Release (when it has one) and empties the chain.
void ReleaseFrameHooks(TFrameHookChain& chain);

// The frame-hook chain of one conversion; releases its instances when
// destroyed.
class TFrameHookChain {
 public:
  TFrameHookChain() = default;
  ~TFrameHookChain() { ReleaseFrameHooks(*this); }
  TFrameHookChain(const TFrameHookChain&) = delete;
  TFrameHookChain& operator=(const TFrameHookChain&) = delete;

  bool Empty() const { return nodes_.empty(); }
  size_t Size() const { return nodes_.size(); }
  const std::vector<TFrameHookNode>& Nodes() const { return nodes_; }

 private:
  friend int AddFrameHook(TFrameHookChain&, int, char*[]);
  friend void RunFrameHooks(TFrameHookChain&, FrameHookPicture&, AVPixelFormat, int, int, int64_t);
  friend void ReleaseFrameHooks(TFrameHookChain&);

  std::vector<TFrameHookNode> nodes_;
};

// Number of modules in the process-wide list (they are never unloaded).
size_t LoadedFrameHookModuleCount();

}  // namespace vidora
