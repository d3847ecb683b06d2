/*
 * Checks key bounds on tables whose only column, a string, is the primary key. Some tests compare
 * the bytes of the bounds and of stepped keys directly, with and without a locale. Others go
 * through Marked, which builds the range for a comparison, runs the scan and the count over it and
 * reads back the names of the marked records, so the two walks also check each other. The last
 * test gives both walks a range that is upside down.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "storage/cursor/cursor_testing.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/exp_token.h"
#include "storage/expressions/field_types.h"
#include "storage/index/records_bitmap.h"

namespace storage {
namespace {

using testing::Field;
using testing::TCursorTest;
using TKey = TDataCursor::TKeyBuffer;

class KeyRangesTest : public TCursorTest {
 protected:
  // Name string(10) as the primary key, language as given.
  std::unique_ptr<TDataCursor> NamesTable(uint16_t languageId, const std::vector<std::string>& names) {
    testing::TTableSpec spec{.Fields = {Field("Name", kFieldString, 10)}, .LanguageId = languageId};
    spec.Indexes[0].FieldNumbers[0] = 1;
    const std::string table = "Names" + std::to_string(languageId);
    Create(table, spec);
    auto cursor = OpenCursor(table);
    for (const std::string& name : names) {
      std::vector<uint8_t> row = NewRecord(*cursor);
      SetText(*cursor, row, 1, name);
      cursor->AppendRecord(row.data(), true);
    }
    return cursor;
  }
  // Lays out a key by hand: flag 1 for a value, then the characters, with zeros behind them.
  static TKey Constant(const std::string& text) {
    TKey key{};
    key[0] = 1;
    std::memcpy(key.data() + 1, text.data(), text.size());
    return key;
  }
  // Names whose keys the range of the comparison marks.
  std::vector<std::string> Marked(TDataCursor& c, uint8_t code, const std::string& constant, int32_t partial = 0) {
    TKey low = Constant(constant);
    TKey high{};
    // The 11 is the key size of string(10): ten characters and the terminating zero.
    c.BuildKeyRange(code, kFieldString, low.data(), high.data(), false, partial, 11);
    bool restart = false;
    auto bitmap = AcquireRecordsBitmap();
    bitmap->SetRecordCount(c.PhysicalRecordCount());
    c.ScanKeyRange(low.data(), high.data(), restart, *bitmap);
    const int32_t count = c.CountKeyRange(low.data(), high.data(), restart);
    std::vector<std::string> names;
    std::vector<uint8_t> buffer(c.RecordSize);
    c.SetToBegin();
    while (c.GetNextRecord(buffer.data()) == 0)
      if (bitmap->IsRecordIncluded(c.CurrentPhysicalRecord())) names.push_back(GetText(c, buffer, 1));
    EXPECT_EQ(count, static_cast<int32_t>(names.size())) << "count and scan disagree";
    ReleaseRecordsBitmap(bitmap);
    return names;
  }
};

TEST_F(KeyRangesTest, BoundsOfAPartialKey) {
  auto plain = NamesTable(0, {});
  TKey low = Constant("AB");
  TKey high{};
  plain->BuildKeyRange(kOpEqual, kFieldString, low.data(), high.data(), false, 2, 11);
  // The flag and the two characters of the prefix stay, and bytes 3 to 11 are filled: 12 bytes in
  // all, one flag and 11 of the field.
  const std::vector<uint8_t> expectHigh = {1, 'A', 'B', 255, 255, 255, 255, 255, 255, 255, 255, 255};
  EXPECT_EQ(std::vector<uint8_t>(high.begin(), high.begin() + 12), expectHigh);
  EXPECT_EQ(std::vector<uint8_t>(low.begin(), low.begin() + 4), (std::vector<uint8_t>{1, 'A', 'B', 0}));

  auto german = NamesTable(1031, {});
  // In a locale table the filler must be the character that sorts last, which is the map's last
  // entry and not simply byte 255.
  const uint8_t highest = german->CollationMap[255];
  TKey lowG = Constant("AB");
  TKey highG{};
  german->BuildKeyRange(kOpEqual, kFieldString, lowG.data(), highG.data(), false, 2, 11);
  EXPECT_EQ(highG[3], highest);
  EXPECT_EQ(highG[10], highest);
  EXPECT_EQ(std::vector<uint8_t>(highG.begin(), highG.begin() + 3), (std::vector<uint8_t>{1, 'A', 'B'}));
}

TEST_F(KeyRangesTest, IncrementAndDecrementCarry) {
  auto plain = NamesTable(0, {});
  TKey key{};
  key[0] = 0x01, key[1] = 0x41, key[2] = 0xFF;
  plain->IncrementKey(key.data(), 3);
  EXPECT_EQ(std::vector<uint8_t>(key.begin(), key.begin() + 3), (std::vector<uint8_t>{0x01, 0x42, 0x00}));
  // Stepping down must borrow back exactly what the carry changed.
  plain->DecrementKey(key.data(), 3);
  EXPECT_EQ(std::vector<uint8_t>(key.begin(), key.begin() + 3), (std::vector<uint8_t>{0x01, 0x41, 0xFF}));
  TKey top{};
  // Wrapping round to zeros would turn the highest bound into the lowest, so a key of all 255 has
  // to stay.
  top.fill(255);
  plain->IncrementKey(top.data(), 4);
  EXPECT_EQ(top[0], 255);
  EXPECT_EQ(top[3], 255);
}

TEST_F(KeyRangesTest, ComparisonRangesMarkTheRightRecords) {
  // 'ABA' and 'AAZ' catch a step that is too coarse: were "> 'AB'" to begin at 'AC', 'ABA' would
  // be lost. The empty name is expected under IS NULL alone, so it must not turn up in the "<" and
  // "<=" results either.
  auto c = NamesTable(0, {"AA", "AAZ", "AB", "ABA", "AC", "B", ""});
  using V = std::vector<std::string>;
  EXPECT_EQ(Marked(*c, kOpEqual, "AB"), V({"AB"}));
  EXPECT_EQ(Marked(*c, kOpGreater, "AB"), V({"ABA", "AC", "B"}));
  EXPECT_EQ(Marked(*c, kOpGreaterEqual, "AB"), V({"AB", "ABA", "AC", "B"}));
  EXPECT_EQ(Marked(*c, kOpLess, "AB"), V({"AA", "AAZ"}));
  EXPECT_EQ(Marked(*c, kOpLessEqual, "AB"), V({"AA", "AAZ", "AB"}));
  // With a prefix of two characters "equal" means "starts with", so 'ABA' joins 'AB'.
  EXPECT_EQ(Marked(*c, kOpEqual, "AB", 2), V({"AB", "ABA"}));
  EXPECT_EQ(Marked(*c, kOpIsNull, ""), V({""}));
  EXPECT_EQ(Marked(*c, kOpIsNotNull, ""), V({"AA", "AAZ", "AB", "ABA", "AC", "B"}));
}

TEST_F(KeyRangesTest, RangeWithLowAboveHighIsEmpty) {
  auto c = NamesTable(0, {"A", "B", "C"});
  TKey low = Constant("C");
  TKey high = Constant("A");
  // The flag and the bitmap start out set, so the checks below show that they are reset even
  // though low above high ends both walks before any descent.
  bool restart = true;
  auto bitmap = AcquireRecordsBitmap();
  bitmap->SetRecordCount(3);
  bitmap->SetAll();
  EXPECT_EQ(c->CountKeyRange(low.data(), high.data(), restart), 0);
  c->ScanKeyRange(low.data(), high.data(), restart, *bitmap);
  EXPECT_FALSE(restart);
  EXPECT_EQ(bitmap->CountRecords(), 0);
  ReleaseRecordsBitmap(bitmap);
}

}  // namespace
}  // namespace storage
