/*
 * Runs filter conditions through the prepared predicate and the general evaluator and demands the
 * same answer for each record. A small table is filled with rows chosen for their edge cases,
 * AddExprFilter turns a condition's text into an expression tree, and that one tree goes to both
 * sides. The evaluator's result is the reference, so no expected rows are written down. Further
 * tests feed in a damaged text column and conditions that Compile must refuse.
 */
#include "storage/cursor/filter_predicate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bytes.h"
#include "storage/cursor/cursor_testing.h"
#include "storage/cursor/data_cursor.h"
#include "storage/cursor/data_filter.h"
#include "storage/expressions/expression_evaluator.h"

namespace storage {
namespace {

using testing::Field;
using testing::TCursorTest;

constexpr uint16_t kCode = 1, kName = 2, kAmount = 3, kBorn = 4, kSmall = 5;
constexpr int32_t kDay2000 = 730120;  // 1 January 2000

struct TRow {
  int32_t Code;
  const char* Name;  // null: NULL
  int32_t Amount;    // INT32_MIN: NULL
  int32_t Born;      // 0: NULL
};

// 'Smith' and 'Smith ' differ in a trailing blank alone, and row 7 carries % and _ as plain data.
// Row 8 was born on kDay2000 + 1, 2 January 2000, the one date that Born = '2000-01-02' can hit.
// Codes rise with the rows, so "record 3" in a failure is the third row here.
const TRow kRows[] = {
    {1, "Smith", 10, kDay2000 - 10},   {2, "smithers", 20, kDay2000}, {3, "Jones", INT32_MIN, kDay2000 + 5},
    {4, nullptr, 40, 0},               {5, "song1.mp3", -5, kDay2000 + 100}, {6, "", 20, kDay2000 - 400},
    {7, "a%b_c.MP3", 70, 0},           {8, "Smith ", 80, kDay2000 + 1},
};

class FilterPredicateTest : public TCursorTest {
 protected:
  std::unique_ptr<TDataCursor> MakeTable() {
    testing::TTableSpec spec{.Fields = {Field("Code", kFieldInteger), Field("Name", kFieldString, 12),
                                        Field("Amount", kFieldInteger), Field("Born", kFieldDate),
                                        Field("Small", kFieldSmallInt)}};
    spec.Indexes[0].FieldNumbers[0] = kCode;
    Create("T", spec);
    auto c = OpenCursor("T");
    for (const TRow& row : kRows) {
      std::vector<uint8_t> buffer = NewRecord(*c);
      SetInt(*c, buffer, kCode, row.Code);
      // For a NULL Name or Amount nothing is written: the column stays as NewRecord left it.
      if (row.Name != nullptr) SetText(*c, buffer, kName, row.Name);
      if (row.Amount != INT32_MIN) SetInt(*c, buffer, kAmount, row.Amount);
      uint8_t bytes[kValueBufferSize] = {};
      platform::PutI32(bytes, row.Born);
      c->WriteFieldValue(kBorn, buffer.data(), row.Born == 0, false, row.Born == 0 ? nullptr : bytes);
      // Small runs from -3 to 4, so "Small < 0" takes codes 1 to 3 and "Small >= 1 AND Small <> 3"
      // takes codes 5, 6 and 8.
      platform::PutI16(bytes, static_cast<int16_t>(row.Code - 4));
      c->WriteFieldValue(kSmall, buffer.data(), false, false, bytes);
      c->AppendRecord(buffer.data(), true);
    }
    return c;
  }
};

// The prepared predicate answers every record as the evaluator does, NULLs,
// empty texts, trailing blanks and LIKE's wildcards included.
TEST_F(FilterPredicateTest, AnswersAsTheEvaluator) {
  auto c = MakeTable();
  // The last condition chains four comparisons and no row passes it, as the largest Amount is 80;
  // there the two sides must agree on rejecting.
  const char* const answered[] = {
      "Amount > 20",
      "Amount = 20",
      "Amount <> 20",
      "Amount <= 20 AND Amount >= -5",
      "Amount < 0 OR Amount >= 70",
      "Born >= '2000-01-01'",
      "Born = '2000-01-02'",
      "Born <> '2000-01-02'",
      "Born < '2000-01-01' OR Code = 4",
      "Small < 0",
      "Small >= 1 AND Small <> 3",
      "Name > 'S'",
      "Name = 'Smith'",
      "Name <> 'Smith'",
      "Name < 'a'",
      "Name LIKE '%.mp3'",
      "Name LIKE 'Smith%'",
      "Name LIKE 'smi%'",
      "Name NOT LIKE 'Smith%'",
      "Name LIKE '%'",
      "Name NOT LIKE 'S%'",
      "Name LIKE 'a_b%'",
      "Name LIKE '%_3'",
      "Name LIKE '%ith '",
      "Name LIKE '%ith'",
      "Name NOT LIKE '%.MP3'",
      "Name LIKE '%b_c.mp3'",
      "Name LIKE '%_________'",
      "Amount > 20000 AND Amount <= 70000 AND Born >= '2000-01-01' AND Name > 'r'",
  };
  for (const char* text : answered) {
    // Without regard to case some of them take other shapes; whatever is
    // answered must agree there too.
    for (const bool caseInsensitive : {false, true}) {
      SCOPED_TRACE(std::string(text) + (caseInsensitive ? " (any case)" : ""));
      TFilter* filter =
          c->AddExprFilter(nullptr, text, nullptr, true, nullptr, false, true, true, caseInsensitive, false);
      TFilterPredicate predicate;
      const bool compiled = predicate.Compile(*c, filter->Expression.get());
      // With regard to case a refusal is a failure, since the loop below would then compare
      // nothing and the condition would seem to pass.
      if (!caseInsensitive) EXPECT_TRUE(compiled);
      std::vector<uint8_t> record(c->RecordSize);
      c->SetToBegin();
      int rows = 0;
      while (compiled && c->GetNextRecord(record.data()) == 0) {
        const TExpressionContext context{.Owner = c.get()};
        TExpNode result = EvaluateExpression(filter->Expression.get(), record.data(), context,
                                             TDataCursor::FilterColumnValue, c->LanguageId, c->SortId);
        // The evaluator's truth value takes two bytes, and either one being nonzero means true.
        // NULL counts as false, as it does in Holds.
        const bool expected = !result->IsNull && result->Value && (result->Value[0] != 0 || result->Value[1] != 0);
        EXPECT_EQ(predicate.Holds(record.data()), expected) << "record " << rows + 1;
        ++rows;
      }
      // Agreement counts only if the scan reached all eight rows.
      if (compiled) EXPECT_EQ(rows, static_cast<int>(std::size(kRows)));
      // Dropped only after the last call of Holds, because the predicate needs the filter's tree
      // while it is in use.
      c->DropFilter(filter);
    }
  }
}

// A text read in place from the record agrees with the evaluator's copy
// also when a damaged record fills the whole area without a terminator.
TEST_F(FilterPredicateTest, TextsFillingTheirAreaAnswerAsTheEvaluator) {
  auto c = MakeTable();
  std::vector<uint8_t> record(c->RecordSize);
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(record.data()), 0);
  TFieldDescriptor name;
  c->FindTableFieldDesc("Name", name);
  // Only the copy in memory is damaged. The flag byte 1 says the column has a value, and the z's
  // behind it also cover the place of the terminating zero.
  record[name.Offset] = 1;
  std::fill_n(record.begin() + name.Offset + 1, name.StoredSize, static_cast<uint8_t>('z'));
  // The second constant is one z longer than the first, so the pair tells a text cut at the
  // column's 12 characters from one read a character further.
  for (const char* text : {"Name > 'zzzzzzzzzzzz'", "Name = 'zzzzzzzzzzzzz'", "Name LIKE '%zzzz'", "Name LIKE 'zz%'"}) {
    SCOPED_TRACE(text);
    TFilter* filter = c->AddExprFilter(nullptr, text, nullptr, true, nullptr, false, true, true, false, false);
    TFilterPredicate predicate;
    ASSERT_TRUE(predicate.Compile(*c, filter->Expression.get()));
    const TExpressionContext context{.Owner = c.get()};
    TExpNode result = EvaluateExpression(filter->Expression.get(), record.data(), context,
                                         TDataCursor::FilterColumnValue, c->LanguageId, c->SortId);
    const bool expected = !result->IsNull && result->Value && (result->Value[0] != 0 || result->Value[1] != 0);
    EXPECT_EQ(predicate.Holds(record.data()), expected);
    c->DropFilter(filter);
  }
}

// Shapes it does not answer are left to the evaluator, a comparison with the
// empty text among them.
TEST_F(FilterPredicateTest, LeavesOtherShapesToTheEvaluator) {
  auto c = MakeTable();
  // In the condition with IN, the first operand alone could be answered. The whole tree must still
  // be refused, since testing half of an AND would let in records that fail the other half.
  for (const char* text : {"NOT (Amount > 20)", "Amount + 1 > 20", "UPPER(Name) = 'SMITH'", "Amount IS NULL",
                           "Amount > 20 AND Name IN ('Smith', 'Jones')", "Amount BETWEEN 1 AND 30", "Name >= ''"}) {
    SCOPED_TRACE(text);
    TFilter* filter = c->AddExprFilter(nullptr, text, nullptr, true, nullptr, false, true, true, false, false);
    TFilterPredicate predicate;
    EXPECT_FALSE(predicate.Compile(*c, filter->Expression.get()));
    c->DropFilter(filter);
  }
}

}  // namespace
}  // namespace storage
