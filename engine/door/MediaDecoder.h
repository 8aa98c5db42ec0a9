// The decoder the main window keeps for looking at an input before it
// becomes a task.  A door header (engine/door): the decoder component
// (Src/decode/FFDecode.h) stays behind it as a declared class.
//
// The window only creates it and loads its libraries; what looks at an
// input (the script wrapping of RealMedia and MTS inputs, ScriptInput) works
// on the component itself, which it reaches with Component().
//
// Main thread only, like every decoder.
#pragma once

#include <memory>
#include <string>

namespace vidora {

class TFFDecoder;

class TMediaDecoder {
 public:
  // Throws when the component cannot be made.
  TMediaDecoder();
  ~TMediaDecoder();
  TMediaDecoder(const TMediaDecoder&) = delete;
  TMediaDecoder& operator=(const TMediaDecoder&) = delete;

  // Loads the decoder's media libraries from `folder` (or the system search
  // path) unless they are loaded; false with the reason in LastErrMsg.
  bool LoadLibraries(const std::string& folder);
  std::string LastErrMsg() const;

  TFFDecoder& Component() { return *decoder_; }

 private:
  std::unique_ptr<TFFDecoder> decoder_;  // never null
};

}  // namespace vidora
