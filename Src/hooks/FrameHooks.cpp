#include "FrameHooks.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <new>

#include "FFApi.h"
#include "FFLoad.h"

namespace vidora {

namespace {

constexpr int kResultInvalid = AVERROR(ENOENT);  // also "entry point missing"
constexpr int kResultLoad = -1;
constexpr int kResultNoMemory = AVERROR(ENOMEM);
constexpr int kResultConfigure = AVERROR(EINVAL);
constexpr int kResultTooManyArgs = AVERROR(E2BIG);

// The library log: the process-wide logger receives these lines through the
// library's log callback, like the libraries' own messages.
void LibraryLogError(const char* format, const std::string& arg) {
  if (ff::av_log) ff::av_log(nullptr, AV_LOG_ERROR, format, arg.c_str());
}

// Process-wide list of loaded plug-in modules: name as given -> handle.
// Modules are never unloaded (instances of other conversions may still run
// their code).  Protected by ModulesLock(), a leaf lock: nothing that logs or
// takes another engine lock runs under it.
std::mutex& ModulesLock() {
  static std::mutex lock;
  return lock;
}
std::map<std::string, void*>& Modules() {
  static std::map<std::string, void*> modules;
  return modules;
}

// The folder part of a module name ("" for a bare name) and its file name.
void SplitModuleName(const std::string& name, std::string& folder, std::string& file) {
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos) {
    folder.clear();
    file = name;
    return;
  }
  folder = name.substr(0, slash == 0 ? 1 : slash);
  file = name.substr(slash + 1);
}

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

std::string Absolute(const std::string& folder) {
  if (folder.empty() || folder[0] == '/') return folder;
  const std::string cwd = CurrentDirectory();
  return cwd.empty() ? folder : cwd + "/" + folder;
}

// Makes `folder` the working directory until destroyed, so a plug-in finds
// files next to itself while it loads and configures.  The previous
// directory is restored even when the call fails.
class TWorkingDirectoryScope {
 public:
  explicit TWorkingDirectoryScope(const std::string& folder) {
    if (folder.empty()) return;
    saved_ = CurrentDirectory();
    if (saved_.empty() || chdir(folder.c_str()) != 0) saved_.clear();
  }
  ~TWorkingDirectoryScope() {
    if (!saved_.empty() && chdir(saved_.c_str()) != 0) {
      // Nothing sensible is left to do: the directory we came from is gone.
    }
  }
  TWorkingDirectoryScope(const TWorkingDirectoryScope&) = delete;
  TWorkingDirectoryScope& operator=(const TWorkingDirectoryScope&) = delete;

 private:
  std::string saved_;
};

// Loads (or finds) the module; nullptr after logging the loader's error text.
// The search-path edit of other platforms (the module's folder put in front of
// PATH so its dependencies are found) does not apply here: the dynamic loader
// reads its search path once at start-up; a plug-in that needs libraries next
// to it links them with an $ORIGIN run path.
void* LoadModule(const std::string& name, const std::string& absoluteFolder,
                 const std::string& file) {
  std::string errorText;
  {
    std::lock_guard lock(ModulesLock());
    auto found = Modules().find(name);
    if (found != Modules().end()) return found->second;
    void* handle = LoadLibraryInFolder(absoluteFolder, file, errorText);
    if (handle) {
      Modules().emplace(name, handle);
      return handle;
    }
  }
  // Logged after the lock: the line may wait for the main thread, which may
  // itself be adding a hook.
  LibraryLogError("%s\n", errorText);
  return nullptr;
}

template <typename Proc>
Proc LookUp(void* module, const char* symbol) {
  return reinterpret_cast<Proc>(dlsym(module, symbol));
}

}  // namespace

std::vector<std::string> SplitFrameHookValue(const std::string& value) {
  const char separator = value.find('|') != std::string::npos ? '|' : ' ';
  std::vector<std::string> tokens;
  size_t pos = 0;
  while (pos < value.size()) {
    const size_t start = value.find_first_not_of(separator, pos);
    if (start == std::string::npos) break;
    size_t end = value.find(separator, start);
    if (end == std::string::npos) end = value.size();
    tokens.push_back(value.substr(start, end - start));
    pos = end;
  }
  return tokens;
}

int AddFrameHook(TFrameHookChain& chain, int argc, char* argv[]) {
  if (argc < 1 || !argv || !argv[0]) return kResultInvalid;
  const std::string name = argv[0];
  std::string folder, file;
  SplitModuleName(name, folder, file);
  const std::string absoluteFolder = Absolute(folder);
  TWorkingDirectoryScope workingDirectory(absoluteFolder);

  void* module = LoadModule(name, absoluteFolder, file);
  if (!module) return kResultLoad;

  // Room for the node first: once Configure has made a context, adding the
  // node must not fail and lose it.
  try {
    chain.nodes_.reserve(chain.nodes_.size() + 1);
  } catch (const std::bad_alloc&) {
    return kResultNoMemory;
  }
  TFrameHookNode node;
  node.ModuleName = name;
  node.Configure = LookUp<FrameHookConfigureProc>(module, "Configure");
  node.Process = LookUp<FrameHookProcessProc>(module, "Process");
  node.Release = LookUp<FrameHookReleaseProc>(module, "Release");
  if (!node.Process) {
    LibraryLogError("Failed to find Process entrypoint in %s\n", name);
    return kResultInvalid;
  }
  if (!node.Configure && argc > 1) {
    LibraryLogError("Failed to find Configure entrypoint in %s\n", name);
    return kResultInvalid;
  }
  if (node.Configure && node.Configure(&node.Context, argc, argv) != 0) {
    LibraryLogError("Failed to Configure %s\n", name);
    return kResultConfigure;
  }
  chain.nodes_.push_back(std::move(node));
  return 0;
}

int AddFrameHook(TFrameHookChain& chain, const std::string& value) {
  std::vector<std::string> tokens = SplitFrameHookValue(value);
  if (tokens.empty()) return kResultInvalid;
  if (tokens.size() > size_t(FrameHookMaxArgs - 1)) {
    LibraryLogError("Too many arguments for video hook %s\n", tokens[0]);
    return kResultTooManyArgs;
  }
  // The plug-in receives writable C strings, as from a command line.
  char* argv[FrameHookMaxArgs] = {};
  for (size_t i = 0; i < tokens.size(); ++i) argv[i] = tokens[i].data();
  return AddFrameHook(chain, int(tokens.size()), argv);
}

void RunFrameHooks(TFrameHookChain& chain, FrameHookPicture& picture, AVPixelFormat pixelFormat,
                   int width, int height, int64_t pts) {
  for (TFrameHookNode& node : chain.nodes_)
    node.Process(node.Context, &picture, pixelFormat, width, height, pts);
}

void ReleaseFrameHooks(TFrameHookChain& chain) {
  for (TFrameHookNode& node : chain.nodes_)
    if (node.Release) node.Release(node.Context);
  chain.nodes_.clear();
}

size_t LoadedFrameHookModuleCount() {
  std::lock_guard lock(ModulesLock());
  return Modules().size();
}

}  // namespace vidora
