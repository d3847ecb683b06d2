/*
 * Converts the file header and the block header between structs and packed bytes, field by field,
 * so struct padding never reaches the disk. Encoder and decoder share one set of offsets and must
 * change together. Nothing here checks a value or a buffer length: the caller supplies kSize bytes
 * and judges what was decoded.
 */
#include "storage/files/blob_file_header.h"

#include <cstring>

#include "platform/bytes.h"

namespace storage {
namespace {

constexpr size_t kChangeCounterAt = 0;
constexpr size_t kFormatAt = 8;
constexpr size_t kFirstFreeAt = 9;
constexpr size_t kNextBlockAt = 13;
constexpr size_t kHeaderChangedAt = 17;

constexpr size_t kPrevAt = 0;
constexpr size_t kNextAt = 4;
constexpr size_t kUsedAt = 8;
constexpr size_t kOwnerAt = 10;
constexpr size_t kTotalSizeAt = 14;

}  // namespace

void TBlobFileHeader::EncodeTo(uint8_t* dst) const {
  // Zeroed first because the fields leave gaps, bytes 4 to 7 and 18 to 511, which would otherwise
  // keep the buffer's old content.
  std::memset(dst, 0, kSize);
  platform::PutI32(dst + kChangeCounterAt, ChangeCounter);
  platform::PutU8(dst + kFormatAt, Format);
  platform::PutI32(dst + kFirstFreeAt, FirstFreeBlock);
  platform::PutI32(dst + kNextBlockAt, NextBlock);
  platform::PutU8(dst + kHeaderChangedAt, HeaderChanged);
}

TBlobFileHeader TBlobFileHeader::DecodeFrom(const uint8_t* src) {
  TBlobFileHeader header;
  header.ChangeCounter = platform::GetI32(src + kChangeCounterAt);
  header.Format = platform::GetU8(src + kFormatAt);
  header.FirstFreeBlock = platform::GetI32(src + kFirstFreeAt);
  header.NextBlock = platform::GetI32(src + kNextBlockAt);
  header.HeaderChanged = platform::GetU8(src + kHeaderChangedAt);
  return header;
}

// No clearing is needed here: the five fields fill bytes 0 to 17 without a gap.
void TBlobBlockHeader::EncodeTo(uint8_t* dst) const {
  platform::PutI32(dst + kPrevAt, PrevBlock);
  platform::PutI32(dst + kNextAt, NextBlock);
  platform::PutU16(dst + kUsedAt, Used);
  platform::PutI32(dst + kOwnerAt, Owner);
  platform::PutI32(dst + kTotalSizeAt, TotalSize);
}

TBlobBlockHeader TBlobBlockHeader::DecodeFrom(const uint8_t* src) {
  TBlobBlockHeader header;
  header.PrevBlock = platform::GetI32(src + kPrevAt);
  header.NextBlock = platform::GetI32(src + kNextAt);
  header.Used = platform::GetU16(src + kUsedAt);
  header.Owner = platform::GetI32(src + kOwnerAt);
  header.TotalSize = platform::GetI32(src + kTotalSizeAt);
  return header;
}

}  // namespace storage
