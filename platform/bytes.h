// Little-endian integer codecs for every on-disk layout. File formats go
// through these, never through packed structs or pointer casts.
#pragma once

#include <cstdint>
#include <cstring>

namespace platform {

// None of the codecs checks a length: the caller supplies 1, 2, 4 or 8 bytes at the pointer, which
// needs no alignment.
inline void PutU8(uint8_t* dst, uint8_t v) { dst[0] = v; }
inline void PutU16(uint8_t* dst, uint16_t v) {
  dst[0] = static_cast<uint8_t>(v);
  dst[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* dst, uint32_t v) {
  // Shifting the value, not copying its memory, gives the same bytes on a host of either byte
  // order.
  for (int i = 0; i < 4; ++i) dst[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutU64(uint8_t* dst, uint64_t v) {
  for (int i = 0; i < 8; ++i) dst[i] = static_cast<uint8_t>(v >> (8 * i));
}
// The cast keeps the two's complement bits, so -2 is stored as FE FF.
inline void PutI16(uint8_t* dst, int16_t v) { PutU16(dst, static_cast<uint16_t>(v)); }
inline void PutI32(uint8_t* dst, int32_t v) { PutU32(dst, static_cast<uint32_t>(v)); }
inline void PutI64(uint8_t* dst, int64_t v) { PutU64(dst, static_cast<uint64_t>(v)); }
inline void PutF64(uint8_t* dst, double v) {
  uint64_t bits;
  // Copies the bit pattern; a numeric cast would drop the fraction.
  std::memcpy(&bits, &v, sizeof bits);
  PutU64(dst, bits);
}

inline uint8_t GetU8(const uint8_t* src) { return src[0]; }
inline uint16_t GetU16(const uint8_t* src) {
  return static_cast<uint16_t>(src[0] | (src[1] << 8));
}
inline uint32_t GetU32(const uint8_t* src) {
  uint32_t v = 0;
  // Starts at the highest byte, so 44 33 22 11 becomes 0x11223344.
  for (int i = 3; i >= 0; --i) v = (v << 8) | src[i];
  return v;
}
inline uint64_t GetU64(const uint8_t* src) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | src[i];
  return v;
}
// FE FF reads as 0xFFFE, and the cast turns it back into -2.
inline int16_t GetI16(const uint8_t* src) { return static_cast<int16_t>(GetU16(src)); }
inline int32_t GetI32(const uint8_t* src) { return static_cast<int32_t>(GetU32(src)); }
inline int64_t GetI64(const uint8_t* src) { return static_cast<int64_t>(GetU64(src)); }
inline double GetF64(const uint8_t* src) {
  uint64_t bits = GetU64(src);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

}  // namespace platform
