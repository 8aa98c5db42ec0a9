// The decoder the main window makes at start-up to load the decoding
// libraries and tell the user when they are missing.  A door header
// (engine/door): the decoder component (Src/decode/FFDecode.h) stays behind
// it as a declared class.  (What looks into an input before it becomes a
// task, the task preparation, has a decoder of its own.)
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

 private:
  std::unique_ptr<TFFDecoder> decoder_;  // never null
};

}  // namespace vidora
