#include "Picture.h"

namespace vidora {

bool TPictureBuffer::Reserve(size_t size) {
  if (data_ && size_ >= size) return true;
  data_.reset();
  size_ = 0;
  // Sizes come from stream headers: running out of memory is a failure to
  // report, not an exception to throw through the components.
  data_.reset(static_cast<uint8_t*>(
      ::operator new[](size, std::align_val_t(Alignment), std::nothrow)));
  if (data_) size_ = size;
  return bool(data_);
}

}  // namespace vidora
