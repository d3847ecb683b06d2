/*
 * Runs real statements against tables in a temporary folder and checks what TIsamQuery returns,
 * when a result is live or a copy, how long a copy exists, how parameters reach the engine, and
 * what errors, aborts and master moves leave behind. The fixture fills tables T and U first. Its
 * helpers build on one another: Query makes a closed query, Run opens it, Rows turns the rows into
 * text, and Join makes the one string that a case compares. Expected strings depend on the
 * fixture's rows and their order, so changing a row there changes results in many tests.
 */
#include "query/isam_query.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/database_error.h"
#include "platform/abort.h"
#include "platform/convert_error.h"
#include "platform/date_time.h"
#include "platform/files.h"
#include "query/cursor_rows_testing.h"
#include "query/isam_testing.h"
#include "storage/expressions/field_types.h"
#include "storage/runtime/engine_error.h"

namespace query {
namespace {

using testing::TRow;

// Source tables lie in Data and result copies go to Private, so the copies can be counted on their
// own. T has NULLs in G and X and names that repeat or differ just by case; U repeats its (9, z)
// row, which makes UNION and UNION ALL differ.
class IsamQueryTest : public testing::TSessionTest {
 protected:
  void SetUp() override {
    GetDefaultSession().SetPrivateDir(Private.Folder);
    testing::CreateTestTable(Folder(), "T", {{"G", storage::kFieldInteger}, {"X", storage::kFieldInteger},
                                             {"Name", storage::kFieldString, 10}});
    Append("T", {{"1", "5", "b"}, {"1", "", "A"}, {"2", "-5", "a"}, {"2", "-3", "c"},
                 {"3", "7", "b"}, {"", "1", "d"}, {"", "2", "d"}});
    testing::CreateTestTable(Folder(), "U", {{"G", storage::kFieldInteger}, {"Name", storage::kFieldString, 10}});
    Append("U", {{"1", "b"}, {"9", "z"}, {"9", "z"}});
  }
  // The private folder is removed with the fixture, so later tests of the
  // same process must not inherit it.
  void TearDown() override {
    testing::TSessionTest::TearDown();
    GetDefaultSession().SetPrivateDir("");
  }

  std::string Folder() const { return Data.Folder; }

  // An empty cell is stored as NULL. The database is given back to the session at once, so this
  // helper leaves no use of it counted.
  void Append(const std::string& table, const std::vector<TRow>& rows) {
    TIsamDatabase& db = GetDefaultSession().OpenDatabase(Folder(), nullptr);
    testing::AppendRows(db.Handle(), table, rows);
    GetDefaultSession().CloseDatabase(&db);
  }

  // The query comes back closed, so a test can still set parameters, RequestLive or a row limit. A
  // syntax error shows up at Open, not here.
  std::unique_ptr<TIsamQuery> Query(const std::string& sql) {
    auto query = std::make_unique<TIsamQuery>();
    query->SetDatabaseName(Folder());
    query->SetSQL(sql);
    return query;
  }

  // Every row of the open query, its fields joined by '|'; NULL is "-".
  static std::vector<std::string> Rows(TIsamQuery& query) {
    std::vector<std::string> rows;
    for (query.First(); !query.Eof(); query.Next()) {
      std::string row;
      for (int i = 0; i < query.FieldCount(); ++i) {
        if (i > 0) row += '|';
        const data::TField& field = query.Fields(i);
        row += field.IsNull() ? "-" : field.AsString();
      }
      rows.push_back(row);
    }
    return rows;
  }

  // The rows are copied into text before the query is destroyed on return. A maxRows of -1 sets no
  // limit, while 0 is a real limit and gives no rows.
  std::vector<std::string> Run(const std::string& sql, int32_t maxRows = -1) {
    auto query = Query(sql);
    query->SetMaxRowCount(maxRows);
    query->Open();
    return Rows(*query);
  }

  static std::string Join(const std::vector<std::string>& rows) {
    std::string text;
    // The separator is left out while text is still empty: no rows give an empty string, and the
    // rows 1 and 2 give "1; 2".
    for (const std::string& row : rows) text += (text.empty() ? "" : "; ") + row;
    return text;
  }

  testing::TTestFolder Data;
  testing::TTestFolder Private;
};

TEST_F(IsamQueryTest, AggregatesGroupsDistinctTopAndUnions) {
  struct TCase {
    const char* Sql;
    const char* Rows;
    int32_t MaxRows = -1;
  };
  // SUM(X) is 5 - 5 - 3 + 7 + 1 + 2 = 7 and COUNT(X) is 6, as the NULL is left out, while COUNT(*)
  // counts 7 rows. When no row matches, SUM and COUNT(X) are NULL, AVG is 0 and COUNT(*) is 0.
  // RUNSUM carries its total from group to group: 5, then 5 - 8 = -3, then -3 + 7 = 4.
  const TCase cases[] = {
      {"SELECT SUM(X), COUNT(X), MIN(X), MAX(X), COUNT(*) FROM T", "7|6|-5|7|7"},
      {"SELECT AVG(X), SUM(X) FROM T WHERE G = 2", "-4|-8"},
      {"SELECT SUM(X), COUNT(X), AVG(X) FROM T WHERE G = 99", "-|-|0"},
      {"SELECT COUNT(*) FROM T WHERE G = 99", "0"},
      {"SELECT COUNT(*) FROM T", "7"},
      // NULLs form one group, which sorts first.
      {"SELECT G, SUM(X), COUNT(*), MIN(X), MAX(X) FROM T GROUP BY G",
       "-|3|2|1|2; 1|5|2|5|5; 2|-8|2|-5|-3; 3|7|1|7|7"},
      {"SELECT G, AVG(X) FROM T GROUP BY G", "-|1.5; 1|5; 2|-4; 3|7"},
      {"SELECT G, RUNSUM(X) FROM T WHERE G > 0 GROUP BY G", "1|5; 2|-3; 3|4"},
      {"SELECT G, COUNT(*) FROM T GROUP BY G HAVING COUNT(*) > 1", "-|2; 1|2; 2|2"},
      {"SELECT G, SUM(X), MAX(X) FROM T GROUP BY G HAVING MAX(X) > 5", "3|7|7"},
      {"SELECT G, COUNT(*) FROM T GROUP BY G ORDER BY 2 DESC, G", "-|2; 1|2; 2|2; 3|1"},
      {"SELECT G, COUNT(*) FROM T GROUP BY G TOP 2", "-|2; 1|2"},
      {"SELECT DISTINCT G FROM T", "-; 1; 2; 3"},
      {"SELECT DISTINCT Name FROM T ORDER BY Name NOCASE", "A; a; b; c; d"},
      {"SELECT Name FROM T TOP 3", "b; A; a"},
      {"SELECT Name FROM T ORDER BY Name DESC TOP 3", "d; d; c"},
      {"SELECT Name FROM T ORDER BY Name", "A; a; b; b; c; d; d"},
      {"SELECT Name FROM T", "", 0},
      {"SELECT Name FROM U WHERE Name LIKE '_'", "b; z; z"},
      // Patterns that look like a prefix but are not one stay LIKE.
      {"SELECT COUNT(*) FROM T WHERE Name LIKE '%'", "7"},
      {"SELECT COUNT(*) FROM T WHERE Name LIKE '_%'", "7"},
      {"SELECT G FROM T ORDER BY G DESC", "3; 2; 2", 3},
      {"SELECT G, Name FROM T WHERE G = 1 UNION SELECT G, Name FROM U ORDER BY Name", "1|A; 1|b; 9|z"},
      {"SELECT G, Name FROM T WHERE G = 1 UNION ALL SELECT G, Name FROM U ORDER BY Name", "1|A; 1|b; 1|b; 9|z; 9|z"},
      // TOP of a union applies to the merged and ordered rows.
      {"SELECT G, Name FROM U UNION ALL SELECT G, Name FROM T WHERE G = 1 ORDER BY Name DESC TOP 2", "9|z; 9|z"},
      {"SELECT G, Name FROM U UNION SELECT G, Name FROM T WHERE G = 1 ORDER BY Name", "1|A", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(Join(Run(c.Sql, c.MaxRows)), c.Rows);
  }
}

// Comment is filled in three of the five rows and Picture in a different three, so a count that
// took NULLs in would give 5. G = 1 has one of each and G = 2 has two. With no matching row the
// count is NULL, shown as "-".
TEST_F(IsamQueryTest, CountOverMemoAndBlobColumnsIsAnInteger) {
  testing::CreateTestTable(Folder(), "M", {{"G", storage::kFieldInteger},
                                           {"Comment", storage::kFieldBlob, 0, storage::kSubtypeMemo},
                                           {"Picture", storage::kFieldBlob, 0, storage::kSubtypeBinary}});
  Append("M", {{"1", "first", "ab"}, {"1", "", ""}, {"2", "third", ""}, {"2", "fourth", "cd"}, {"2", "", "ef"}});
  const struct {
    const char* Sql;
    const char* Rows;
  } cases[] = {
      {"SELECT COUNT(Comment) FROM M", "3"},
      {"SELECT COUNT(Picture) FROM M", "3"},
      {"SELECT COUNT(Comment), COUNT(Picture), COUNT(*) FROM M", "3|3|5"},
      {"SELECT G, COUNT(Comment) FROM M GROUP BY G", "1|1; 2|2"},
      {"SELECT G, COUNT(Picture), COUNT(Comment) FROM M GROUP BY G", "1|1|1; 2|2|2"},
      {"SELECT COUNT(Comment) FROM M WHERE G = 9", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(Join(Run(c.Sql)), c.Rows);
  }
  auto query = Query("SELECT COUNT(Comment), COUNT(Picture) FROM M");
  query->Open();
  // As text a count looks the same whatever its type, so the field type is checked here: an
  // integer, not the blob type of the counted column.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(query->Fields(i).DataType(), data::ftInteger);
    EXPECT_EQ(query->Fields(i).AsInteger(), 3);
  }
}

TEST_F(IsamQueryTest, SumsWidenWithoutWrappingAndHiddenColumnsStayHidden) {
  // Three rows hold the largest smallint, 32,767. Their sum, 98,301, does not fit in a smallint,
  // so a sum kept in the column's own type would wrap.
  testing::CreateTestTable(Folder(), "D", {{"Small", storage::kFieldSmallInt}});
  {
    TIsamDatabase& db = GetDefaultSession().OpenDatabase(Folder(), nullptr);
    storage::TDataCursor cursor(db.Handle());
    cursor.StoreTableName("D");
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize);
    for (int i = 0; i < 3; ++i) {
      cursor.InitRecordDefaults(record.data());
      uint8_t value[storage::kValueBufferSize] = {};
      // Low byte first: 0xFF, 0x7F is 0x7FFF. The rest of the buffer stays zero.
      value[0] = 0xFF;
      value[1] = 0x7F;  // 32,767
      cursor.WriteTableFieldValue(1, record.data(), false, value);
      cursor.AppendRecord(record.data(), false);
    }
    cursor.CloseCursor(true);
    GetDefaultSession().CloseDatabase(&db);
  }
  // A smallint sums into an integer without wrapping.
  EXPECT_EQ(Join(Run("SELECT SUM(Small), AVG(Small) FROM D")), "98301|32767");
  // The hidden working columns stay out of the result's fields.
  auto query = Query("SELECT AVG(Small) FROM D");
  query->Open();
  EXPECT_EQ(query->FieldCount(), 1);
}

// Both rows of U with G = 9 have no partner in T and come out once each with a NULL name. The row
// with G = 1 meets two rows of T and comes out twice.
TEST_F(IsamQueryTest, LeftOuterJoinExtendsUnmatchedRowsWithNulls) {
  EXPECT_EQ(Join(Run("SELECT U.G, U.Name, T.Name FROM U LEFT OUTER JOIN T ON U.G = T.G ORDER BY U.G, T.Name")),
            "1|b|A; 1|b|b; 9|z|-; 9|z|-");
}

// Tags 1, 2 and 4 pass: 3 has FromArc Y, 7 has no match in CAT_CAT and 5 none in Results_1. "N" in
// double quotes is read as a text constant, while the double quotes after FROM hold table names.
TEST_F(IsamQueryTest, ReportJoinOrdersWithoutCase) {
  testing::CreateTestTable(Folder(), "Results_1", {{"FTag", storage::kFieldInteger}, {"FromArc", storage::kFieldString, 1}});
  testing::CreateTestTable(Folder(), "CAT_CAT", {{"Tag", storage::kFieldInteger}, {"FileName", storage::kFieldString, 20}});
  Append("Results_1", {{"1", "N"}, {"2", "N"}, {"3", "Y"}, {"4", "N"}, {"7", "N"}});
  Append("CAT_CAT", {{"1", "b.mp3"}, {"2", "A.MP3"}, {"3", "c.txt"}, {"4", "a.txt"}, {"5", "e"}});
  EXPECT_EQ(Join(Run("SELECT * FROM \"Results_1\", \"CAT_CAT\" WHERE (FTag = Tag) AND (FromArc = \"N\") "
                     "ORDER BY FileName NOCASE")),
            "2|N|2|A.MP3; 4|N|4|a.txt; 1|N|1|b.mp3");
}

// Orders the table's indexes also hold, in whole, in part, with or without
// case, come out as the sort gives them: equal sort values keep the
// table's own record order, not an index's. The first column of each row
// is compared.
TEST_F(IsamQueryTest, OrdersIndexesAlsoHoldComeOutAsTheSortGivesThem) {
  testing::CreateTestTable(Folder(), "K",
                           {{"Name", storage::kFieldString, 10}, {"Vol", storage::kFieldString, 6},
                            {"N", storage::kFieldInteger}},
                           {{"ByNameVol", {1, 2}, true, true}, {"ByVol", {2}}, {"ByNameN", {1, 3}, false, true}});
  Append("K", {{"song", "V2", "1"}, {"Apple", "V2", "2"}, {"SONG", "V1", "3"}, {"beta", "V1", "4"},
               {"Song", "V3", "5"}, {"apple", "V1", "6"}});
  // Both statements run after the indexes exist, so the indexes have been updated and not just
  // built. The new row comes last in the table's order, as the first case shows.
  Query("DELETE FROM K WHERE N = 1")->ExecuteSql();
  Query("INSERT INTO K VALUES ('Zed', 'V2', 8)")->ExecuteSql();
  struct TCase {
    const char* Sql;
    const char* Rows;
    int32_t MaxRows = -1;
  };
  // NOCASE at the end covers the whole list: under Name, Vol NOCASE the names apple and Apple are
  // equal, so Vol puts 6 (V1) before 2 (V2). Under Name NOCASE alone the two tie, and 2 comes
  // first because it was stored first. With case, capitals sort before small letters, so Zed (8)
  // precedes apple (6).
  const TCase cases[] = {
      {"SELECT N FROM K", "2; 3; 4; 5; 6; 8"},
      {"SELECT N, Name, Vol FROM K ORDER BY Name, Vol NOCASE", "6; 2; 4; 3; 5; 8"},
      // Only part of the key: equal names keep the table's order.
      {"SELECT N, Name, Vol FROM K ORDER BY Name NOCASE", "2; 6; 4; 3; 5; 8"},
      // With case, and the other way round.
      {"SELECT N, Name, Vol FROM K ORDER BY Name, Vol", "2; 3; 5; 8; 6; 4"},
      {"SELECT N, Name, Vol FROM K ORDER BY Name DESC, Vol DESC NOCASE", "8; 5; 3; 4; 2; 6"},
      {"SELECT N, Name, Vol FROM K ORDER BY Vol, Name NOCASE", "6; 4; 3; 2; 8; 5"},
      // A key that is not unique: equal volumes keep the table's order.
      {"SELECT N, Vol FROM K ORDER BY Vol", "3; 4; 6; 2; 8; 5"},
      {"SELECT N, Name FROM K ORDER BY Name, N", "2; 3; 5; 8; 6; 4"},
      {"SELECT N, Name, Vol FROM K WHERE Vol = 'V1' ORDER BY Name, Vol NOCASE", "6; 4; 3"},
      {"SELECT N, Name, Vol FROM K WHERE N > 100 ORDER BY Name, Vol NOCASE", ""},
      {"SELECT N, Name, Vol FROM K ORDER BY Name, Vol NOCASE TOP 2", "6; 2"},
      {"SELECT N, Name, Vol FROM K ORDER BY Name, Vol NOCASE", "6; 2; 4", 3},
      {"SELECT DISTINCT Name FROM K ORDER BY Name NOCASE", "Apple; apple; beta; SONG; Song; Zed"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    std::vector<std::string> firsts;
    // A row without '|' makes find return npos, and substr then keeps the whole row, as for SELECT
    // N alone.
    for (const std::string& row : Run(c.Sql, c.MaxRows)) firsts.push_back(row.substr(0, row.find('|')));
    EXPECT_EQ(Join(firsts), c.Rows);
  }
}

// The joined rows come in the nested loops' order, which the sort keeps
// between rows of equal sort values: repeated and missing keys, a NULL
// key, names equal but for case, and empty sides.
TEST_F(IsamQueryTest, JoinedRowsKeepTheLoopsOrderBetweenEqualSortValues) {
  testing::CreateTestTable(Folder(), "R", {{"FTag", storage::kFieldInteger}, {"FromArc", storage::kFieldString, 1}});
  testing::CreateTestTable(Folder(), "C", {{"Tag", storage::kFieldInteger}, {"FileName", storage::kFieldString, 20}},
                           {{"ByTag", {1}, false, true}});
  testing::CreateTestTable(Folder(), "E", {{"FTag", storage::kFieldInteger}, {"FromArc", storage::kFieldString, 1}});
  Append("R", {{"5", "N"}, {"2", "N"}, {"", "N"}, {"9", "N"}, {"4", "Y"}, {"2", "N"}, {"1", "N"}, {"3", "N"}});
  Append("C", {{"1", "b.mp3"}, {"2", "A.MP3"}, {"3", "a.mp3"}, {"4", "B.MP3"}, {"5", "a.MP3"}});
  // In the first case the loops follow R, whose matching tags come as 5, 2, 4, 2, 1, 3. The names
  // equal to a.mp3 without case keep that order, 5, 2, 2, 3, and so do 4 and 1 for b.mp3. When C
  // drives, the same names follow C's order instead: 2, 2, 3, 5. E is never filled.
  const struct {
    const char* Sql;
    const char* Rows;
  } cases[] = {
      {"SELECT FTag, FileName FROM R, C WHERE (FTag = Tag) ORDER BY FileName NOCASE",
       "5|a.MP3; 2|A.MP3; 2|A.MP3; 3|a.mp3; 4|B.MP3; 1|b.mp3"},
      // A condition left on one side lets the planner choose the driving
      // table: the catalog side, the smaller.
      {"SELECT FTag, FileName FROM R, C WHERE (FTag = Tag) AND (FromArc = \"N\") ORDER BY FileName NOCASE",
       "2|A.MP3; 2|A.MP3; 3|a.mp3; 5|a.MP3; 1|b.mp3"},
      {"SELECT FTag, FileName FROM R, C WHERE (FTag = Tag) ORDER BY FileName",
       "2|A.MP3; 2|A.MP3; 4|B.MP3; 5|a.MP3; 3|a.mp3; 1|b.mp3"},
      {"SELECT FTag, FileName FROM R, C WHERE (FTag = Tag)", "5|a.MP3; 2|A.MP3; 4|B.MP3; 2|A.MP3; 1|b.mp3; 3|a.mp3"},
      {"SELECT FTag, FileName FROM E, C WHERE (FTag = Tag) ORDER BY FileName NOCASE", ""},
      {"SELECT FTag, FileName FROM R, C WHERE (FTag = Tag) AND (FromArc = \"X\") ORDER BY FileName NOCASE", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(Join(Run(c.Sql)), c.Rows);
  }
}

TEST_F(IsamQueryTest, LiveOrCannedDecision) {
  testing::CreateTestTable(Folder(), "I", {{"K", storage::kFieldInteger}, {"Name", storage::kFieldString, 10}},
                           {{"ByName", {2}}});
  struct TCase {
    const char* Sql;
    bool Live;
    int32_t MaxRows = -1;
  };
  const TCase cases[] = {
      {"SELECT * FROM I WHERE (K > 1)", true},
      {"SELECT * FROM I ORDER BY Name", true},
      {"SELECT * FROM I ORDER BY Name DESC", false},
      {"SELECT * FROM I ORDER BY Name NOCASE", false},
      {"SELECT K + 1 FROM I ORDER BY 1", false},
      {"SELECT * FROM I TOP 1", false},
      {"SELECT DISTINCT Name FROM I", false},
      {"SELECT Name, COUNT(*) FROM I GROUP BY Name", false},
      {"SELECT COUNT(*) FROM I", false},
      {"SELECT * FROM I, U", false},
      {"SELECT * FROM I WHERE K IN (SELECT G FROM U)", false},
      {"SELECT K FROM I UNION SELECT G FROM U", false},
      {"SELECT * FROM I", false, 0},
      {"SELECT * FROM I", false, 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    auto query = Query(c.Sql);
    query->SetRequestLive(true);
    query->SetMaxRowCount(c.MaxRows);
    query->Open();
    EXPECT_EQ(query->Statement()->ResultIsLive, c.Live);
    // A canned result is a copy: it refuses edits.
    EXPECT_EQ(query->GetCanModify(), c.Live);
  }
}

// The files of the canned result tables in the private folder.
size_t CannedTables(const std::string& folder) {
  // Just the .DAT file is counted, so a result table counts once even if it has other files beside
  // it.
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".DAT") ++n;
  return n;
}

// How long the copy lives depends on who prepared the statement. After PrepareSql it outlives
// Close and goes with UnprepareSql; when Open did the preparing, Close removes it. Destroying an
// open, prepared query removes it too.
TEST_F(IsamQueryTest, CannedTableLivesUntilUnprepareOrFree) {
  const std::string folder = GetDefaultSession().PrivateDir();
  auto query = Query("SELECT DISTINCT Name FROM T");
  query->PrepareSql();
  query->Open();
  EXPECT_EQ(CannedTables(folder), 1u);
  query->Close();
  EXPECT_TRUE(query->Prepared());
  EXPECT_EQ(CannedTables(folder), 1u);
  query->UnprepareSql();
  EXPECT_EQ(CannedTables(folder), 0u);

  query->Open();
  EXPECT_EQ(CannedTables(folder), 1u);
  // Opened without an explicit prepare: closing lets it go.
  query->Close();
  EXPECT_EQ(CannedTables(folder), 0u);

  query->PrepareSql();
  query->Open();
  query.reset();
  EXPECT_EQ(CannedTables(folder), 0u);
}

// A child process opens a query and exits with it still open; the parent then checks that the
// folder the child reported is gone. Nothing deletes the child's query, so its destructor cannot
// be what removes the table.
TEST_F(IsamQueryTest, CannedTableGoneAtProcessExit) {
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(channel[0]);
    // A fresh private folder of the child's own, kept open at exit.
    // The per-process folder, which goes when the process ends.
    GetDefaultSession().SetPrivateDir("");
    auto* query = new TIsamQuery();
    query->SetDatabaseName(Folder());
    query->SetSQL("SELECT DISTINCT Name FROM T");
    query->PrepareSql();
    query->Open();
    const std::string folder = query->Statement()->MasterQuery->ResultDatabase->Path;
    const std::string line = folder + "\n" + std::to_string(CannedTables(folder)) + "\n";
    (void)!write(channel[1], line.data(), line.size());
    close(channel[1]);
    // std::exit runs the destructors of static objects, among them the one that frees the session
    // list; _exit would skip them.
    std::exit(0);
  }
  // The parent has to close its own write end, or read would never see the end of the data and the
  // loop below would hang.
  close(channel[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(channel[0]);
  int status = 0;
  // The child removes its folder after it has closed the pipe, so the end of the data is not
  // enough: the parent must wait for the exit before it looks.
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  const std::string folder = text.substr(0, text.find('\n'));
  EXPECT_EQ(text.substr(text.find('\n') + 1), "1\n") << folder;
  EXPECT_FALSE(std::filesystem::exists(folder + "/")) << folder;
}

TEST_F(IsamQueryTest, ParametersOfTwoHundredFiftyAndFiftyOneCharactersAndNull) {
  testing::CreateTestTable(Folder(), "L", {{"Name", storage::kFieldString, 250}});
  const std::string long250(250, 'x');
  Append("L", {{long250}, {"short"}, {""}});
  auto query = Query("SELECT COUNT(*) FROM L WHERE (Name = :P) OR (Name LIKE :Q)");
  struct TCase {
    std::string P;
    bool Null;
    const char* Count;
  };
  // The column is 250 wide, so the text of 251 characters can match no row. It must not be cut on
  // the way, though: its first 250 characters would find the first row.
  const TCase cases[] = {
      {long250, false, "1"},
      {long250 + "y", false, "0"},
      {"short", false, "1"},
      // NULL reaches the engine as NULL, and so does a text of blanks: the
      // engine's equality finds the row whose Name is NULL.
      {"", true, "1"},
      {"   ", false, "1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.P.size());
    // Does nothing on the first pass; later it closes the query so that Open runs it again with
    // the new values.
    query->Close();
    query->ParamByName("P").SetAsString(c.P);
    if (c.Null) query->ParamByName("P").Clear();
    // No name begins with zz, so the LIKE side adds no row and P alone decides the count.
    query->ParamByName("Q").SetAsString("zz%");
    query->Open();
    EXPECT_EQ(Join(Rows(*query)), c.Count);
  }
  EXPECT_EQ(EngineParameterValue(query->ParamByName("Q")).DataType, storage::kFieldString);
  query->ParamByName("Q").SetAsString(long250 + "y");
  const TParameterValue memo = EngineParameterValue(query->ParamByName("Q"));
  EXPECT_EQ(memo.DataType, storage::kFieldBlob);
  EXPECT_EQ(memo.SubType, storage::kSubtypeMemo);
}

TEST_F(IsamQueryTest, ParameterTextReadsAsTheEngineReadsConstantsOrRaisesItsConversionError) {
  using platform::EncodeDate;
  using platform::EncodeTime;
  // Each good text gives the same engine value as the parameter's own type.
  const struct {
    data::TFieldType Type;
    const char* Text;
    data::TVariant Native;
  } good[] = {
      {data::ftSmallint, "-12", int64_t{-12}},
      {data::ftInteger, " 42", int64_t{42}},
      {data::ftWord, "65535", int64_t{65535}},
      {data::ftAutoInc, "7", int64_t{7}},
      {data::ftLargeint, "9000000000", int64_t{9'000'000'000}},
      {data::ftBoolean, "true", true},
      {data::ftBoolean, "FALSE", false},
      {data::ftFloat, "1.5", 1.5},
      {data::ftFloat, "-2E3", -2000.0},
      {data::ftCurrency, "-0.25", -0.25},
      {data::ftBCD, "12.3456", 12.3456},
      {data::ftDate, "2024-1-2", EncodeDate(2024, 1, 2)},
      {data::ftTime, "13:05:07", EncodeTime(13, 5, 7, 0)},
      {data::ftTime, "1:05 PM", EncodeTime(13, 5, 0, 0)},
      {data::ftDateTime, "2024-01-02 13:05", EncodeDate(2024, 1, 2) + EncodeTime(13, 5, 0, 0)},
  };
  // Text and native value go through the same function under the same type and must give equal
  // bytes, so the test need not know the engine's byte layout.
  for (const auto& c : good) {
    SCOPED_TRACE(c.Text);
    data::TParam text("P"), native("P");
    text.SetDataType(c.Type);
    text.SetValue(std::string(c.Text));
    native.SetDataType(c.Type);
    native.SetValue(c.Native);
    EXPECT_EQ(EngineParameterValue(text).Bytes, EngineParameterValue(native).Bytes);
  }
  // A text that is not wholly a value of the type is refused, never cut.
  const struct {
    data::TFieldType Type;
    const char* Text;
    const char* Message;
  } bad[] = {
      {data::ftSmallint, "1 2", "'1 2' is not a valid integer value"},
      {data::ftInteger, "12abc", "'12abc' is not a valid integer value"},
      {data::ftWord, "x", "'x' is not a valid integer value"},
      {data::ftAutoInc, "3.5", "'3.5' is not a valid integer value"},
      {data::ftLargeint, "9e9", "'9e9' is not a valid integer value"},
      {data::ftBoolean, "yes", "'yes' is not a valid boolean"},
      {data::ftFloat, "1.5kg", "'1.5kg' is not a valid floating point value"},
      {data::ftCurrency, "abc", "'abc' is not a valid floating point value"},
      {data::ftBCD, "12abc", "'12abc' is not a valid floating point value"},
      {data::ftDate, "1/2/2024", "'1/2/2024' is not a valid date"},
      {data::ftDate, "2024-02-30", "'2024-02-30' is not a valid date"},
      {data::ftTime, "25:00", "'25:00' is not a valid time"},
      {data::ftDateTime, "2024-13-01 10:00", "'2024-13-01 10:00' is not a valid date and time"},
  };
  // A looser reader would let some of these pass: 12abc has a number at its front, 9e9 is a number
  // but not written as an integer, and 2024-02-30 has the right form for a day that does not
  // exist.
  for (const auto& c : bad) {
    SCOPED_TRACE(c.Text);
    data::TParam param("P");
    param.SetDataType(c.Type);
    param.SetValue(std::string(c.Text));
    try {
      EngineParameterValue(param);
      ADD_FAILURE() << "converted";
    } catch (const platform::EConvertError& error) {
      EXPECT_STREQ(error.what(), c.Message);
    }
  }
  // Through the query component, a bad text stops the statement before it runs.
  auto query = Query("SELECT G FROM T WHERE G = :G");
  query->ParamByName("G").SetDataType(data::ftInteger);
  query->ParamByName("G").SetValue(std::string("2x"));
  EXPECT_THROW(query->Open(), platform::EConvertError);
  query->ParamByName("G").SetValue(std::string("2"));
  query->Open();
  EXPECT_EQ(Join(Rows(*query)), "2; 2");
}

TEST_F(IsamQueryTest, NamedParametersAreFoundOutsideQuotesAndBrackets) {
  data::TParams params;
  std::vector<std::string> markers;
  EXPECT_EQ(params.ParseSQL("SELECT ':A', [x:B], \"y:C\" FROM t WHERE a = :Old AND b = :New AND c = :old", true,
                            markers),
            "SELECT ':A', [x:B], \"y:C\" FROM t WHERE a = ? AND b = ? AND c = ?");
  // Old and old are one parameter, as names match without case. markers still has an entry for
  // each question mark, in order, so every position can be given its value.
  EXPECT_EQ(params.Count(), 2);
  EXPECT_EQ(markers, (std::vector<std::string>{"Old", "New", "old"}));
}

TEST_F(IsamQueryTest, SyntaxErrorUnpreparesWithTheMessage) {
  auto query = Query("SELECT G FROM T WHERE");
  try {
    query->Open();
    FAIL() << "no error";
  } catch (const storage::EIsamEngineError& error) {
    EXPECT_EQ(error.ErrorCode, kSqlParseError);
    EXPECT_NE(error.ExtraText.find("expected"), std::string::npos) << error.ExtraText;
  }
  // A failed prepare holds on to nothing, neither a statement nor a use of the database, so the
  // same query can take a new text and open.
  EXPECT_FALSE(query->Prepared());
  EXPECT_TRUE(query->DatabaseUse().none());
  query->SetSQL("SELECT G FROM T WHERE G = 3");
  query->Open();
  EXPECT_EQ(Join(Rows(*query)), "3");
}

TEST_F(IsamQueryTest, AbortFlagStopsTheStatementAndLeavesNoPartialResult) {
  std::vector<TRow> many;
  for (int i = 0; i < 200; ++i) many.push_back({std::to_string(i), std::to_string(i), "n"});
  Append("T", many);
  auto query = Query("SELECT DISTINCT X FROM T");
  int reports = 0;
  query->OnQueryProgress = [&](TIsamQuery&, uint16_t percent, bool& abort) {
    ++reports;
    // The abort falls in the middle of the run, at the first report of 40 percent or more, when
    // some distinct values may already have been stored.
    if (percent >= 40) abort = true;
  };
  query->PrepareSql();
  EXPECT_THROW(query->Open(), platform::EAbort);
  EXPECT_GT(reports, 0);
  EXPECT_FALSE(query->Active());
  EXPECT_TRUE(query->Prepared());
  // The explicit prepare keeps the statement and its result cursor after the failed Open. The
  // cursor shows no rows, so nothing stored before the abort can pass for a result.
  EXPECT_EQ(query->Statement()->MasterQuery->ResultCursor->VisibleRecordCount(), 0);
  query->OnQueryProgress = nullptr;
  query->Open();
  // X now has the values 0 to 199, which include the fixture's 5, 7, 1 and 2, plus -5, -3 and
  // NULL: 203 in all.
  EXPECT_EQ(query->RecordCount(), 203);
}

// A query's reads share lock rounds of a few hundred rows, never held while
// the progress callback runs: the callback may write to a source table.
TEST_F(IsamQueryTest, AQueryOverManyRowsLetsItsProgressCallbackWriteToItsSourceTable) {
  std::vector<TRow> many;
  // i % 3 == 0 holds for 0, 3 and so on up to 699, which makes 234 rows with G = 1; the other 466
  // get 9.
  for (int i = 0; i < 700; ++i) many.push_back({std::to_string(i % 3 == 0 ? 1 : 9), std::to_string(i), "m"});
  Append("T", many);
  auto query = Query("SELECT X, Name FROM T WHERE G = 1 ORDER BY X");
  int writes = 0;
  query->OnQueryProgress = [&](TIsamQuery&, uint16_t, bool&) {
    // The inserted rows have G = 8, which the WHERE leaves out, so the number of writes does not
    // change the expected result. The insert is a query of its own without a handler, so the
    // callback does not call itself.
    auto insert = Query("INSERT INTO T (G, X, Name) VALUES (8, 0, 'w')");
    insert->ExecuteSql();
    ++writes;
  };
  query->Open();
  EXPECT_GT(writes, 1);
  const std::vector<std::string> rows = Rows(*query);
  // Two rows of the fixture (X NULL and 5) and every third added one.
  ASSERT_EQ(rows.size(), 2u + 234u);
  EXPECT_EQ(rows.front(), "-|A");
  EXPECT_EQ(rows.back(), "699|m");
  // The handler holds a reference to writes, which is destroyed before query is, so the handler is
  // taken off first.
  query->OnQueryProgress = nullptr;
}

TEST_F(IsamQueryTest, SeveralStatementsAddTheirRows) {
  auto query = Query("SELECT G FROM T WHERE G = 1; SELECT G FROM U;");
  query->ExecuteSql();
  // Two rows come from T and three from U. The count adds both statements, but the open result is
  // that of the last one.
  EXPECT_EQ(query->RowsAffected(), 5);
  EXPECT_EQ(Join(Rows(*query)), "1; 9; 9");
}

TEST_F(IsamQueryTest, OpeningAStatementWithoutRowsIsRefusedBeforeItRuns) {
  // The transaction statements are not prepared, so only running them
  // could change anything.
  auto query = Query("START TRANSACTION");
  try {
    query->Open();
    FAIL() << "opened";
  } catch (const data::EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Error creating table handle.");
  }
  EXPECT_FALSE(query->Active());
}

TEST_F(IsamQueryTest, ATextOfSeveralStatementsOpensOnTheRowsOfItsLast) {
  auto query = Query("DELETE FROM T WHERE G = 2; SELECT G, X FROM T WHERE G IS NOT NULL");
  query->Open();
  EXPECT_EQ(Join(Rows(*query)), "1|5; 1|-; 3|7");
  // The DELETE takes 2 rows and the SELECT finds 3.
  EXPECT_EQ(query->RowsAffected(), 5);
  query->Close();
  // A lone DELETE is refused before it runs.
  auto lone = Query("DELETE FROM T");
  EXPECT_THROW(lone->Open(), data::EDatabaseError);
  EXPECT_EQ(Join(Run("SELECT COUNT(*) FROM T")), "5");
  // A text whose last statement has no rows runs and then is refused.
  auto last = Query("SELECT G FROM T; DELETE FROM T WHERE G = 1");
  try {
    last->Open();
    FAIL() << "opened";
  } catch (const data::EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Error creating table handle.");
  }
  EXPECT_FALSE(last->Active());
  // The DELETE did run before the refusal: of the five rows left, the two with G = 1 are gone.
  EXPECT_EQ(Join(Run("SELECT COUNT(*) FROM T")), "3");
}

TEST_F(IsamQueryTest, MarkersKeepTheirValueWithoutADescriptorAndIgnoreExtraOnes) {
  TIsamDatabase& db = GetDefaultSession().OpenDatabase(Folder(), nullptr);
  {
    // The inner block destroys the statement before the database is given back, since the
    // statement works on the database's handle and CloseDatabase can free a temporary database.
    TQueryStatement statement(db.Handle());
    statement.PrepareStatement("SELECT G FROM T WHERE (G = ?) OR (G = ?) OR (G = ?)");
    // Builds a four-byte integer, low byte first. Only that byte is filled, so it serves values
    // from 0 to 255.
    auto integer = [](int32_t v) {
      TParameterValue value;
      value.DataType = storage::kFieldInteger;
      value.IsNull = false;
      value.Bytes = {static_cast<uint8_t>(v), 0, 0, 0};
      return value;
    };
    storage::TDataCursor* cursor = nullptr;
    // Four values for three markers: the last is ignored, and G = 1, 2 or 3 finds 2 + 2 + 1 = 5
    // rows.
    statement.ExecuteStatement(cursor, {integer(1), integer(2), integer(3), integer(4)}, false);
    EXPECT_EQ(statement.RowsAffected, 5);
    // The third marker keeps 3.
    statement.ExecuteStatement(cursor, {integer(7), integer(2)}, false);
    // No row has G = 7, two have 2, and one has the kept 3.
    EXPECT_EQ(statement.RowsAffected, 3);
  }
  GetDefaultSession().CloseDatabase(&db);
}

TEST_F(IsamQueryTest, MasterSuppliesParametersAndMovesTheDetail) {
  testing::TTestDataSet master;
  master.SetDatabaseName(Folder());
  master.TableName = "U";
  data::TDataSource source(&master);
  master.Open();
  auto detail = Query("SELECT Name FROM T WHERE G = :G ORDER BY Name");
  detail->SetDataSource(&source);
  detail->Open();
  EXPECT_EQ(Join(Rows(*detail)), "A; b");
  master.Next();
  // Moving the master is enough: the detail has run again with G = 9, which T does not have,
  // without being reopened here.
  EXPECT_EQ(Join(Rows(*detail)), "");
  detail->Close();
  master.Close();
}

}  // namespace
}  // namespace query
