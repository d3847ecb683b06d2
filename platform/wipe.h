#pragma once

// Overwrites secrets before their memory goes back, so a password does not
// linger in freed heap blocks.

#include <string.h>

#include <string>

namespace platform {

// Zeroes the text's bytes (the compiler may not drop the write) and
// empties it.
inline void WipeText(std::string& text) {
  if (!text.empty()) explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace platform
