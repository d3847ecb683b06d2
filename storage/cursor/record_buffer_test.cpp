/*
 * Each test runs on a fresh table, Items, whose fields each stand for one rule of storing,
 * defaulting or checking a value. The tests write and read a plain byte vector through the cursor,
 * so no record has to be posted. Fields are addressed by their position in the table definition,
 * which ties the numbers in the tests to the order in SetUp. A fixed clock makes the date and time
 * defaults predictable.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/bytes.h"
#include "storage/cursor/cursor_testing.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/field_types.h"

namespace storage {
namespace {

using testing::ErrorCodeOf;
using testing::Field;
using testing::TCursorTest;

// Takes the descriptor by value and returns the changed copy, so options that Field has no
// argument for can be set inside the initializer list. A lambda without captures converts to the
// function pointer.
TFieldDescriptor With(TFieldDescriptor field, void (*change)(TFieldDescriptor&)) {
  change(field);
  return field;
}

// 2024-03-05 14:30:15.250
platform::TDateTime FixedNow() {
  return platform::ComposeDateTime(platform::EncodeDate(2024, 3, 5), platform::EncodeTime(14, 30, 15, 250));
}

class RecordBufferTest : public TCursorTest {
 protected:
  // The tests use positions: 7 is Count, 8 Code, and 9 to 13 are Day, Stamp, Clock, Price and
  // Size. A new field belongs at the end, or those numbers and the offset used for the
  // auto-increment value may shift; the look-up test also relies on there being 13 fields.
  void SetUp() override {
    TCursorTest::SetUp();
    Create("Items",
           {.Fields = {Field("Id", kFieldInteger, 0, kSubtypeAutoInc),  // 1
                       Field("Name", kFieldString, 10),                  // 2
                       With(Field("Upper", kFieldString, 10), [](TFieldDescriptor& f) { f.CharCase = 2; }),
                       With(Field("Lower", kFieldString, 10), [](TFieldDescriptor& f) { f.CharCase = 1; }),
                       Field("Flag", kFieldBoolean),                     // 5
                       Field("Memo", kFieldBlob, 0, kSubtypeMemo),       // 6
                       With(Field("Count", kFieldInteger),
                            [](TFieldDescriptor& f) { f.MinValue = "1", f.Required = true; }),
                       With(Field("Code", kFieldString, 5), [](TFieldDescriptor& f) { f.MaxValue = "M"; }),
                       With(Field("Day", kFieldDate), [](TFieldDescriptor& f) { f.DefaultValue = "current_date"; }),
                       With(Field("Stamp", kFieldTimeStamp), [](TFieldDescriptor& f) { f.DefaultValue = "CURRENT_DATE"; }),
                       With(Field("Clock", kFieldTimeStamp), [](TFieldDescriptor& f) { f.DefaultValue = "CURRENT_TIME"; }),
                       With(Field("Price", kFieldBcd, 0, 0, 2), [](TFieldDescriptor& f) { f.DefaultValue = "12.5"; }),
                       With(Field("Size", kFieldSmallInt), [](TFieldDescriptor& f) { f.DefaultValue = "-7"; })}});
    cursor_ = OpenCursor("Items");
    // Must be set before InitRecordDefaults runs, which would otherwise take the system time.
    cursor_->Clock = FixedNow;
    // All zero bytes means every flag is clear, so each field with a flag starts as null.
    buffer_.assign(cursor_->RecordSize, 0);
  }
  void WriteText(uint16_t field, const char* text) {
    uint8_t value[kValueBufferSize] = {};
    // The text, with its terminator, must fit in kValueBufferSize; strcpy does not check.
    std::strcpy(reinterpret_cast<char*>(value), text);
    cursor_->WriteFieldValue(field, buffer_.data(), false, false, value);
  }
  std::string ReadText(uint16_t field, bool& isNull) {
    // Zeroed beforehand, so the returned string ends at the first byte the read did not fill.
    uint8_t value[kValueBufferSize] = {};
    cursor_->ReadFieldValue(field, buffer_.data(), isNull, value);
    return reinterpret_cast<char*>(value);
  }
  void WriteInt(uint16_t field, int32_t n) {
    uint8_t value[kValueBufferSize] = {};
    platform::PutI32(value, n);
    cursor_->WriteFieldValue(field, buffer_.data(), false, false, value);
  }

  std::unique_ptr<TDataCursor> cursor_;
  std::vector<uint8_t> buffer_;
};

TEST_F(RecordBufferTest, StringsAreCutTrimmedCaseMappedAndEmptyIsNull) {
  struct Case {
    const char* name;
    uint16_t field;
    const char* written;
    const char* stored;
    bool isNull;
  };
  // Field 2 has no case option, so its rows show cutting and trimming alone. In the last row the
  // two-byte character would end at byte 11 of 10, so it is dropped whole.
  const Case cases[] = {
      {"leading blanks kept", 2, "  abc  ", "  abc", false},
      {"all blanks", 2, "   ", "", true},
      {"too long", 2, "abcdefghijklmnopqrst", "abcdefghij", false},
      {"upper-case option", 3, "abc", "ABC", false},
      {"lower-case option", 4, "ABC", "abc", false},
      {"never inside a character", 2, "abcdefghi\xC3\xA9", "abcdefghi", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(c.field, c.written);
    bool isNull = false;
    EXPECT_EQ(ReadText(c.field, isNull), c.stored);
    EXPECT_EQ(isNull, c.isNull);
  }
}

TEST_F(RecordBufferTest, BooleansAutoIncrementAndBlobs) {
  uint8_t value[kValueBufferSize] = {};
  // A boolean that is neither 0 nor 1 must come back as 1.
  platform::PutU16(value, 5);
  cursor_->WriteFieldValue(5, buffer_.data(), false, false, value);
  bool isNull = true;
  cursor_->ReadFieldValue(5, buffer_.data(), isNull, value);
  EXPECT_EQ(platform::GetU16(value), 1);
  EXPECT_FALSE(isNull);

  // The auto-increment value is the record ID: bytes 5-8 and nothing else.
  const std::vector<uint8_t> before = buffer_;
  // Four different bytes, so a value shifted by one place or stored in another byte order would
  // show up in the comparison of whole buffers.
  WriteInt(1, 0x01020304);
  std::vector<uint8_t> expected = before;
  platform::PutI32(expected.data() + 5, 0x01020304);
  EXPECT_EQ(buffer_, expected);
  // A null pointer would make any other field null; the auto-increment number has to stay.
  cursor_->WriteFieldValue(1, buffer_.data(), false, false, nullptr);
  EXPECT_EQ(buffer_, expected);
  // With no place for the value, only the null state is asked for, and for this field it is always
  // false.
  cursor_->ReadFieldValue(1, buffer_.data(), isNull, nullptr);
  EXPECT_FALSE(isNull);

  struct Case {
    const char* name;
    int32_t reference;
    bool isEmpty;
    bool isNull;
  };
  // The two rows with -3 differ only in isEmpty, which shows that the flag, and not the reference,
  // carries the difference.
  const Case cases[] = {{"no value", 0, false, true},
                        {"first block", 17, false, false},
                        {"open and empty", -3, true, true},
                        {"open with content", -3, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t blob[kValueBufferSize] = {};
    platform::PutI32(blob, c.reference);
    cursor_->WriteFieldValue(6, buffer_.data(), c.isEmpty, false, blob);
    uint8_t back[kValueBufferSize] = {};
    cursor_->ReadFieldValue(6, buffer_.data(), isNull, back);
    EXPECT_EQ(isNull, c.isNull);
    EXPECT_EQ(platform::GetI32(back), c.reference);
  }
}

TEST_F(RecordBufferTest, DefaultsFollowTheirTypes) {
  cursor_->InitRecordDefaults(buffer_.data());
  bool isNull = false;
  uint8_t value[kValueBufferSize] = {};
  cursor_->ReadFieldValue(9, buffer_.data(), isNull, value);
  // The default is written in lower case, so this also shows that keywords are matched without
  // regard to case.
  EXPECT_EQ(platform::GetI32(value), platform::DayNumberOfDate(2024, 3, 5));
  cursor_->ReadFieldValue(10, buffer_.data(), isNull, value);
  // A time stamp is held as milliseconds. CURRENT_DATE must leave no time of day, so the value is
  // an exact multiple of 86,400,000.
  EXPECT_EQ(platform::GetF64(value), platform::DayNumberOfDate(2024, 3, 5) * 86'400'000.0);
  cursor_->ReadFieldValue(11, buffer_.data(), isNull, value);
  // Only the time of day remains, 52,215,250 ms, on top of the day that TDateTime counts as zero.
  EXPECT_EQ(platform::GetF64(value), platform::kDateDelta * 86'400'000.0 + (14 * 3600 + 30 * 60 + 15) * 1000.0 + 250);
  cursor_->ReadFieldValue(12, buffer_.data(), isNull, value);
  EXPECT_EQ(value[0], 32);  // the BCD record's precision
  EXPECT_EQ(value[1], 2);   // and scale
  cursor_->ReadFieldValue(13, buffer_.data(), isNull, value);
  // The default passes through an unsigned 16-bit cast on its way in, and the sign must survive
  // it.
  EXPECT_EQ(platform::GetI16(value), -7);
  cursor_->ReadFieldValue(2, buffer_.data(), isNull, nullptr);
  EXPECT_TRUE(isNull);  // no default
}

TEST_F(RecordBufferTest, ValidityChecksInTheirOrder) {
  struct Case {
    const char* name;
    int32_t count;  // 0: NULL
    const char* code;
    uint16_t error;
  };
  // A null Count reads as 0, which is below the minimum of 1 as well, so getting 9732 proves that
  // the required check comes first. An error of 0 means that nothing was raised; the rows at 1 and
  // "M" show that both limits are inclusive.
  const Case cases[] = {{"required before minimum", 0, "", 9732},
                        {"below the minimum", -1, "", 9730},
                        {"at the minimum", 1, "", 0},
                        {"at the maximum", 5, "M", 0},
                        {"above the maximum", 5, "MA", 9731}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(buffer_.begin(), buffer_.end(), 0);
    // For 0 nothing is written, so the flag cleared by the fill above stays clear and Count is
    // null.
    if (c.count != 0) WriteInt(7, c.count);
    WriteText(8, c.code);
    const std::vector<uint8_t> before = buffer_;
    EXPECT_EQ(ErrorCodeOf([&] { cursor_->CheckRecordValues(buffer_.data()); }), c.error);
    // Checking must leave the record untouched, whether it passes or raises.
    EXPECT_EQ(buffer_, before);
  }
  try {
    std::fill(buffer_.begin(), buffer_.end(), 0);
    cursor_->CheckRecordValues(buffer_.data());
  } catch (const EIsamEngineError& error) {
    EXPECT_EQ(error.FieldName, "Count");
    EXPECT_EQ(error.TableName, "Items");
  }
}

TEST_F(RecordBufferTest, DescriptorLookUps) {
  TFieldDescriptor desc;
  // Positions run from 1 to 13, so 0 and 14 are the nearest invalid ones on either side.
  EXPECT_EQ(ErrorCodeOf([&] { cursor_->CopyFieldDesc(0, desc); }), 9985);
  EXPECT_EQ(ErrorCodeOf([&] { cursor_->CopyFieldDesc(14, desc); }), 9985);
  EXPECT_EQ(ErrorCodeOf([&] { cursor_->LookupFieldDesc("Nothing", desc); }), 9985);
  // An unknown name gives 0 here, whereas LookupFieldDesc raises an error for it.
  EXPECT_EQ(cursor_->GetTableFieldNumber("Nothing"), 0);
  EXPECT_EQ(cursor_->GetTableFieldNumber("code"), 8);
  EXPECT_TRUE(cursor_->FindFieldDescByName("CODE", desc));
  EXPECT_EQ(desc.Name, "Code");
  TIndexDescriptor index;
  // Filled in first, so the comparison below fails if GetIndexDesc leaves `out` as it was.
  index.Name = "x";
  cursor_->GetIndexDesc(TDataCursor::kNoIndex, index);
  EXPECT_EQ(index, TIndexDescriptor{});
}

}  // namespace
}  // namespace storage
