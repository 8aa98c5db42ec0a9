// Run-time loader of the media libraries.
//
// None of the media components links FFmpeg at build time.  The process-wide
// loader FFLoader() finds each library in a library folder (or on the system
// search path), binds every entry point of FFEntryPoints.h by name, checks the
// library's major version against the headers we were built with and runs the
// binding hooks that higher units registered (codec lock, URL opener sources,
// log callback): the loader never calls those units by name.
//
// Loading and unloading whole sets happen on the thread that creates the
// components, and no component may load or unload a set while another thread
// uses the libraries.  The one exception is the filter library: only picture
// filters need it (a conversion that copies its streams builds no filter
// graph), and it is the largest to load, so no set holds it but the player's.
// Whoever builds a filter graph first loads it with LoadLibraryOnDemand, on
// whatever thread that work runs.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

namespace vidora {

// Library identifiers; the values are fixed and index the library table.
// Identifier 1 ("avcore" in older generations) is libswresample today, and
// identifier 7 is the C library.
enum TLibrary : uint8_t {
  libAVCodec = 0,
  libAVCore = 1,
  libAVDevice = 2,
  libAVFilter = 3,
  libAVFormat = 4,
  libAVUtil = 5,
  libSWScale = 6,
  libMSVCRT = 7,
};
constexpr int LibraryCount = 8;

// Library sets: bit i stands for library i.
using TLibrarySet = uint8_t;
constexpr TLibrarySet AllLibraries = 0xFF;
constexpr TLibrarySet DecoderLibraries = 0xF3;
// Without the filter library, loaded on first use (LoadLibraryOnDemand).
constexpr TLibrarySet EncoderLibraries = 0xF3;
constexpr TLibrarySet PlayerLibraries = 0xFB;

constexpr TLibrarySet LibraryBit(TLibrary lib) { return TLibrarySet(1u << lib); }

// Static description of one library.
struct TLibraryItem {
  TLibrary id;
  const char* name;  // "avcodec", "swresample", ..., "c"
  bool system;       // never looked for in the library folder
  int version;       // major version: file name suffix and version check; -1 = none
  void (*LoadProc)(const std::string& fileName, void* handle);  // binds, throws on failure
  void (*FreeProc)();                                           // clears every entry point
};

// Run-time state of one library.
struct TLibraryStatus {
  TLibrary id;
  void* handle = nullptr;  // dlopen handle; nullptr = not loaded
  bool bound = false;      // LoadProc completed without error
};

// File name of a library: "lib<name>.so.<version>", or "lib<name>.so" for
// version -1.  The C library keeps its fixed name "libc.so.6".
std::string LibraryFileName(const TLibraryItem& item);

// Loads FileName from Folder when Folder/FileName exists as a regular file,
// otherwise the bare FileName through the system search path.  Returns the
// module handle, or nullptr with the loader's error text in errorText.
// This is the one routine that loads any run-time library (FFmpeg, SDL, the
// DVD plug-in, frame-hook plug-ins).
void* LoadLibraryInFolder(const std::string& folder, const std::string& fileName,
                          std::string& errorText);

class TFFLoader {
 public:
  TFFLoader();
  ~TFFLoader();
  TFFLoader(const TFFLoader&) = delete;
  TFFLoader& operator=(const TFFLoader&) = delete;

  void SetLibraryPath(const std::string& path) { libraryPath_ = path; }
  const std::string& LibraryPath() const { return libraryPath_; }

  // Loads and binds every library of the set, in dependency order.  At the first
  // failure every library of the set is unloaded (also those another component
  // loaded before) and false is returned with LastErrorText set.
  bool LoadLibraries(TLibrarySet set);
  // Unbinds and frees every library of the set.
  void UnloadLibraries(TLibrarySet set);

  // Loads and binds one library unless it is bound already, on any thread:
  // on-demand loads are serialised with each other (a leaf lock: nothing but
  // the dynamic loader runs under it, as no binding hook is registered for
  // a library loaded this way).  A failure unloads only that library and
  // leaves LastErrorText alone (another thread may read it): the message
  // goes to errorText.
  bool LoadOnDemand(TLibrary lib, std::string& errorText);

  bool Loaded(TLibrary lib) const;
  bool AllLoaded(TLibrarySet set) const;
  // Message of the last failure; a later success does not clear it.
  const std::string& LastErrorText() const { return lastError_; }
  void ClearLastError() { lastError_.clear(); }

  const TLibraryItem& Item(TLibrary lib) const { return items_[lib]; }

  // Test support: overrides the expected major version (and so the file name)
  // of one library.  Restore with the value Item(lib).version had before.
  void SetLibraryVersionForTest(TLibrary lib, int version) { items_[lib].version = version; }

 private:
  bool LoadLibraryItem(TLibrary lib, std::string& errorText);
  void UnloadLibraryItem(TLibrary lib);

  std::array<TLibraryItem, LibraryCount> items_;
  std::array<TLibraryStatus, LibraryCount> status_;
  std::string libraryPath_;
  std::string lastError_;
  std::mutex onDemand_;
};

// Work a unit does when a library becomes usable (onBound: after every
// successful load, also of a library bound already) or is about to stop
// being usable (onUnbinding: before its entry points are cleared).  Either
// may be null.  Hooks run on the loading thread, in registration order.
struct TBindingHook {
  TLibrary lib;
  void (*onBound)();
  void (*onUnbinding)();
};

// Registers a hook; units register from a static initialiser of their own
// file, so the hook exists whenever the unit is part of the program.  When
// the library is bound already, onBound runs at once.  Returns true (for use
// as an initialiser).
bool RegisterBindingHook(const TBindingHook& hook);

// The process-wide loader, created on first use.
TFFLoader& FFLoader();

// FFLoader().LoadOnDemand: the library a unit needs only for some of its
// work, loaded when that work first comes (the filter library before a
// filter graph is built).
bool LoadLibraryOnDemand(TLibrary lib, std::string& errorText);

// Set while the binding layer shuts down: the codec lock then succeeds at once.
bool LoaderFinalizing();

// Shuts the binding layer down: unloads every library and clears the loader's
// path and last error.  Safe to call more than once.
void FinalizeLoader();

// Common base of the media components: a version text, a last-error text and
// the LoadAVLib / AVLibLoaded pair over the component's library set.
class TFFBaseComponent {
 public:
  explicit TFFBaseComponent(TLibrarySet set) : librarySet_(set) {}
  virtual ~TFFBaseComponent() = default;

  static constexpr const char* About = "Vidora media components";
  static constexpr const char* ComponentVersion = "3.9";

  // True when every library of the component's set is loaded and bound.
  bool AVLibLoaded() const;
  // Sets the library folder and loads the component's set; on failure copies
  // the loader's error into LastErrMsg and returns false.
  bool LoadAVLib(const std::string& path);

  const std::string& LastErrMsg() const { return lastErrMsg_; }
  TLibrarySet LibrarySet() const { return librarySet_; }

 protected:
  void SetLastErrMsg(const std::string& text) { lastErrMsg_ = text; }

 private:
  TLibrarySet librarySet_;
  std::string lastErrMsg_;
};

}  // namespace vidora
