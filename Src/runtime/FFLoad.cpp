/*
 * Loads the media libraries at run time and binds their entry points into the ff pointers.
 * Per-library Bind and Free functions are generated from the entry lists: a bind failure or a
 * major-version mismatch throws BindError, which LoadLibraryItem catches and turns into error
 * text. TFFLoader keeps one item and one status per library, indexed by identifier. It loads sets
 * in dependency order and unloads them in reverse. Binding hooks registered by other units run
 * after each successful load and before each unbind.
 */
#include "FFLoad.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cassert>
#include <stdexcept>

#include <vector>

#include "FFApi.h"

namespace vidora {

namespace {

// The one exception type thrown while binding; LoadLibraryItem catches it as std::exception and
// keeps what() as the error text.
struct BindError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string Format3(const char* pattern, const std::string& a, const std::string& b,
                    const std::string& c) {
  std::string out;
  int argIndex = 0;
  const std::string* args[] = {&a, &b, &c};
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 's' && argIndex < 3) {
      out += *args[argIndex++];
      // Moves onto the 's' of the consumed "%s"; the loop increment then steps past it.
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string LastDlError() {
  // dlerror returns the pending message and clears it, or returns null when there is none; the
  // fallback keeps the message non-empty.
  const char* text = dlerror();
  return text ? text : "unknown error";
}

// Clearing dlerror first ties the text read after a null dlsym to this lookup rather than to an
// older call. A missing optional entry stays nullptr and raises no error.
template <typename T>
void BindFunction(T& slot, void* handle, const char* name, const std::string& fileName,
                  bool optional) {
  dlerror();
  slot = reinterpret_cast<T>(dlsym(handle, name));
  if (!slot && !optional)
    throw BindError(Format3("Load function %s@%s error: %s", name, fileName, LastDlError()));
}

template <typename T>
void BindVariable(T& slot, void* handle, const char* name, const std::string& fileName) {
  dlerror();
  slot = reinterpret_cast<T>(dlsym(handle, name));
  // A data export whose address comes back null counts as missing.
  if (!slot)
    throw BindError(Format3("Load variable %s@%s error: %s", name, fileName, LastDlError()));
}

// Checks the run-time library's major version against the headers we were
// built with; a library of another FFmpeg generation would crash on first use.
void CheckMajorVersion(unsigned runtimeVersion, int expectedMajor, const std::string& fileName) {
  int runtimeMajor = int(AV_VERSION_MAJOR(runtimeVersion));
  if (runtimeMajor != expectedMajor)
    throw BindError(Format3("Load library %s error: %s", fileName,
                            "major version " + std::to_string(runtimeMajor) + " found, " +
                                std::to_string(expectedMajor) + " required",
                            ""));
}

// The per-entry actions passed as F, O and V to a list; they expand inside Bind<Lib>, where handle
// and fileName are in scope.
#define VIDORA_BIND_F(name) BindFunction(ff::name, handle, #name, fileName, false);
#define VIDORA_BIND_O(name) BindFunction(ff::name, handle, #name, fileName, true);
#define VIDORA_BIND_V(name) BindVariable(ff::name, handle, #name, fileName);
// Free<Lib> uses this for all three kinds, so every pointer of the list returns to nullptr,
// optional ones included.
#define VIDORA_CLEAR(name) ff::name = nullptr;

// Defines Bind<Lib> and Free<Lib> for one library list.  VERSION_CHECK runs
// after every entry point is bound.
#define VIDORA_LIBRARY_PROCS(Lib, LIST, VERSION_CHECK)                              \
  void Bind##Lib([[maybe_unused]] const std::string& fileName,                     \
                 [[maybe_unused]] void* handle) {                                   \
    LIST(VIDORA_BIND_F, VIDORA_BIND_O, VIDORA_BIND_V)                               \
    VERSION_CHECK;                                                                  \
  }                                                                                 \
  void Free##Lib() { LIST(VIDORA_CLEAR, VIDORA_CLEAR, VIDORA_CLEAR) }

// Each check calls the list's first entry, the freshly bound *_version pointer. A throw here
// leaves the pointers bound until LoadLibraryItem calls FreeProc. For avdevice, the comma
// expression calls avdevice_register_all only after the check has returned without throwing.
VIDORA_LIBRARY_PROCS(AVUtil, FF_AVUTIL_ENTRIES,
                     CheckMajorVersion(ff::avutil_version(), LIBAVUTIL_VERSION_MAJOR, fileName))
VIDORA_LIBRARY_PROCS(SWResample, FF_SWRESAMPLE_ENTRIES,
                     CheckMajorVersion(ff::swresample_version(), LIBSWRESAMPLE_VERSION_MAJOR,
                                       fileName))
VIDORA_LIBRARY_PROCS(SWScale, FF_SWSCALE_ENTRIES,
                     CheckMajorVersion(ff::swscale_version(), LIBSWSCALE_VERSION_MAJOR, fileName))
VIDORA_LIBRARY_PROCS(AVCodec, FF_AVCODEC_ENTRIES,
                     CheckMajorVersion(ff::avcodec_version(), LIBAVCODEC_VERSION_MAJOR, fileName))
VIDORA_LIBRARY_PROCS(AVFormat, FF_AVFORMAT_ENTRIES,
                     CheckMajorVersion(ff::avformat_version(), LIBAVFORMAT_VERSION_MAJOR,
                                       fileName))
VIDORA_LIBRARY_PROCS(AVFilter, FF_AVFILTER_ENTRIES,
                     CheckMajorVersion(ff::avfilter_version(), LIBAVFILTER_VERSION_MAJOR,
                                       fileName))
// avdevice still has a registration function; the others register themselves.
VIDORA_LIBRARY_PROCS(AVDevice, FF_AVDEVICE_ENTRIES,
                     (CheckMajorVersion(ff::avdevice_version(), LIBAVDEVICE_VERSION_MAJOR,
                                        fileName),
                      ff::avdevice_register_all()))
VIDORA_LIBRARY_PROCS(LibC, FF_LIBC_ENTRIES, (void)0)

// Dependency order: a library's own dependencies are loaded before it, so the
// copies in the library folder are the ones the system loader resolves.
constexpr TLibrary kLoadOrder[LibraryCount] = {libAVUtil,   libAVCore,   libSWScale,
                                               libAVCodec,  libAVFormat, libAVFilter,
                                               libAVDevice, libMSVCRT};

// Binding hooks of higher units (BindingHooks below).  Written only while
// static objects are constructed or on the loading thread, like the loader.
std::vector<TBindingHook>& BindingHooks() {
  // A function-local static, so hooks registered from other files' static initialisers find the
  // vector constructed whatever the initialisation order.
  static std::vector<TBindingHook> hooks;
  return hooks;
}

// Runs on every successful load, also when the library was bound already.
void RunBoundHooks(TLibrary lib) {
  for (const TBindingHook& hook : BindingHooks())
    if (hook.lib == lib && hook.onBound) hook.onBound();
}

void RunUnbindingHooks(TLibrary lib) {
  for (const TBindingHook& hook : BindingHooks())
    if (hook.lib == lib && hook.onUnbinding) hook.onUnbinding();
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file also counts.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string WithTrailingSlash(const std::string& folder) {
  // An empty folder stays empty, so folder + fileName yields the bare name.
  if (folder.empty() || folder.back() == '/') return folder;
  return folder + "/";
}

// True only while FinalizeLoader runs; read through LoaderFinalizing.
bool g_finalizing = false;

}  // namespace

std::string LibraryFileName(const TLibraryItem& item) {
  // Example: name "avcodec" with version N gives "libavcodec.so.N", and with version -1 gives
  // "libavcodec.so".
  if (item.id == libMSVCRT) return "libc.so.6";
  std::string name = std::string("lib") + item.name + ".so";
  if (item.version >= 0) name += "." + std::to_string(item.version);
  return name;
}

// RTLD_NODELETE: an unloaded library stays mapped.  The media libraries pull in
// many dependencies that leave exit handlers and thread-local destructors
// behind; unmapping them while those are registered would crash at exit.
void* LoadLibraryInFolder(const std::string& folder, const std::string& fileName,
                          std::string& errorText) {
  std::string fullPath = WithTrailingSlash(folder) + fileName;
  void* handle = nullptr;
  dlerror();
  // With an empty folder or no such file, the bare name is passed, which dlopen resolves through
  // the system search path. RTLD_LOCAL keeps the symbols out of the global scope, so every lookup
  // goes through the handle.
  if (!folder.empty() && IsRegularFile(fullPath))
    handle = dlopen(fullPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  else
    handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) errorText = LastDlError();
  return handle;
}

// The items are listed in identifier order, so items_[lib] matches status_[lib]; a new entry must
// keep that order.
TFFLoader::TFFLoader()
    : items_{{
          {libAVCodec, "avcodec", false, LIBAVCODEC_VERSION_MAJOR, BindAVCodec, FreeAVCodec},
          {libAVCore, "swresample", false, LIBSWRESAMPLE_VERSION_MAJOR, BindSWResample,
           FreeSWResample},
          {libAVDevice, "avdevice", false, LIBAVDEVICE_VERSION_MAJOR, BindAVDevice, FreeAVDevice},
          {libAVFilter, "avfilter", false, LIBAVFILTER_VERSION_MAJOR, BindAVFilter, FreeAVFilter},
          {libAVFormat, "avformat", false, LIBAVFORMAT_VERSION_MAJOR, BindAVFormat, FreeAVFormat},
          {libAVUtil, "avutil", false, LIBAVUTIL_VERSION_MAJOR, BindAVUtil, FreeAVUtil},
          {libSWScale, "swscale", false, LIBSWSCALE_VERSION_MAJOR, BindSWScale, FreeSWScale},
          {libMSVCRT, "c", true, 6, BindLibC, FreeLibC},
      }} {
  for (int i = 0; i < LibraryCount; ++i) status_[i].id = TLibrary(i);
}

// Libraries stay mapped until the process ends unless FinalizeLoader runs:
// unloading from a static destructor would race the other statics' teardown.
TFFLoader::~TFFLoader() = default;

// Libraries outside the set are skipped. An already bound library is neither reopened nor rebound,
// but its hooks run again. On failure, lastError_ holds the message and the whole set is unloaded.
bool TFFLoader::LoadLibraries(TLibrarySet set) {
  assert(set != 0 && "LoadLibraries with an empty set");
  for (TLibrary lib : kLoadOrder) {
    if (!(set & LibraryBit(lib))) continue;
    if (!LoadLibraryItem(lib, lastError_)) {
      UnloadLibraries(set);
      return false;
    }
  }
  return true;
}

bool TFFLoader::LoadOnDemand(TLibrary lib, std::string& errorText) {
  // The Loaded check sits inside the lock, so two threads asking at once bind the library only
  // once.
  std::lock_guard<std::mutex> lock(onDemand_);
  if (Loaded(lib)) return true;
  return LoadLibraryItem(lib, errorText);
}

void TFFLoader::UnloadLibraries(TLibrarySet set) {
  assert(set != 0 && "UnloadLibraries with an empty set");
  // Dependents first, so that no bound library outlives one it calls into.
  for (int i = LibraryCount - 1; i >= 0; --i) {
    // kLoadOrder walked backwards: the C library first, avutil last.
    TLibrary lib = kLoadOrder[i];
    if (set & LibraryBit(lib)) UnloadLibraryItem(lib);
  }
}

bool TFFLoader::Loaded(TLibrary lib) const {
  // Requires both an open handle and a completed bind.
  return status_[lib].handle != nullptr && status_[lib].bound;
}

bool TFFLoader::AllLoaded(TLibrarySet set) const {
  assert(set != 0 && "AllLoaded with an empty set");
  for (int i = 0; i < LibraryCount; ++i)
    if ((set & LibraryBit(TLibrary(i))) && !Loaded(TLibrary(i))) return false;
  return true;
}

bool TFFLoader::LoadLibraryItem(TLibrary lib, std::string& errorText) {
  const TLibraryItem& item = items_[lib];
  TLibraryStatus& status = status_[lib];
  std::string fileName = LibraryFileName(item);
  // An open handle is reused, so a retry only redoes the binding.
  if (!status.handle) {
    // System libraries ignore libraryPath_; the empty folder makes LoadLibraryInFolder use the
    // search path.
    std::string folder = item.system ? std::string() : WithTrailingSlash(libraryPath_);
    std::string loaderText;
    status.handle = LoadLibraryInFolder(folder, fileName, loaderText);
    if (!status.handle) {
      // The message names the folder-qualified name that was tried, even when dlopen fell back to
      // the bare name.
      errorText = Format3("Load library %s error: %s", folder + fileName, loaderText, "");
      return false;
    }
  }
  if (!status.bound) {
    try {
      item.LoadProc(fileName, status.handle);
      status.bound = true;
    } catch (const std::exception& e) {
      errorText = e.what();
      item.FreeProc();  // entry points bound before the failure must not stay usable
    }
  }
  // After a bind failure bound is false, so UnloadLibraryItem runs no unbinding hook and only
  // closes the handle.
  if (!status.bound) {
    UnloadLibraryItem(lib);
    return false;
  }
  RunBoundHooks(lib);
  return true;
}

void TFFLoader::UnloadLibraryItem(TLibrary lib) {
  TLibraryStatus& status = status_[lib];
  if (status.bound) {
    // Unbinding hooks run while the entry points are still set, so a hook can still call into the
    // library.
    RunUnbindingHooks(lib);
    items_[lib].FreeProc();
    status.bound = false;
  }
  if (status.handle) {
    // Because of RTLD_NODELETE, this drops the reference but leaves the library mapped.
    dlclose(status.handle);
    status.handle = nullptr;
  }
}

bool RegisterBindingHook(const TBindingHook& hook) {
  BindingHooks().push_back(hook);
  // A hook registered after its library was bound still gets onBound, at once. Calling FFLoader()
  // here may construct the loader during static initialisation.
  if (hook.onBound && FFLoader().Loaded(hook.lib)) hook.onBound();
  return true;
}

TFFLoader& FFLoader() {
  static TFFLoader loader;
  return loader;
}

bool LoadLibraryOnDemand(TLibrary lib, std::string& errorText) {
  return FFLoader().LoadOnDemand(lib, errorText);
}

bool LoaderFinalizing() { return g_finalizing; }

void FinalizeLoader() {
  // Raised for the whole unload, so the unbinding hooks that take the codec lock meet a lock that
  // succeeds at once.
  g_finalizing = true;
  // A repeated call finds nothing bound or open, so the unload does nothing.
  FFLoader().UnloadLibraries(AllLibraries);
  FFLoader().SetLibraryPath("");
  FFLoader().ClearLastError();
  g_finalizing = false;
}

bool TFFBaseComponent::AVLibLoaded() const { return FFLoader().AllLoaded(librarySet_); }

bool TFFBaseComponent::LoadAVLib(const std::string& path) {
  // The path stays set afterwards and is used again by later loads, on-demand ones included.
  FFLoader().SetLibraryPath(path);
  if (FFLoader().LoadLibraries(librarySet_)) return true;
  // Copied, since the loader's text is overwritten by the next failing load of any component.
  lastErrMsg_ = FFLoader().LastErrorText();
  return false;
}

}  // namespace vidora
