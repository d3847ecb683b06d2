// Plain-ASCII tests: a text with no byte above 127 is as many characters
// as bytes, so callers can cut, pad and wrap it byte by byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace platform {

// No byte of the text is above 127 (looked at eight bytes at a time).
inline bool IsAscii(std::string_view text) {
  constexpr uint64_t kHigh = 0x8080808080808080u;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & kHigh) != 0) return false;
  }
  for (; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

}  // namespace platform
