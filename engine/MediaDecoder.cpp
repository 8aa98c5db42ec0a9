/*
 * Wraps one decoder whose libraries load from a folder only when not loaded yet, and reports the
 * decoder's last error text.
 */
#include "MediaDecoder.h"

#include "FFDecode.h"

namespace vidora {

TMediaDecoder::TMediaDecoder() : decoder_(std::make_unique<TFFDecoder>()) {}

TMediaDecoder::~TMediaDecoder() = default;

bool TMediaDecoder::LoadLibraries(const std::string& folder) {
  return decoder_->AVLibLoaded() || decoder_->LoadAVLib(folder);
}

std::string TMediaDecoder::LastErrMsg() const { return decoder_->LastErrMsg(); }

}  // namespace vidora
