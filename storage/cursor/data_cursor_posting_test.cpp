/*
 * Posts records through cursors (appends, edits and deletes) and checks that index orders, record
 * counts, record numbers and the cursor's position still agree afterwards. Expected results come
 * from a std::map keyed by code, from a second cursor opened afresh, or from a snapshot taken
 * before posts that must be refused. The fixture's helpers build rows by field number and compare
 * a cursor with the map, so a test has to keep its map in step with the posts it makes. Several
 * tests close and reopen the table, or run a repair pass over it, so that what was written is
 * checked as well as what the cursor holds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "platform/bytes.h"
#include "storage/cursor/cursor_testing.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/field_types.h"
#include "storage/files/data_file.h"
#include "storage/runtime/engine_error.h"
#include "storage/tables/data_session.h"
#include "storage/tables/open_table.h"
#include "storage/tables/transactions.h"

namespace storage {
namespace {

using testing::ErrorCodeOf;
using testing::Field;
using testing::TCursorTest;

// Field numbers count from 1 in the order of the Fields list in StockSpec, so a field moved there
// has to move here too. Tables created inside single tests have their own layouts and do not use
// these.
constexpr uint16_t kId = 1, kCode = 2, kName = 3, kAmount = 4;

// A table with a primary key on Code and two secondary indexes: ByName
// (case-insensitive) and ByAmount (descending).
class PostingTest : public TCursorTest {
 protected:
  static testing::TTableSpec StockSpec() {
    testing::TTableSpec spec{.Fields = {Field("Id", kFieldInteger, 0, kSubtypeAutoInc), Field("Code", kFieldInteger),
                                        Field("Name", kFieldString, 12), Field("Amount", kFieldInteger)}};
    // Entry 0 is the primary key. It gets no name here, and the tests select it with the empty
    // string.
    spec.Indexes[0].FieldNumbers[0] = kCode;
    spec.Indexes[1].Name = "ByName";
    spec.Indexes[1].CaseInsensitive = true;
    spec.Indexes[1].FieldNumbers[0] = kName;
    spec.Indexes[2].Name = "ByAmount";
    spec.Indexes[2].Descending = true;
    spec.Indexes[2].FieldNumbers[0] = kAmount;
    // Counts the secondary indexes without the primary key, so three filled entries give 2.
    spec.IndexCount = 2;
    return spec;
  }
  void SetUp() override {
    TCursorTest::SetUp();
    Create("Stock", StockSpec());
  }

  // Id mirrors the record ID the table hands out. It is kept because the two non-unique indexes
  // order equal keys by it.
  struct TRow {
    std::string Name;
    int32_t Amount = 0;
    int32_t Id = 0;
  };
  using TModel = std::map<int32_t, TRow>;  // by code

  // Id is left as NewRecord made it, so the append assigns the number and writes it back into the
  // caller's buffer.
  std::vector<uint8_t> Row(TDataCursor& c, int32_t code, const std::string& name, int32_t amount) {
    std::vector<uint8_t> buffer = NewRecord(c);
    SetInt(c, buffer, kCode, code);
    SetText(c, buffer, kName, name);
    SetInt(c, buffer, kAmount, amount);
    return buffer;
  }

  static std::string Upper(std::string s) {
    // toupper is undefined for negative values other than EOF, hence the step through unsigned
    // char.
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
  }

  // The codes in the order of each index, as a simple model orders them.
  static std::vector<int32_t> ModelOrder(const TModel& model, const std::string& index) {
    // The tuple is the sort key and the mapped value is the code. Members an index does not need
    // hold a constant, so they never decide the order.
    std::multimap<std::tuple<std::string, int64_t, int64_t>, int32_t> order;
    for (const auto& [code, row] : model) {
      if (index.empty()) order.emplace(std::make_tuple(std::string(), code, 0), code);
      // Names that differ just in case are equal to this index, so the record ID decides, lowest
      // first: "Kiwi1" with ID 4 comes before "kiwi1" with ID 9.
      if (index == "ByName") order.emplace(std::make_tuple(Upper(row.Name), row.Id, 0), code);
      // A descending index turns the record ID round along with the amount, so both are negated.
      // Amounts 5, 5 and 9 with IDs 1, 2 and 3 come out as IDs 3, 2, 1. Widening to 64 bits first
      // keeps the negation from overflowing.
      if (index == "ByAmount") order.emplace(std::make_tuple(std::string(), -int64_t{row.Amount}, -int64_t{row.Id}), code);
    }
    std::vector<int32_t> codes;
    for (const auto& entry : order) codes.push_back(entry.second);
    return codes;
  }

  // Walks every index order both ways and checks record numbers, counts,
  // positioning by record number and exact and nearest key search.
  void CheckAgainstModel(TDataCursor& c, const TModel& model, std::mt19937& random, bool full) {
    for (const std::string index : {"", "ByName", "ByAmount"}) {
      SCOPED_TRACE("index '" + index + "'");
      c.SelectIndex(index);
      const std::vector<int32_t> expected = ModelOrder(model, index);
      // The count is checked before the walk, so it has to be right from selecting the index
      // alone.
      ASSERT_EQ(c.VisibleRecordCount(), static_cast<int32_t>(expected.size()));
      std::vector<uint8_t> buffer(c.RecordSize);
      std::vector<int32_t> forward;
      c.SetToBegin();
      // A read returns 0 while it delivers a record and an error code at the end, which ends the
      // loop.
      while (c.GetNextRecord(buffer.data()) == 0) {
        forward.push_back(GetInt(c, buffer, kCode));
        // Record numbers start at 1, so after the n-th read the number equals the count of codes
        // gathered so far.
        ASSERT_EQ(c.CurrentRecordNumber(), static_cast<int32_t>(forward.size()));
        // A code the model lacks makes at() throw, which fails the test at the first stray entry.
        const TRow& row = model.at(forward.back());
        ASSERT_EQ(GetText(c, buffer, kName), row.Name);
        ASSERT_EQ(GetInt(c, buffer, kAmount), row.Amount);
      }
      ASSERT_EQ(forward, expected);
      if (full) {
        std::vector<int32_t> backward;
        c.SetToEnd();
        while (c.GetPriorRecord(buffer.data()) == 0) backward.push_back(GetInt(c, buffer, kCode));
        // The walk gathered the codes from last to first, so they are turned round before the
        // comparison.
        std::reverse(backward.begin(), backward.end());
        ASSERT_EQ(backward, expected);
      }
      // The test for an empty model also keeps the remainder below from dividing by zero.
      for (int probe = 0; probe < 5 && !expected.empty(); ++probe) {
        // Gives a number from 1 to the size. With three records a remainder of 2 asks for record
        // 3, which is expected[2].
        const auto n = static_cast<int32_t>(random() % expected.size()) + 1;
        ASSERT_TRUE(c.SetToRecordNumber(n));
        ASSERT_EQ(c.GetCurrentRecord(buffer.data(), false), 0);
        ASSERT_EQ(GetInt(c, buffer, kCode), expected[static_cast<size_t>(n - 1)]);
      }
    }
    c.SelectIndex("");
    std::vector<uint8_t> key = NewRecord(c);
    std::vector<uint8_t> found(c.RecordSize);
    for (int probe = 0; probe < 20; ++probe) {
      // Drawn from the same span as the appended codes, 0 to 19999, so a probe can hit a record,
      // fall between two or lie past the last.
      const auto code = static_cast<int32_t>(random() % 20000);
      SetInt(c, key, kCode, code);
      // lower_bound gives the first code not below the probe, which is where a nearest search
      // should stop.
      const auto next = model.lower_bound(code);
      const bool exact = next != model.end() && next->first == code;
      // With nearest set the cursor moves even on a miss. The result still tells whether the code
      // itself was there.
      ASSERT_EQ(c.Find(false, key.data(), 0, true, 0, found.data()), exact) << code;
      if (model.empty()) continue;
      // A probe above the largest code ends on the last record. With codes 10 and 20, probing 15
      // gives 20 and probing 25 gives 20 too.
      const int32_t expectCode = next == model.end() ? model.rbegin()->first : next->first;
      ASSERT_EQ(GetInt(c, found, kCode), expectCode);
      ASSERT_EQ(c.CurrentRecordNumber(), static_cast<int32_t>(std::distance(model.begin(), model.find(expectCode))) + 1);
    }
  }
};

// Out of twenty draws nine append, six modify and five delete, so the table grows slowly while its
// pages keep changing. The map takes the same changes and is compared at intervals, both before
// and after a reopen.
TEST_F(PostingTest, RandomAppendsModifiesAndDeletesAgreeWithAModel) {
  const unsigned seed = 20241;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Exclusive, so that posts keep their pages in the cache until the
  // reopens; the shared paths are tested between cursors and processes.
  auto cursor = OpenCursor("Stock", true);
  TModel model;
  // The ID the next append should receive, less one. A refused duplicate does not raise it, so the
  // check after the next good append also shows that refusals use up no number.
  int32_t lastId = 0;
  auto randomName = [&] {
    // Some spellings differ just in case. The nine names with seven suffixes make 63 strings but
    // 42 distinct keys in ByName, so many entries there are ordered by record ID.
    static const char* const kNames[] = {"apple", "Apple", "pear", "PEAR", "plum", "fig", "Kiwi", "kiwi", "lime"};
    return std::string(kNames[random() % 9]) + std::to_string(random() % 7);
  };
  // Needs the primary order selected, since the search builds its key for the current index and
  // only the code is filled in. A failed search is reported with EXPECT, because ASSERT cannot
  // return from a lambda that yields a value.
  auto positionOn = [&](int32_t code) {
    std::vector<uint8_t> key = NewRecord(*cursor);
    SetInt(*cursor, key, kCode, code);
    std::vector<uint8_t> current(cursor->RecordSize);
    EXPECT_TRUE(cursor->Find(false, key.data(), 0, false, 0, current.data()));
    return current;
  };
  // Must not be called on an empty model, where the remainder would divide by zero. The append
  // branch below takes over in that case.
  auto randomCode = [&] { return std::next(model.begin(), static_cast<long>(random() % model.size()))->first; };
  for (int op = 1; op <= 20000; ++op) {
    const unsigned kind = random() % 20;
    if (kind < 9 || model.empty()) {
      const auto code = static_cast<int32_t>(random() % 20000);
      std::vector<uint8_t> row = Row(*cursor, code, randomName(), static_cast<int32_t>(random() % 500));
      // The code is taken, so the append must fail with the duplicate key error and leave the
      // count alone. The model is not touched.
      if (model.count(code) != 0) {
        const int32_t records = cursor->TableRecordCount();
        ASSERT_EQ(ErrorCodeOf([&] { cursor->AppendRecord(row.data(), true); }), 9729);
        ASSERT_EQ(cursor->TableRecordCount(), records);
        continue;
      }
      cursor->AppendRecord(row.data(), true);
      // Name and amount are read back from the buffer, so the model holds what the fields store
      // rather than what was passed in.
      model[code] = {GetText(*cursor, row, kName), GetInt(*cursor, row, kAmount), ++lastId};
      ASSERT_EQ(GetInt(*cursor, row, kId), lastId);
    } else if (kind < 15) {
      // The periodic check and earlier operations may have selected another order, and positionOn
      // searches by code.
      cursor->SelectIndex("");
      const int32_t code = randomCode();
      std::vector<uint8_t> current = positionOn(code);
      ASSERT_EQ(cursor->GetCurrentRecord(current.data(), true), 0);
      // Only name and amount change. The ID stays, so among equal keys the record is still ranked
      // by the number it got when it was appended.
      TRow& row = model[code];
      row.Name = randomName();
      row.Amount = static_cast<int32_t>(random() % 500);
      SetText(*cursor, current, kName, row.Name);
      SetInt(*cursor, current, kAmount, row.Amount);
      cursor->ModifyRecord(current.data(), true, true);
    } else {
      cursor->SelectIndex("");
      const int32_t code = randomCode();
      std::vector<uint8_t> current = positionOn(code);
      cursor->DeleteRecord(current.data(), true);
      model.erase(code);
    }
    ASSERT_EQ(cursor->TableRecordCount(), static_cast<int32_t>(model.size()));
    if (op % 1000 == 0) {
      SCOPED_TRACE("after operation " + std::to_string(op));
      // An ASSERT inside the helper returns from the helper alone. This wrapper stops the test as
      // well.
      ASSERT_NO_FATAL_FAILURE(CheckAgainstModel(*cursor, model, random, false));
      if (op % 5000 == 0) {
        // After closing and opening, the cursor starts from what the table stored. The fuller
        // check with the backward walk follows at operations 5000, 10000, 15000 and 20000.
        cursor->CloseCursor(true);
        cursor->OpenCursor();
        ASSERT_NO_FATAL_FAILURE(CheckAgainstModel(*cursor, model, random, true));
      }
    }
  }
}

// A post that re-positions stands where a fresh cursor with the same order,
// range and filter finds the record, with the same record number and
// count; the orders, ranges and filters are those whose visible sets and
// leaf positions a post keeps up to date without a search.
TEST_F(PostingTest, RepositionedPostsStandWhereAFreshCursorFindsTheRecord) {
  // An index of "" selects the primary key while null asks for natural order, so the two must not
  // be mixed up when a case is added. The range bounds are codes, so range goes with the primary
  // order.
  struct Case {
    const char* name;
    const char* index;  // null: natural order
    bool range;
    const char* filter;
  };
  const Case cases[] = {
      {"primary", "", false, nullptr},
      {"secondary, duplicates", "ByName", false, nullptr},
      {"descending secondary", "ByAmount", false, nullptr},
      {"primary with range", "", true, nullptr},
      {"secondary with filter", "ByName", false, "Code < 5000"},
      {"natural order", nullptr, false, nullptr},
      {"natural order with filter", nullptr, false, "Code < 5000"},
  };
  const unsigned seed = 7321;
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The loop variable refers into the array, so the pointer difference is the case's position:
    // Posted0, Posted1 and so on. Each case starts on an empty table.
    const std::string table = "Posted" + std::to_string(&c - cases);
    Create(table, StockSpec());
    // Seeded anew for each case. The draws of a post come before it can be skipped, so the cases
    // post the same rows and differ just in how the cursor looks at them.
    std::mt19937 random(seed);
    // Applied to the posting cursor and to each fresh one, so both define their visible records in
    // the same way.
    auto prepare = [&](TDataCursor& cursor) {
      if (c.index == nullptr)
        cursor.SwitchIndexNumber(TDataCursor::kNoIndex);
      else
        cursor.SelectIndex(c.index);
      if (c.range) {
        std::vector<uint8_t> low = NewRecord(cursor), high = NewRecord(cursor);
        SetInt(cursor, low, kCode, 2000);
        SetInt(cursor, high, kCode, 6000);
        // Codes run from 1 to 9000, so posts land below, inside and above the range of 2000 to
        // 6000. Those outside leave the cursor without the posted record.
        cursor.SetRange(false, low.data(), 1, high.data(), 1);
      }
      if (c.filter != nullptr)
        cursor.ActivateFilter(cursor.AddExprFilter(nullptr, c.filter, nullptr, true, nullptr, false, true, true, false,
                                                   false));
    };
    auto cursor = OpenCursor(table);
    prepare(*cursor);
    std::vector<uint8_t> buffer(cursor->RecordSize);
    std::vector<int32_t> codes;
    std::set<int32_t> used;
    // Set once a walk has run off the end. A later post may keep that end instead of standing on
    // its record, so the missing record is accepted until a post lands on one again.
    bool atEnd = false;
    for (int post = 1; post <= 700; ++post) {
      // Mostly appends, some of them edits of the record just posted, which
      // move its keys.
      const bool edit = post % 5 == 0;
      // Every fifth post is an edit. The first is post 5, after four appends, so codes is not
      // empty here.
      int32_t code = edit ? codes.back() : 0;
      // Draws until the set takes the code as new, which keeps these appends from ever meeting a
      // duplicate primary key.
      while (!edit && !used.insert(code = static_cast<int32_t>(random() % 9000) + 1).second) {
      }
      std::vector<uint8_t> row = Row(*cursor, code, "n" + std::to_string(random() % 400),
                                     static_cast<int32_t>(random() % 500));
      if (edit) {
        // A record the range or the filter hides is not the one stood on,
        // nor is the end a walk left.
        if (cursor->GetCurrentRecord(buffer.data(), false) != 0 || GetInt(*cursor, buffer, kCode) != code) {
          // The record to edit may be out of view for one of these three reasons only. In a plain
          // order, away from the end, the last append must be the current record.
          ASSERT_TRUE(c.range || c.filter != nullptr || atEnd);
          continue;
        }
        ASSERT_EQ(cursor->GetCurrentRecord(buffer.data(), true), 0);
        // Takes over name and amount but neither code nor ID, so the primary key stays in place
        // while the keys in ByName and ByAmount move.
        SetText(*cursor, buffer, kName, GetText(*cursor, row, kName));
        SetInt(*cursor, buffer, kAmount, GetInt(*cursor, row, kAmount));
        cursor->ModifyRecord(buffer.data(), true, true);
      } else {
        cursor->AppendRecord(row.data(), true);
        codes.push_back(code);
      }
      // The state is captured before any further read and before the fresh cursor opens, so the
      // checks below see what the post itself left.
      const bool eof = cursor->Eof;
      const bool bof = cursor->Bof;
      const int32_t number = cursor->CurrentRecordNumber();
      const int32_t count = cursor->VisibleRecordCount();
      std::vector<uint8_t> current(cursor->RecordSize);
      const uint16_t read = cursor->GetCurrentRecord(current.data(), false);
      // Opened anew after each post, so its count and position come from the stored table and not
      // from bookkeeping carried along by posts.
      auto fresh = OpenCursor(table);
      prepare(*fresh);
      SCOPED_TRACE("post " + std::to_string(post));
      // Compared before the test for a current record, so counts are checked even when the post
      // left nothing to stand on.
      ASSERT_EQ(count, fresh->VisibleRecordCount());
      if (read != 0) {
        // Only a record the range or the filter hides, or the end the walk
        // left the cursor at, leaves no record to stand on.
        ASSERT_TRUE(c.range || c.filter != nullptr || atEnd);
        continue;
      }
      atEnd = false;
      // The bookmark sends the fresh cursor to the same record by its own search. Number, ends and
      // content must then agree.
      ASSERT_TRUE(fresh->SetToBookmark(cursor->ReadBookmark(), false, false));
      std::vector<uint8_t> found(fresh->RecordSize);
      ASSERT_EQ(fresh->GetCurrentRecord(found.data(), false), 0);
      ASSERT_EQ(current, found);
      ASSERT_EQ(number, fresh->CurrentRecordNumber());
      ASSERT_EQ(bof, fresh->Bof);
      ASSERT_EQ(eof, fresh->Eof);
      // With a range or a filter the posted record may be hidden, so the current one can be
      // another. Without them it has to be the one just posted.
      if (!c.range && c.filter == nullptr) ASSERT_EQ(GetInt(*cursor, current, kCode), code);
      // The walk from there reaches the same records as a fresh one.
      if (post % 100 == 0) {
        // Both cursors stand on the same record, so the walks must meet the same codes. A wrong
        // leaf position left by the post would show here even if the current record looked right.
        std::vector<int32_t> walked, expected;
        while (cursor->GetNextRecord(buffer.data()) == 0) walked.push_back(GetInt(*cursor, buffer, kCode));
        while (fresh->GetNextRecord(buffer.data()) == 0) expected.push_back(GetInt(*fresh, buffer, kCode));
        // The cursor stays at the end, which the next post may keep.
        ASSERT_EQ(walked, expected);
        atEnd = true;
      }
    }
  }
}

TEST_F(PostingTest, DuplicateSecondaryKeyIsRefusedBeforeAnythingIsWritten) {
  // A unique secondary index on Name.
  Create("Unique", {.Fields = {Field("Code", kFieldInteger), Field("Name", kFieldString, 12)},
                    .Indexes = [] {
                      // Built by a lambda called on the spot, because the index array has to be
                      // filled by assignment inside a braced initializer.
                      auto indexes = testing::NoIndexes();
                      indexes[0].FieldNumbers[0] = 1;
                      indexes[1].Name = "ByName";
                      indexes[1].Unique = true;
                      indexes[1].FieldNumbers[0] = 2;
                      return indexes;
                    }(),
                    .IndexCount = 1});
  auto cursor = OpenCursor("Unique");
  std::vector<uint8_t> row = NewRecord(*cursor);
  SetInt(*cursor, row, 1, 1);
  SetText(*cursor, row, 2, "same");
  cursor->AppendRecord(row.data(), true);
  // Taken after the first append. The refused one may neither claim a record slot nor use up an
  // auto-increment value.
  const int32_t physical = cursor->PhysicalRecordCount();
  const int32_t lastId = cursor->GetLastAutoIncValue();
  // Only the code changes, so the primary key would accept the row and the refusal has to come
  // from the name.
  SetInt(*cursor, row, 1, 2);
  // Caught by hand rather than through ErrorCodeOf because the index named in the error is checked
  // too.
  try {
    cursor->AppendRecord(row.data(), true);
    FAIL() << "no error";
  } catch (const EIsamEngineError& error) {
    EXPECT_EQ(error.ErrorCode, 9729);
    EXPECT_EQ(error.IndexName, "ByName");
  }
  EXPECT_EQ(cursor->TableRecordCount(), 1);
  EXPECT_EQ(cursor->PhysicalRecordCount(), physical);
  EXPECT_EQ(cursor->GetLastAutoIncValue(), lastId);
  // No key of the refused record reached the primary index.
  std::vector<uint8_t> key = NewRecord(*cursor);
  SetInt(*cursor, key, 1, 2);
  EXPECT_FALSE(cursor->Find(false, key.data(), 0, false, 0, nullptr));
  // Reopening checks the stored record count as well as the one the cursor kept in memory.
  cursor->CloseCursor(true);
  cursor->OpenCursor();
  EXPECT_EQ(cursor->TableRecordCount(), 1);
}

// Every index of a table, walked in its order: the codes met.
std::map<std::string, std::vector<int32_t>> IndexOrders(TDataCursor& c, const std::vector<std::string>& indexes) {
  std::map<std::string, std::vector<int32_t>> orders;
  std::vector<uint8_t> buffer(c.RecordSize);
  uint8_t value[kValueBufferSize] = {};
  bool isNull = false;
  for (const std::string& index : indexes) {
    c.SelectIndex(index);
    c.SetToBegin();
    while (c.GetNextRecord(buffer.data()) == 0) {
      // Reads field 1 as the code, so this helper suits tables whose first field is the integer
      // code. An index without records gets no entry in the map.
      c.ReadFieldValue(1, buffer.data(), isNull, value);
      orders[index].push_back(platform::GetI32(value));
    }
  }
  // Leaves the primary order selected, whichever index came last in the list.
  c.SelectIndex("");
  return orders;
}

// Opens its own cursor exclusively, so the caller has to close its own on the table first. The log
// is handed over as a plain pointer, which lets the callback do without a capture.
bool VerifiesClean(TDataDirectory* database, const std::string& table, std::vector<std::string>& log) {
  TDataCursor verify(database);
  verify.StoreTableName(table);
  verify.StoreExclusive(true);
  verify.SetLogCallback(&log, [](void* owner, TDataCursor*, const std::string& line) {
    static_cast<std::vector<std::string>*>(owner)->push_back(line);
    return true;
  });
  return verify.RepairTable(true, false, false, true, false);
}

TEST_F(PostingTest, RefusedDuplicatesLeaveEveryIndexAsItWas) {
  // Code is the primary key; ByGroup (not unique) comes before the unique
  // index under test, so a refusal there must take back the keys the two
  // indexes before it already took, splits of their pages included.
  struct TCase {
    // DuplicateCode and DuplicateId repeat the primary key or the record ID and give the row a
    // fresh label. With both false the label is what repeats.
    const char* Name;
    bool CaseInsensitive, Descending;
    uint8_t Compression;
    bool Exclusive, InTransaction, DuplicateCode, DuplicateId;
  };
  const TCase cases[] = {
      {"plain unique index", false, false, kCompressNone, true, false, false, false},
      {"case-insensitive", true, false, kCompressNone, true, false, false, false},
      {"descending, compressed", false, true, kCompressFull, true, false, false, false},
      {"leading compression, shared", false, false, kCompressLeading, false, false, false, false},
      {"inside a transaction", true, false, kCompressTrailing, false, true, false, false},
      {"primary key", false, false, kCompressNone, true, false, true, false},
      {"record id given twice", false, false, kCompressFull, true, false, false, true},
  };
  constexpr uint16_t kGroup = 3, kLabel = 4;
  int made = 0;
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    const std::string table = "Refuse" + std::to_string(++made);
    Create(table, {.Fields = {Field("Code", kFieldInteger), Field("Id", kFieldInteger, 0, kSubtypeAutoInc),
                              Field("Group", kFieldInteger), Field("Label", kFieldString, 40)},
                   .Indexes = [&] {
                     auto indexes = testing::NoIndexes();
                     indexes[0].FieldNumbers[0] = 1;
                     indexes[1].Name = "ByGroup";
                     indexes[1].FieldNumbers[0] = kGroup;
                     indexes[2].Name = "ByLabel";
                     indexes[2].Unique = true;
                     indexes[2].CaseInsensitive = t.CaseInsensitive;
                     indexes[2].Descending = t.Descending;
                     indexes[2].Compression = t.Compression;
                     indexes[2].FieldNumbers[0] = kLabel;
                     return indexes;
                   }(),
                   .IndexCount = 2});
    auto cursor = OpenCursor(table, t.Exclusive);
    auto row = [&](int32_t code, int32_t group, const std::string& label) {
      std::vector<uint8_t> buffer = NewRecord(*cursor);
      SetInt(*cursor, buffer, 1, code);
      SetInt(*cursor, buffer, kGroup, group);
      SetText(*cursor, buffer, kLabel, label);
      return buffer;
    };
    // 7919 shares no factor with 1000, so the 600 labels differ and arrive in scattered order: row
    // 0 gives 0, row 1 gives 919, row 2 gives 838. The common start and tail leave something for
    // key compression to shorten.
    auto label = [](int32_t i) { return "label-" + std::to_string(i * 7919 % 1000) + "-" + std::string(20, 'x'); };
    // Enough rows for trees of several levels in every index.
    for (int32_t i = 0; i < 600; ++i) cursor->AppendRecord(row(2 * i, i % 13, label(i)).data(), false);
    // The primary order last: appends without repositioning leave the
    // current order's count as it was until an index is selected.
    const std::vector<std::string> indexes = {"ByGroup", "ByLabel", ""};
    // The snapshot that the refused appends are measured against. The rows so far have even codes
    // from 0 to 1198, which leaves the odd ones free.
    const auto orders = IndexOrders(*cursor, indexes);
    const int32_t physical = cursor->PhysicalRecordCount();
    const int32_t lastId = cursor->GetLastAutoIncValue();
    if (t.InTransaction) StartTransactionOp(*Database, false);
    // Lets the record ID set by hand below stand, so that it can clash with one the table holds.
    cursor->SuppressAutoIncrement = t.DuplicateId;
    for (int32_t i = 0; i < 600; i += 3) {
      // A new code in the primary index and a new group key; the label (or
      // the code, or the record id) is one the table holds.
      std::string text = label(i);
      // The stored labels start with a small letter, so this one repeats a key just because the
      // index ignores case.
      if (t.CaseInsensitive) text[0] = 'L';
      // For row 3 the usual case is code 7 with the label of code 6. DuplicateCode posts code 6
      // again with label "fresh3", and DuplicateId posts code 7 with that label.
      std::vector<uint8_t> refused = row(t.DuplicateCode ? 2 * i : 2 * i + 1, i % 13, t.DuplicateCode || t.DuplicateId ? "fresh" + std::to_string(i) : text);
      // IDs were handed out from 1 in append order, so row i holds ID i + 1 and this one is taken.
      if (t.DuplicateId) TDataCursor::SetRecordId(refused.data(), i + 1);
      try {
        cursor->AppendRecord(refused.data(), false);
        FAIL() << "row " << i << " was taken";
      } catch (const EIsamEngineError& error) {
        ASSERT_EQ(error.ErrorCode, 9729) << i;
        // The index name is checked just for refused labels, the case in which ByLabel is the
        // index that says no.
        if (!t.DuplicateCode && !t.DuplicateId) {
          ASSERT_EQ(error.IndexName, "ByLabel");
        }
      }
    }
    cursor->SuppressAutoIncrement = false;
    EXPECT_EQ(IndexOrders(*cursor, indexes), orders);
    EXPECT_EQ(cursor->TableRecordCount(), 600);
    EXPECT_EQ(cursor->PhysicalRecordCount(), physical);
    EXPECT_EQ(cursor->GetLastAutoIncValue(), lastId);
    // The refusals left nothing behind that a later insert trips over.
    cursor->AppendRecord(row(1, 0, "after").data(), false);
    if (t.InTransaction) CommitTransactionOp(*Database, true, false, false);
    cursor->CloseCursor(true);
    cursor->OpenCursor();
    auto after = orders;
    // Code 1 belongs between 0 and 2, which is the second place in the primary order.
    after[""].insert(after[""].begin() + 1, 1);
    EXPECT_EQ(IndexOrders(*cursor, indexes)[""], after[""]);
    EXPECT_EQ(IndexOrders(*cursor, indexes)["ByGroup"].size(), 601u);
    EXPECT_EQ(cursor->TableRecordCount(), 601);
    // The repair pass opens the table exclusively, so this cursor has to let go of it first.
    cursor->CloseCursor(true);
    std::vector<std::string> log;
    EXPECT_TRUE(VerifiesClean(Database, table, log)) << ::testing::PrintToString(log);
  }
}

TEST_F(PostingTest, RemovingAKeyTheIndexLacksChangesNothing) {
  // Enough rows for branch pages in every index: their key counts place a
  // record number, so a count changed on the way down would show.
  auto cursor = OpenCursor("Stock", true);
  // Codes are even, from 0 to 5998. The 97 names and 41 amounts repeat, so the secondary indexes
  // hold long runs of equal values told apart by record ID.
  for (int32_t code = 0; code < 3000; ++code)
    cursor->AppendRecord(Row(*cursor, 2 * code, "name" + std::to_string(code % 97), code % 41).data(), false);
  const std::vector<std::string> indexes = {"ByName", "ByAmount", ""};
  // Samples record numbers 1, 38, 75 and so on up to 2998. Going to a number depends on the key
  // counts in the branches, so a count left off by one shifts the codes found behind it.
  auto codesAt = [&](const std::string& index) {
    cursor->SelectIndex(index);
    std::vector<int32_t> codes;
    std::vector<uint8_t> buffer(cursor->RecordSize);
    for (int32_t n = 1; n <= 3000; n += 37) {
      EXPECT_TRUE(cursor->SetToRecordNumber(n));
      EXPECT_EQ(cursor->GetCurrentRecord(buffer.data(), false), 0);
      codes.push_back(GetInt(*cursor, buffer, kCode));
    }
    return codes;
  };
  std::map<std::string, std::vector<int32_t>> before;
  for (const std::string& index : indexes) before[index] = codesAt(index);
  // An odd code is in no index, nor its record id in the key of the
  // non-unique ones.
  std::vector<uint8_t> absent = Row(*cursor, 1, "name5", 7);
  // Name and amount match stored rows, so in ByName and ByAmount the ID at the end of the key is
  // what makes it absent. The search runs deep into a full tree before it misses.
  TDataCursor::SetRecordId(absent.data(), 99999);
  for (const std::string& index : indexes) {
    SCOPED_TRACE("index '" + index + "'");
    cursor->SelectIndex(index);
    TDataCursor::TKeyBuffer key{}, other{};
    cursor->BuildKey(absent.data(), key.data());
    cursor->BuildKey(Row(*cursor, 3, "x", 1).data(), other.data());
    EXPECT_EQ(ErrorCodeOf([&] { cursor->DeleteKey(key.data()); }), 8965);
    // ReplaceKey removes the old key before it inserts the new one, so the error comes first. The
    // next line checks that the new key did not get in.
    EXPECT_EQ(ErrorCodeOf([&] { cursor->ReplaceKey(key.data(), other.data(), 1); }), 8965);
    EXPECT_FALSE(cursor->KeyExists(other.data()));
  }
  for (const std::string& index : indexes) EXPECT_EQ(codesAt(index), before[index]) << index;
  cursor->CloseCursor(true);
  std::vector<std::string> log;
  EXPECT_TRUE(VerifiesClean(Database, "Stock", log)) << ::testing::PrintToString(log);
}

TEST_F(PostingTest, ReadsAtTheEndsAndReadRecordBlock) {
  auto cursor = OpenCursor("Stock");
  // Filled with a pattern so that the check below can tell that a failed read clears the buffer.
  std::vector<uint8_t> buffer(cursor->RecordSize, 0xAA);
  EXPECT_EQ(cursor->GetNextRecord(buffer.data()), 8706);
  EXPECT_EQ(buffer, std::vector<uint8_t>(cursor->RecordSize, 0));
  EXPECT_EQ(cursor->GetCurrentRecord(buffer.data(), false), 8709);
  // Appended out of order on purpose. The primary order reads them back as 1, 3, 5.
  for (int32_t code : {5, 1, 3}) {
    std::vector<uint8_t> row = Row(*cursor, code, "n", code);
    cursor->AppendRecord(row.data(), true);
  }
  cursor->SetToBegin();
  EXPECT_EQ(cursor->GetPriorRecord(buffer.data()), 8705);
  std::vector<uint8_t> block(static_cast<size_t>(cursor->RecordSize) * 10);
  // Goes in as the number of records the block has room for and comes back as the number read.
  // Three fit into ten, so the call also reports the end.
  int32_t count = 10;
  EXPECT_EQ(cursor->ReadRecordBlock(count, block.data()), 8706);
  EXPECT_EQ(count, 3);
  // Records lie one after another at steps of RecordSize, so the third begins at twice that size
  // and holds code 5.
  std::vector<uint8_t> third(block.begin() + 2 * cursor->RecordSize, block.begin() + 3 * cursor->RecordSize);
  EXPECT_EQ(GetInt(*cursor, third, kCode), 5);
}

TEST_F(PostingTest, FreeSlotsAreReusedOnlyWithAPrimaryKey) {
  // With a primary key a deleted slot is taken again and its "Sys Deleted"
  // key changes from (1, old ID) to (0, new ID).
  auto cursor = OpenCursor("Stock");
  for (int32_t code : {1, 2}) {
    std::vector<uint8_t> row = Row(*cursor, code, "x", 0);
    cursor->AppendRecord(row.data(), true);
  }
  cursor->SetToBegin();
  std::vector<uint8_t> first(cursor->RecordSize);
  ASSERT_EQ(cursor->GetNextRecord(first.data()), 0);
  cursor->DeleteRecord(first.data(), true);
  std::vector<uint8_t> row = Row(*cursor, 3, "y", 0);
  cursor->AppendRecord(row.data(), true);
  // Two slots before the delete and two after the append: the new record went into slot 1, which
  // the delete had freed.
  EXPECT_EQ(cursor->PhysicalRecordCount(), 2);
  EXPECT_EQ(cursor->CurrentPhysicalRecord(), 1);
  cursor->SelectIndexNumber(kSysDeletedSlot);
  TDataCursor::TKeyBuffer key{};
  // The key is a flag byte, 1 for deleted, followed by the record ID in key form, the layout
  // BuildDeletedKey writes.
  key[0] = 1;
  IntegerToKeyBytes(1, key.data() + 1);
  EXPECT_FALSE(cursor->KeyExists(key.data()));
  key[0] = 0;
  // Codes 1 and 2 took IDs 1 and 2, so the new record has ID 3 although it sits in slot 1.
  IntegerToKeyBytes(3, key.data() + 1);
  EXPECT_TRUE(cursor->KeyExistsForRecord(key.data(), 1));
  cursor->SelectIndexNumber(0);

  // Natural order: records are only appended, IDs keep counting.
  Create("Log", {.Fields = {Field("Text", kFieldString, 10)}});
  // This table has no primary key, so the freed slot is not taken again. The second append goes to
  // slot 2 with ID 2 and leaves one visible record in two slots.
  auto log = OpenCursor("Log");
  std::vector<uint8_t> line = NewRecord(*log);
  SetText(*log, line, 1, "a");
  log->AppendRecord(line.data(), true);
  EXPECT_EQ(log->CurrentPhysicalRecord(), 1);
  EXPECT_EQ(TDataCursor::GetRecordId(log->CurrentRecordBuffer()), 1);
  std::vector<uint8_t> current(log->RecordSize);
  ASSERT_EQ(log->GetCurrentRecord(current.data(), false), 0);
  log->DeleteRecord(current.data(), true);
  log->AppendRecord(line.data(), true);
  EXPECT_EQ(log->CurrentPhysicalRecord(), 2);
  EXPECT_EQ(TDataCursor::GetRecordId(log->CurrentRecordBuffer()), 2);
  EXPECT_EQ(log->VisibleRecordCount(), 1);
}

// Under the transaction lock of a journaled transaction an append takes no
// record lock; another user still cannot write the table, sees none of the
// rows before the commit and every one after it.
TEST_F(PostingTest, AppendsUnderTheTransactionLockTakeNoRecordLocksAndStayUnseenUntilCommit) {
  auto writer = OpenCursor("Stock");
  // A session of its own stands for another user, with its own view of the table and its own
  // locks.
  TDataSession otherSession{false};
  // No retries here and a single write lock attempt below, so the refused append fails at once
  // instead of waiting for the transaction to end.
  otherSession.LockRetryCount = 0;
  TDataDirectory* otherDatabase = otherSession.OpenDataDirectory("Other", Folder.Folder, false);
  auto other = std::make_unique<TDataCursor>(otherDatabase);
  other->StoreTableName("Stock");
  other->OpenCursor();
  other->Table->DataFile->WriteLockAttempts = 1;
  std::vector<uint8_t> buffer(other->RecordSize);

  StartTransactionOp(*Database, false);
  // The rest of the test depends on this state. Without it the append would be on a different
  // locking path.
  ASSERT_TRUE(writer->Table->WritesHeldForCommit());
  for (int32_t code : {5, 3, 9}) {
    std::vector<uint8_t> row = Row(*writer, code, "n" + std::to_string(code), code);
    writer->AppendRecord(row.data(), true);
  }
  EXPECT_EQ(writer->Table->LockedRecords.CountRecords(), 0);
  EXPECT_EQ(writer->VisibleRecordCount(), 3);
  other->SetToBegin();
  // The other user still meets the end of an empty table while the writer already counts three
  // records.
  EXPECT_EQ(other->GetNextRecord(buffer.data()), 8706);
  std::vector<uint8_t> row = Row(*other, 7, "seven", 7);
  EXPECT_EQ(ErrorCodeOf([&] { other->AppendRecord(row.data(), true); }), 10249);
  CommitTransactionOp(*Database, true, false, false);

  std::vector<int32_t> codes;
  other->Refresh();  // its cache holds the empty table until it looks again
  other->SetToBegin();
  while (other->GetNextRecord(buffer.data()) == 0) codes.push_back(GetInt(*other, buffer, kCode));
  EXPECT_EQ(codes, (std::vector<int32_t>{3, 5, 9}));
  other->AppendRecord(row.data(), true);  // the table is free for writers again
  EXPECT_EQ(other->TableRecordCount(), 4);
  // The cursor belongs to the directory closed next, so it goes first.
  other.reset();
  otherSession.CloseDataDirectory(otherDatabase, false);
}

TEST_F(PostingTest, OptimisticPostFailsAfterAnotherPostUntilCancelled) {
  Session.StoreLockProtocol(lpOptimistic);
  auto first = OpenCursor("Stock");
  std::vector<uint8_t> row = Row(*first, 1, "a", 1);
  first->AppendRecord(row.data(), true);
  auto second = OpenCursor("Stock");
  std::vector<uint8_t> a(first->RecordSize), b(second->RecordSize);
  first->SetToBegin();
  second->SetToBegin();
  // Both cursors read the record before either changes it, so each holds the same starting
  // version.
  ASSERT_EQ(first->GetNextRecord(a.data()), 0);
  ASSERT_EQ(second->GetNextRecord(b.data()), 0);
  ASSERT_EQ(first->GetCurrentRecord(a.data(), true), 0);
  ASSERT_EQ(second->GetCurrentRecord(b.data(), true), 0);
  SetInt(*first, a, kAmount, 10);
  first->ModifyRecord(a.data(), true, true);
  SetInt(*second, b, kAmount, 20);
  // The first cursor's post changed the record after this one read it. Posting again fails in the
  // same way, since a failed post does not refresh what the cursor holds.
  EXPECT_EQ(ErrorCodeOf([&] { second->ModifyRecord(b.data(), true, true); }), 8708);
  EXPECT_EQ(ErrorCodeOf([&] { second->ModifyRecord(b.data(), true, true); }), 8708);
  second->CancelRecord();
  // After the cancel a new read brings the other post's amount of 10, and a change made on top of
  // that is accepted.
  ASSERT_EQ(second->GetCurrentRecord(b.data(), false), 0);
  EXPECT_EQ(GetInt(*second, b, kAmount), 10);
  SetInt(*second, b, kAmount, 20);
  second->ModifyRecord(b.data(), true, true);
  first->SetToBegin();
  ASSERT_EQ(first->GetNextRecord(a.data()), 0);
  EXPECT_EQ(GetInt(*first, a, kAmount), 20);
}

}  // namespace
}  // namespace storage
