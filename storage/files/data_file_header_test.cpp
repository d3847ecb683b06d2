/*
 * Checks the byte form of the table header (127 bytes) and of the field descriptor (768 bytes)
 * against images built by hand. The images are put together with ShortString, Place and the
 * platform's put functions, so they don't depend on the encoder they judge. Encoding must match an
 * image byte for byte, and decoding the image must give the values back. The last two tests cover
 * a name too long for its area and the stored sizes of a list of field types.
 */
#include "storage/files/data_file_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/bytes.h"
#include "storage/expressions/field_types.h"

namespace storage {
namespace {

// Golden bytes are placed by hand at the offsets of the file format.
std::vector<uint8_t> ShortString(const std::string& text, size_t area) {
  // The area starts as zeros, so the padding after the text is fixed. One byte goes to the length,
  // so the text may have at most area - 1 characters: 50 in an area of 51.
  std::vector<uint8_t> bytes(area, 0);
  bytes[0] = static_cast<uint8_t>(text.size());
  std::memcpy(bytes.data() + 1, text.data(), text.size());
  return bytes;
}

// There is no bounds check here: the offset plus the piece must lie within dst.
void Place(std::vector<uint8_t>& dst, size_t offset, const std::vector<uint8_t>& bytes) {
  std::memcpy(dst.data() + offset, bytes.data(), bytes.size());
}

TEST(DataFileHeader, EncodesAtTheDocumentedOffsets) {
  TDataFileHeader header;
  header.ChangeCounter = -2;
  header.BlobBlockSize = 1024;
  header.FirstFree = 7;
  header.NextPhysicalRecord = 0x01020304;
  header.LastRecordId = 99;
  header.RecordSize = 0xABCD;
  header.FieldCount = 6;
  header.BlobFieldCount = 2;
  header.LastUpdate = 1.5;
  header.Description = "Volumes";
  header.Encrypted = 1;
  header.Password = "pw";
  header.LanguageId = 0x0409;
  header.SortId = 1;
  header.UserMajorVersion = 3;
  header.UserMinorVersion = -1;
  header.HeaderChanged = 1;
  header.LastBlobRevision = 0x7FFFFFFF;
  header.EngineVersion = 32'400;

  std::vector<uint8_t> golden(127, 0);
  platform::PutI32(&golden[0], -2);
  platform::PutU32(&golden[4], 1024);
  // The test sets no member for this byte, so the 5 has to come from the default of a fresh
  // header.
  golden[8] = 5;
  platform::PutI32(&golden[9], 7);
  platform::PutI32(&golden[13], 0x01020304);
  platform::PutI32(&golden[17], 99);
  platform::PutU16(&golden[21], 0xABCD);
  platform::PutU16(&golden[23], 6);
  platform::PutI16(&golden[25], 2);
  platform::PutF64(&golden[27], 1.5);
  Place(golden, 35, ShortString("Volumes", 51));
  golden[86] = 1;
  Place(golden, 87, ShortString("pw", 16));
  platform::PutI16(&golden[103], 0x0409);
  platform::PutI16(&golden[105], 1);
  platform::PutI16(&golden[107], 3);
  platform::PutI16(&golden[109], -1);
  golden[111] = 1;
  platform::PutI32(&golden[112], 0x7FFFFFFF);
  platform::PutI64(&golden[116], 32'400);

  // The 0xEE filling exposes bytes the encoder skips: 124 to 126 carry no value here, yet must
  // come out as zero.
  std::vector<uint8_t> encoded(127, 0xEE);
  header.EncodeTo(encoded.data());
  EXPECT_EQ(encoded, golden);

  TDataFileHeader decoded = TDataFileHeader::DecodeFrom(golden.data());
  std::vector<uint8_t> again(127, 0);
  decoded.EncodeTo(again.data());
  EXPECT_EQ(again, golden);
  EXPECT_EQ(decoded.Description, "Volumes");
  EXPECT_EQ(decoded.NextPhysicalRecord, 0x01020304);
}

TEST(DataFileHeader, DescriptorEncodesAtTheDocumentedOffsetsAndKeepsMemoryOnlyMembersOut) {
  TFieldDescriptor field;
  field.Number = 3;
  field.Name = "FileSize";
  field.Description = "Bytes";
  field.Type = kFieldBcd;
  field.Subtype = 0;
  field.Length = 0;
  field.Decimals = 2;
  field.StoredSize = 34;
  field.StoredScale = 2;
  field.Offset = 0x0123;
  field.Required = true;
  field.CharCase = 2;
  field.MinValue = "0";
  field.MaxValue = "999";
  field.DefaultValue = "1";
  field.Computed = true;
  field.Position = 9;
  field.Descending = true;

  std::vector<uint8_t> golden(768, 0);
  platform::PutI16(&golden[0], 3);
  Place(golden, 2, ShortString("FileSize", 31));
  Place(golden, 33, ShortString("Bytes", 51));
  golden[84] = 8;
  golden[87] = 2;
  golden[88] = 34;
  golden[89] = 2;
  platform::PutU16(&golden[90], 0x0123);
  golden[92] = 1;
  golden[93] = 2;
  Place(golden, 94, ShortString("0", 51));
  Place(golden, 145, ShortString("999", 51));
  Place(golden, 196, ShortString("1", 51));
  // Position and Descending were set above but have no byte in the image, so writing either would
  // break the comparison.
  golden[247] = 1;

  std::vector<uint8_t> encoded(768, 0xEE);
  field.EncodeTo(encoded.data());
  EXPECT_EQ(encoded, golden);

  TFieldDescriptor decoded = TFieldDescriptor::DecodeFrom(golden.data());
  EXPECT_EQ(decoded.Name, "FileSize");
  EXPECT_EQ(decoded.MaxValue, "999");
  EXPECT_EQ(decoded.Offset, 0x0123);
  EXPECT_TRUE(decoded.Computed);
}

TEST(DataFileHeader, OverlongStoredNameIsSeenAndCutWhenWritten) {
  std::vector<uint8_t> block(768, 0);
  // The area has room for 30 characters, but the length says 35, so the name runs through byte 37,
  // past the description's start at 33. Decoding follows the length; encoding cuts to 30.
  block[2] = 35;
  std::memset(&block[3], 'N', 35);
  TFieldDescriptor field = TFieldDescriptor::DecodeFrom(block.data());
  EXPECT_EQ(field.Name, std::string(35, 'N'));
  field.EncodeTo(block.data());
  EXPECT_EQ(block[2], 30);
  EXPECT_EQ(TFieldDescriptor::DecodeFrom(block.data()).Name, std::string(30, 'N'));
}

TEST(DataFileHeader, StoredSizesFollowTypeAndLength) {
  struct Case {
    uint8_t type, length, size;
  };
  // A string gains a byte for its terminating zero (250 gives 251), while the byte types and the
  // bare type 16 take the length as it is.
  const Case cases[] = {
      {kFieldString, 250, 251}, {kFieldString, 1, 2},  {kFieldDate, 0, 4},      {kFieldInteger, 0, 4},
      {kFieldTime, 0, 4},       {kFieldType13, 0, 4},  {kFieldBlob, 0, 8},      {kFieldFloat, 0, 8},
      {kFieldTimeStamp, 0, 8},  {kFieldLargeInt, 0, 8}, {kFieldBoolean, 0, 2},  {kFieldSmallInt, 0, 2},
      {kFieldWord, 0, 2},       {kFieldBcd, 0, 34},    {kFieldType14, 0, 10},   {kFieldBytes, 17, 17},
      {kFieldVarBytes, 250, 250}, {16, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    EXPECT_EQ(StoredFieldSize(c.type, c.length), c.size);
  }
}

}  // namespace
}  // namespace storage
