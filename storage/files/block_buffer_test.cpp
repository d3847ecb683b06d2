/*
 * Checks the rounding, zero filling and freeing of ResizeBlockBuffer, and that CompressBlock and
 * DecompressBlock undo each other, refuse damaged input with 15002 and read streams placed back to
 * back.
 */
#include "storage/files/block_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "storage/files/compression.h"
#include "storage/runtime/engine_error.h"

namespace storage {
namespace {

TEST(ResizeBlockBuffer, GrowsInBlocksZeroFilledAndNeverShrinks) {
  uint8_t* buffer = nullptr;
  int64_t allocated = 0;
  ResizeBlockBuffer(1, 64, buffer, allocated);
  EXPECT_EQ(allocated, 64);
  std::memset(buffer, 0xAB, 64);

  ResizeBlockBuffer(65, 64, buffer, allocated);
  // (65 + 63) / 64 * 64 = 128. An assertion that stops the test, because the lines below read up
  // to byte 127.
  ASSERT_EQ(allocated, 128);
  EXPECT_EQ(buffer[63], 0xAB);  // kept
  for (int i = 64; i < 128; ++i) ASSERT_EQ(buffer[i], 0) << i;

  ResizeBlockBuffer(10, 64, buffer, allocated);
  EXPECT_EQ(allocated, 128);
  // One byte past a block takes a second one: 4,097 becomes 8,192.
  ResizeBlockBuffer(4097, 4096, buffer, allocated);
  EXPECT_EQ(allocated, 8192);
  ResizeBlockBuffer(0, 64, buffer, allocated);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(allocated, 0);
}

TEST(CompressBlock, RoundTripsAndRejectsDamagedStreams) {
  std::vector<uint8_t> input(70000);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i % 13);
  for (size_t length : {size_t{0}, size_t{1}, input.size()}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> stream = CompressBlock(input.data(), length);
    EXPECT_EQ(stream[0], 0x78);  // a zlib header
    EXPECT_EQ(DecompressBlock(stream.data(), stream.size()), std::vector<uint8_t>(input.begin(), input.begin() + length));
  }

  std::vector<uint8_t> stream = CompressBlock(input.data(), input.size());
  // Gives 0 when nothing is raised, so an accepted bad stream fails the comparison with 15002.
  auto codeOf = [](std::vector<uint8_t> bytes) {
    try {
      DecompressBlock(bytes.data(), bytes.size());
    } catch (const EIsamEngineError& error) {
      return error.ErrorCode;
    }
    return uint16_t{0};
  };
  // A zlib stream ends in a 4-byte checksum, so cutting 5 bytes also takes the last byte of the
  // compressed data.
  std::vector<uint8_t> cut(stream.begin(), stream.end() - 5);
  std::vector<uint8_t> damaged = stream;
  damaged[damaged.size() / 2] ^= 0xFF;
  std::vector<uint8_t> longer = stream;
  longer.push_back(0);
  EXPECT_EQ(codeOf(cut), 15002);
  EXPECT_EQ(codeOf(damaged), 15002);
  EXPECT_EQ(codeOf(longer), 15002);

  // Streams written one after another read back one after another.
  std::vector<uint8_t> two = stream;
  two.insert(two.end(), stream.begin(), stream.end());
  size_t used = 0;
  EXPECT_EQ(DecompressBlock(two.data(), two.size(), &used), input);
  EXPECT_EQ(used, stream.size());
}

}  // namespace
}  // namespace storage
