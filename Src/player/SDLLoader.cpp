/*
 * Binds SDL2 at run time into the loader's function-pointer members. A process-wide list of paths,
 * guarded by SDLLock, lets only one loader hold a given path. Load runs in this order: unload,
 * check the list, load the library, bind every entry, check the major version, and only then
 * register the path. Any failure leaves the pointers null and loaded_ false.
 */
#include "SDLLoader.h"

#include <dlfcn.h>

#include <algorithm>
#include <vector>

#include "FFLoad.h"

namespace vidora {

namespace {

// Paths held by a loader; guarded by SDLLock().
std::vector<std::string>& LoadedPaths() {
  static std::vector<std::string> paths;
  return paths;
}

std::string FolderPath(const std::string& folder, const std::string& fileName) {
  if (folder.empty()) return fileName;
  // Adds a separator only when folder lacks one, so no slash is doubled.
  return folder.back() == '/' ? folder + fileName : folder + "/" + fileName;
}

}  // namespace

std::mutex& SDLLock() {
  static std::mutex lock;
  return lock;
}

bool TSDLLoader::Load(const std::string& folder, std::string& errorText,
                      const std::string& fileName) {
  // Unloading first means a loader reloading its own path is not rejected as a duplicate.
  Unload();
  const std::string path = FolderPath(folder, fileName);
  // The lock is held from the check through push_back, so two loaders cannot both pass the check
  // for one path.
  std::lock_guard lock(SDLLock());
  std::vector<std::string>& paths = LoadedPaths();
  if (std::find(paths.begin(), paths.end(), path) != paths.end()) {
    errorText = path + " alreay loaded in another instance.";
    return false;
  }
  std::string reason;
  // The handle stays with the process (the loader routine never unloads a
  // library), so a later loader binds the same code again.
  void* handle = LoadLibraryInFolder(folder, fileName, reason);
  if (!handle) {
    errorText = "Load library " + path + " error: " + reason;
    return false;
  }
  if (!Bind(handle, path, errorText)) {
    Clear();
    return false;
  }
  // The version check comes after binding because SDL_GetVersion itself comes from the loaded
  // library.
  SDL_version version{};
  SDL_GetVersion(&version);
  if (version.major != SDL_MAJOR_VERSION) {
    errorText = "Load library " + path + " error: major version " +
                std::to_string(version.major) + " found, " + std::to_string(SDL_MAJOR_VERSION) +
                " required";
    Clear();
    return false;
  }
  paths.push_back(path);
  path_ = path;
  loaded_ = true;
  return true;
}

bool TSDLLoader::Bind(void* handle, const std::string& path, std::string& errorText) {
  bool ok = true;
  auto bind = [&](auto& slot, const char* name) {
    // Lookups stop after the first failure, so errorText names the first missing entry.
    if (!ok) return;
    // Clearing dlerror first makes the message read after a null result belong to this lookup.
    dlerror();
    // The slot's own type supplies the exact function-pointer type for the cast.
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
    if (!slot) {
      const char* reason = dlerror();
      errorText = std::string("Load function ") + name + "@" + path + " error: " +
                  (reason ? reason : "unknown error");
      ok = false;
    }
  };
#define SDL_BIND_ENTRY(name) bind(name, #name);
  SDL_ENTRIES(SDL_BIND_ENTRY)
#undef SDL_BIND_ENTRY
  return ok;
}

void TSDLLoader::Clear() {
#define SDL_CLEAR_ENTRY(name) name = nullptr;
  SDL_ENTRIES(SDL_CLEAR_ENTRY)
#undef SDL_CLEAR_ENTRY
}

void TSDLLoader::Unload() {
  if (!loaded_) return;
  {
    std::lock_guard lock(SDLLock());
    // std::erase removes every occurrence of the path.
    std::erase(LoadedPaths(), path_);
  }
  Clear();
  loaded_ = false;
  path_.clear();
}

}  // namespace vidora
