/*
 * Checks ranges, searches, bookmarks and locks on one small table, first with cursors of one
 * session and then across two processes. The fixture creates the table and Fill gives it six
 * records whose order differs by index, so each test can name the codes it expects to read back.
 * TwoProcesses forks a child with its own session and holds it at a pipe, so that its post or its
 * record lock is in place while the parent checks what it sees.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files.h"
#include "storage/cursor/cursor_testing.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/field_types.h"
#include "storage/files/file_list.h"
#include "storage/runtime/engine_error.h"
#include "storage/tables/data_session.h"
#include "storage/tables/open_table.h"

namespace storage {
namespace {

using testing::ErrorCodeOf;
using testing::Field;
using testing::TCursorTest;

constexpr uint16_t kCode = 1, kName = 2, kAmount = 3;

// Code primary key, ByName case-insensitive, ByAmount non-unique.
class SharedCursorTest : public TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    testing::TTableSpec spec{
        .Fields = {Field("Code", kFieldInteger), Field("Name", kFieldString, 12), Field("Amount", kFieldInteger)}};
    spec.Indexes[0].FieldNumbers[0] = kCode;
    spec.Indexes[1].Name = "ByName";
    spec.Indexes[1].CaseInsensitive = true;
    spec.Indexes[1].FieldNumbers[0] = kName;
    spec.Indexes[2].Name = "ByAmount";
    spec.Indexes[2].FieldNumbers[0] = kAmount;
    spec.IndexCount = 2;
    Create("Stock", spec);
  }
  void Append(TDataCursor& c, int32_t code, const std::string& name, int32_t amount) {
    std::vector<uint8_t> row = NewRecord(c);
    SetInt(c, row, kCode, code);
    SetText(c, row, kName, name);
    SetInt(c, row, kAmount, amount);
    c.AppendRecord(row.data(), true);
  }
  // Walks from the beginning until GetNextRecord returns something other than 0, so the cursor is
  // left at the end of its order or range.
  std::vector<int32_t> Codes(TDataCursor& c) {
    std::vector<int32_t> codes;
    std::vector<uint8_t> buffer(c.RecordSize);
    c.SetToBegin();
    while (c.GetNextRecord(buffer.data()) == 0) codes.push_back(GetInt(c, buffer, kCode));
    return codes;
  }
  // Reads without asking for a lock, so it can be used while another cursor or process holds the
  // record.
  int32_t CurrentCode(TDataCursor& c) {
    std::vector<uint8_t> buffer(c.RecordSize);
    EXPECT_EQ(c.GetCurrentRecord(buffer.data(), false), 0);
    return GetInt(c, buffer, kCode);
  }
  void Fill(TDataCursor& c) {
    // Amounts 10, 20, 20, 20, 30, 40 under codes 1 to 6.
    const int32_t amounts[] = {10, 20, 20, 20, 30, 40};
    // The mixed case matters: ByName ignores case, so its order is Alpha, alpha2, bravo, Charlie,
    // delta, echo, which is codes 2, 6, 4, 5, 1, 3.
    const char* names[] = {"delta", "Alpha", "echo", "bravo", "Charlie", "alpha2"};
    for (int32_t i = 0; i < 6; ++i) Append(c, i + 1, names[i], amounts[i]);
  }
};

TEST_F(SharedCursorTest, RangesCoverTheirKeysOnly) {
  auto c = OpenCursor("Stock");
  Fill(*c);
  c->SelectIndex("byamount");  // names compare without case
  std::vector<uint8_t> low = NewRecord(*c), high = NewRecord(*c);
  struct Case {
    const char* name;
    int32_t from, to;
    bool bounded;
    std::vector<int32_t> codes;
  };
  // Bounds are inclusive: 20 to 30 takes the three records with 20 and the one with 30, codes 2 to
  // 5. Bounds that enclose no key, or that are reversed, give an empty range and not an error.
  const Case cases[] = {
      {"duplicates of both bounds", 20, 30, true, {2, 3, 4, 5}},
      {"between two keys", 21, 29, true, {}},
      {"start above end", 30, 20, true, {}},
      {"no end", 30, 0, false, {5, 6}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SetInt(*c, low, kAmount, k.from);
    SetInt(*c, high, kAmount, k.to);
    // A null high record leaves the range open at its end.
    c->SetRange(false, low.data(), 0, k.bounded ? high.data() : nullptr, 0);
    EXPECT_EQ(c->VisibleRecordCount(), static_cast<int32_t>(k.codes.size()));
    EXPECT_EQ(Codes(*c), k.codes);
  }
  SetInt(*c, low, kAmount, 20);
  SetInt(*c, high, kAmount, 40);
  c->SetRange(false, low.data(), 0, high.data(), 0);
  // Record numbers count within the range. The keys from 20 to 40 are 20, 20, 20, 30, 40, so
  // number 5 is the record with 40, code 6.
  EXPECT_TRUE(c->SetToRecordNumber(5));
  EXPECT_EQ(CurrentCode(*c), 6);
  EXPECT_EQ(c->CurrentRecordNumber(), 5);
  // Moving past the range's end stops on its last record with EOF set.
  c->SetToBegin();
  c->MoveBy(1);
  c->MoveBy(10);
  EXPECT_TRUE(c->Eof);
  EXPECT_EQ(c->CurrentRecordNumber(), 5);
  std::vector<uint8_t> buffer(c->RecordSize);
  // The record number still names the last record, but at EOF there is no current record to read,
  // hence the error code.
  EXPECT_EQ(c->GetCurrentRecord(buffer.data(), false), 8706);
  c->ResetRange();
  EXPECT_EQ(c->VisibleRecordCount(), 6);
  // An empty table: begin leaves both ends set and no record number.
  Create("Empty", {.Fields = {Field("A", kFieldInteger)}});
  auto empty = OpenCursor("Empty");
  empty->SetToBegin();
  EXPECT_TRUE(empty->Bof && empty->Eof);
  EXPECT_EQ(empty->CurrentRecordNumber(), 0);
  EXPECT_EQ(empty->VisibleRecordCount(), 0);
}

TEST_F(SharedCursorTest, FindExactNearestAndPartial) {
  auto c = OpenCursor("Stock");
  Fill(*c);
  std::vector<uint8_t> key = NewRecord(*c);
  std::vector<uint8_t> out(c->RecordSize);
  c->SelectIndex("ByName");
  SetText(*c, key, kName, "ALP");
  // A partial length of 3 compares just "ALP". Both Alpha and alpha2 match, and the search stops
  // on the first in index order.
  EXPECT_TRUE(c->Find(false, key.data(), 0, false, 3, out.data()));
  EXPECT_EQ(GetText(*c, out, kName), "Alpha");
  SetText(*c, key, kName, "CHARLIE");
  EXPECT_TRUE(c->Find(false, key.data(), 0, false, 0, out.data()));  // all key fields, any record ID
  EXPECT_EQ(GetInt(*c, out, kCode), 5);
  c->SelectIndex("");
  SetInt(*c, key, kCode, 99);
  // No code is as high as 99. The nearest search returns false but still moves and fills the
  // buffer.
  EXPECT_FALSE(c->Find(false, key.data(), 0, true, 0, out.data()));
  EXPECT_EQ(GetInt(*c, out, kCode), 6);  // on the last record
  SetInt(*c, key, kCode, 3);
  EXPECT_TRUE(c->Find(false, key.data(), 0, false, 0, nullptr));
  SetInt(*c, key, kCode, 50);
  EXPECT_FALSE(c->Find(false, key.data(), 0, false, 0, nullptr));
  EXPECT_EQ(CurrentCode(*c), 3);  // a failed exact search does not move
  EXPECT_EQ(ErrorCodeOf([&] { c->SelectIndex("Nothing"); }), 10022);
  // Natural order never finds.
  Create("Plain", {.Fields = {Field("A", kFieldInteger)}});
  auto plain = OpenCursor("Plain");
  EXPECT_FALSE(plain->Find(false, key.data(), 0, true, 0, nullptr));
}

TEST_F(SharedCursorTest, BookmarksSurviveAnotherCursorsChanges) {
  auto a = OpenCursor("Stock");
  auto b = OpenCursor("Stock");
  Fill(*a);
  a->SelectIndex("ByName");
  b->SelectIndex("ByName");
  std::vector<uint8_t> key = NewRecord(*a);
  SetText(*a, key, kName, "CHARLIE");
  ASSERT_TRUE(a->Find(false, key.data(), 0, false, 0, nullptr));
  // Taken on Charlie, which stands fourth in ByName order at this point.
  const std::vector<uint8_t> bookmark = a->ReadBookmark();
  // B deletes the records before and after, and adds one in front.
  for (const char* name : {"bravo", "delta"}) {
    SetText(*b, key, kName, name);
    std::vector<uint8_t> current(b->RecordSize);
    ASSERT_TRUE(b->Find(false, key.data(), 0, false, 0, current.data()));
    b->DeleteRecord(current.data(), true);
  }
  Append(*b, 7, "aaron", 5);
  EXPECT_EQ(CurrentCode(*a), 5);  // resynchronised onto its bookmark
  // Deleting bravo moves Charlie from 4 to 3, and aaron in front moves it back to 4. Deleting
  // delta, which stood behind it, shows in the next record being echo.
  EXPECT_EQ(a->CurrentRecordNumber(), 4);  // aaron, Alpha, alpha2, Charlie
  std::vector<uint8_t> next(a->RecordSize);
  ASSERT_EQ(a->GetNextRecord(next.data()), 0);
  EXPECT_EQ(GetText(*a, next, kName), "echo");
  EXPECT_TRUE(a->SetToBookmark(bookmark, false, false));
  EXPECT_EQ(CurrentCode(*a), 5);
  // The bookmark of a record deleted meanwhile: nearest lands on the next.
  std::vector<uint8_t> current(b->RecordSize);
  SetText(*b, key, kName, "charlie");
  ASSERT_TRUE(b->Find(false, key.data(), 0, false, 0, current.data()));
  b->DeleteRecord(current.data(), true);
  // The same bookmark gives false for an exact search and true for the nearest one, which lands on
  // echo, code 3.
  EXPECT_FALSE(a->SetToBookmark(bookmark, false, false));
  EXPECT_TRUE(a->SetToBookmark(bookmark, true, false));
  EXPECT_EQ(CurrentCode(*a), 3);
  // Another cursor of the session holding a record's lock: 10258 at once.
  ASSERT_EQ(b->GetCurrentRecord(current.data(), false), 0);
  ASSERT_EQ(b->GetCurrentRecord(current.data(), true), 0);
  int sleeps = 0;
  // Replacing Sleep counts the waits between lock attempts and keeps the test fast.
  a->Table->Sleep = [&](int) { ++sleeps; };
  ASSERT_EQ(a->SetToCursor(*b), 0);
  std::vector<uint8_t> mine(a->RecordSize);
  ASSERT_EQ(a->GetCurrentRecord(mine.data(), false), 0);
  EXPECT_EQ(ErrorCodeOf([&] { a->GetCurrentRecord(mine.data(), true); }), 10258);
  // No waits: the clash inside the session is found before any retry starts.
  EXPECT_EQ(sleeps, 0);
  // Cancelling releases B's record lock, so the same request by A now succeeds.
  b->CancelRecord();
  EXPECT_EQ(a->GetCurrentRecord(mine.data(), true), 0);
  a->CancelRecord();
}

TEST_F(SharedCursorTest, NaturalOrderBookmarksAreRecordNumbers) {
  Create("Plain", {.Fields = {Field("A", kFieldInteger)}});
  auto c = OpenCursor("Plain");
  for (int32_t i = 1; i <= 3; ++i) {
    std::vector<uint8_t> row = NewRecord(*c);
    SetInt(*c, row, 1, i * 10);
    c->AppendRecord(row.data(), true);
  }
  c->SetToRecordNumber(2);
  // The number is stored with its lowest byte first, so record 2 reads as 2, 0, 0, 0.
  EXPECT_EQ(c->ReadBookmark(), (std::vector<uint8_t>{2, 0, 0, 0}));
  // The bookmarks compare as numbers and need not belong to existing records; the table has three.
  EXPECT_EQ(c->CompareBookmarkKeys({5, 0, 0, 0}, {7, 0, 0, 0}), -1);
  EXPECT_EQ(c->CompareBookmarkKeys({7, 0, 0, 0}, {5, 0, 0, 0}), 1);
  auto other = OpenCursor("Plain");
  other->SetToRecordNumber(3);
  EXPECT_EQ(c->SetToCursor(*other), 0);
  EXPECT_EQ(c->CurrentPhysicalRecord(), 3);
  std::vector<uint8_t> row(other->RecordSize);
  ASSERT_EQ(other->GetCurrentRecord(row.data(), false), 0);
  other->DeleteRecord(row.data(), false);
  // The failure comes back as a result code, so no error has to be caught here.
  EXPECT_EQ(c->SetToCursor(*other), 8710);
}

// Runs `child` in a forked process with its own session on the folder; the
// parent's `between` runs while the child waits after its work.
template <class Child, class Between>
void TwoProcesses(const std::string& folder, Child child, Between between) {
  // One pipe tells the parent that the child's work is done, the other tells the child that it may
  // end. Each side closes the ends it does not use.
  int toParent[2], toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(toParent[0]);
    ::close(toChild[1]);
    int status = 1;
    try {
      // The forked child inherits the parent's file list. It is dropped before the session opens
      // so that the files are opened anew.
      DestroyFileList();  // its own handles, so its own locks
      TDataSession session(false);
      TDataDirectory* database = session.OpenDataDirectory("Test", folder, false);
      TDataCursor cursor(database);
      cursor.StoreTableName("Stock");
      cursor.OpenCursor();
      child(cursor);
      // Set once the work has succeeded, so an exception from `child` leaves the failing status 1.
      status = 0;
      (void)!::write(toParent[1], "x", 1);
      // Blocks until the parent writes its byte. The cursor and session are still alive here, so
      // locks taken by `child` stay held.
      char c = 0;
      (void)!::read(toChild[0], &c, 1);
    } catch (...) {
      (void)!::write(toParent[1], "x", 1);
    }
    // Ends the process directly, so the child does not go on to run the rest of the parent's test
    // program.
    platform::OsExitNow(status);
  }
  ::close(toParent[1]);
  ::close(toChild[0]);
  char c = 0;
  // A failing child writes its byte too, so the parent does not wait for good; the failure shows
  // in the exit status.
  EXPECT_EQ(::read(toParent[0], &c, 1), 1);
  between();
  (void)!::write(toChild[1], "x", 1);
  ::close(toParent[0]);
  ::close(toChild[1]);
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child killed by a signal fails this as well as one that exits with 1.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(SharedCursorTest, AnotherProcessesPostIsSeenAtResynchronisation) {
  auto c = OpenCursor("Stock");
  Fill(*c);
  c->SelectIndex("ByName");
  std::vector<uint8_t> key = NewRecord(*c);
  SetText(*c, key, kName, "echo");
  ASSERT_TRUE(c->Find(false, key.data(), 0, false, 0, nullptr));
  TwoProcesses(
      Folder.Folder,
      [&](TDataCursor& other) {
        std::vector<uint8_t> row = NewRecord(other);
        SetInt(other, row, kCode, 8);
        SetText(other, row, kName, "AAA");
        SetInt(other, row, kAmount, 1);
        other.AppendRecord(row.data(), true);
      },
      [&] {
        // The parent's cursor picks up the other process's post here.
        c->Refresh();
        EXPECT_EQ(c->VisibleRecordCount(), 7);
        EXPECT_EQ(CurrentCode(*c), 3);  // still on echo
        // Echo was sixth by name. AAA sorts before every other name, so echo becomes seventh while
        // the cursor stays on it.
        EXPECT_EQ(c->CurrentRecordNumber(), 7);
        EXPECT_EQ(Codes(*c), (std::vector<int32_t>{8, 2, 6, 4, 5, 1, 3}));
      });
}

TEST_F(SharedCursorTest, RecordLockOfAnotherProcessFailsTheEditAfterTheRetries) {
  auto c = OpenCursor("Stock");
  Fill(*c);
  TwoProcesses(
      Folder.Folder,
      [&](TDataCursor& other) {
        std::vector<uint8_t> row(other.RecordSize);
        other.SetToBegin();
        // Any failure to read or lock is thrown, so that the child exits with status 1 and the
        // parent's final check fails.
        if (other.GetNextRecord(row.data()) != 0 || other.GetCurrentRecord(row.data(), true) != 0) throw 1;
      },
      [&] {
        Session.LockRetryCount = 3;
        int sleeps = 0;
        c->Table->Sleep = [&](int) { ++sleeps; };
        std::vector<uint8_t> row(c->RecordSize);
        c->SetToBegin();
        ASSERT_EQ(c->GetNextRecord(row.data()), 0);
        EXPECT_EQ(ErrorCodeOf([&] { c->GetCurrentRecord(row.data(), true); }), 10258);
        // Unlike a clash within one session, a lock held by another process is retried: three
        // retries mean three waits before the error.
        EXPECT_EQ(sleeps, 3);
        // Another record is free.
        ASSERT_EQ(c->GetNextRecord(row.data()), 0);
        // The child locked just the first record, so the second can be locked while the child is
        // still waiting.
        EXPECT_EQ(c->GetCurrentRecord(row.data(), true), 0);
        c->CancelRecord();
      });
}

}  // namespace
}  // namespace storage
