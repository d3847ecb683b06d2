// Test helpers: the tool-made fixtures, and a little byte writer for the
// archives built byte by byte.
#pragma once

#include <cstdint>
#include <string>

namespace cataloging {

// The folder (with trailing "/") where testdata/make_fixtures.sh wrote its
// archives; made once per test process.
const std::string& ToolFixtureFolder();

// Builds a little-endian byte string.
class TBytes {
 public:
  TBytes& U8(uint8_t v) { Data.push_back(static_cast<char>(v)); return *this; }
  TBytes& U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
  TBytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  TBytes& Text(const std::string& s) { Data += s; return *this; }
  // s padded with NULs (or cut) to exactly width bytes.
  TBytes& Field(const std::string& s, size_t width, char pad = '\0') {
    std::string f = s.substr(0, width);
    f.resize(width, pad);
    Data += f;
    return *this;
  }
  TBytes& Fill(size_t n, char c = '\0') { Data.append(n, c); return *this; }
  size_t Size() const { return Data.size(); }
  std::string Data;
};

// DOS date and time words.
constexpr uint16_t DosDate(int y, int m, int d) { return uint16_t(((y - 1980) << 9) | (m << 5) | d); }
constexpr uint16_t DosTime(int h, int m, int s) { return uint16_t((h << 11) | (m << 5) | (s / 2)); }

}  // namespace cataloging
