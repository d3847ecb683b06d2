/*
 * Drives the cursor's definition checks and table creation, and compares the error code each call
 * ends with, where 0 stands for no error. Field and index lists are built in memory and handed to
 * a fresh cursor. The checks write their results back into those lists, so the tests read trimmed
 * names, offsets and key sizes from the same vectors afterwards. The last two tests work on real
 * tables: one walks through the refusals of creation in turn, the other gives an open cursor a
 * field list with a computed field.
 */
#include "storage/maintenance/table_creation.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "storage/cursor/cursor_testing.h"
#include "storage/expressions/field_types.h"

namespace storage {
namespace {

using testing::ErrorCodeOf;
using testing::Field;
using testing::NoIndexes;
using testing::TCursorTest;

class TableCreationTest : public TCursorTest {
 protected:
  // Numbers the fields from 1 in list order, so a list built here passes the check for repeated
  // field numbers. Cases that need a clash leave this helper out.
  static std::vector<TFieldDescriptor> Numbered(std::vector<TFieldDescriptor> fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
      fields[i].Number = static_cast<int16_t>(i + 1);
      fields[i].SetStoredSizes();  // as the field checks leave them
    }
    return fields;
  }
  // The list is taken by reference because the check rewrites it; callers look at the names,
  // lengths and offsets it leaves behind.
  uint16_t CheckFields(std::vector<TFieldDescriptor>& fields) {
    TDataCursor cursor(Database);
    cursor.StoreTableName("T");
    return ErrorCodeOf(
        [&] { cursor.CheckFieldDescs(static_cast<uint16_t>(fields.size()), fields, true, false); });
  }
  // The count covers the slots from 1 on; slot 0, the primary index, and the text slot are looked
  // at besides. With allowInternal false, a primary index without key fields is refused.
  uint16_t CheckIndexes(const std::vector<TFieldDescriptor>& fields, std::vector<TIndexDescriptor>& indexes,
                        uint8_t count, bool allowInternal = true) {
    TDataCursor cursor(Database);
    return ErrorCodeOf([&] {
      cursor.CheckIndexDescs(static_cast<uint16_t>(fields.size()), fields, count, indexes, allowInternal);
    });
  }
};

TEST_F(TableCreationTest, FieldNamesAreTrimmedCutAndUnique) {
  auto fields = Numbered({Field("  Name  ", kFieldInteger), Field(std::string(40, 'x'), kFieldInteger)});
  EXPECT_EQ(CheckFields(fields), 0);
  EXPECT_EQ(fields[0].Name, "Name");
  EXPECT_EQ(fields[1].Name, std::string(30, 'x'));

  struct Case {
    const char* name;
    std::vector<TFieldDescriptor> fields;
    uint16_t error;
  };
  // The first two names differ only in character 31, so both become the same 30 characters and
  // clash. The "same number" pair is not passed through Numbered, so both fields keep the same
  // default number. Strings may hold 1 to 250 characters, which is why 0, 250 and 251 are tried.
  const Case cases[] = {
      {"agree in 30 characters", Numbered({Field(std::string(30, 'x') + "a", kFieldInteger),
                                           Field(std::string(30, 'x') + "b", kFieldInteger)}), 10038},
      {"differ only in case", Numbered({Field("name", kFieldInteger), Field("NAME", kFieldInteger)}), 10038},
      {"starts with a digit", Numbered({Field("1st", kFieldInteger)}), 10038},
      {"blank", Numbered({Field("  ", kFieldInteger)}), 10038},
      {"same number", {Field("A", kFieldInteger), Field("B", kFieldInteger)}, 10000},
      {"no type", Numbered({Field("A", 0)}), 10000},
      {"string of 251", Numbered({Field("A", kFieldString, 251)}), 10000},
      {"string of 0", Numbered({Field("A", kFieldString, 0)}), 10000},
      {"string of 250", Numbered({Field("A", kFieldString, 250)}), 0},
      {"bad default", Numbered({[] { auto f = Field("A", kFieldDate); f.DefaultValue = "soon"; return f; }()}), 10006},
      {"computed", Numbered({[] { auto f = Field("A", kFieldInteger); f.Computed = true; return f; }()}), 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The check changes its list, and the cases are const, so it works on a copy.
    std::vector<TFieldDescriptor> f = c.fields;
    EXPECT_EQ(CheckFields(f), c.error);
  }
}

// The auto-increment field sits at offset 5, inside the first 9 bytes, and takes no room among the
// others. The rest follow in list order from offset 9: A takes 5 bytes, so B starts at 14, and B
// takes 9, so C starts at 23.
TEST_F(TableCreationTest, FieldsAreLaidOutBehindTheRecordHeader) {
  auto fields = Numbered({Field("A", kFieldInteger, 20), Field("Id", kFieldInteger, 0, kSubtypeAutoInc),
                          Field("B", kFieldFloat), Field("C", kFieldSmallInt, 0, 0, 3)});
  ASSERT_EQ(CheckFields(fields), 0);
  // Lengths and decimals that a type has no use for are cleared, here the 20 given for an integer
  // and the 3 given for a small integer.
  EXPECT_EQ(fields[0].Length, 0);
  EXPECT_EQ(fields[0].Offset, 9);
  EXPECT_EQ(fields[1].Offset, 5);
  EXPECT_EQ(fields[2].Offset, 14);
  EXPECT_EQ(fields[3].Offset, 23);
  EXPECT_EQ(fields[3].Decimals, 0);
}

TEST_F(TableCreationTest, IndexKeySizesAndRules) {
  const auto fields = Numbered({Field("A", kFieldInteger), Field("B", kFieldInteger), Field("C", kFieldString, 9),
                                Field("M", kFieldBlob, 0, kSubtypeMemo)});
  auto indexes = NoIndexes();
  indexes[1].Name = "ByA";
  indexes[1].FieldNumbers[0] = 1;
  indexes[2].Name = "UniqueA";
  indexes[2].Unique = true;
  indexes[2].FieldNumbers[0] = 1;
  // The text slot takes a string and a memo field, although a memo is refused as a key field of an
  // ordinary index.
  indexes[kSysTextSlot].FieldNumbers = {3, 4};
  EXPECT_EQ(CheckIndexes(fields, indexes, 2), 0);
  EXPECT_EQ(indexes[0].KeySize, 0);  // internal primary
  // An integer takes 5 bytes in a key. The index that is not unique adds 4 more, giving 9, while
  // the unique one on the same field stays at 5.
  EXPECT_EQ(indexes[1].KeySize, 9);
  EXPECT_EQ(indexes[2].KeySize, 5);
  EXPECT_EQ(indexes[1].FieldCount, 1);
  // The text index has the fixed size kTextIndexKeySize, whatever fields it covers.
  EXPECT_EQ(indexes[kSysTextSlot].KeySize, 68);
  EXPECT_EQ(CheckIndexes(fields, indexes, 2, false), 10026);

  struct Case {
    const char* name;
    std::array<uint16_t, 16> keys;
    const char* indexName;
    uint16_t error;
    const char* fieldText;
  };
  // A zero ends the key field list, so {2, 0, 3} is an error because a field follows the zero. The
  // error carries the offending number as text, or the field's name once the number is known to
  // exist, as with "M". "bya" clashes with "ByA" because index names are compared without regard
  // to case.
  const Case cases[] = {{"gap", {2, 0, 3}, "Gap", 10023, "0"},
                        {"no such field", {9}, "Missing", 10023, "9"},
                        {"blob key", {4}, "Blob", 12292, "M"},
                        {"no key fields", {}, "Empty", 10026, ""},
                        {"bad name", {1}, "9x", 10022, ""},
                        {"duplicate name", {1}, "bya", 10027, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = NoIndexes();
    // Slot 1 is valid in each case, so the error comes from slot 2.
    list[1].Name = "ByA";
    list[1].FieldNumbers[0] = 1;
    list[2].Name = c.indexName;
    list[2].FieldNumbers = c.keys;
    // CheckIndexes returns just the code; the field name in the error is wanted too, so the call
    // is made directly here.
    TDataCursor cursor(Database);
    try {
      cursor.CheckIndexDescs(4, fields, 2, list, true);
      ADD_FAILURE() << "no error";
    } catch (const EIsamEngineError& error) {
      EXPECT_EQ(error.ErrorCode, c.error);
      EXPECT_EQ(error.FieldName, c.fieldText);
    }
  }
  // An integer field cannot be text indexed. The count of 0 shows that the text slot is checked
  // even when there are no secondary indexes.
  auto text = NoIndexes();
  text[kSysTextSlot].FieldNumbers[0] = 1;
  EXPECT_EQ(CheckIndexes(fields, text, 0), 12292);
}

TEST_F(TableCreationTest, TableLimits) {
  auto many = NoIndexes();
  const auto fields = Numbered({Field("A", kFieldInteger)});
  for (int i = 1; i <= 31; ++i) {
    many[static_cast<size_t>(i)].Name = "I" + std::to_string(i);
    many[static_cast<size_t>(i)].FieldNumbers[0] = 1;
  }
  // The same 31 filled slots serve both calls, so the second fails on the count alone: 30
  // secondary indexes are the limit.
  EXPECT_EQ(CheckIndexes(fields, many, 30), 0);
  EXPECT_EQ(CheckIndexes(fields, many, 31), 9487);

  struct Case {
    const char* name;
    bool encrypted;
    const char* password;
    uint16_t blockSize;
    int32_t lastAutoInc;
    uint16_t language;
    uint16_t error;
  };
  // Each refused case breaks one rule and keeps the other values valid. Several sit right at the
  // limit: 16 characters against kMaxPasswordLength of 15, and 63 bytes against kMinBlobBlockSize
  // of 64.
  const Case cases[] = {{"3-character password", true, "abc", 512, 0, 0, 0},
                        {"16-character password", true, "abcdefghijklmnop", 512, 0, 0, 10015},
                        {"blank password", true, "   ", 512, 0, 0, 10015},
                        {"small blob blocks", false, "", 63, 0, 0, 9498},
                        {"auto-increment below -1", false, "", 512, -2, 0, 9492},
                        {"unknown language", false, "", 512, 0, 0xFFFF, 15878}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = fields;
    auto indexes = NoIndexes();
    TDataCursor cursor(Database);
    EXPECT_EQ(ErrorCodeOf([&] {
                cursor.CheckTableDefinition(c.language, 0, c.encrypted, c.password, c.blockSize, c.lastAutoInc, 1, f,
                                            0, indexes, true, false);
              }),
              c.error);
  }
}

// The refusals are met one by one: not exclusive, then read-only, then an existing table without
// overwrite, then a table that is open elsewhere. Each step removes the cause of the one before.
TEST_F(TableCreationTest, CreateRefusesExistingTablesUnlessOverwriting) {
  auto create = [&](TDataCursor& cursor, bool overwrite, std::vector<TFieldDescriptor> fields) {
    auto indexes = NoIndexes();
    return ErrorCodeOf([&] {
      cursor.CreateTable(0, 0, 1, 0, false, "", "", 512, static_cast<uint16_t>(fields.size()), fields, 0, indexes,
                         true, nullptr, {}, {}, overwrite);
    });
  };
  auto cursor = NewCursor("Items");
  EXPECT_EQ(create(*cursor, false, Numbered({Field("A", kFieldInteger)})), 10253);
  cursor->StoreExclusive(true);
  cursor->StoreReadOnly(true);
  EXPECT_EQ(create(*cursor, false, Numbered({Field("A", kFieldInteger)})), 11013);
  EXPECT_FALSE(std::filesystem::exists(Folder.Path("Items.DAT")));
  cursor->StoreReadOnly(false);
  EXPECT_EQ(create(*cursor, false, Numbered({Field("A", kFieldInteger)})), 0);
  // Creation leaves the cursor closed, so the same cursor can go on to create the table again.
  EXPECT_FALSE(cursor->Open);
  EXPECT_EQ(create(*cursor, false, Numbered({Field("A", kFieldInteger)})), 13060);
  EXPECT_EQ(create(*cursor, true, Numbered({Field("A", kFieldInteger), Field("B", kFieldInteger)})), 0);
  {
    auto reader = OpenCursor("Items");
    EXPECT_EQ(reader->FieldCount, 2);
    // The reader is still in scope and holds the table open, so even overwriting is refused.
    EXPECT_EQ(create(*cursor, true, Numbered({Field("A", kFieldInteger)})), 11013);
  }
}

TEST_F(TableCreationTest, SqlFieldListPlacesComputedFieldsBehindTheRecord) {
  Create("Items", {.Fields = {Field("A", kFieldInteger)}});
  auto cursor = NewCursor("Items", true);
  cursor->StoreResultSet(true);
  cursor->OpenCursor();
  auto fields = Numbered({Field("A", kFieldInteger), Field("Sum", kFieldFloat)});
  // This list has not been through CheckFieldDescs, so the stored field's offset is set by hand.
  fields[0].Offset = 9;
  fields[1].Computed = true;
  cursor->SetFieldDescs(2, fields);
  EXPECT_TRUE(cursor->HasExpressionFields);
  // The stored record is 9 + 5 = 14 bytes long. The computed float goes behind it at 14 and
  // lengthens the cursor's record by 9.
  EXPECT_EQ(cursor->FieldList[1].Offset, 14);
  EXPECT_EQ(cursor->RecordSize, 14 + 9);
  cursor->SetFieldDescs(2, fields);  // a second list starts afresh
  EXPECT_EQ(cursor->RecordSize, 14 + 9);
  cursor->QualifyFieldNames();
  EXPECT_EQ(cursor->FieldList[1].QualifiedName, "Items.Sum");
  EXPECT_EQ(cursor->FieldList[1].SourceFieldNumber, 2);
  EXPECT_EQ(cursor->RecordSize, 14 + 9);
}

}  // namespace
}  // namespace storage
