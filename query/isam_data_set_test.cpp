/*
 * Checks the mapping between engine and dataset field types, and then the life of a dataset over a
 * real engine cursor: opening, moving, editing, bookmarks, blobs and block reads. The dataset
 * tests run twice, once in memory and once in a folder on disk, against a table the fixture
 * creates afresh without records. Records go in through the dataset's own Append and Post, so the
 * tests exercise the write path before they read. Many compare the exact error text, which makes
 * those messages part of what the dataset promises.
 */
#include "query/isam_data_set.h"

#include <gtest/gtest.h>

#include <climits>

#include "data/database_error.h"
#include "platform/date_time.h"
#include "query/isam_testing.h"
#include "storage/runtime/engine_error.h"

namespace query {
namespace {

using testing::TFieldSpec;
using testing::TIndexSpec;
using testing::TSessionTest;
using testing::TTestDataSet;

// Returns the message of whatever exception the callable throws. A callable that does not throw
// gives a fixed text, so a missing error shows up as a failed comparison.
template <class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(FieldTypeMapping, EngineTypesBecomeFieldTypes) {
  struct TCase {
    uint8_t Type, Subtype, Length, Decimals;
    bool Given;
    data::TFieldType Expected;
    int Size;
  };
  // What the size means depends on the type: a string of length 20 gives 20, while a BCD field
  // takes its decimals, so 2 decimals give 2. An unlisted blob subtype such as 99 falls back to
  // ftBlob.
  const TCase cases[] = {
      {0, 0, 0, 0, false, data::ftUnknown, 0},   {1, 0, 20, 0, true, data::ftString, 20},
      {1, 31, 5, 0, true, data::ftFixedChar, 5}, {2, 0, 0, 0, true, data::ftDate, 0},
      {3, 22, 0, 0, true, data::ftMemo, 0},      {3, 23, 0, 0, true, data::ftBlob, 0},
      {3, 26, 0, 0, true, data::ftGraphic, 0},   {3, 28, 0, 0, true, data::ftTypedBinary, 0},
      {3, 99, 0, 0, true, data::ftBlob, 0},      {4, 0, 0, 0, true, data::ftBoolean, 0},
      {5, 0, 0, 0, true, data::ftSmallint, 0},   {6, 0, 0, 0, true, data::ftInteger, 0},
      {6, 29, 0, 0, true, data::ftAutoInc, 0},   {7, 21, 0, 0, true, data::ftCurrency, 0},
      {8, 0, 0, 2, true, data::ftBCD, 2},        {9, 0, 8, 0, true, data::ftBytes, 8},
      {10, 0, 0, 0, true, data::ftTime, 0},      {11, 0, 0, 0, true, data::ftDateTime, 0},
      {12, 0, 0, 0, true, data::ftWord, 0},      {13, 0, 0, 0, true, data::ftInteger, 0},
      {14, 0, 0, 0, false, data::ftUnknown, 0},  {15, 0, 9, 0, true, data::ftVarBytes, 9},
      {16, 0, 0, 0, false, data::ftUnknown, 0},  {19, 0, 0, 0, true, data::ftLargeint, 0},
      {23, 0, 0, 0, true, data::ftDataSet, 0},   {24, 0, 0, 0, false, data::ftUnknown, 0},
  };
  for (const TCase& c : cases) {
    data::TFieldType type = data::ftUnknown;
    // Starts at -1 so that an expected size of 0 has to be written by the call.
    int size = -1;
    EXPECT_EQ(FieldTypeFromEngine(c.Type, c.Subtype, c.Length, c.Decimals, type, size), c.Given) << int(c.Type);
    if (!c.Given) continue;
    EXPECT_EQ(type, c.Expected) << int(c.Type);
    EXPECT_EQ(size, c.Size) << int(c.Type);
  }
  // Back again: every field type the engine stores maps to its type.
  for (const TCase& c : cases) {
    // A field type reached from two engine types can map back to only one of them. Types 6 and 13
    // both become ftInteger, so 13 cannot return to itself.
    if (!c.Given || c.Type == 13 || c.Type == 19 || c.Subtype == 99 || c.Subtype == 23) continue;
    uint8_t type = 0, subtype = 0;
    EngineTypeOf(c.Expected, type, subtype);
    EXPECT_EQ(type, c.Type) << data::FieldTypeName(c.Expected);
    EXPECT_EQ(subtype, c.Subtype) << data::FieldTypeName(c.Expected);
  }
  // Starts from 9 so that the 0 expected for a type the engine cannot store must have been
  // written.
  uint8_t type = 9, subtype = 9;
  EngineTypeOf(data::ftVariant, type, subtype);
  EXPECT_EQ(type, 0);
  EngineTypeOf(data::ftWideString, type, subtype);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(subtype, 32);
}

// The type numbers are those of the mapping test above. Position counts: Name is field 1 and the
// key, Age is field 2, and Notes is field 7, the number the blob test uses.
const std::vector<TFieldSpec> kPeople = {
    {"Name", 1, 20, 0, true}, {"Age", 6}, {"Born", 2}, {"Member", 4}, {"Score", 7}, {"Amount", 8, 0, 0, false, 2},
    {"Notes", 3, 0, 22},
};

// The parameter picks the database: true keeps the table in memory, false puts it in the fixture's
// temporary folder. People is set up but left closed, so that a test can create fields before
// opening it.
class DataSetTest : public TSessionTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    Database = GetParam() ? std::string("Memory") : Folder.Folder;
    // The primary index on Name decides the order of the records in these tests, whatever the
    // order they were added in.
    const TIndexSpec primary{"", {1}, true, true};
    testing::CreateTestTable(Database, "People", kPeople, {{"ByAge", {2}}}, &primary);
    People.SetDatabaseName(Database);
    People.TableName = "People";
  }
  void TearDown() override {
    // Closed before the base class takes the session down, and before the folder goes away.
    People.Close();
    TSessionTest::TearDown();
  }
  // Expects People to be open, and leaves the new record current.
  void Add(const std::string& name, int age) {
    People.Append();
    People.FieldByName("Name").SetAsString(name);
    People.FieldByName("Age").SetAsInteger(age);
    People.Post();
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (People.First(); !People.Eof(); People.Next()) names.push_back(People.FieldByName("Name").AsString());
    return names;
  }

  // Declared ahead of People, so it is destroyed after the dataset that may have files in it.
  testing::TTestFolder Folder;
  std::string Database;
  TTestDataSet People;
};

TEST_P(DataSetTest, FieldDefinitionsComeFromTheCursor) {
  People.Open();
  ASSERT_EQ(People.FieldDefs().Count(), 7);
  EXPECT_EQ(People.FieldDefs()[0].Name, "Name");
  EXPECT_EQ(People.FieldDefs()[0].DataType, data::ftString);
  EXPECT_EQ(People.FieldDefs()[0].Size, 20);
  EXPECT_TRUE(People.FieldDefs()[0].Required);
  EXPECT_EQ(People.FieldDefs()[5].DataType, data::ftBCD);
  EXPECT_EQ(People.FieldDefs()[5].Size, 2);
  // The table gives two decimals and no precision, so the 32 is filled in by the dataset.
  EXPECT_EQ(People.FieldDefs()[5].Precision, 32);
  EXPECT_EQ(People.FieldDefs()[6].DataType, data::ftMemo);
  EXPECT_EQ(People.FieldCount(), 7);
  // Only the index in use counts: Age has an index of its own, ByAge, and still is no index field
  // here.
  EXPECT_TRUE(People.IsIndexField(People.FieldByName("Name")));
  EXPECT_FALSE(People.IsIndexField(People.FieldByName("Age")));
  EXPECT_TRUE(People.IndexCaseInsensitive());
  People.Close();
  EXPECT_EQ(People.FieldCount(), 0);  // default fields go with the cursor
  EXPECT_EQ(People.Database(), nullptr);
}

TEST_P(DataSetTest, ValuesOfEveryKindTravelThroughTheRecord) {
  People.Open();
  People.Append();
  People.FieldByName("Name").SetAsString("Ann");
  People.FieldByName("Age").SetAsInteger(41);
  People.FieldByName("Born").SetAsDateTime(platform::EncodeDate(1983, 5, 17));
  People.FieldByName("Member").SetAsBoolean(true);
  People.FieldByName("Score").SetAsFloat(2.5);
  People.FieldByName("Amount").SetAsString("12.34");
  People.Post();
  // Closing and opening again makes the checks below read what was stored, not what is left in the
  // edit buffer.
  People.Close();
  People.Open();
  ASSERT_EQ(People.RecordCount(), 1);
  EXPECT_EQ(People.FieldByName("Name").AsString(), "Ann");
  EXPECT_EQ(People.FieldByName("Age").AsInteger(), 41);
  EXPECT_EQ(People.FieldByName("Born").AsDateTime(), platform::EncodeDate(1983, 5, 17));
  EXPECT_TRUE(People.FieldByName("Member").AsBoolean());
  EXPECT_DOUBLE_EQ(People.FieldByName("Score").AsFloat(), 2.5);
  EXPECT_EQ(People.FieldByName("Amount").AsString(), "12.34");
  // Notes was never assigned, and must come back as null rather than as empty text.
  EXPECT_TRUE(People.FieldByName("Notes").IsNull());
  // Record numbers start at 1.
  EXPECT_EQ(People.RecNo(), 1);
}

TEST_P(DataSetTest, NavigationEditingAndDeletingFollowTheIndex) {
  // Added out of order, so the sorted result can only come from the index.
  People.Open();
  for (const auto& [name, age] : std::vector<std::pair<std::string, int>>{{"Carl", 3}, {"Ann", 1}, {"Bea", 2}})
    Add(name, age);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ann", "Bea", "Carl"}));
  EXPECT_EQ(People.RecordCount(), 3);

  People.Last();
  EXPECT_EQ(People.FieldByName("Name").AsString(), "Carl");
  EXPECT_EQ(People.RecNo(), 3);
  People.First();
  People.Prior();  // fetching before the first record is no error
  EXPECT_TRUE(People.Bof());
  EXPECT_EQ(People.FieldByName("Name").AsString(), "Ann");

  People.Next();
  People.Edit();
  // Changing the key moves the record from between Ann and Carl to the end, and the dataset must
  // follow it there instead of staying at the old place.
  People.FieldByName("Name").SetAsString("Dora");
  People.Post();
  EXPECT_EQ(People.FieldByName("Name").AsString(), "Dora");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ann", "Carl", "Dora"}));

  People.First();
  People.Edit();
  People.FieldByName("Age").SetAsInteger(99);
  // Cancel brings back the stored age of 1. The record stays current, so the Delete that follows
  // removes Ann.
  People.Cancel();
  EXPECT_EQ(People.FieldByName("Age").AsInteger(), 1);
  People.Delete();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Carl", "Dora"}));

  // Counts in index order: after Ann is gone, number 2 is Dora.
  People.SetRecNo(2);
  EXPECT_EQ(People.FieldByName("Name").AsString(), "Dora");
}

TEST_P(DataSetTest, BookmarksReturnToTheirRecord) {
  People.Open();
  Add("Ann", 1);
  Add("Bea", 2);
  Add("Carl", 3);
  People.First();
  People.Next();
  const data::TBookmark bea = People.GetBookmark();
  People.Last();
  const data::TBookmark carl = People.GetBookmark();
  // Bookmarks compare by the place of their records: Bea comes before Carl, so the result is
  // negative.
  EXPECT_LT(People.CompareBookmarks(bea, carl), 0);
  EXPECT_GT(People.CompareBookmarks(carl, bea), 0);
  EXPECT_EQ(People.CompareBookmarks(bea, bea), 0);
  // Empty bookmarks equal each other and sort after a real one.
  EXPECT_EQ(People.CompareBookmarks({}, {}), 0);
  EXPECT_GT(People.CompareBookmarks({}, bea), 0);
  EXPECT_LT(People.CompareBookmarks(bea, {}), 0);
  People.GotoBookmark(bea);
  EXPECT_EQ(People.FieldByName("Name").AsString(), "Bea");
  EXPECT_TRUE(People.BookmarkValid(carl));
}

TEST_P(DataSetTest, WritingIsRefusedOutsideEditingAndOnReadOnlyFields) {
  People.Open();
  Add("Ann", 1);
  EXPECT_EQ(MessageOf([&] { People.FieldByName("Age").SetAsInteger(2); }), "Table is not in edit or insert mode.");
  People.FieldByName("Age").SetReadOnly(true);
  // Now in edit state, so the refusal can only come from the read-only flag, unlike the one
  // before.
  People.Edit();
  EXPECT_EQ(MessageOf([&] { People.FieldByName("Age").SetAsInteger(2); }), "Field Age cannot be modified.");
  People.Cancel();
  People.FieldByName("Age").SetReadOnly(false);

  // A required field and a key violation both stop the post.
  People.Append();
  People.FieldByName("Age").SetAsInteger(5);
  // The failed Post leaves the dataset in insert state, so the missing name can be filled in and
  // the same record posted again.
  EXPECT_EQ(MessageOf([&] { People.Post(); }), "Field 'Name' must have a value");
  People.FieldByName("Name").SetAsString("ANN");  // the primary index ignores case
  try {
    People.Post();
    FAIL() << "key violation expected";
  } catch (const storage::EIsamEngineError& e) {
    // The engine's code for a key violation, as "ANN" and "Ann" are the same key.
    EXPECT_EQ(e.ErrorCode, 9729);
  }
  // Drops the refused record, so the count stays at 1.
  People.Cancel();
  EXPECT_EQ(People.RecordCount(), 1);
}

TEST_P(DataSetTest, CalculatedFieldsAndCopyOnAppend) {
  // Fields created before opening replace the default ones: the dataset then has these three only,
  // although the table has seven columns.
  auto& doubled = People.CreateField<data::TIntegerField>("Doubled", data::fkCalculated);
  People.CreateField<data::TStringField>("Name", data::fkData, 20);
  People.CreateField<data::TIntegerField>("Age");
  // Writes to the calculated field without any Edit call. With age 21 it gives 42.
  People.OnCalcFields = [](data::TDataSet& ds) {
    ds.FieldByName("Doubled").SetAsInteger(ds.FieldByName("Age").AsInteger() * 2);
  };
  People.Open();
  Add("Ann", 21);
  EXPECT_EQ(doubled.AsInteger(), 42);
  People.CopyOnAppend = true;
  People.Append();
  EXPECT_EQ(People.FieldByName("Age").AsInteger(), 21);
  // The copied age counts as the old value too, as if the new record had started out with it.
  EXPECT_EQ(People.FieldByName("Age").OldValue(), data::TVariant{int64_t{21}});
  // The name was copied along with the age and is the key, so it must change or the post would be
  // a key violation.
  People.FieldByName("Name").SetAsString("Bob");
  People.Post();
  EXPECT_EQ(People.RecordCount(), 2);
  EXPECT_EQ(People.FieldCount(), 3);  // persistent fields stay as given
}

TEST_P(DataSetTest, BlobValuesAreReadWhole) {
  People.Open();
  Add("Ann", 1);
  People.Edit();
  storage::TDataCursor* cursor = People.Handle();
  const std::string text(3000, 'x');
  int32_t size = 0;
  // The blob is opened and written in the record buffer being edited, so the dataset must be in
  // edit state, and Post is what stores it.
  ASSERT_EQ(cursor->OpenBlob(7, People.ActiveBuffer(), false, size, false, false, 2), 0);
  ASSERT_EQ(cursor->PutBlob(7, People.ActiveBuffer(), false, static_cast<int32_t>(text.size()),
                            reinterpret_cast<const uint8_t*>(text.data()), 0),
            0);
  People.Post();
  std::vector<uint8_t> value;
  EXPECT_EQ(People.GetBlobFieldData(7, value), 3000);
  // The returned length is that of the data, while the vector may be longer, here by at least a
  // quarter. Callers must go by the return value and not by the vector's size.
  EXPECT_GE(value.size(), 3000u + 750u);
  EXPECT_EQ(std::string(value.begin(), value.begin() + 3000), text);
  EXPECT_FALSE(People.FieldByName("Notes").IsNull());
}

TEST_P(DataSetTest, BlockReadVisitsEveryRecordOnce) {
  People.Open();
  // Numbers from 100 to 129 have equal length, so the names sort in the same order as the ages.
  for (int i = 0; i < 30; ++i) Add("N" + std::to_string(100 + i), i);
  People.First();
  // 30 records in blocks of 7 make four full blocks and one of 2, so both the change of block and
  // a short last block are covered.
  People.SetBlockReadSize(7);
  std::vector<int> ages;
  while (!People.Eof()) {
    ages.push_back(People.FieldByName("Age").AsInteger());
    People.Next();
  }
  // Zero ends block reading and returns the dataset to browse state.
  People.SetBlockReadSize(0);
  ASSERT_EQ(ages.size(), 30u);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(ages[static_cast<size_t>(i)], i);
  EXPECT_EQ(People.State(), data::dsBrowse);
}

TEST_P(DataSetTest, DuplicateNamesInTheCursorsFieldListAreNumbered) {
  People.Open();
  storage::TDataCursor* cursor = People.Handle();
  // Renames the second and third columns in the cursor itself, which gives the dataset three
  // fields called "Name".
  cursor->FieldList[1].Name = "Name";
  cursor->FieldList[2].Name = "Name";
  // The definitions were filled at opening; clearing the flag makes UpdateFieldDefs build them
  // again from the changed list.
  People.FieldDefs().Updated = false;
  People.UpdateFieldDefs();
  EXPECT_EQ(People.FieldDefs()[1].Name, "Name_1");
  EXPECT_EQ(People.FieldDefs()[2].Name, "Name_2");
}

TEST_P(DataSetTest, FlushBuffersNeedsAnOpenDataSet) {
  EXPECT_EQ(MessageOf([&] { People.FlushBuffers(); }), std::string(data::kDataSetClosed));
  People.Open();
  Add("Ann", 1);
  // Nothing to compare: the test passes if flushing an open dataset does not throw.
  People.FlushBuffers();
}

// Bool() supplies false and true, so each test above runs on disk and in memory.
INSTANTIATE_TEST_SUITE_P(InMemoryAndOnDisk, DataSetTest, ::testing::Bool());

// The plain dataset class brings no cursor of its own, so opening it must fail with a clear
// message and leave it inactive.
TEST(DataSetWithoutCursor, OpeningWithoutACursorFails) {
  TIsamDataSet dataSet;
  EXPECT_EQ(MessageOf([&] { dataSet.Open(); }), "Error creating table handle.");
  EXPECT_FALSE(dataSet.Active());
}

}  // namespace
}  // namespace query
