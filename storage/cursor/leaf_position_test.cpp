// A cursor keeps only part of the leaf it stands on. Whatever changes the
// index after it moved there (its own posts, another cursor, another
// process, a rollback), its next steps must follow the index as it is now.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "storage/cursor/cursor_testing.h"
#include "storage/cursor/data_cursor.h"
#include "storage/files/file_list.h"
#include "storage/tables/open_table.h"
#include "storage/tables/transactions.h"

namespace storage {
namespace {

using testing::Field;
using testing::TCursorTest;

constexpr uint16_t kCode = 1, kName = 2;
constexpr int kRows = 600;  // several leaves of ByName

std::string NameOf(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "n%05d", n);
  return text;
}

class LeafPositionTest : public TCursorTest {
 public:
  void SetUp() override {
    TCursorTest::SetUp();
    MakeTable("Names");
  }
  // A new table of kRows rows, the one the test works on from now.
  void MakeTable(const std::string& name) {
    testing::TTableSpec spec{.Fields = {Field("Code", kFieldInteger), Field("Name", kFieldString, 40)}};
    spec.Indexes[0].FieldNumbers[0] = kCode;
    spec.Indexes[1].Name = "ByName";
    spec.Indexes[1].FieldNumbers[0] = kName;
    spec.IndexCount = 1;
    Create(name, spec);
    Table = name;
    Model.clear();
    auto filler = OpenCursor(Table);
    for (int n = 0; n < kRows; ++n) Append(*filler, 10 * n);
  }

  // Names are ten apart, so new ones fit between any two.
  void Append(TDataCursor& c, int n, bool reposition = false) {
    std::vector<uint8_t> row = NewRecord(c);
    SetInt(c, row, kCode, n);
    SetText(c, row, kName, NameOf(n));
    c.AppendRecord(row.data(), reposition);
    Model.insert(n);
  }
  void Delete(TDataCursor& c, int n) {
    ASSERT_TRUE(FindName(c, n));
    c.DeleteRecord(nullptr, false);
    Model.erase(n);
  }
  static bool FindName(TDataCursor& c, int n) {
    std::vector<uint8_t> key = NewRecord(c);
    SetText(c, key, kName, NameOf(n));
    return c.Find(false, key.data(), 1, false, 0, nullptr);
  }
  std::unique_ptr<TDataCursor> ByName() {
    auto c = OpenCursor(Table);
    c->SelectIndex("ByName");
    return c;
  }
  // The number a row's name was made from.
  static int NumberOf(TDataCursor& c, const std::vector<uint8_t>& row) {
    return std::stoi(GetText(c, row, kName).substr(1));
  }
  static int CurrentName(TDataCursor& c) {
    std::vector<uint8_t> row(c.RecordSize);
    EXPECT_EQ(c.GetCurrentRecord(row.data(), false), 0);
    return NumberOf(c, row);
  }

  // From a cursor standing on `at` (or near where it stood, when `at` is
  // gone): the rows after it, forward to the end, then the whole index
  // backward from the end, against the model.
  void ExpectWalksFrom(TDataCursor& c, int at) {
    std::vector<int> forward;
    std::vector<uint8_t> row(c.RecordSize);
    while (c.GetNextRecord(row.data()) == 0) forward.push_back(NumberOf(c, row));
    EXPECT_EQ(forward, std::vector<int>(Model.upper_bound(at), Model.end()));
    c.SetToEnd();
    std::vector<int> backward;
    while (c.GetPriorRecord(row.data()) == 0) backward.push_back(NumberOf(c, row));
    EXPECT_EQ(backward, std::vector<int>(Model.rbegin(), Model.rend()));
  }
  // The cursor's record number and bookmark where it stands on `at`.
  void ExpectStandingOn(TDataCursor& c, int at) {
    ASSERT_EQ(CurrentName(c), at);
    EXPECT_EQ(c.CurrentRecordNumber(), std::distance(Model.begin(), Model.find(at)) + 1);
    auto other = ByName();
    ASSERT_TRUE(FindName(*other, at));
    EXPECT_EQ(c.ReadBookmark(), other->ReadBookmark());
  }

  std::string Table;
  std::set<int> Model;
};

TEST_F(LeafPositionTest, OwnPostsMoveTheCursorOnTheChangedLeaf) {
  struct Case {
    const char* name;
    std::function<int(LeafPositionTest&, TDataCursor&)> change;  // where the cursor stands after
  };
  const Case cases[] = {
      {"append before, repositioned onto it",
       [](LeafPositionTest& t, TDataCursor& c) {
         t.Append(c, 2995, true);
         return 2995;
       }},
      {"append after, repositioned onto it",
       [](LeafPositionTest& t, TDataCursor& c) {
         t.Append(c, 3005, true);
         return 3005;
       }},
      {"appends that split the leaf",
       [](LeafPositionTest& t, TDataCursor& c) {
         for (int n = 2901; n < 3000; n += 1)
           if (n % 10 != 0) t.Append(c, n, true);
         return 2999;
       }},
      {"delete of the next row",
       [](LeafPositionTest& t, TDataCursor& c) {
         t.Delete(c, 3010);
         EXPECT_TRUE(FindName(c, 3000));
         return 3000;
       }},
      {"edit that moves the row to another leaf",
       [](LeafPositionTest& t, TDataCursor& c) {
         std::vector<uint8_t> row(c.RecordSize);
         EXPECT_EQ(c.GetCurrentRecord(row.data(), false), 0);
         EXPECT_EQ(c.GetCurrentRecord(row.data(), true), 0);
         SetText(c, row, kName, NameOf(5005));
         c.ModifyRecord(row.data(), true, true);
         t.Model.erase(3000);
         t.Model.insert(5005);
         return 5005;
       }},
  };
  int round = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    MakeTable("Own" + std::to_string(++round));
    auto c = ByName();
    ASSERT_TRUE(FindName(*c, 3000));
    const int at = k.change(*this, *c);
    ExpectStandingOn(*c, at);
    ExpectWalksFrom(*c, at);
  }
}

TEST_F(LeafPositionTest, AnotherCursorsChangesAreFollowed) {
  struct Case {
    const char* name;
    std::function<void(LeafPositionTest&, TDataCursor&)> change;
  };
  const Case cases[] = {
      {"insert just before and after", [](LeafPositionTest& t, TDataCursor& w) {
         t.Append(w, 2999);
         t.Append(w, 3001);
       }},
      {"inserts that split the leaf", [](LeafPositionTest& t, TDataCursor& w) {
         for (int n = 2500; n < 3500; ++n)
           if (n % 10 != 0) t.Append(w, n);
       }},
      {"deletes of the rows around", [](LeafPositionTest& t, TDataCursor& w) {
         t.Delete(w, 2990);
         t.Delete(w, 3010);
       }},
      {"deletes that empty the leaves after", [](LeafPositionTest& t, TDataCursor& w) {
         for (int n = 3010; n < 4500; n += 10) t.Delete(w, n);
       }},
  };
  int round = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    MakeTable("Other" + std::to_string(++round));
    auto reader = ByName();
    ASSERT_TRUE(FindName(*reader, 3000));
    auto writer = ByName();
    k.change(*this, *writer);
    ExpectStandingOn(*reader, 3000);
    ExpectWalksFrom(*reader, 3000);
  }
}

TEST_F(LeafPositionTest, TheRowStoodOnDeletedByAnotherCursor) {
  auto reader = ByName();
  ASSERT_TRUE(FindName(*reader, 3000));
  auto writer = ByName();
  Delete(*writer, 3000);
  // It finds its way back to the row that followed.
  ExpectStandingOn(*reader, 3010);
  ExpectWalksFrom(*reader, 3010);
}

TEST_F(LeafPositionTest, RolledBackInsertsAreNotVisited) {
  auto reader = ByName();
  ASSERT_TRUE(FindName(*reader, 3000));
  const std::set<int> before = Model;
  StartTransactionOp(*Database, false);
  auto writer = ByName();
  for (int n = 2900; n < 3100; ++n)
    if (n % 10 != 0) Append(*writer, n);
  // The reader moves onto rows of the transaction, then they are undone.
  ASSERT_TRUE(FindName(*reader, 3001));
  ExpectStandingOn(*reader, 3001);
  RollbackTransactionOp(*Database, false);
  Model = before;
  ExpectStandingOn(*reader, 3010);
  EXPECT_EQ(reader->TableRecordCount(), kRows);
  ExpectWalksFrom(*reader, 3010);
  ASSERT_TRUE(FindName(*reader, 3000));
  ExpectStandingOn(*reader, 3000);
  ExpectWalksFrom(*reader, 3000);
}

TEST_F(LeafPositionTest, AnotherProcessesCommitIsFollowed) {
  // Every read looks for other processes' changes, not only those that
  // reach the files.
  Session.StrictChangeDetection = true;
  auto reader = ByName();
  ASSERT_TRUE(FindName(*reader, 3000));
  ExpectStandingOn(*reader, 3000);
  int toParent[2];
  ASSERT_EQ(::pipe(toParent), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(toParent[0]);
    int status = 1;
    try {
      DestroyFileList();  // its own handles, so its own locks
      TDataSession session(false);
      TDataDirectory* database = session.OpenDataDirectory("Test", Folder.Folder, false);
      TDataCursor writer(database);
      writer.StoreTableName("Names");
      writer.OpenCursor();
      writer.SelectIndex("ByName");
      StartTransactionOp(*database, false);
      for (int n = 2950; n < 3050; ++n)
        if (n % 10 != 0) Append(writer, n);
      for (int n = 3010; n < 3200; n += 10) Delete(writer, n);
      CommitTransactionOp(*database, true, false, false);
      writer.CloseCursor(true);
      status = 0;
    } catch (...) {
    }
    (void)!::write(toParent[1], "x", 1);
    platform::OsExitNow(status);
  }
  ::close(toParent[1]);
  char ch = 0;
  EXPECT_EQ(::read(toParent[0], &ch, 1), 1);
  ::close(toParent[0]);
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int n = 2950; n < 3050; ++n)
    if (n % 10 != 0) Model.insert(n);
  for (int n = 3010; n < 3200; n += 10) Model.erase(n);
  ExpectStandingOn(*reader, 3000);
  ExpectWalksFrom(*reader, 3000);
}

}  // namespace
}  // namespace storage
