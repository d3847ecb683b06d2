#include "platform/name_mapping.h"

#include <cstdint>

namespace platform {
namespace {

constexpr uint32_t kStandInBase = 0xF000;

// Writes U+F000 + byte as a three-byte UTF-8 sequence. Byte 0xE9 gives code 0xF0E9 and the bytes
// EF 83 A9.
void AppendStandIn(std::string& out, unsigned char byte) {
  const uint32_t code = kStandInBase + byte;
  out += static_cast<char>(0xE0 | (code >> 12));
  out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (code & 0x3F));
}

// Must cover exactly the bytes NativeNameToText replaces. A code missing here would not be turned
// back, and an extra one would change a real character on the way back.
bool IsStandIn(uint32_t code) {
  return code == kStandInBase + '\\' || code == kStandInBase + ' ' ||
         (code >= kStandInBase + 0x80 && code <= kStandInBase + 0xFF);
}

// Length of the well-formed UTF-8 character at text[i] and its code, 0
// when none starts there.
size_t Utf8Length(std::string_view text, size_t i, uint32_t& code) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = at(i);
  code = b;
  if (b < 0x80) return 1;
  size_t len;
  uint32_t low;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    low = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    low = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    low = 0x10000;
  } else {
    return 0;
  }
  // Checked before the loop, which reads the continuation bytes without a bounds check of its own.
  if (i + len > text.size()) return 0;
  // Keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three and 0x07 for four.
  code = b & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (at(i + k) & 0x3F);
  }
  // Refuses overlong forms, surrogates and codes past the Unicode range. E0 80 80 has the right
  // shape but decodes to 0, below the 0x800 a three-byte character needs.
  if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string NativeNameToText(std::string_view name) {
  // Most names are plain ASCII without a "\" or a trailing blank: stored
  // as they are.
  bool plain = name.empty() || name.back() != ' ';
  for (size_t i = 0; plain && i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    plain = byte < 0x80 && byte != '\\';
  }
  if (plain) return std::string(name);
  size_t end = name.size();
  while (end > 0 && name[end - 1] == ' ') --end;
  std::string out;
  out.reserve(name.size() + 8);
  size_t i = 0;
  while (i < end) {
    if (name[i] == '\\') {
      AppendStandIn(out, '\\');
      ++i;
      continue;
    }
    uint32_t code = 0;
    const size_t len = Utf8Length(name.substr(0, end), i, code);
    if (len == 0) {
      AppendStandIn(out, static_cast<unsigned char>(name[i]));
      ++i;
    } else if (IsStandIn(code)) {
      for (size_t k = 0; k < len; ++k) AppendStandIn(out, static_cast<unsigned char>(name[i + k]));
      i += len;
    } else {
      out.append(name.substr(i, len));
      i += len;
    }
  }
  for (; i < name.size(); ++i) AppendStandIn(out, ' ');
  return out;
}

std::string TextToNativeName(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    uint32_t code = 0;
    const size_t len = Utf8Length(text, i, code);
    if (len == 3 && IsStandIn(code)) {
      out += static_cast<char>(code - kStandInBase);
      i += 3;
    } else {
      // A byte that starts no well-formed character is copied alone, so the loop always advances,
      // even on text that is not valid UTF-8.
      const size_t take = len == 0 ? 1 : len;
      out.append(text.substr(i, take));
      i += take;
    }
  }
  return out;
}

std::string ValidUtf8Text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    uint32_t code = 0;
    const size_t len = Utf8Length(bytes, i, code);
    if (len == 0) {
      AppendStandIn(out, static_cast<unsigned char>(bytes[i]));
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace platform
