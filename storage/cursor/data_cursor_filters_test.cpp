/*
 * Runs filters over small typed tables and compares the codes a cursor then shows with lists
 * worked out by hand or by the expression evaluator. A fixture creates and fills a table, a test
 * adds a filter to a cursor, activates it, walks the cursor from one end to the other and checks
 * the visible count against the walk. The first fixture has ten fixed rows and checks index use,
 * limits, callbacks, clones and errors. The second has 3,000 generated rows with memos and
 * deletions, and checks scans, read-ahead and changes made by other cursors, sessions and
 * processes. Adding a filter does not apply it: only activation changes what a cursor shows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/forked_child_testing.h"
#include "storage/cursor/cursor_testing.h"
#include "storage/cursor/data_cursor.h"
#include "storage/cursor/data_filter.h"
#include "storage/expressions/expression_evaluator.h"
#include "storage/expressions/field_types.h"
#include "storage/runtime/engine_error.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"
#include "storage/tables/open_table.h"
#include "storage/tables/transactions.h"

namespace storage {
namespace {

using testing::Field;
using testing::TCursorTest;

// Field numbers are the 1-based positions in the field lists of the table specs below, so the
// order here and there has to change together.
constexpr uint16_t kCode = 1, kName = 2, kAmount = 3, kBorn = 4;
// Born is stored as a day count, so offsets are plain additions: kDay2000 + 100 is 10 April 2000.
constexpr int32_t kDay2000 = 730120;  // 1 January 2000

struct TRow {
  int32_t Code;
  const char* Name;  // null: NULL
  int32_t Amount;
  int32_t Born;  // 0: NULL
};

// The expected lists below depend on these values. Amount 20 occurs three times (codes 2, 6, 9),
// "Smith" twice (1, 8), and "smithers" separates case-sensitive from case-insensitive matching.
// Codes are appended in rising order to a new table, so the record number equals the code, which
// the look-up test relies on.
const TRow kRows[] = {
    {1, "Smith", 10, kDay2000 - 10}, {2, "smithers", 20, kDay2000},     {3, "Jones", 30, kDay2000 + 5},
    {4, nullptr, 40, 0},             {5, "Smythe", 50, kDay2000 + 100}, {6, "Adams", 20, kDay2000 - 400},
    {7, "Brown", 70, 0},             {8, "Smith", 80, kDay2000 + 1},    {9, "Baker", 20, kDay2000 + 2},
    {10, "Clark", 100, kDay2000 + 3},
};

class FiltersTest : public TCursorTest {
 protected:
  // Code primary key; with indexes: Name (case-sensitive), Amount, Born.
  std::unique_ptr<TDataCursor> MakeTable(const std::string& table, bool indexed, bool amountDescending = false) {
    testing::TTableSpec spec{.Fields = {Field("Code", kFieldInteger), Field("Name", kFieldString, 12),
                                        Field("Amount", kFieldInteger), Field("Born", kFieldDate)}};
    // Slot 0 is the primary index. IndexCount covers only the slots after it, which is why the
    // table without secondary indexes leaves it alone.
    spec.Indexes[0].FieldNumbers[0] = kCode;
    if (indexed) {
      spec.Indexes[1].Name = "ByName";
      spec.Indexes[1].FieldNumbers[0] = kName;
      spec.Indexes[2].Name = "ByAmount";
      spec.Indexes[2].FieldNumbers[0] = kAmount;
      spec.Indexes[2].Descending = amountDescending;
      spec.Indexes[3].Name = "ByBorn";
      spec.Indexes[3].FieldNumbers[0] = kBorn;
      spec.IndexCount = 3;
    }
    Create(table, spec);
    auto c = OpenCursor(table);
    for (const TRow& row : kRows) Append(*c, row);
    return c;
  }
  // Builds the record field by field and appends it. Born takes a separate route because its NULL
  // is passed as a flag with a null value pointer, while a real day goes in as its four encoded
  // bytes.
  void Append(TDataCursor& c, const TRow& row) {
    std::vector<uint8_t> buffer = NewRecord(c);
    SetInt(c, buffer, kCode, row.Code);
    SetText(c, buffer, kName, row.Name == nullptr ? "" : row.Name);
    SetInt(c, buffer, kAmount, row.Amount);
    uint8_t bytes[kValueBufferSize] = {};
    platform::PutI32(bytes, row.Born);
    c.WriteFieldValue(kBorn, buffer.data(), row.Born == 0, false, row.Born == 0 ? nullptr : bytes);
    c.AppendRecord(buffer.data(), true);
  }
  // Collects what the cursor shows under its current index, range and active filters. It starts
  // from the beginning and reads until a non-zero result, so the caller's position is lost.
  static std::vector<int32_t> Codes(TDataCursor& c) {
    std::vector<int32_t> codes;
    std::vector<uint8_t> buffer(c.RecordSize);
    c.SetToBegin();
    while (c.GetNextRecord(buffer.data()) == 0) codes.push_back(GetInt(c, buffer, kCode));
    return codes;
  }
  // Adds a text condition without activating it. The fourth argument is true for text and false
  // where the tests pass a callback instead. The returned pointer serves to activate, inspect and
  // drop the filter, and is not used after the drop.
  static TFilter* AddText(TDataCursor& c, const char* text, bool caseInsensitive = false) {
    return c.AddExprFilter(nullptr, text, nullptr, true, nullptr, false, true, true, caseInsensitive, false);
  }
  // Turns the engine error into "code: text", so a test can compare the whole message or just the
  // prefix up to the space. When no error comes, the filter stays on the cursor.
  static std::string FilterError(TDataCursor& c, const char* text) {
    try {
      AddText(c, text);
    } catch (const EIsamEngineError& e) {
      return std::to_string(e.ErrorCode) + ": " + e.ExtraText;
    }
    return "no error";
  }
};

// Puts each condition to three tables with the same rows: with indexes, without, and with Amount
// descending. Equal answers show that the index path changes only the cost, and OptimizeLevel
// shows which path was taken.
TEST_F(FiltersTest, IndexAnswersEqualFullScans) {
  auto indexed = MakeTable("Indexed", true);
  auto plain = MakeTable("Plain", false);
  struct Case {
    const char* text;
    std::vector<int32_t> codes;
    // In these cases 2 means that indexes answer the whole condition, 1 that they answer part of
    // it, and 0 that records have to be read.
    uint8_t level;  // over the indexed table
  };
  // Some cases turn on a boundary or a NULL. "5 < Amount / 10" leaves out code 5, since 50 / 10 is
  // exactly 5. NOT (Name = 'Smith') keeps code 4, whose name is NULL, but Born < '2000-01-01' does
  // not pick up the NULL dates of 4 and 7. With Code + 0 no index applies: under AND the Amount
  // index still narrows the records, giving level 1, but under OR any record might match, giving
  // level 0.
  const Case cases[] = {
      {"Name = 'Smith'", {1, 8}, 2},
      {"Name = 'Sm*'", {1, 5, 8}, 2},
      {"Name LIKE 'Sm%'", {1, 2, 5, 8}, 0},  // LIKE ignores case: no case-insensitive index
      {"Name LIKE '%th%'", {1, 2, 5, 8}, 0},
      {"Name LIKE 'Sm_th%'", {1, 2, 5, 8}, 0},  // '_' stays a wildcard
      {"Name LIKE '%'", {1, 2, 3, 5, 6, 7, 8, 9, 10}, 0},  // every name that is not NULL
      {"UPPER(Name) = 'SMITH'", {1, 8}, 0},
      {"Amount = 20", {2, 6, 9}, 2},
      {"Amount <> 20", {1, 3, 4, 5, 7, 8, 10}, 2},
      {"Amount > 20 AND Amount <= 70", {3, 4, 5, 7}, 2},
      {"Amount BETWEEN 30 AND 70", {3, 4, 5, 7}, 2},
      {"Amount NOT BETWEEN 30 AND 70", {1, 2, 6, 8, 9, 10}, 2},
      {"5 < Amount / 10", {7, 8, 10}, 0},
      {"80 <= Amount", {8, 10}, 2},
      {"Born >= '2000-01-01'", {2, 3, 5, 8, 9, 10}, 2},
      {"Born < '2000-01-01'", {1, 6}, 2},
      {"Born IS NULL", {4, 7}, 2},
      {"Name IS NOT NULL AND Born IS NULL", {7}, 2},
      {"Amount = 20 OR Amount = 100", {2, 6, 9, 10}, 2},
      {"Amount = 20 OR Code + 0 = 3", {2, 3, 6, 9}, 0},
      {"Amount = 20 AND Code + 0 > 5", {6, 9}, 1},
      {"NOT (Amount = 20)", {1, 3, 4, 5, 7, 8, 10}, 2},
      {"NOT (Name = 'Smith')", {2, 3, 4, 5, 6, 7, 9, 10}, 2},
      {"Amount IN (10, 30, 100)", {1, 3, 10}, 2},
      {"Amount NOT IN (10, 30, 100)", {2, 4, 5, 6, 7, 8, 9}, 2},
      {"Amount > 0", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 2},
      {"Name > 'S' AND NOT (Born > '2000-01-02') OR Amount = 100", {1, 2, 8, 10}, 2},
      {"Amount > 20 AND Amount <= 70 AND Born IS NOT NULL AND Name > 'B'", {3, 5}, 2},
  };
  // A descending index answers as an ascending one does.
  auto descending = MakeTable("Descending", true, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    for (TDataCursor* cursor : {indexed.get(), plain.get(), descending.get()}) {
      TFilter* filter = AddText(*cursor, c.text);
      cursor->ActivateFilter(filter);
      EXPECT_EQ(Codes(*cursor), c.codes);
      // The count is checked apart from the walk, because it could be wrong while navigation is
      // right.
      EXPECT_EQ(cursor->VisibleRecordCount(), static_cast<int32_t>(c.codes.size()));
      if (cursor == indexed.get()) EXPECT_EQ(filter->OptimizeLevel, c.level);
      if (cursor == plain.get()) EXPECT_EQ(filter->OptimizeLevel, 0);
      // Dropping an active filter must bring all ten rows back, which also keeps one case from
      // affecting the next.
      cursor->DropFilter(filter);
      EXPECT_EQ(cursor->VisibleRecordCount(), 10);
    }
  }
}

// A join's look-up lists, in record order, what the same equality shows as
// a filter, within the filters in force; a deleted record reads as missing.
// Anything else an index cannot answer by one key is left to the filters.
TEST_F(FiltersTest, IndexLookUpsListWhatTheFilterShows) {
  auto indexed = MakeTable("Indexed", true);
  auto plain = MakeTable("Plain", false);
  indexed->SwitchIndexNumber(TDataCursor::kNoIndex);
  plain->SwitchIndexNumber(TDataCursor::kNoIndex);
  // The codes read through the look-up of the condition's prepared tree;
  // none when it is refused.
  auto lookUp = [](TDataCursor& c, const char* text) -> std::optional<std::vector<int32_t>> {
    // The filter is never activated here. It only serves to get a prepared expression tree, so the
    // look-up must take place before the drop.
    TFilter* filter = AddText(c, text);
    std::vector<int32_t> records;
    const bool listed = c.ListIndexMatches(filter->Expression.get(), records);
    c.DropFilter(filter);
    if (!listed) return std::nullopt;
    // The list holds record numbers, and a join relies on their rising order.
    EXPECT_TRUE(std::is_sorted(records.begin(), records.end()));
    std::vector<int32_t> codes;
    std::vector<uint8_t> buffer(c.RecordSize);
    // A listed record can still be hidden by an active filter or have been deleted.
    // ReadListedRecord then returns false and the record is skipped.
    for (int32_t r : records)
      if (c.ReadListedRecord(r, buffer.data())) codes.push_back(GetInt(c, buffer, kCode));
    return codes;
  };
  using TCodes = std::vector<int32_t>;
  EXPECT_EQ(lookUp(*indexed, "Amount = 20"), TCodes({2, 6, 9}));
  EXPECT_EQ(lookUp(*indexed, "Name = 'Smith'"), TCodes({1, 8}));
  EXPECT_EQ(lookUp(*indexed, "Code = 7"), TCodes({7}));
  // A value that no record has gives an empty list, which differs from a refusal: the index did
  // answer, and the answer is nothing.
  EXPECT_EQ(lookUp(*indexed, "Amount = 21"), TCodes{});
  // Equality with NULL, as a filter takes it, selects the NULL keys.
  EXPECT_EQ(lookUp(*indexed, "Born IS NULL"), TCodes({4, 7}));
  // Each of these needs more than one exact key of one index: a range, a prefix, a function, two
  // conditions, a complement and a computed value.
  for (const char* refused : {"Amount > 20", "Name = 'Sm*'", "UPPER(Name) = 'SMITH'", "Amount = 20 AND Code = 2",
                              "Born IS NOT NULL", "Amount + 0 = 20"})
    EXPECT_EQ(lookUp(*indexed, refused), std::nullopt) << refused;
  EXPECT_EQ(lookUp(*plain, "Amount = 20"), std::nullopt);

  TFilter* late = AddText(*indexed, "Born >= '2000-01-01'");
  indexed->ActivateFilter(late);
  // Code 6 has Amount 20 but was born in 1998, so the active filter removes it from the look-up.
  EXPECT_EQ(lookUp(*indexed, "Amount = 20"), TCodes({2, 9}));
  indexed->DropFilter(late);

  std::vector<uint8_t> buffer(indexed->RecordSize);
  indexed->SetToBegin();
  // With no index chosen the cursor walks in record order, so the sixth read stands on record 6.
  // The assertion on the code guards the deletion that follows.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(indexed->GetNextRecord(buffer.data()), 0);
  ASSERT_EQ(GetInt(*indexed, buffer, kCode), 6);
  indexed->DeleteRecord(buffer.data(), true);
  EXPECT_EQ(lookUp(*indexed, "Amount = 20"), TCodes({2, 9}));
  EXPECT_FALSE(indexed->ReadListedRecord(6, buffer.data()));
  // The table has ten records, so number 99 lies past its end and must read as missing instead of
  // failing.
  EXPECT_FALSE(indexed->ReadListedRecord(99, buffer.data()));

  // Walking an index, the cursor leaves the order to its filters.
  indexed->SwitchIndexNumber(2);
  EXPECT_EQ(lookUp(*indexed, "Amount = 20"), std::nullopt);
}

// Checks that a condition matching nearly every record is not answered through an index. The first
// case, Amount > 0, has level 2 in the test above, while this cursor, which calls StoreSourceTable
// before opening, gives it level 0.
TEST_F(FiltersTest, CountedEstimatesDemoteUnselectiveConditions) {
  auto writer = MakeTable("Src", true);
  auto c = NewCursor("Src");
  c->StoreSourceTable(true);
  c->OpenCursor();
  struct Case {
    const char* text;
    uint8_t level;
    uint8_t demoted;
    int32_t count;
  };
  // The limit is strict: 10 matches of 10 are demoted, but 9 of 10 is exactly 0.9 and keeps its
  // index. In the last case the good side brings the whole condition back to level 2, and the
  // tree's root is not marked as demoted.
  const Case cases[] = {
      {"Amount > 0", 0, 1, 10},        // all 10: not worth an index
      {"Amount >= 20", 2, 0, 9},       // 9 of 10 is not above 0.9; answered through its complement
      {"Amount = 20", 2, 0, 3},
      {"Amount > 0 AND Amount = 20", 2, 0, 3},  // a demoted side is promoted beside a good one
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    TFilter* filter = AddText(*c, k.text);
    EXPECT_EQ(filter->OptimizeLevel, k.level);
    EXPECT_EQ(filter->Expression->OptimizeData[0], k.demoted);
    c->ActivateFilter(filter);
    EXPECT_EQ(c->VisibleRecordCount(), k.count);
    c->DropFilter(filter);
  }
}

TEST_F(FiltersTest, ExpressionErrorsAndLimits) {
  auto c = MakeTable("T", false);
  EXPECT_EQ(FilterError(*c, "Amount + 1"), "10051: filter expression must be a boolean expression");
  EXPECT_EQ(FilterError(*c, "Nope = 1").substr(0, 7), "10051: ");
  EXPECT_EQ(FilterError(*c, "").substr(0, 7), "10051: ");
  // A rejected condition must leave nothing in the cursor's list, or it would use up a place under
  // the limit checked below.
  EXPECT_TRUE(c->Filters.empty());
  try {
    // The arguments announce a text condition but give neither text nor callback.
    c->AddExprFilter(nullptr, nullptr, nullptr, true, nullptr, false, false, false, false, false);
    ADD_FAILURE();
  } catch (const EIsamEngineError& e) {
    EXPECT_EQ(e.ErrorCode, 10051);
    EXPECT_EQ(e.ExtraText, "filter expression is invalid");
  }
  // The rest of the text behind a complete expression is not read.
  c->ActivateFilter(AddText(*c, "Amount > 50)"));
  EXPECT_EQ(Codes(*c), (std::vector<int32_t>{7, 8, 10}));
  c->DropAllFilters();

  // A cursor takes 64 filters, active or not, and refuses the next one with error 9482.
  for (int i = 0; i < 64; ++i) AddText(*c, "Amount > 0");
  EXPECT_EQ(FilterError(*c, "Amount > 0").substr(0, 6), "9482: ");
  // This filter names the cursor as its owner but was never added to its list. Drop, activate and
  // deactivate must each refuse it with error 10050, so membership counts and not the owner.
  TFilter stray(c.get(), nullptr, false, false, false, false, nullptr, nullptr);
  for (auto action : {&TDataCursor::DropFilter, &TDataCursor::ActivateFilter, &TDataCursor::DeactivateFilter}) {
    try {
      (c.get()->*action)(&stray);
      ADD_FAILURE();
    } catch (const EIsamEngineError& e) {
      EXPECT_EQ(e.ErrorCode, 10050);
    }
  }
}

// Filter callback that passes even codes. It ignores its first argument and the NULL flag, since
// each row has a code.
bool EvenCodes(void*, TDataCursor* cursor, const uint8_t* record, int32_t) {
  bool isNull = false;
  uint8_t value[kValueBufferSize] = {};
  cursor->ReadTableFieldValue(kCode, record, isNull, value);
  return platform::GetI32(value) % 2 == 0;
}

// Follows one cursor through a chain of changes. Each expected list builds on the edits before it,
// so the steps cannot be reordered.
TEST_F(FiltersTest, CallbacksRangesNavigationAndLiveUpdates) {
  auto c = MakeTable("T", true);
  TFilter* even = c->AddExprFilter(nullptr, nullptr, nullptr, false, EvenCodes, true, true, true, false, false);
  TFilter* amount = AddText(*c, "Amount >= 20 AND Amount <= 80");
  EXPECT_EQ(c->Filters.front(), amount);  // callbacks come after the others
  // A null filter means all of them. Amounts 20 to 80 leave codes 2 to 9, and the callback then
  // keeps 2, 4, 6 and 8.
  c->ActivateFilter(nullptr);
  EXPECT_EQ(Codes(*c), (std::vector<int32_t>{2, 4, 6, 8}));
  EXPECT_EQ(c->VisibleRecordCount(), 4);
  c->GoToLast();
  std::vector<uint8_t> buffer(c->RecordSize);
  // GoToLast stands on code 8, the last visible record, so the prior one is 6 and not the hidden
  // 7.
  ASSERT_EQ(c->GetPriorRecord(buffer.data()), 0);
  EXPECT_EQ(GetInt(*c, buffer, kCode), 6);

  // A record changing out of and into the filter.
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(buffer.data()), 0);  // code 2
  // Amount 5 is below the filter's lower bound of 20, so code 2 must leave the visible set without
  // the filter being activated again.
  SetInt(*c, buffer, kAmount, 5);
  c->ModifyRecord(buffer.data(), true, true);
  EXPECT_EQ(Codes(*c), (std::vector<int32_t>{4, 6, 8}));
  c->DeactivateFilter(even);
  EXPECT_EQ(Codes(*c), (std::vector<int32_t>{3, 4, 5, 6, 7, 8, 9}));
  Append(*c, {11, "New", 25, 0});
  // The new row's 25 lies within 20 to 80, so the count goes from 7 to 8 at once. Deleting code 3
  // then takes it back to 7.
  EXPECT_EQ(c->VisibleRecordCount(), 8);
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(buffer.data()), 0);  // code 3
  c->DeleteRecord(buffer.data(), true);
  EXPECT_EQ(c->VisibleRecordCount(), 7);
  EXPECT_EQ(Codes(*c), (std::vector<int32_t>{4, 5, 6, 7, 8, 9, 11}));

  // With deleted records the live set comes from the deleted-records index.
  c->ActivateFilter(even);
  EXPECT_EQ(Codes(*c), (std::vector<int32_t>{4, 6, 8}));

  // A range on the primary index and a filter: their intersection.
  c->DeactivateFilter(even);
  std::vector<uint8_t> low = NewRecord(*c), high = NewRecord(*c);
  SetInt(*c, low, kCode, 6);
  SetInt(*c, high, kCode, 10);
  // The range spans codes 6 to 10, but code 10 has Amount 100 and fails the filter, which leaves 6
  // to 9.
  c->SetRange(false, low.data(), 1, high.data(), 1);
  EXPECT_EQ(Codes(*c), (std::vector<int32_t>{6, 7, 8, 9}));
  EXPECT_EQ(c->VisibleRecordCount(), 4);

  // A replaced expression is rebuilt at once.
  c->ResetRange();
  // With a null expression the filter keeps its condition: codes 1, 2 and 10, with amounts 10, 5
  // and 100, stay hidden afterwards.
  c->ReplaceFilterExpression(nullptr, amount);
  c->DropFilter(even);
  EXPECT_EQ(Codes(*c), (std::vector<int32_t>{4, 5, 6, 7, 8, 9, 11}));
}

// Activating a filter on the clone must not alter the source, and dropping the source's filters
// must not alter the clone. Both directions are checked, since a shared filter list could pass one
// of them.
TEST_F(FiltersTest, ACloneKeepsTheFiltersAndWhichAreActive) {
  auto c = MakeTable("T", true);
  TFilter* amount = AddText(*c, "Amount >= 20 AND Amount <= 80");
  c->AddExprFilter(nullptr, nullptr, nullptr, false, EvenCodes, true, true, true, false, false);
  c->ActivateFilter(amount);
  auto clone = c->CloneCursor();
  ASSERT_EQ(clone->Filters.size(), 2u);
  EXPECT_TRUE(clone->Filters[0]->Active);
  EXPECT_TRUE(clone->Filters[1]->IsCallback);
  EXPECT_FALSE(clone->Filters[1]->Active);
  EXPECT_EQ(Codes(*clone), (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 8, 9}));
  clone->ActivateFilter(clone->Filters[1]);
  EXPECT_EQ(Codes(*clone), (std::vector<int32_t>{2, 4, 6, 8}));
  EXPECT_EQ(Codes(*c), (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 8, 9}));
  // The copies are the clone's own.
  c->DropFilter(nullptr);
  EXPECT_EQ(c->VisibleRecordCount(), 10);
  EXPECT_EQ(Codes(*clone), (std::vector<int32_t>{2, 4, 6, 8}));
}

// The first argument is the pointer given to AddExprFilter, here a flag that the test switches
// between activations. While the flag is set, a record with Amount 5 makes the callback throw;
// otherwise each record passes.
bool FailingOnFive(void* failing, TDataCursor* cursor, const uint8_t* record, int32_t) {
  bool isNull = false;
  uint8_t value[kValueBufferSize] = {};
  cursor->ReadTableFieldValue(kAmount, record, isNull, value);
  if (*static_cast<bool*>(failing) && platform::GetI32(value) == 5) throw std::runtime_error("callback failed");
  return true;
}

TEST_F(FiltersTest, AFailingCallbackRejectsItsRecordAndTheErrorPasses) {
  auto c = MakeTable("T", false);
  std::vector<uint8_t> buffer(c->RecordSize);
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(buffer.data()), 0);  // code 1
  // No row starts with Amount 5, so this gives the callback one record to fail on.
  SetInt(*c, buffer, kAmount, 5);
  c->ModifyRecord(buffer.data(), true, true);

  bool failing = true;
  TFilter* filter = c->AddExprFilter(&failing, nullptr, nullptr, false, FailingOnFive, true, true, true, false, false);
  EXPECT_THROW(c->ActivateFilter(filter), std::runtime_error);
  EXPECT_FALSE(filter->Active);  // a half-built filter takes no part
  // Activation failed at code 1, so all ten rows must still show, not just those tested before the
  // error.
  EXPECT_EQ(c->VisibleRecordCount(), 10);

  failing = false;
  c->ActivateFilter(filter);
  EXPECT_EQ(c->VisibleRecordCount(), 10);
  // A changed record the callback fails on is not let through.
  failing = true;
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(buffer.data()), 0);  // code 1 again
  SetInt(*c, buffer, kAmount, 5);
  // Amount is already 5 from the first change, so the new name is what differs this time.
  SetText(*c, buffer, kName, "Changed");
  EXPECT_THROW(c->ModifyRecord(buffer.data(), true, true), std::runtime_error);
  // The error reaches the caller, and code 1 is also taken out of the visible set: a record that
  // could not be tested counts as not passing.
  EXPECT_EQ(Codes(*c), (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(c->VisibleRecordCount(), 9);
}

// ---------------------------------------------------------------- full scans

constexpr uint16_t kMemo = 5;

// Callback for the scan test. It has no state, so the test also calls it directly to work out the
// expected codes.
bool EvenAmounts(void*, TDataCursor* cursor, const uint8_t* record, int32_t) {
  bool isNull = false;
  uint8_t value[kValueBufferSize] = {};
  cursor->ReadTableFieldValue(kAmount, record, isNull, value);
  return !isNull && platform::GetI32(value) % 2 == 0;
}

// A table several scan runs long, with memos and deleted records.
class FullScanTest : public TCursorTest {
 protected:
  // With 3,000 rows and every seventh deleted, 428 records are gone and 2,572 stay live.
  static constexpr int32_t kCount = 3'000;

  // Returns void because the ASSERT macros inside need that. A failed assertion ends only this
  // helper, and the test goes on.
  void MakeTable() {
    testing::TTableSpec spec{.Fields = {Field("Code", kFieldInteger), Field("Name", kFieldString, 12),
                                        Field("Amount", kFieldInteger), Field("Born", kFieldDate),
                                        Field("Memo", kFieldBlob, 0, kSubtypeMemo)}};
    // The internal primary order is the physical one.
    spec.Indexes[1].Name = "ByCode";
    spec.Indexes[1].FieldNumbers[0] = kCode;
    spec.IndexCount = 1;
    Create("Big", spec);
    auto c = OpenCursor("Big", true);
    for (int32_t code = 1; code <= kCount; ++code) {
      std::vector<uint8_t> row = NewRecord(*c);
      SetInt(*c, row, kCode, code);
      // Names repeat every 97 codes and each fifth one ends in ".mp3": code 5 gives "n5.mp3" and
      // code 6 gives "n6".
      SetText(*c, row, kName, "n" + std::to_string(code % 97) + (code % 5 == 0 ? ".mp3" : ""));
      // Amounts stay between 0 and 999, so a value of 5,000 or more can only come from a later
      // change.
      SetInt(*c, row, kAmount, code * 37 % 1'000);
      if (code % 10 == 0) {
        const std::string memo = "memo " + std::to_string(code);
        int32_t size = -1;
        ASSERT_EQ(c->OpenBlob(kMemo, row.data(), false, size, true, false, 2), 0);
        ASSERT_EQ(c->PutBlob(kMemo, row.data(), false, static_cast<int32_t>(memo.size()),
                               reinterpret_cast<const uint8_t*>(memo.data()), 0),
                  0);
      }
      c->AppendRecord(row.data(), true);
    }
    // Deletion follows the appends, so the gaps lie scattered through the file and record numbers
    // still equal codes.
    for (int32_t code = 7; code <= kCount; code += 7) {
      std::vector<uint8_t> row = FindCode(*c, code);
      c->DeleteRecord(row.data(), true);
    }
  }
  // Switches the cursor to the ByCode index and leaves it there, so a caller that needs physical
  // order must select it again.
  static std::vector<uint8_t> FindCode(TDataCursor& c, int32_t code) {
    c.SelectIndex("ByCode");
    std::vector<uint8_t> key = NewRecord(c), row(c.RecordSize);
    SetInt(c, key, kCode, code);
    EXPECT_TRUE(c.Find(false, key.data(), 0, false, 0, row.data())) << code;
    return row;
  }
  // Finds the record, reads it again through the cursor so that the change starts from its current
  // content, and writes the new amount. The code must belong to a live record.
  static void SetAmount(TDataCursor& c, int32_t code, int32_t amount) {
    std::vector<uint8_t> row = FindCode(c, code);
    ASSERT_EQ(c.GetCurrentRecord(row.data(), true), 0);
    SetInt(c, row, kAmount, amount);
    c.ModifyRecord(row.data(), true, false);
  }
  // The codes the filter lets through, in physical order, both ways.
  static std::vector<int32_t> Visible(TDataCursor& c, TFilter* filter) {
    c.SelectIndex("");
    c.ActivateFilter(filter);
    std::vector<int32_t> forward, backward;
    std::vector<uint8_t> row(c.RecordSize);
    c.SetToBegin();
    while (c.GetNextRecord(row.data()) == 0) forward.push_back(GetInt(c, row, kCode));
    c.SetToEnd();
    while (c.GetPriorRecord(row.data()) == 0) backward.insert(backward.begin(), GetInt(c, row, kCode));
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(c.VisibleRecordCount(), static_cast<int32_t>(forward.size()));
    c.DeactivateFilter(filter);
    return forward;
  }
};

// Whether the prepared predicate, the evaluator or a callback answers, a
// scan lets through the live records the evaluator passes, read in order
// either way over a table whose runs hold deleted records and memos.
TEST_F(FullScanTest, ScansPassWhatTheEvaluatorPasses) {
  MakeTable();
  auto c = OpenCursor("Big");
  struct Case {
    const char* text;  // null: the callback
  };
  const Case cases[] = {
      {"Amount > 300 AND Amount <= 700 AND Name > 'n5'"},
      {"Name LIKE '%.mp3'"},
      {"Amount + 0 > 900"},  // the evaluator's
      {"Memo LIKE 'memo 1%'"},
      {nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text == nullptr ? "callback" : k.text);
    TFilter* filter = k.text == nullptr
                          ? c->AddExprFilter(nullptr, nullptr, nullptr, false, EvenAmounts, true, true, true, false,
                                             false)
                          : c->AddExprFilter(nullptr, k.text, nullptr, true, nullptr, false, true, true, false, false);
    std::vector<int32_t> expected;
    std::vector<uint8_t> row(c->RecordSize);
    c->SelectIndex("");
    c->SetToBegin();
    // The filter is not active yet, so this walk sees each live record, and the expected codes
    // come from testing them one by one.
    while (c->GetNextRecord(row.data()) == 0) {
      bool passes = false;
      if (k.text == nullptr) {
        passes = EvenAmounts(nullptr, c.get(), row.data(), 0);
      } else {
        const TExpressionContext context{.Owner = c.get()};
        TExpNode result = EvaluateExpression(filter->Expression.get(), row.data(), context,
                                             TDataCursor::FilterColumnValue, c->LanguageId, c->SortId);
        // A NULL result counts as not passing. The boolean takes two bytes, and either one being
        // non-zero means true.
        passes = !result->IsNull && result->Value && (result->Value[0] != 0 || result->Value[1] != 0);
      }
      if (passes) expected.push_back(GetInt(*c, row, kCode));
    }
    // Guards against an empty comparison, where two empty lists would agree and prove nothing.
    EXPECT_GT(expected.size(), 10u);
    EXPECT_EQ(Visible(*c, filter), expected);
    c->DropFilter(filter);
  }
}

// Reading the visible records of a sparse filter in physical order caches
// the visible ones of a stretch, not the hidden ones between them.
TEST_F(FullScanTest, ReadAheadCachesOnlyVisibleRecords) {
  MakeTable();
  auto c = OpenCursor("Big");
  TFilter* filter = c->AddExprFilter(nullptr, "Name LIKE '%.mp3'", nullptr, true, nullptr, false, true, true, false,
                                     false);
  c->ActivateFilter(filter);
  // Activation may itself have read records, so the cache is emptied first. What it holds
  // afterwards comes from the single read below.
  c->Table->DataFile->ClearRecordCache();
  std::vector<uint8_t> row(c->RecordSize);
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(row.data()), 0);
  EXPECT_EQ(GetInt(*c, row, kCode), 5);
  TDataFile& file = *c->Table->DataFile;
  // Only code 5 was asked for, yet the next visible records are already cached. None of these
  // numbers is a multiple of 7, so all are live.
  for (int32_t n : {10, 15, 20, 25, 30}) EXPECT_NE(file.FindCachedRecord(n), nullptr) << n;
  // These live records lie between the visible ones, but their names lack the ".mp3" ending.
  for (int32_t n : {6, 11, 24, 26}) EXPECT_EQ(file.FindCachedRecord(n), nullptr) << n;
}

// A scan sees what the rules say a read must see: a change another cursor
// of the session holds in the cache, and what another session or another
// process wrote since this cursor last read the table.
TEST_F(FullScanTest, ScansSeeChangesMadeElsewhere) {
  MakeTable();
  auto c = OpenCursor("Big");
  TFilter* filter = c->AddExprFilter(nullptr, "Amount >= 5000", nullptr, true, nullptr, false, true, true, false,
                                     false);
  EXPECT_TRUE(Visible(*c, filter).empty());  // every record read once, the last ones cached

  // The same session in a transaction: the changed record is only in the
  // cache the two cursors share.
  auto other = OpenCursor("Big");
  StartTransactionOp(*Database, false);
  SetAmount(*other, 2'999, 5'001);
  EXPECT_EQ(Visible(*c, filter), (std::vector<int32_t>{2'999}));
  // After the rollback the same cursor must lose the match again, so the scan may not keep an
  // answer from the changed cache.
  RollbackTransactionOp(*Database, false);
  EXPECT_TRUE(Visible(*c, filter).empty());

  // Another session of the process.
  {
    TDataSession session{false};
    TDataDirectory* database = session.OpenDataDirectory("Other", Folder.Folder, false);
    auto elsewhere = std::make_unique<TDataCursor>(database);
    elsewhere->StoreTableName("Big");
    elsewhere->OpenCursor();
    SetAmount(*elsewhere, 3, 5'003);
    SetAmount(*elsewhere, 2'998, 5'004);
    // The cursor is released before its directory is closed, as it was opened on that directory.
    elsewhere.reset();
    session.CloseDataDirectory(database, false);
  }
  EXPECT_EQ(Visible(*c, filter), (std::vector<int32_t>{3, 2'998}));

  // Another process.
  {
    // The child opens its own session on the same folder instead of using the inherited one. Its
    // object ends with this block, and the scan below counts on the child's write being done by
    // then.
    platform::TForkedChild child([&] {
      TDataSession session{false};
      TDataDirectory* database = session.OpenDataDirectory("Child", Folder.Folder, false);
      auto elsewhere = std::make_unique<TDataCursor>(database);
      elsewhere->StoreTableName("Big");
      elsewhere->OpenCursor();
      SetAmount(*elsewhere, 4, 5'005);
      elsewhere.reset();
    });
  }
  // Changes add up: codes 3 and 2,998 from the other session remain, 4 is new, and 2,999 is absent
  // because its change was rolled back.
  EXPECT_EQ(Visible(*c, filter), (std::vector<int32_t>{3, 4, 2'998}));
}

}  // namespace
}  // namespace storage
