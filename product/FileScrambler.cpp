/*
 * Implements the scrambler with Botan's MISTY1 and SHA-1: TScrambleCipher sets up the key and
 * chaining value, and Run transforms buffer pieces in CBC order, carrying the chaining value
 * across calls. TransformBytes runs one cipher over a buffer; TransformStream reads the whole
 * stream in pieces through one cipher and writes the result back from position 0. Each public call
 * builds a fresh cipher, so nothing outlives a call, and every exception becomes a false return.
 */
#include "FileScrambler.h"

#include <botan/block_cipher.h>
#include <botan/hash.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <memory>
#include <vector>

namespace vidora {

namespace {

constexpr size_t BlockSize = 8;
constexpr size_t KeySize = 16;
// The stream is read in pieces of this size; the chaining runs on across them.
constexpr size_t PieceSize = 8192;

using TBlock = std::array<uint8_t, BlockSize>;

enum class TDirection { Scramble, Unscramble };

void XorInto(uint8_t* target, const uint8_t* source, size_t count) {
  for (size_t i = 0; i < count; ++i) target[i] ^= source[i];
}

// MISTY1 in CBC mode with the scrambler's key derivation, initial value and
// short final block.  Botan reports failures by exceptions; callers catch.
class TScrambleCipher {
 public:
  // Encrypting chain_ in place here sets the initial value before the first Run, so both
  // directions start from the same value.
  explicit TScrambleCipher(const std::string& keyText)
      : cipher_(Botan::BlockCipher::create_or_throw("MISTY1")) {
    auto sha1 = Botan::HashFunction::create_or_throw("SHA-1");
    sha1->update(reinterpret_cast<const uint8_t*>(keyText.data()), keyText.size());
    const auto digest = sha1->final();
    cipher_->set_key(digest.data(), KeySize);
    chain_.fill(0);
    cipher_->encrypt(chain_.data());
  }

  // Transforms data in place; may be called again for the next piece.
  void Run(std::span<uint8_t> data, TDirection direction) {
    // Piece boundaries must fall on block multiples: a short tail also encrypts chain_, so a later
    // call would start from another value. PieceSize is a multiple of 8, so in TransformStream
    // only the last piece can be short.
    const size_t fullBlocks = data.size() / BlockSize;
    uint8_t* block = data.data();
    for (size_t i = 0; i < fullBlocks; ++i, block += BlockSize) {
      if (direction == TDirection::Scramble) {
        XorInto(block, chain_.data(), BlockSize);
        cipher_->encrypt(block);
        std::memcpy(chain_.data(), block, BlockSize);
      } else {
        // The ciphertext is saved before decrypt overwrites the block, because it becomes the next
        // chaining value.
        TBlock cipherText;
        std::memcpy(cipherText.data(), block, BlockSize);
        cipher_->decrypt(block);
        XorInto(block, chain_.data(), BlockSize);
        chain_ = cipherText;
      }
    }
    // For 21 bytes, two blocks are chained and the last 5 bytes are xored with the first 5 of the
    // encrypted chaining value; the same step undoes itself, so the length never changes.
    const size_t rest = data.size() % BlockSize;
    if (rest > 0) {
      // Both directions: xor with the encrypted chaining value.
      cipher_->encrypt(chain_.data());
      XorInto(block, chain_.data(), rest);
    }
  }

 private:
  std::unique_ptr<Botan::BlockCipher> cipher_;
  TBlock chain_;  // the chaining value V
};

bool TransformBytes(std::span<uint8_t> data, const TScramblerSettings& settings,
                    TDirection direction) {
  try {
    // The cipher is set up before the buffer is touched, so a setup failure leaves it unchanged.
    TScrambleCipher cipher(settings.KeyText);
    cipher.Run(data, direction);
    return true;
  } catch (...) {
    return false;
  }
}

bool TransformStream(std::iostream& stream, const TScramblerSettings& settings,
                     TDirection direction) {
  try {
    TScrambleCipher cipher(settings.KeyText);
    // The length comes from seeking to the end, and the whole content is held in memory at once.
    if (!stream.seekg(0, std::ios::end)) return false;
    const std::streamoff size = stream.tellg();
    if (size < 0 || !stream.seekg(0)) return false;
    std::vector<uint8_t> data(static_cast<size_t>(size));
    for (size_t offset = 0; offset < data.size(); offset += PieceSize) {
      const size_t count = std::min(PieceSize, data.size() - offset);
      stream.read(reinterpret_cast<char*>(data.data() + offset),
                  static_cast<std::streamsize>(count));
      // A short read returns before anything is written, so the stream keeps its content.
      if (static_cast<size_t>(stream.gcount()) != count) return false;
      cipher.Run(std::span(data).subspan(offset, count), direction);
    }
    // The result has the stream's length, so writing it from position 0
    // replaces the whole content.
    if (!stream.seekp(0)) return false;
    stream.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(size));
    stream.flush();
    return static_cast<bool>(stream);
  } catch (...) {
    return false;
  }
}

}  // namespace

TScramblerSettings DefaultScramblerSettings() {
  TScramblerSettings settings;
  const char* keyText = std::getenv(ScramblerKeyVariable);
  // An unset or empty variable leaves the default key text in place.
  if (keyText && *keyText) settings.KeyText = keyText;
  return settings;
}

bool ScrambleStream(std::iostream& stream, const TScramblerSettings& settings) {
  return TransformStream(stream, settings, TDirection::Scramble);
}

bool UnscrambleStream(std::iostream& stream, const TScramblerSettings& settings) {
  return TransformStream(stream, settings, TDirection::Unscramble);
}

bool ScrambleBytes(std::span<uint8_t> data, const TScramblerSettings& settings) {
  return TransformBytes(data, settings, TDirection::Scramble);
}

bool UnscrambleBytes(std::span<uint8_t> data, const TScramblerSettings& settings) {
  return TransformBytes(data, settings, TDirection::Unscramble);
}

}  // namespace vidora
