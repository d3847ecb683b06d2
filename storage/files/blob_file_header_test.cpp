/*
 * Pins the byte layout of both headers by comparing encoded output with arrays built by hand, then
 * decoding those arrays again. A failure here means existing blob files would be read differently.
 */
#include "storage/files/blob_file_header.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/bytes.h"

namespace storage {
namespace {

// Golden bytes are placed by hand at the offsets of the file format.
TEST(BlobFileHeader, EncodesAtTheDocumentedOffsets) {
  TBlobFileHeader header;
  header.ChangeCounter = -2;
  header.FirstFreeBlock = 0x01020304;
  header.NextBlock = 0x7FFFFFFF;
  header.HeaderChanged = 1;

  std::vector<uint8_t> golden(512, 0);
  platform::PutI32(&golden[0], -2);
  golden[8] = 5;
  platform::PutI32(&golden[9], 0x01020304);
  platform::PutI32(&golden[13], 0x7FFFFFFF);
  golden[17] = 1;

  // The 0xEE fill shows up in the comparison wherever the encoder leaves a byte unwritten.
  std::vector<uint8_t> encoded(512, 0xEE);
  header.EncodeTo(encoded.data());
  EXPECT_EQ(encoded, golden);

  // Reserved bytes are neither kept nor trusted.
  golden[4] = golden[200] = golden[511] = 0x55;
  const TBlobFileHeader decoded = TBlobFileHeader::DecodeFrom(golden.data());
  EXPECT_EQ(decoded.ChangeCounter, -2);
  EXPECT_EQ(decoded.Format, 5);
  EXPECT_EQ(decoded.FirstFreeBlock, 0x01020304);
  EXPECT_EQ(decoded.NextBlock, 0x7FFFFFFF);
  EXPECT_EQ(decoded.HeaderChanged, 1);
}

TEST(BlobFileHeader, NewHeaderHasNoBlocks) {
  std::vector<uint8_t> encoded(512, 0xEE);
  TBlobFileHeader{}.EncodeTo(encoded.data());
  std::vector<uint8_t> golden(512, 0);
  golden[8] = 5;
  // NextBlock starts at 1, not 0, because it is the block count plus one; its low byte comes
  // first.
  golden[13] = 1;
  EXPECT_EQ(encoded, golden);
}

TEST(BlobBlockHeader, EncodesAtTheDocumentedOffsets) {
  TBlobBlockHeader header{.PrevBlock = 3, .NextBlock = -1, .Used = 0xFFFE, .Owner = 0x11223344, .TotalSize = 600};
  // Values are little-endian: -1 gives four 0xFF bytes, Used 0xFFFE gives FE FF, and 600, which is
  // 0x258, gives 58 02 00 00.
  const std::vector<uint8_t> golden = {3,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFE,
                                       0xFF, 0x44, 0x33, 0x22, 0x11, 0x58, 0x02, 0,    0};
  std::vector<uint8_t> encoded(18, 0xEE);
  header.EncodeTo(encoded.data());
  EXPECT_EQ(encoded, golden);
  EXPECT_EQ(TBlobBlockHeader::DecodeFrom(golden.data()), header);
}

}  // namespace
}  // namespace storage
