// Decoders for the compression methods a ZIP entry may use (stored, shrunk,
// reduced, imploded, deflated), the traditional ZIP decryption and the
// CRC-32 that checks their output. Everything works on bytes in memory, so
// the reader and the fuzzers can drive it without files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace cataloging {

// ZIP method numbers this reader decodes.
inline constexpr uint16_t kZipStored = 0;
inline constexpr uint16_t kZipShrunk = 1;
inline constexpr uint16_t kZipReduced1 = 2;
inline constexpr uint16_t kZipReduced4 = 5;
inline constexpr uint16_t kZipImploded = 6;
inline constexpr uint16_t kZipDeflated = 8;

// General purpose flag bits that change how data is read.
inline constexpr uint16_t kZipFlagEncrypted = 0x0001;
inline constexpr uint16_t kZipFlagImplode8K = 0x0002;
inline constexpr uint16_t kZipFlagImplode3Trees = 0x0004;
inline constexpr uint16_t kZipFlagDataDescriptor = 0x0008;

enum class TZipDecodeResult {
  Ok,             // the data decoded cleanly (the CRC still decides)
  Inconsistent,   // bad code, bad table, data ended early: the entry fails
  TooBig,         // more output than the entry's uncompressed size
  UnknownMethod,  // a method this reader does not decode
};

// Collects decoded bytes, refusing to grow past the entry's declared size.
class TZipOutput {
 public:
  explicit TZipOutput(uint32_t limit) : Limit(limit) { Bytes.reserve(limit); }
  bool Full() const { return Bytes.size() >= Limit; }
  size_t Size() const { return Bytes.size(); }
  // False once the byte would pass the limit.
  bool Put(uint8_t b) {
    if (Bytes.size() >= Limit) return false;
    Bytes.push_back(b);
    return true;
  }
  // The byte `distance` places back; positions before the start read as
  // zero, as an untouched window does.
  uint8_t Back(size_t distance) const {
    return distance <= Bytes.size() ? Bytes[Bytes.size() - distance] : 0;
  }

  const uint32_t Limit;
  std::vector<uint8_t> Bytes;
};

// Method 0: the bytes as they are.
TZipDecodeResult ZipCopyStored(std::span<const uint8_t> in, TZipOutput& out);
// Method 1: dynamic LZW of 9 to 13 bits with partial clearing. Stops when
// the output is full.
TZipDecodeResult ZipUnshrink(std::span<const uint8_t> in, TZipOutput& out);
// Methods 2 to 5: follower sets and length-distance pairs; `factor` 1..4.
TZipDecodeResult ZipUnreduce(std::span<const uint8_t> in, int factor,
                             TZipOutput& out);
// Method 6: Shannon-Fano coded literals, lengths and distances; `flags` is
// the entry's general purpose flags (bits 1 and 2 choose the variant).
TZipDecodeResult ZipExplode(std::span<const uint8_t> in, uint16_t flags,
                            TZipOutput& out);
// Method 8: deflate blocks up to the one marked last.
TZipDecodeResult ZipInflate(std::span<const uint8_t> in, TZipOutput& out);

// Decodes `in` by `method` into `out`.
TZipDecodeResult ZipDecode(uint16_t method, uint16_t flags,
                           std::span<const uint8_t> in, TZipOutput& out);

// CRC-32 of the bytes, started at all ones and complemented at the end;
// pass an earlier result as `crc` to continue it.
uint32_t ZipCrc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

// The traditional ZIP stream cipher: three keys seeded by the password and
// moved on by every plain byte.
class TZipDecrypter {
 public:
  static constexpr size_t kHeaderSize = 12;

  explicit TZipDecrypter(const std::string& password);
  uint8_t DecryptByte(uint8_t cipher);
  void DecryptInPlace(std::span<uint8_t> bytes);
  // Decrypts the 12-byte header and tells whether its last byte equals the
  // check byte (high byte of the CRC, or of the DOS time with a data
  // descriptor).
  bool CheckHeader(std::span<const uint8_t, kHeaderSize> header,
                   uint8_t checkByte);
  // The cipher side, for tests that build encrypted entries.
  uint8_t EncryptByte(uint8_t plain);

 private:
  void UpdateKeys(uint8_t plain);
  uint8_t StreamByte() const;

  uint32_t Keys[3];
};

}  // namespace cataloging
