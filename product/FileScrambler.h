// The file scrambler that protects the format catalogue and the user profile
// on disk.
//
// Format: the whole file is MISTY1 (RFC 2994) in cipher-block-chaining mode.
// The 128-bit key is the first 16 bytes of the SHA-1 digest of the key text;
// the initial chaining value is the encryption of eight zero bytes; a final
// part shorter than one 8-byte block is combined by xor with the first bytes
// of the encryption of the current chaining value.  The scrambled data is
// therefore exactly as long as the plain data, and any length is valid.
//
// The key text is a setting (TScramblerSettings).  Its default is the key text
// every existing scrambled file was written with; a deployment may override it
// through the environment variable VIDORA_SCRAMBLER_KEY, and files written
// with another key are readable only with that key.
//
// The functions keep no state and may be called on any thread (each stream
// by one thread at a time).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>

namespace vidora {

// The key text of every file written with the default setting.
inline constexpr const char* DefaultScramblerKeyText = "Kp9-wQz!rT2vB";
// Environment variable that overrides the key text when set and not empty.
inline constexpr const char* ScramblerKeyVariable = "VIDORA_SCRAMBLER_KEY";

struct TScramblerSettings {
  std::string KeyText = DefaultScramblerKeyText;
};

// The default key text, or the environment override.
TScramblerSettings DefaultScramblerSettings();

// Scrambles / unscrambles the whole stream, from position 0 to its end, in
// place: the result (always of the same length) replaces the stream's
// content from position 0.  The stream must be readable, seekable and
// writable (std::fstream opened in | out | binary, std::stringstream).
// False on any failure (cipher, memory, stream); the stream's content is then
// unchanged if the failure came before writing began.  Unscrambling damaged
// or cut data succeeds and gives garbage where the damage lies.
bool ScrambleStream(std::iostream& stream,
                    const TScramblerSettings& settings = DefaultScramblerSettings());
bool UnscrambleStream(std::iostream& stream,
                      const TScramblerSettings& settings = DefaultScramblerSettings());

// The same on a byte buffer held in memory, in place.  False only when the
// cipher cannot be set up; the buffer is then unchanged.
bool ScrambleBytes(std::span<uint8_t> data,
                   const TScramblerSettings& settings = DefaultScramblerSettings());
bool UnscrambleBytes(std::span<uint8_t> data,
                     const TScramblerSettings& settings = DefaultScramblerSettings());

}  // namespace vidora
