// The player's run-time binding of SDL2, which serves the audio device.
//
// Each player owns one loader.  The loader loads the library file with the
// project's loader routine (LoadLibraryInFolder) and binds every entry point
// of SDL_ENTRIES by name; all are mandatory.  Each pointer has the type of the
// function declared by SDL's own header, so calls are checked like direct
// calls.  A process-wide list of loaded paths lets each path be loaded by one
// loader at a time.
//
// SDL's audio subsystem is initialised and shut down under SDLLock(), which
// also guards the list of loaded paths.
#pragma once

#include <SDL.h>

#include <mutex>
#include <string>

namespace vidora {

#define SDL_ENTRIES(F)                                                           \
  F(SDL_GetVersion) F(SDL_InitSubSystem) F(SDL_QuitSubSystem) F(SDL_WasInit)     \
  F(SDL_GetError) F(SDL_ClearError) F(SDL_SetHintWithPriority) F(SDL_ResetHint)  \
  F(SDL_GetCurrentAudioDriver) F(SDL_OpenAudioDevice) F(SDL_PauseAudioDevice)    \
  F(SDL_CloseAudioDevice) F(SDL_MixAudioFormat)

// File name of the SDL2 run-time library.
constexpr const char* SDLLibraryName = "libSDL2-2.0.so.0";

class TSDLLoader {
 public:
  TSDLLoader() = default;
  ~TSDLLoader() { Unload(); }
  TSDLLoader(const TSDLLoader&) = delete;
  TSDLLoader& operator=(const TSDLLoader&) = delete;

  // Loads fileName from folder (or the system search path) and binds every
  // entry point.  Failures, with their messages in errorText:
  //   "<path> alreay loaded in another instance."   another loader has it
  //   "Load library <path> error: <reason>"          missing file, wrong major version
  //   "Load function <name>@<path> error: <reason>"  missing entry point
  bool Load(const std::string& folder, std::string& errorText,
            const std::string& fileName = SDLLibraryName);
  // Clears the entry points and gives the path back to the process-wide list.
  void Unload();
  bool Loaded() const { return loaded_; }
  const std::string& Path() const { return path_; }

#define SDL_DECLARE_ENTRY(name) decltype(&::name) name = nullptr;
  SDL_ENTRIES(SDL_DECLARE_ENTRY)
#undef SDL_DECLARE_ENTRY

 private:
  bool Bind(void* handle, const std::string& path, std::string& errorText);
  void Clear();

  bool loaded_ = false;
  std::string path_;
};

// The SDL loader's critical section: SDL initialisation and shutdown, and the
// list of loaded paths.
std::mutex& SDLLock();

}  // namespace vidora
