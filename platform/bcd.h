// The platform's BCD record: a decimal number held as packed digits, the
// stored form of the engine's BCD fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

// 34 bytes: precision (digits held; 0 = empty record, reads as 0), sign and
// scale (bit 7 set = negative, bits 0-5 digits after the point), then the
// digits two per byte, the first in the high nibble of byte 2. The digits
// are the absolute value times 10^scale, right-aligned in the precision.
struct TBcd {
  static constexpr size_t kSize = 34;
  static constexpr int kMaxDigits = 64;
  static constexpr uint8_t kSignBit = 0x80;
  static constexpr uint8_t kScaleMask = 0x3F;

  uint8_t Precision = 0;
  uint8_t SignSpecialPlaces = 0;
  std::array<uint8_t, 32> Fraction{};

  bool IsNegative() const { return (SignSpecialPlaces & kSignBit) != 0; }
  int Scale() const { return SignSpecialPlaces & kScaleMask; }

  // Digit i (0 = the first) of the 64 the record can hold.
  uint8_t Digit(int i) const {
    const uint8_t b = Fraction[static_cast<size_t>(i / 2)];
    return i % 2 == 0 ? b >> 4 : b & 0x0F;
  }
  void SetDigit(int i, uint8_t digit) {
    uint8_t& b = Fraction[static_cast<size_t>(i / 2)];
    b = i % 2 == 0 ? static_cast<uint8_t>((b & 0x0F) | (digit << 4))
                   : static_cast<uint8_t>((b & 0xF0) | (digit & 0x0F));
  }

  void EncodeTo(uint8_t* dst) const {
    dst[0] = Precision;
    dst[1] = SignSpecialPlaces;
    for (size_t i = 0; i < Fraction.size(); ++i) dst[2 + i] = Fraction[i];
  }
  static TBcd DecodeFrom(const uint8_t* src) {
    TBcd bcd;
    bcd.Precision = src[0];
    bcd.SignSpecialPlaces = src[1];
    for (size_t i = 0; i < bcd.Fraction.size(); ++i) bcd.Fraction[i] = src[2 + i];
    return bcd;
  }
};

}  // namespace platform
