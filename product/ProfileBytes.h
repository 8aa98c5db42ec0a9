// The byte streams of the user profile's files: an append-only buffer for
// writing and a bounded reader for reading.
//
// The reader never trusts what it reads: every read checks what remains of
// the bytes first, so a count or length taken from a damaged file can make a
// read fail but never reach outside the bytes or ask for more memory than the
// bytes themselves hold.  Integers are 32-bit little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace vidora {

class TByteBuffer {
 public:
  void Int32(int32_t value) { Raw(&value, sizeof value); }
  void Raw(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), bytes, bytes + size);
  }
  template <typename T>
  void Record(const T& record) {
    static_assert(std::is_trivially_copyable_v<T>);
    Raw(&record, sizeof record);
  }

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

class TByteReader {
 public:
  explicit TByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t Position() const { return position_; }
  size_t Remaining() const { return bytes_.size() - position_; }

  // Each read fails (false, nothing consumed) when fewer bytes remain than it
  // needs.
  bool Int32(int32_t& value) { return Raw(&value, sizeof value); }
  bool Raw(void* out, size_t size) {
    if (size > Remaining()) return false;
    if (size > 0) std::memcpy(out, bytes_.data() + position_, size);
    position_ += size;
    return true;
  }
  template <typename T>
  bool Record(T& record) {
    static_assert(std::is_trivially_copyable_v<T>);
    return Raw(&record, sizeof record);
  }
  // `size` bytes as they are; the size is checked before anything is
  // allocated.
  bool Bytes(size_t size, std::vector<uint8_t>& out) {
    if (size > Remaining()) return false;
    out.assign(bytes_.begin() + ptrdiff_t(position_), bytes_.begin() + ptrdiff_t(position_ + size));
    position_ += size;
    return true;
  }
  bool Text(size_t size, std::string& out) {
    if (size > Remaining()) return false;
    out.assign(reinterpret_cast<const char*>(bytes_.data()) + position_, size);
    position_ += size;
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
};

}  // namespace vidora
