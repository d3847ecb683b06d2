/*
 * Runs the field classes against an open in-memory dataset, and the BCD and index helpers on their
 * own. The fixture gives the dataset one column per listed type and leaves it on a freshly
 * appended record, so a test can write a field at once and read it back from the same record
 * buffer. No test posts, so what is checked is the conversion between a caller's value, the
 * field's data form and its text. The last two tests need no dataset and build their input by
 * hand.
 */
#include "data/field.h"

#include <gtest/gtest.h>

#include "data/memory_dataset.h"

namespace data {
namespace {

// One record holding a field of every type the engine maps to.
class FieldTest : public ::testing::Test {
 protected:
  // Append matters here: the dataset refuses field writes outside an editing state. The sizes 5
  // for the string, 2 for the BCD and 3 for the byte columns are what the expected results below
  // rest on.
  void SetUp() override {
    const std::pair<TFieldType, int> types[] = {
        {ftString, 5}, {ftSmallint, 0}, {ftInteger, 0}, {ftWord, 0}, {ftBoolean, 0}, {ftFloat, 0},
        {ftCurrency, 0}, {ftBCD, 2}, {ftDate, 0}, {ftTime, 0}, {ftDateTime, 0}, {ftBytes, 3},
        {ftVarBytes, 3}, {ftBlob, 0}, {ftMemo, 0}, {ftGraphic, 0}, {ftAutoInc, 0}, {ftLargeint, 0}};
    for (auto [type, size] : types) ds.FieldDefs().Add(FieldTypeName(type), type, size);
    ds.Open();
    ds.Append();
  }
  // Columns are named after their type, so a type can be listed only once in SetUp.
  TField& F(TFieldType type) { return ds.FieldByName(FieldTypeName(type)); }
  TMemoryDataSet ds;
};

TEST_F(FieldTest, TextRoundTripsThroughEachType) {
  struct Case { TFieldType type; std::string in, out; };
  // The long numbers would lose digits on a detour through double: 9007199254740993 is 2^53 + 1.
  // The 1899 date lies one day before day zero of the date-time value, so its day part is negative
  // while its time still counts forward from midnight. Bytes shorter than the column are filled up
  // with zeros.
  const Case cases[] = {
      {ftString, "abc", "abc"},
      {ftString, "abcdefgh", "abcde"},           // cut to the size
      {ftString, "abc\xC3\xA9\xC3\xA9", "abc\xC3\xA9"},  // never inside a character
      {ftSmallint, "-32768", "-32768"},
      {ftInteger, " 42", "42"},
      {ftWord, "65535", "65535"},
      {ftBoolean, "true", "True"},
      {ftBoolean, "FALSE", "False"},
      {ftFloat, "1.5", "1.5"},
      {ftCurrency, "-0.25", "-0.25"},
      {ftBCD, "1234567890123456789.5", "1234567890123456789.5"},
      {ftBCD, "-0.125", "-0.12"},  // two decimals kept
      {ftBCD, "007", "7"},
      {ftDate, "2001-02-03", "2001-02-03"},
      {ftTime, "13:14:15", "13:14:15"},
      {ftDateTime, "1899-12-29 06:00:00", "1899-12-29 06:00:00"},
      {ftBytes, "xy", std::string("xy\0", 3)},
      {ftMemo, "line\r\nline", "line\r\nline"},
      {ftLargeint, "9007199254740993", "9007199254740993"},
      {ftString, "", ""},
  };
  // All cases write to the same record, so a later string case replaces an earlier one. The empty
  // string must stay the last of them for the null check after the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(FieldTypeName(c.type)) + " " + c.in);
    F(c.type).SetAsString(c.in);
    EXPECT_EQ(F(c.type).AsString(), c.out);
  }
  EXPECT_TRUE(F(ftString).IsNull());  // an empty text is stored as null
}

TEST_F(FieldTest, NumbersAndDatesConvert) {
  F(ftBCD).SetAsString("12.75");
  EXPECT_DOUBLE_EQ(F(ftBCD).AsFloat(), 12.75);
  EXPECT_EQ(F(ftBCD).AsLargeInt(), 12);
  // Writing 2.6 to a whole-number field rounds to 3, while reading the BCD 12.75 as an integer
  // drops the fraction and gives 12.
  F(ftInteger).SetAsFloat(2.6);
  EXPECT_EQ(F(ftInteger).AsInteger(), 3);
  // One value goes to three fields: the date keeps day 36526, the time keeps 0.75 x 86,400,000 =
  // 64,800,000 milliseconds, and the datetime keeps both.
  F(ftDate).SetAsDateTime(36526.75);  // 1 January 2000, 18:00
  EXPECT_DOUBLE_EQ(F(ftDate).AsDateTime(), 36526.0);
  F(ftTime).SetAsDateTime(36526.75);
  EXPECT_DOUBLE_EQ(F(ftTime).AsDateTime(), 0.75);
  F(ftDateTime).SetAsDateTime(36526.75);
  EXPECT_DOUBLE_EQ(F(ftDateTime).AsDateTime(), 36526.75);
  F(ftBoolean).SetAsBoolean(true);
  EXPECT_EQ(F(ftBoolean).Value(), TVariant{true});
  F(ftString).SetValue(TVariant{int64_t{12}});
  EXPECT_EQ(F(ftString).AsInteger(), 12);
}

TEST_F(FieldTest, BadValuesAreRefused) {
  struct Case { TFieldType type; std::string in, message; };
  const Case cases[] = {
      {ftSmallint, "40000", "40000 is not a valid value for field 'Smallint'"},
      {ftWord, "-1", "-1 is not a valid value for field 'Word'"},
      {ftBoolean, "maybe", "'maybe' is not a valid boolean value"},
      {ftDate, "2001-02-30", "'2001-02-30' is not a valid date and time"},
      {ftBCD, "1.2.3", "'1.2.3' is not a valid BCD value"},
  };
  // ADD_FAILURE records the miss without throwing, so the remaining cases still run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    try {
      F(c.type).SetAsString(c.in);
      ADD_FAILURE() << "accepted";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // Only the fact of an exception is asserted here, not its class or text.
  EXPECT_THROW(F(ftInteger).SetAsString("12x"), std::exception);
  try {
    (void)F(ftMemo).AsDateTime();
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot access field 'Memo' as type DateTime");
  }
}

TEST_F(FieldTest, DisplayValuesTextEventsAndValidation) {
  auto& b = static_cast<TBooleanField&>(F(ftBoolean));
  b.SetDisplayValues("Yes;No");
  b.SetAsString("no");
  EXPECT_EQ(b.AsString(), "No");
  TField& s = F(ftString);
  // The handler reads AsString because DisplayText and Text would lead back into the handler
  // itself.
  s.OnGetText = [](const TField& f, std::string& text, bool display) { text = (display ? "<" : "") + f.AsString(); };
  s.SetAsString("x");
  EXPECT_EQ(s.DisplayText(), "<x");
  EXPECT_EQ(s.Text(), "x");
  std::string seen;
  TField& i = F(ftInteger);
  i.OnValidate = [&](TField& f) {
    seen = f.AsString();  // the value about to be written
    if (f.AsInteger() < 0) throw EDatabaseError("negative");
  };
  i.SetAsInteger(5);
  EXPECT_EQ(seen, "5");
  // Validation runs before the record buffer changes, so the throw leaves the 5 written above in
  // place.
  EXPECT_THROW(i.SetAsInteger(-1), EDatabaseError);
  EXPECT_EQ(i.AsInteger(), 5);
  EXPECT_EQ(F(ftFloat).Alignment(), taRightJustify);
  EXPECT_EQ(s.Alignment(), taLeftJustify);
}

TEST(BcdText, DigitsScaleAndSignGiveThePlainDecimal) {
  struct TCase {
    const char* Digits;
    int Precision;
    int Scale;
    bool Negative;
    const char* Text;
  };
  // In the last case precision is capped at 64 before the point is set: 64 - 60 leaves four digits
  // in front of it, where 70 - 60 would give ten.
  const TCase cases[] = {
      {"", 0, 0, false, "0"},                 // an empty record
      {"", 0, 3, true, "0"},
      {"0000", 4, 2, true, "0"},              // no sign on zero
      {"12", 2, 4, false, "0.0012"},          // fewer digits than places
      {"1230", 4, 2, true, "-12.3"},
      {"0050", 4, 2, true, "-0.5"},
      {"000123", 6, 0, false, "123"},
      {"100", 3, 2, false, "1"},
      {"9223372036854775807", 19, 0, false, "9223372036854775807"},
      {"1234567890123456789012345678901234567890123456789012345678901234", 70, 60, false,
       "1234.567890123456789012345678901234567890123456789012345678901234"},  // 64 digits at most
  };
  for (const TCase& c : cases) {
    platform::TBcd bcd;
    bcd.Precision = static_cast<uint8_t>(c.Precision);
    // The scale shares its byte with the sign bit, so both are combined here.
    bcd.SignSpecialPlaces = static_cast<uint8_t>(c.Scale | (c.Negative ? platform::TBcd::kSignBit : 0));
    for (int i = 0; c.Digits[i] != 0; ++i) bcd.SetDigit(i, static_cast<uint8_t>(c.Digits[i] - '0'));
    EXPECT_EQ(BcdToText(bcd), c.Text) << c.Digits << " scale " << c.Scale;
  }
}

TEST(FieldDefs, IndexForFieldsPrefersAnExactList) {
  TIndexDefs defs;
  defs.Add("ByName", "FileName;VolumeLabel;FolderName", ixUnique);
  defs.Add("ByLabelDesc", "VolumeLabel", ixDescending);
  defs.Add("ByLabel", "VolumeLabel;FileName", 0);
  defs.Add("ByNameOnly", "filename", 0);
  // ByName comes first and starts with FileName, yet the exact list wins, whatever its case. For
  // VolumeLabel the exact index is descending, so the longer ByLabel is taken. FolderName stands
  // only at the end of a list, which does not count.
  EXPECT_EQ(defs.GetIndexForFields("FileName")->Name, "ByNameOnly");
  EXPECT_EQ(defs.GetIndexForFields("FileName;VolumeLabel")->Name, "ByName");
  EXPECT_EQ(defs.GetIndexForFields("VolumeLabel")->Name, "ByLabel");
  EXPECT_EQ(defs.GetIndexForFields("FolderName"), nullptr);
}

}  // namespace
}  // namespace data
