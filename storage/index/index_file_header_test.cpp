/*
 * Checks the stored byte layouts against literal offsets and values, so that a changed offset
 * shows even when encoder and decoder agree with each other. One test covers a new file header,
 * one a descriptor and a page header, and one the text parameters across two pages, including two
 * damaged streams that have to raise error 8965.
 */
#include "storage/index/index_file_header.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/bytes.h"
#include "storage/runtime/engine_error.h"

namespace storage {
namespace {

TEST(IndexFileHeader, NewFileBytes) {
  const TIndexFileHeader h = TIndexFileHeader::NewFile();
  EXPECT_EQ(h.Bytes[8], 5);
  EXPECT_EQ(platform::GetU32(&h.Bytes[9]), 1u);
  EXPECT_EQ(h.Bytes[13], 0);
  EXPECT_EQ(platform::GetI32(&h.Bytes[3974]), 0);
  // Slot 31 at 14 + 120 * 31 = 3734, slot 32 at 3854.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&h.Bytes[3735]), h.Bytes[3734]), "Sys Deleted");
  EXPECT_EQ(platform::GetU16(&h.Bytes[3734 + 31]), 5);
  EXPECT_EQ(h.Bytes[3734 + 36], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&h.Bytes[3855]), h.Bytes[3854]), "Sys Text");
  EXPECT_EQ(platform::GetU16(&h.Bytes[3854 + 31]), 68);
  EXPECT_EQ(h.Bytes[3854 + 36], 3);
  for (int slot = 0; slot < kIndexSlotCount; ++slot) EXPECT_EQ(h.Descriptor(slot).RootPage, 0u);
  size_t nonZero = 0;
  for (uint8_t b : h.Bytes) nonZero += b != 0;
  // In order: the format, the next page 1, length byte plus 11 characters of "Sys Deleted", its
  // key size 5, length byte plus 8 characters of "Sys Text", its key size 68 and its compression
  // 3. A stray byte written anywhere else would change the sum of 26.
  EXPECT_EQ(nonZero, 1u + 1u + 12u + 1u + 9u + 1u + 1u);
}

TEST(IndexFileHeader, DescriptorBytesRoundTrip) {
  TIndexDescriptor d;
  d.Name = "ByName";
  d.KeySize = 0x0123;
  d.Descending = true;
  d.Unique = true;
  d.Compression = kCompressTrailing;
  d.FieldCount = 2;
  d.FieldDescending[1] = 1;
  d.FieldNumbers[0] = 3;
  d.FieldNumbers[1] = 0x0201;
  d.RootPage = 0x0A0B0C0D;
  d.FirstFreePage = 7;
  d.TextParamPage = 9;
  d.NoKeyCounts = true;
  d.Temporary = true;
  uint8_t b[TIndexDescriptor::kSize];
  d.EncodeTo(b);
  EXPECT_EQ(b[0], 6);
  EXPECT_EQ(b[31], 0x23);
  EXPECT_EQ(b[32], 0x01);
  EXPECT_EQ(b[33], 1);
  EXPECT_EQ(b[35], 1);
  EXPECT_EQ(b[36], 2);
  EXPECT_EQ(b[37], 2);
  EXPECT_EQ(b[39], 1);
  // FieldNumbers[1] sits at 54 + 2 * 1 = 56, low byte first, while its direction byte is at 38 + 1
  // = 39.
  EXPECT_EQ(b[56], 0x01);
  EXPECT_EQ(b[57], 0x02);
  EXPECT_EQ(b[86], 0x0D);
  EXPECT_EQ(b[90], 7);
  EXPECT_EQ(b[96], 9);
  EXPECT_EQ(b[100], 1);
  EXPECT_EQ(b[101], 1);
  EXPECT_EQ(TIndexDescriptor::DecodeFrom(b), d);

  TPageHeader p{kPageLeaf, 0x0102, 3, 0x04050607, 4083};
  uint8_t ph[kPageHeaderSize];
  p.EncodeTo(ph);
  // The last two bytes are 4083 = 0x0FF3 with the low byte first.
  const uint8_t expected[kPageHeaderSize] = {2, 0x02, 0x01, 3, 0, 0, 0, 0x07, 0x06, 0x05, 0x04, 0xF3, 0x0F};
  EXPECT_EQ(std::basic_string<uint8_t>(ph, kPageHeaderSize), std::basic_string<uint8_t>(expected, kPageHeaderSize));
}

TEST(IndexFileHeader, TextParametersSpanPagesWithoutSplittingItems) {
  TTextIndexParams params;
  // Zero padding to eight digits makes every word 12 bytes long, so each takes 16 bytes with its
  // length and the page break can be computed.
  for (int i = 0; i < 300; ++i) params.StopWords.push_back("word" + std::string(8 - std::to_string(i).size(), '0') +
                                                           std::to_string(i));
  params.SpaceChars[4] = 0x01;  // character 32
  params.IncludeChars[31] = 0x80;
  const std::vector<TPageData> pages = EncodeTextParams(params);
  ASSERT_EQ(pages.size(), 2u);
  // 254 words of 4 + 12 bytes end at 4,068; the next length still fits
  // (4,072), its 12 bytes do not and start the second page.
  EXPECT_EQ(platform::GetU32(pages[0].data()), 300u);
  EXPECT_EQ(platform::GetU32(pages[0].data() + 4 + 254 * 16), 12u);
  for (size_t i = 4 + 254 * 16 + 4; i < kPageDataSize; ++i) ASSERT_EQ(pages[0][i], 0) << i;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pages[1].data()), 12), "word00000254");

  size_t next = 1;
  const TTextIndexParams back = DecodeTextParams(
      pages[0].data(), [&]() -> const uint8_t* { return next < pages.size() ? pages[next++].data() : nullptr; },
      "T");
  EXPECT_EQ(back, params);

  // A chain that ends too early, or an item longer than a page, is corrupt.
  TPageData bad = pages[0];
  // Offset 0 gets its own value 300 again, so only the missing second page fails; offset 4 is the
  // first word's length, and 5000 exceeds the 4,083 data bytes of a page.
  for (const auto& [at, value] : {std::pair<size_t, uint32_t>{0, 300}, {4, 5000}}) {
    bad = pages[0];
    platform::PutU32(bad.data() + at, value);
    try {
      DecodeTextParams(bad.data(), []() -> const uint8_t* { return nullptr; }, "T");
      ADD_FAILURE() << at;
    } catch (const EIsamEngineError& e) {
      EXPECT_EQ(e.ErrorCode, 8965);
    }
  }
}

}  // namespace
}  // namespace storage
