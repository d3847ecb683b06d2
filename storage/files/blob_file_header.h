// The bytes of a table's blob file: a fixed header, then blocks of one size
// that the table sets (its blob block size), each led by a block header.
//
//   header    at 0, TBlobFileHeader::kSize bytes
//   block n   (1-based) at kSize + (n - 1) x block size, block size bytes:
//             TBlobBlockHeader::kSize header bytes, then the value bytes
#pragma once

#include <cstddef>
#include <cstdint>

namespace storage {

// The fixed header. Another process learns that the blob file changed by
// comparing ChangeCounter with its own copy. Only the documented bytes are
// kept; the reserved rest is zero on disk.
struct TBlobFileHeader {
  static constexpr size_t kSize = 512;
  static constexpr uint8_t kFormat = 5;  // any other value: 12035

  int32_t ChangeCounter = 0;
  uint8_t Format = kFormat;
  int32_t FirstFreeBlock = 0;  // head of the free chain; 0 = empty
  int32_t NextBlock = 1;       // blocks in the file + 1
  // Set in memory while the header differs from the file; written with its
  // current value and cleared whenever a header is read.
  uint8_t HeaderChanged = 0;

  void EncodeTo(uint8_t* dst) const;  // exactly kSize bytes
  static TBlobFileHeader DecodeFrom(const uint8_t* src);
};

// The header in front of every block. The blocks of one value link forwards
// and backwards and all carry the value's blob revision number as their
// owner; a free block's next link is the next free block.
struct TBlobBlockHeader {
  static constexpr size_t kSize = 18;

  int32_t PrevBlock = 0;  // 0 in a value's first block
  int32_t NextBlock = 0;  // 0 in a value's last block and at the free chain's end
  uint16_t Used = 0;      // value bytes in this block
  int32_t Owner = 0;      // the value's blob revision number
  int32_t TotalSize = 0;  // the value's size in its first block, else 0

  void EncodeTo(uint8_t* dst) const;  // exactly kSize bytes
  static TBlobBlockHeader DecodeFrom(const uint8_t* src);

  friend bool operator==(const TBlobBlockHeader&, const TBlobBlockHeader&) = default;
};

}  // namespace storage
