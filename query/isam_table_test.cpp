/*
 * Checks TIsamTable as a data set, from creating a table to choosing indexes, searching keys,
 * linking master and detail, posting, renaming and deleting. Most tests share three rows whose
 * insertion, name, size and volume orders all differ, so the order of a column shows which index
 * is in use. Tables live either in the Memory database or in a test folder, and are opened only
 * after their definitions have been turned into a table. The last fixture attaches a data link
 * with more buffers than rows, which moves the engine cursor away from the row shown.
 */
#include "query/isam_table.h"

#include <gtest/gtest.h>

#include "data/data_source.h"
#include "data/database_error.h"
#include "query/isam_testing.h"
#include "storage/runtime/engine_error.h"

namespace query {
namespace {

using testing::TSessionTest;

// Gives the text of any standard exception, or a fixed text when f ends normally, so both outcomes
// can be compared as strings.
template <class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

// Catches engine errors only; 0 means that none was thrown, and other exceptions go on to fail the
// test.
uint16_t EngineCodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const storage::EIsamEngineError& e) {
    return e.ErrorCode;
  }
  return 0;
}

class TableTest : public TSessionTest {
 protected:
  // Files(FileName, VolumeLabel, Size) with ByVolume and a case-insensitive
  // primary index on FileName;VolumeLabel in third place.
  void Define(TIsamTable& table, const std::string& database, const std::string& name) {
    // Only fills in the names and definitions; nothing exists until CreateTable. The database name
    // is set first because it decides how the table name is read, as NamesAndMissingTables shows.
    table.SetDatabaseName(database);
    table.SetTableName(name);
    table.FieldDefs().Add("FileName", data::ftString, 20, true);
    table.FieldDefs().Add("VolumeLabel", data::ftString, 11);
    table.FieldDefs().Add("Size", data::ftInteger);
    table.IndexDefs().Add("ByVolume", "VolumeLabel", 0);
    table.IndexDefs().Add("BySize", "Size", 0);
    table.IndexDefs().Add("", "FileName;VolumeLabel", data::ixPrimary | data::ixUnique | data::ixCaseInsensitive);
  }
  void Add(TIsamTable& table, const std::string& file, const std::string& volume, int size) {
    table.Append();
    table.FieldByName("FileName").SetAsString(file);
    table.FieldByName("VolumeLabel").SetAsString(volume);
    table.FieldByName("Size").SetAsInteger(size);
    table.Post();
  }
  // Reads in the current index order and within the current master range. It leaves the table at
  // its end, so a caller that needs a position has to set it again.
  std::vector<std::string> Column(TIsamTable& table, const char* field) {
    std::vector<std::string> values;
    for (table.First(); !table.Eof(); table.Next()) values.push_back(table.FieldByName(field).AsString());
    return values;
  }
  void MakeFiles(TIsamTable& table, const std::string& database = "Memory") {
    Define(table, database, "Files");
    table.CreateTable();
    table.Open();
    // Added as b, a, c. By name the order is a, b, c; by size c, a, b; by volume a, c, b.
    Add(table, "b.txt", "VOL2", 30);
    Add(table, "a.txt", "VOL1", 20);
    Add(table, "c.txt", "VOL1", 10);
  }

  // A member of the fixture, so it outlives the tables, which are local to the test bodies.
  testing::TTestFolder Folder;
};

TEST_F(TableTest, CreateTableMovesAPrimaryDefinitionToTheFront) {
  TIsamTable table;
  Define(table, Folder.Folder, "Files");
  EXPECT_FALSE(table.TableExists());
  table.CreateTable();
  EXPECT_TRUE(table.TableExists());
  // A second CreateTable on an existing table is refused instead of replacing it.
  EXPECT_EQ(EngineCodeOf([&] { table.CreateTable(); }), 13060);

  TIsamTable reread;
  // With no database name set, a full path is split into the folder and the table name.
  reread.SetTableName(Folder.Folder + "Files");
  EXPECT_EQ(reread.DatabaseName(), Folder.Folder);
  EXPECT_EQ(reread.TableName(), "Files");
  reread.UpdateIndexDefs();
  const data::TIndexDefs& defs = reread.IndexDefs();
  ASSERT_EQ(defs.Count(), 3);
  // The definitions went in as ByVolume, BySize, primary. Only the primary one moves; the other
  // two keep their order behind it.
  EXPECT_EQ(defs[0].Fields, "FileName;VolumeLabel");
  EXPECT_EQ(defs[0].Options, data::ixPrimary | data::ixUnique | data::ixCaseInsensitive);
  EXPECT_EQ(defs[1].Name, "ByVolume");
  EXPECT_EQ(defs[2].Name, "BySize");
  EXPECT_EQ(defs[2].Fields, "Size");
  EXPECT_EQ(reread.FieldDefs().Count(), 3);
  EXPECT_EQ(reread.ReadUserMajorVersion(), 1);
  EXPECT_EQ(reread.ReadUserMinorVersion(), 0);
  EXPECT_TRUE(reread.DatabaseUse().none());

  // Without index definitions the table keeps its internal record order.
  TIsamTable plain;
  plain.SetDatabaseName(Folder.Folder);
  plain.SetTableName("Plain");
  plain.FieldDefs().Add("Name", data::ftString, 10);
  plain.CreateTable();
  plain.Open();
  EXPECT_EQ(plain.IndexDefs().Count(), 0);
  EXPECT_TRUE(plain.Handle()->IsPrimaryIndexInternal());
  plain.Close();

  TIsamTable bad;
  bad.SetDatabaseName(Folder.Folder);
  bad.SetTableName("Bad");
  bad.FieldDefs().Add("Name", data::ftString, 10);
  // Add accepts the unknown field; the error comes only when CreateTable resolves the index
  // fields.
  bad.IndexDefs().Add("ByX", "Missing", 0);
  EXPECT_EQ(MessageOf([&] { bad.CreateTable(); }), "Field 'Missing' not found");
}

TEST_F(TableTest, TheEngineRefusesMoreIndexesThanItHasSlots) {
  // Secondary definitions beyond the engine's limit reach it and are
  // refused with its index limit; none is dropped on the way.
  const struct {
    bool Primary;
    int Secondary;
    // Thirty secondary indexes pass with or without a primary one and 31 fail either way, so
    // leaving out the primary index does not free a slot. Cut to eight bits, 257 would become 1
    // and pass, so the large counts also show that the number arrives whole.
    uint16_t Code;
  } cases[] = {{true, 30, 0}, {false, 30, 0}, {true, 31, 9487}, {false, 31, 9487},
               {true, 32, 9487}, {false, 33, 9487}, {true, 255, 9487}, {false, 257, 9487}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Secondary) + (c.Primary ? " and a primary" : ""));
    TIsamTable table;
    table.SetDatabaseName(Folder.Folder);
    // Each case gets a name of its own, Many0 to Many7, so a table left by an earlier case cannot
    // cause a different error.
    table.SetTableName("Many" + std::to_string(n++));
    table.FieldDefs().Add("Name", data::ftString, 10);
    table.FieldDefs().Add("Size", data::ftInteger);
    if (c.Primary) table.IndexDefs().Add("", "Name", data::ixPrimary | data::ixUnique);
    for (int i = 0; i < c.Secondary; ++i) table.IndexDefs().Add("By" + std::to_string(i), "Size", 0);
    EXPECT_EQ(EngineCodeOf([&] { table.CreateTable(); }), c.Code);
    // A refused creation must not leave a table behind.
    EXPECT_EQ(table.TableExists(), c.Code == 0);
    if (c.Code != 0) continue;
    table.UpdateIndexDefs();
    EXPECT_EQ(table.IndexDefs().Count(), c.Secondary + (c.Primary ? 1 : 0));
  }
}

TEST_F(TableTest, NamesAndMissingTables) {
  TIsamTable table;
  // The missing name is reported by the table itself, before there is anything to open.
  EXPECT_EQ(MessageOf([&] { table.Open(); }), "Missing table name.");
  table.SetDatabaseName("Memory");
  table.SetTableName("/some/where/T");
  EXPECT_EQ(table.TableName(), "/some/where/T");  // in memory the whole text is the name
  EXPECT_EQ(table.DatabaseName(), "Memory");
  table.SetTableName("Nothing");
  EXPECT_FALSE(table.TableExists());
  // Any engine error will do here; what matters is that the table stays inactive afterwards.
  EXPECT_NE(EngineCodeOf([&] { table.Open(); }), 0);
  EXPECT_FALSE(table.Active());
}

TEST_F(TableTest, IndexesAreChosenByNameOrByFields) {
  TIsamTable table;
  MakeFiles(table);
  EXPECT_EQ(Column(table, "FileName"), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  struct TCase {
    bool ByFields;
    const char* Text;
    std::vector<std::string> Sizes;
  };
  // By volume, VOL1 holds a.txt (20) and c.txt (10), and VOL2 holds b.txt (30), which gives 20,
  // 10, 30. An empty index name goes back to the primary index. The cases run on one open table,
  // so each also tests switching from the index before it.
  const TCase cases[] = {
      {false, "BySize", {"10", "20", "30"}},
      {true, "VolumeLabel", {"20", "10", "30"}},
      {true, "FileName", {"20", "30", "10"}},  // the beginning of the primary index
      {false, "", {"20", "30", "10"}},
  };
  for (const TCase& c : cases) {
    if (c.ByFields)
      table.SetIndexFieldNames(c.Text);
    else
      table.SetIndexName(c.Text);
    EXPECT_EQ(Column(table, "Size"), c.Sizes) << c.Text;
    EXPECT_EQ(c.ByFields ? table.IndexFieldNames() : table.IndexName(), c.Text);
  }
  // Both fields are indexed, but no index begins with Size followed by FileName, and the order of
  // the fields counts.
  EXPECT_EQ(MessageOf([&] { table.SetIndexFieldNames("Size;FileName"); }), "No index for fields 'Size;FileName'");
  EXPECT_EQ(MessageOf([&] { table.SetIndexName("Nope"); }).find("ISAM Engine Error"), 0u);
}

TEST_F(TableTest, KeySearch) {
  TIsamTable table;
  MakeFiles(table);
  table.SetIndexName("BySize");
  table.First();
  // During key entry only fields of the current index can be set; FileName is refused because
  // BySize covers Size alone.
  table.BeginKeyEntry();
  EXPECT_EQ(MessageOf([&] { table.FieldByName("FileName").SetAsString("x"); }),
            "Field FileName is not in the current index.");
  table.FieldByName("Size").SetAsInteger(20);
  EXPECT_TRUE(table.SeekKey());
  EXPECT_EQ(table.FieldByName("FileName").AsString(), "a.txt");

  table.BeginKeyEntry();
  // No row has size 25. SeekKey then returns false and stays on a.txt, while SeekNearestKey moves
  // on to the next higher key, 30, which is b.txt.
  table.FieldByName("Size").SetAsInteger(25);
  EXPECT_FALSE(table.SeekKey());
  EXPECT_EQ(table.FieldByName("FileName").AsString(), "a.txt");
  table.BeginKeyEntry();
  table.FieldByName("Size").SetAsInteger(25);
  table.SeekNearestKey();
  EXPECT_EQ(table.FieldByName("FileName").AsString(), "b.txt");

  // A cancelled key entry restores the key entered before (25).
  table.BeginKeyEntry();
  table.FieldByName("Size").SetAsInteger(10);
  table.Cancel();
  EXPECT_EQ(table.State(), data::dsBrowse);
  table.First();
  // Had the cancelled 10 been kept, this search would succeed on c.txt. It fails because 25 is
  // sought again, and the nearest row is b.txt once more.
  EXPECT_FALSE(table.SeekKey());
  EXPECT_EQ(table.FieldByName("FileName").AsString(), "c.txt");
  table.SeekNearestKey();
  EXPECT_EQ(table.FieldByName("FileName").AsString(), "b.txt");
}

TEST_F(TableTest, AnEnteredKeyComparesWithBookmarksInTheIndexOrder) {
  TIsamTable table;
  MakeFiles(table);
  table.First();  // a.txt VOL1
  const data::TBookmark first = table.GetBookmark();
  // Enters a full primary key and returns it in a form that CompareBookmarks accepts, without
  // searching for a row.
  const auto entered = [&](const char* file, const char* volume) {
    table.BeginKeyEntry();
    table.FieldByName("FileName").SetAsString(file);
    table.FieldByName("VolumeLabel").SetAsString(volume);
    return table.EnteredKey();
  };
  // The primary index ignores case, so A.TXT with vol1 equals the first row. In the next line the
  // names are equal and VOL0 before VOL1 decides; in the last one the underscore sorts after the
  // dot.
  EXPECT_EQ(table.CompareBookmarks(entered("A.TXT", "vol1"), first), 0);
  EXPECT_LT(table.CompareBookmarks(entered("a.txt", "VOL0"), first), 0);
  EXPECT_GT(table.CompareBookmarks(entered("a_txt", "VOL1"), first), 0);
  // The position stays, and the entry has ended.
  EXPECT_EQ(table.State(), data::dsBrowse);
  EXPECT_EQ(table.FieldByName("FileName").AsString(), "a.txt");
}

TEST_F(TableTest, LocateOnAnotherIndexUsesOneSearchCursor) {
  TIsamTable table;
  MakeFiles(table, Folder.Folder);
  table.First();
  // Size is not in the current primary index but has an index of its own, so the search runs on
  // another index while the table keeps its order.
  EXPECT_TRUE(table.Locate("Size", {int64_t{30}}, 0));
  EXPECT_EQ(table.FieldByName("FileName").AsString(), "b.txt");
  storage::TDataCursor* search = table.Handle();  // not the search cursor
  EXPECT_TRUE(table.Locate("Size", {int64_t{10}}, 0));
  EXPECT_EQ(table.FieldByName("FileName").AsString(), "c.txt");
  // The table's own cursor has to remain the same one across searches.
  EXPECT_EQ(table.Handle(), search);
  // Lookup only fetches a value: the table is still on c.txt afterwards.
  EXPECT_EQ(data::VarToStr(table.Lookup("VolumeLabel", {std::string("VOL2")}, "FileName")), "b.txt");
  EXPECT_EQ(table.FieldByName("FileName").AsString(), "c.txt");
}

TEST_F(TableTest, DetailFollowsItsMaster) {
  TIsamTable volumes;
  volumes.SetDatabaseName("Memory");
  volumes.SetTableName("Volumes");
  volumes.FieldDefs().Add("CatalogVolumeLabel", data::ftString, 11, true);
  volumes.IndexDefs().Add("", "CatalogVolumeLabel", data::ixPrimary | data::ixUnique);
  volumes.CreateTable();
  volumes.Open();
  for (const char* label : {"VOL1", "VOL2", "VOL3"}) {
    volumes.Append();
    volumes.FieldByName("CatalogVolumeLabel").SetAsString(label);
    volumes.Post();
  }
  TIsamTable files;
  MakeFiles(files);
  data::TDataSource source(&volumes);
  // The master field is matched with the first field of the current index, so CatalogVolumeLabel
  // selects on VolumeLabel although the names differ.
  files.SetIndexName("ByVolume");
  files.SetMasterFields("CatalogVolumeLabel");
  files.SetMasterSource(&source);
  volumes.First();
  // VOL1 has a.txt and c.txt, VOL2 has b.txt, and VOL3 has no files. Moving the master is enough
  // to change the detail rows.
  EXPECT_EQ(Column(files, "FileName"), (std::vector<std::string>{"a.txt", "c.txt"}));
  volumes.Next();
  EXPECT_EQ(Column(files, "FileName"), (std::vector<std::string>{"b.txt"}));
  volumes.Next();
  EXPECT_TRUE(files.IsEmpty());
  files.Append();  // a new detail record takes the master's key
  EXPECT_EQ(files.FieldByName("VolumeLabel").AsString(), "VOL3");
  files.FieldByName("FileName").SetAsString("d.txt");
  files.Post();
  // The count covers only the rows of the current master, here the new d.txt.
  EXPECT_EQ(files.RecordCount(), 1);

  data::TDataSource detail(&files);
  // files already depends on volumes, so a source on files would close the circle if volumes took
  // it as its master.
  EXPECT_EQ(MessageOf([&] { volumes.CheckNotCircular(&detail); }), "Circular data links are not allowed.");
  files.SetMasterSource(nullptr);
  files.SetMasterFields("");
  // Without the link all rows are visible again: the first three and d.txt.
  EXPECT_EQ(files.RecordCount(), 4);
  files.Close();
  volumes.Close();
}

TEST_F(TableTest, SyncToTableFindsTheOtherTablesRecord) {
  TIsamTable files;
  MakeFiles(files, Folder.Folder);
  TIsamTable other;
  other.SetDatabaseName(Folder.Folder);
  // The name differs in case from the one the table was created with, and must still open the same
  // table.
  other.SetTableName("files");
  other.Open();
  files.Last();
  other.SyncToTable(files);
  EXPECT_EQ(other.FieldByName("FileName").AsString(), "c.txt");

  // Has a single field and none of the indexes of files, so a key from files cannot be carried
  // over.
  TIsamTable stranger;
  stranger.SetDatabaseName("Memory");
  stranger.SetTableName("Files");
  stranger.FieldDefs().Add("FileName", data::ftString, 20);
  stranger.CreateTable();
  stranger.Open();
  EXPECT_EQ(MessageOf([&] { stranger.SyncToTable(files); }), "Source and destination tables are incompatible.");
}

TEST_F(TableTest, RenameAndDelete) {
  TIsamTable table;
  Define(table, Folder.Folder, "Old");
  table.CreateTable();
  table.RenameTable("New");
  EXPECT_EQ(table.TableName(), "New");
  EXPECT_TRUE(table.TableExists());
  // The renamed object now answers for New, so a second one has to ask about the old name.
  TIsamTable old;
  old.SetDatabaseName(Folder.Folder);
  old.SetTableName("Old");
  EXPECT_FALSE(old.TableExists());
  table.Open();
  EXPECT_TRUE(table.TableExists());
  EXPECT_EQ(MessageOf([&] { table.DeleteTable(); }), std::string(data::kDataSetOpen));
  table.Close();
  table.DeleteTable();
  EXPECT_FALSE(table.TableExists());
}

// What the report and tool windows rely on when they write their own rows.
TEST_F(TableTest, PostErrorsLongTextsAndEmptyNumbers) {
  TIsamTable files;
  MakeFiles(files, Folder.Folder);
  std::string told;
  // Choosing daAbort makes Post throw EAbort in place of the engine's error, whose text is kept in
  // told for the check.
  files.OnPostError = [&](data::TDataSet&, const std::exception& e, data::TDataAction& action) {
    told = e.what();
    action = data::daAbort;
  };
  files.Append();
  files.FieldByName("FileName").SetAsString("A.TXT");  // the key of a.txt without case
  files.FieldByName("VolumeLabel").SetAsString("vol1");
  EXPECT_THROW(files.Post(), data::EAbort);
  EXPECT_NE(told.find("9729"), std::string::npos);
  EXPECT_EQ(files.State(), data::dsInsert);  // abandoned quietly, still being written
  // The refused row is still being inserted, so it can be corrected and posted again. The name is
  // cut to the field's 20 characters, "a name longer than t", and the cleared Size reads back as
  // empty text, not as 0.
  files.FieldByName("FileName").SetAsString("a name longer than twenty bytes");
  files.FieldByName("Size").Clear();
  files.Post();
  EXPECT_TRUE(files.Locate("FileName", {std::string("a name longer than t")}, 0));
  EXPECT_EQ(files.FieldByName("Size").AsString(), "");
  files.Close();

  TIsamTable bare;
  EXPECT_FALSE(bare.TableExists());  // no name
  bare.SetDatabaseName(Folder.Folder);
  bare.SetTableName("Results_1_1");
  EXPECT_FALSE(bare.TableExists());
  bare.FieldDefs().Add("FTag", data::ftInteger, 0, true);
  bare.FieldDefs().Add("Bytes", data::ftBCD, 0);
  bare.CreateTable();  // no index at all
  bare.Open();
  bare.Append();
  bare.FieldByName("FTag").SetAsInteger(7);
  // Too large for a 32-bit integer, so the value has to pass through the BCD field without being
  // narrowed.
  bare.FieldByName("Bytes").SetAsString("7000000000");
  bare.Post();
  EXPECT_EQ(bare.FieldByName("Bytes").AsString(), "7000000000");
  EXPECT_EQ(bare.RecordCount(), 1);
  bare.Close();
  bare.DeleteTable();
  EXPECT_FALSE(bare.TableExists());
}

// A grid holds several record buffers, so filling its window leaves the
// engine cursor at an end of the table; editing must still reach the row.
class GridTableTest : public TableTest {
 protected:
  // Five buffers for at most three rows: filling the window reads past the last row and leaves the
  // engine cursor at an end of the table.
  void Attach(TIsamTable& table) {
    grid.SetBufferCount(5);
    grid.SetDataSource(&source);
    source.SetDataSet(&table);
  }
  // Both outlive a table that is local to a test, so a test that ends its table within a loop
  // detaches it first.
  data::TDataSource source;
  data::TDataLink grid;
};

TEST_F(GridTableTest, EditAfterKeySearchReachesEveryRow) {
  struct Case {
    int size;
    const char* file;
  };
  // The sizes 10, 20 and 30 are the first, middle and last row of BySize, so the edit is tried at
  // both ends and in between.
  for (const Case& c : {Case{10, "c.txt"}, Case{20, "a.txt"}, Case{30, "b.txt"}}) {
    SCOPED_TRACE(c.file);
    TIsamTable table;
    MakeFiles(table, Folder.Folder);
    Attach(table);
    table.SetIndexName("BySize");
    table.BeginKeyEntry();
    table.FieldByName("Size").SetAsInteger(c.size);
    ASSERT_TRUE(table.SeekKey());
    ASSERT_EQ(table.FieldByName("FileName").AsString(), c.file);
    EXPECT_EQ(EngineCodeOf([&] { table.Edit(); }), 0);
    ASSERT_EQ(table.State(), data::dsEdit);
    // VolumeLabel is part of the primary key and of ByVolume, so this post changes keys as well as
    // the record. The table must stay on the edited row.
    table.FieldByName("VolumeLabel").SetAsString("VOL9");
    EXPECT_EQ(EngineCodeOf([&] { table.Post(); }), 0);
    EXPECT_EQ(table.FieldByName("FileName").AsString(), c.file);
    EXPECT_EQ(table.FieldByName("VolumeLabel").AsString(), "VOL9");
    EXPECT_EQ(table.RecordCount(), 3);
    // source still points to the table, so it is detached before the table goes. Deleting the
    // table lets MakeFiles create Files again in the next pass.
    source.SetDataSet(nullptr);
    table.Close();
    table.DeleteTable();
  }
}

TEST_F(GridTableTest, ChangingTheKeyOfTheOnlyRowPosts) {
  TIsamTable table;
  table.SetDatabaseName(Folder.Folder);
  table.SetTableName("Configs");
  table.FieldDefs().Add("ConfigName", data::ftString, 30, true);
  table.FieldDefs().Add("Value", data::ftInteger);
  table.IndexDefs().Add("", "ConfigName", data::ixPrimary | data::ixUnique);
  table.CreateTable();
  table.Open();
  Attach(table);
  table.Append();
  table.FieldByName("ConfigName").SetAsString("Default");
  table.FieldByName("Value").SetAsInteger(1);
  table.Post();

  table.First();
  // Editing and posting run inside one call, so an engine error from either step is reported
  // through the same code.
  EXPECT_EQ(EngineCodeOf([&] {
              table.Edit();
              table.FieldByName("ConfigName").SetAsString("Renamed");
              table.Post();
            }),
            0);
  EXPECT_EQ(table.State(), data::dsBrowse);
  // Exactly one row must remain, under the new key, with none left under Default.
  EXPECT_EQ(Column(table, "ConfigName"), (std::vector<std::string>{"Renamed"}));

  // A bookmark taken here is found again after the window read to the end.
  table.First();
  const data::TBookmark mark = table.GetBookmark();
  table.Last();
  table.GotoBookmark(mark);
  EXPECT_EQ(table.FieldByName("ConfigName").AsString(), "Renamed");
}

}  // namespace
}  // namespace query
