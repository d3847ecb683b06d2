/*
 * Executes a prepared query. A SELECT steps the joined rows from the driving table, builds a
 * result record from each, appends it to the result table and then sorts, groups or cuts that
 * table; a live result just gets its filters, and other statements go to their own functions.
 * Grouping is done by the sort, which calls back into AccumulateAggregates, FinishAverages and
 * FilterGroupRow with result records. The result cursor and the query's FirstAccumulation flag are
 * shared between these steps. Queries of a union are executed first, then merged by
 * MergeUnionResults, and only then ordered and limited by SortByOrderBy.
 */
#include "query/query_execution.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "platform/abort.h"
#include "platform/bytes.h"
#include "platform/math_error.h"
#include "query/join_planner.h"
#include "query/query_planner.h"
#include "query/query_statement.h"
#include "query/source_table.h"
#include "query/statement_execution.h"
#include "storage/cursor/blob_buffer.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/currency.h"
#include "storage/expressions/expression_evaluator.h"
#include "storage/expressions/field_types.h"
#include "storage/runtime/engine_error.h"
#include "storage/runtime/text_utils.h"

namespace query {

using storage::TExpNode;
using storage::TExpToken;
using storage::TFieldDescriptor;

namespace {

// The most bytes ComputeColumn takes over from a calculated value. It must not exceed
// storage::kValueBufferSize, the size of the buffer they are copied into.
constexpr size_t kMaxCalculatedBytes = 250;
// A source BLOB field that holds no open BLOB after it was opened.
constexpr uint16_t kBlobNotOpened = 8963;

// The steady clock is used so that setting the system time during a statement does not distort its
// measured duration.
int64_t NowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool IsAggregate(const TResultField& field) { return field.AggregateKind != kAggregateNone; }

// ---------------------------------------------------------------- values

// A numeric value read in the widest form of its kind.
struct TNumber {
  // IsFloat tells which of the two members holds the value. BCD travels in Integer as a currency
  // amount in units of 1/10,000, so 12.5 is held as 125000.
  bool IsFloat = false;
  int64_t Integer = 0;
  double Float = 0;
};

TNumber ReadNumber(uint8_t type, const uint8_t* value) {
  TNumber n;
  switch (type) {
    case storage::kFieldSmallInt: n.Integer = platform::GetI16(value); break;
    case storage::kFieldWord: n.Integer = platform::GetU16(value); break;
    case storage::kFieldInteger:
    case storage::kFieldDate:
    case storage::kFieldTime: n.Integer = platform::GetI32(value); break;
    case storage::kFieldLargeInt: n.Integer = platform::GetI64(value); break;
    case storage::kFieldFloat:
    case storage::kFieldTimeStamp:
      n.IsFloat = true;
      n.Float = platform::GetF64(value);
      break;
    case storage::kFieldBcd:
      n.Integer = storage::BcdToCurrency(platform::TBcd::DecodeFrom(value));
      break;
    // A type not listed reads as the integer 0.
    default: break;
  }
  return n;
}

[[noreturn]] void RaiseIntegerOverflow() { throw platform::EMathError("Integer overflow"); }

// Writes a number into a value buffer of the type; an integer that does
// not fit the type raises rather than wrap.
void WriteNumber(uint8_t type, uint8_t scale, const TNumber& n, uint8_t* value) {
  // Checks the range before the narrowing cast: 40000 for a smallint column raises because the
  // largest value is 32767.
  auto fits = [&](int64_t low, int64_t high) {
    if (n.Integer < low || n.Integer > high) RaiseIntegerOverflow();
  };
  switch (type) {
    case storage::kFieldSmallInt:
      fits(std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
      platform::PutI16(value, static_cast<int16_t>(n.Integer));
      break;
    case storage::kFieldWord:
      fits(0, std::numeric_limits<uint16_t>::max());
      platform::PutU16(value, static_cast<uint16_t>(n.Integer));
      break;
    case storage::kFieldInteger:
    case storage::kFieldDate:
    case storage::kFieldTime:
      fits(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
      platform::PutI32(value, static_cast<int32_t>(n.Integer));
      break;
    case storage::kFieldLargeInt: platform::PutI64(value, n.Integer); break;
    case storage::kFieldFloat:
    case storage::kFieldTimeStamp:
      // A whole number going to a floating column is converted here, and CheckFloatResult sees the
      // value before it is stored.
      platform::PutF64(value, static_cast<double>(
                                  platform::CheckFloatResult(n.IsFloat ? n.Float : static_cast<double>(n.Integer))));
      break;
    case storage::kFieldBcd: {
      platform::TBcd bcd;
      if (!storage::CurrencyToBcd(scale, bcd, n.Integer)) throw platform::EOverflow();
      bcd.EncodeTo(value);
      break;
    }
    default: break;
  }
}

// 64-bit addition that raises instead of wrapping.
int64_t AddChecked(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) RaiseIntegerOverflow();
  return sum;
}

// The value of a row widened to its aggregate column's type: smallints
// and words summed become integers, integers largeints, AVG of integers a
// double, and COUNT a 1.
void WidenValue(uint8_t aggregate, uint8_t fromType, const uint8_t* from, const TFieldDescriptor& to, uint8_t* out) {
  // COUNT does not look at the source, so callers may pass null for it, as they do for COUNT(*)
  // and for BLOB columns.
  if (aggregate == kAggregateCount) {
    std::memset(out, 0, 4);
    platform::PutI32(out, 1);
    return;
  }
  if (fromType == to.Type) {
    // The whole buffer is copied whatever the type, so the source must point to a buffer of
    // kValueBufferSize bytes and not into a record.
    std::memcpy(out, from, storage::kValueBufferSize);
    return;
  }
  WriteNumber(to.Type, to.Decimals, ReadNumber(fromType, from), out);
}

// ---------------------------------------------------------------- building rows

// How a plain column's stored value reaches the result record: through
// the cursors' value reading and writing, or copied across, where the two
// fields store alike, with the same steps the writing takes.
enum class TColumnCopy : uint8_t { kThroughCursors, kValue, kText };

// What one result column takes from a joined row.
struct TColumnPlan {
  // Worked out once per query in TRowBuilder, so the row loop does not repeat the choice for each
  // row. Result points into the result cursor's field list, which must stay unchanged while the
  // plans are in use.
  TResultField* Field = nullptr;
  const TFieldDescriptor* Result = nullptr;
  TFieldDescriptor Source;  // a plain column's table field
  TSourceTable* Table = nullptr;
  const TExpToken* Value = nullptr;  // a calculated column's expression
  bool Plain = false;
  TColumnCopy Copy = TColumnCopy::kThroughCursors;
};

TColumnCopy ChooseColumnCopy(const TFieldDescriptor& source, const TFieldDescriptor& result,
                             const storage::TDataCursor& resultCursor) {
  // Stored bytes may be copied only when writing them through the cursor would give the same
  // bytes. Computed and auto-increment fields, or fields that differ in type or stored size, do
  // not qualify.
  if (resultCursor.HasExpressionFields || result.Computed || source.IsAutoIncrement() || result.IsAutoIncrement() ||
      source.Type != result.Type || source.StoredSize != result.StoredSize ||
      result.StoredSize == 0 || result.StoredSize > storage::kValueBufferSize)
    return TColumnCopy::kThroughCursors;
  switch (result.Type) {
    // A text column with a case rule has to go through the cursor, since a plain copy would keep
    // the letters as the source has them.
    case storage::kFieldString: return result.CharCase == 0 ? TColumnCopy::kText : TColumnCopy::kThroughCursors;
    case storage::kFieldBlob:
    case storage::kFieldBoolean: return TColumnCopy::kThroughCursors;
    default: return TColumnCopy::kValue;
  }
}

class TRowBuilder {
 public:
  explicit TRowBuilder(TDataQuery* query) : Query(query), Result(*query->ResultCursor) {
    for (const auto& fieldPointer : query->ResultFields) {
      TResultField& field = *fieldPointer;
      TColumnPlan plan;
      plan.Field = &field;
      // Result field numbers start at 1, the field list at 0.
      plan.Result = &Result.FieldList[static_cast<size_t>(field.ResultFieldNumber - 1)];
      plan.Table = field.SourceTable;
      plan.Plain = field.CountsAllRows || (!field.IsExpression && field.SourceTable != nullptr && field.FieldNumber > 0);
      if (plan.Plain) {
        // This is also reached for COUNT(*), so a field with CountsAllRows must have its
        // SourceTable set as well.
        field.SourceTable->Cursor->GetTableFieldDesc(static_cast<uint16_t>(field.FieldNumber), plan.Source);
        // Aggregates stay with the cursor path because their values may first have to be widened
        // to the result column's type.
        if (!field.CountsAllRows && !IsAggregate(field)) plan.Copy = ChooseColumnCopy(plan.Source, *plan.Result, Result);
      } else if (field.Expression) {
        // For an aggregate just the argument is evaluated per row, so SUM(a.x * 2) stores a.x * 2.
        // The summing itself happens later in AccumulateAggregates.
        plan.Value = IsAggregate(field) ? field.Expression->ArgumentAt(0) : field.Expression.get();
      }
      Columns.push_back(std::move(plan));
    }
  }

  // The record buffer is reused from row to row, so it is reset to the defaults before the columns
  // are filled in.
  void Build(uint8_t* record) {
    Result.InitRecordDefaults(record);
    for (const TColumnPlan& plan : Columns) {
      if (plan.Plain)
        CopySourceColumn(plan, record);
      else if (Query->HasCalculatedColumns || plan.Value != nullptr)
        ComputeColumn(plan, record);
    }
  }

 private:
  void Write(const TColumnPlan& plan, uint8_t* record, const uint8_t* value) {
    Result.WriteFieldValueOfDesc(*plan.Result, record, false, true, value);
  }

  void CopySourceColumn(const TColumnPlan& plan, uint8_t* record) {
    const TResultField& field = *plan.Field;
    // This comes before the test for an unmatched row, so COUNT(*) also counts an outer join row
    // whose right side is missing.
    if (field.CountsAllRows) {
      WidenValue(kAggregateCount, 0, nullptr, *plan.Result, Value);
      Write(plan, record, Value);
      return;
    }
    TSourceTable& table = *plan.Table;
    // The right side of an unmatched outer join row, auto-increment included.
    if (table.AtEnd || table.RecordBufferOf() == nullptr) {
      Write(plan, record, nullptr);
      return;
    }
    if (plan.Copy != TColumnCopy::kThroughCursors) {
      CopyStoredValue(plan, table.RecordBufferOf(), record);
      return;
    }
    storage::TDataCursor& source = *table.Cursor;
    bool isNull = false;
    if (plan.Source.Type == storage::kFieldBlob) {
      // No value buffer is passed: for a BLOB this call only finds out whether the field is NULL.
      source.ReadFieldValueOfDesc(plan.Source, table.RecordBufferOf(), isNull, nullptr);
      if (isNull) {
        Write(plan, record, nullptr);
        return;
      }
      // COUNT needs only to know the value is there; its column is an integer.
      if (IsAggregate(field)) {
        WidenValue(field.AggregateKind, plan.Source.Type, nullptr, *plan.Result, Widened);
        Write(plan, record, Widened);
        return;
      }
      std::vector<uint8_t> bytes;
      if (!source.ReadWholeBlob(plan.Source, table.RecordBufferOf(), bytes))
        storage::RaiseEngineError(kBlobNotOpened, {.table = table.TableName, .field = plan.Source.Name});
      WriteBlob(plan, record, bytes.data(), bytes.size());
      return;
    }
    source.ReadFieldValueOfDesc(plan.Source, table.RecordBufferOf(), isNull, Value);
    if (isNull) {
      Write(plan, record, nullptr);
      return;
    }
    if (IsAggregate(field)) {
      // The row's value is stored in the wider type of the aggregate column from the start, so
      // later sums are computed without another conversion.
      WidenValue(field.AggregateKind, plan.Source.Type, Value, *plan.Result, Widened);
      Write(plan, record, Widened);
    } else {
      Write(plan, record, Value);
    }
  }

  // As reading the value and writing it would: NULL clears the field, a
  // text is cut to whole characters within the declared length and loses
  // its trailing blanks, an empty one being NULL.
  static void CopyStoredValue(const TColumnPlan& plan, const uint8_t* from, uint8_t* record) {
    // A stored field is a flag byte at the field's offset followed by StoredSize bytes of value;
    // the lowest bit of the flag means not NULL.
    const size_t size = plan.Result->StoredSize;
    const uint8_t* value = from + plan.Source.Offset + 1;
    uint8_t* flag = record + plan.Result->Offset;
    uint8_t* area = flag + 1;
    // Cleared before the NULL test, so neither a NULL nor a short text leaves older bytes behind
    // in the record.
    std::memset(area, 0, size);
    if ((from[plan.Source.Offset] & 1) == 0) {
      *flag = 0;
      return;
    }
    if (plan.Copy == TColumnCopy::kValue) {
      *flag = 1;
      std::memcpy(area, value, size);
      return;
    }
    const std::string_view stored(reinterpret_cast<const char*>(value), strnlen(reinterpret_cast<const char*>(value), size));
    // One byte of the stored size is kept for the ending zero, so a size of 11 allows 10 bytes of
    // text. "abc" with two trailing blanks is stored with length 3, and a text of blanks alone
    // ends at length 0 and is flagged NULL.
    size_t length = storage::Utf8FitLength(stored, size - 1);
    while (length > 0 && stored[length - 1] == ' ') --length;
    std::memcpy(area, stored.data(), length);
    *flag = length == 0 ? 0 : 1;
  }

  void ComputeColumn(const TColumnPlan& plan, uint8_t* record) {
    const TResultField& field = *plan.Field;
    if (plan.Value == nullptr) return;
    // No record is passed: the expression reads its columns from the current rows of the source
    // tables through ReadSourceColumnValue.
    TExpNode value = storage::EvaluateExpression(plan.Value, nullptr, QueryContext(Query), ReadSourceColumnValue,
                                                 Query->LanguageId, static_cast<uint16_t>(Query->SortId));
    if (value->IsNull || !value->Value) {
      Write(plan, record, nullptr);
      return;
    }
    if (plan.Result->Type == storage::kFieldBlob) {
      // A negative size counts as empty. For text the size is measured up to its ending zero, or
      // to the capacity if there is none, so the padding does not reach the BLOB.
      size_t size = value->Size > 0 ? static_cast<size_t>(value->Size) : 0;
      if (value->DataType == storage::kFieldString) size = strnlen(value->ValueText(), value->ValueCapacity);
      WriteBlob(plan, record, value->Value.get(), size);
      return;
    }
    // The buffer still holds the previous value and the new one may be shorter, so it is cleared
    // first. The copy is limited by both the value's capacity and kMaxCalculatedBytes.
    std::memset(Value, 0, sizeof Value);
    std::memcpy(Value, value->Value.get(), std::min<size_t>(value->ValueCapacity, kMaxCalculatedBytes));
    if (IsAggregate(field)) {
      WidenValue(field.AggregateKind, value->DataType, Value, *plan.Result, Widened);
      Write(plan, record, Widened);
    } else if (value->DataType != plan.Result->Type && value->DataType != storage::kFieldString &&
               plan.Result->Type != storage::kFieldString) {
      // Numbers of different types are converted and range-checked. When either side is text, the
      // value goes to the cursor unconverted in the branch below.
      WriteNumber(plan.Result->Type, plan.Result->Decimals, ReadNumber(value->DataType, Value), Widened);
      Write(plan, record, Widened);
    } else {
      Write(plan, record, Value);
    }
  }

  void WriteBlob(const TColumnPlan& plan, uint8_t* record, const uint8_t* bytes, size_t size) {
    const auto number = static_cast<uint16_t>(plan.Result->Number);
    int32_t opened = -1;
    // The BLOB is opened for writing even when there are no bytes, so an empty value is still
    // opened in the record; PutBlob follows only for a size above 0. A code of 0 means success for
    // both calls.
    uint16_t code = Result.OpenBlob(number, record, false, opened, true, false, storage::TBlobBuffer::kModeWrite);
    if (code == 0 && size > 0) code = Result.PutBlob(number, record, false, static_cast<int32_t>(size), bytes, 0);
    if (code != 0) storage::RaiseEngineError(code, {.table = Result.TableName, .field = plan.Result->Name});
  }

  TDataQuery* Query;
  storage::TDataCursor& Result;
  std::vector<TColumnPlan> Columns;
  uint8_t Value[storage::kValueBufferSize] = {};
  uint8_t Widened[storage::kValueBufferSize] = {};
};

// ---------------------------------------------------------------- progress

// The reads of the source tables share one short lock round per batch of
// rows instead of taking one each: a batch holds each table's read lock
// for a few hundred rows at most, and never while the statement's progress
// callback runs. A query that locks its tables for the whole statement
// already holds them.
class TReadRounds {
 public:
  static constexpr int32_t kRowsPerRound = 256;

  explicit TReadRounds(TDataQuery* query) : Query(query), Enabled(!query->LockTables) {}
  // Copying is ruled out because two objects would each release the same read locks.
  TReadRounds(const TReadRounds&) = delete;
  TReadRounds& operator=(const TReadRounds&) = delete;
  ~TReadRounds() {
    try {
      End();
    } catch (...) {
      // Unwinding already: the tables' locks go when their files close.
    }
  }

  void Begin() {
    // Calling this during a round does nothing, which lets StepRows call it after each row without
    // counting rows itself.
    if (!Enabled || !Locked.empty()) return;
    Rows = 0;
    for (const auto& table : Query->SourceTables) {
      storage::TDataCursor* cursor = table->Cursor;
      // Cursors that are missing, closed or remote take no part in the round.
      if (cursor == nullptr || !cursor->Open || cursor->IsRemote()) continue;
      cursor->LockTableForRead();
      // Entered after the lock was obtained, so End releases only what is really held, even if a
      // later table's lock raises.
      Locked.push_back(cursor);
    }
  }
  // Ends the round after its last row.
  void Row() {
    if (++Rows >= kRowsPerRound) End();
  }
  void End() {
    // The list is emptied before anything is unlocked. Should an unlock raise, the End in the
    // destructor finds nothing left and does not release the same locks again.
    std::vector<storage::TDataCursor*> locked;
    locked.swap(Locked);
    for (storage::TDataCursor* cursor : locked) cursor->UnlockTableForRead();
  }

 private:
  TDataQuery* Query;
  bool Enabled;
  int32_t Rows = 0;
  std::vector<storage::TDataCursor*> Locked;
};

class TProgress {
 public:
  // Total is the number of records expected from the driving table. With 0 or less, Row reports
  // nothing and only Finish does.
  TProgress(TDataQuery* query, int32_t total, TReadRounds* rounds = nullptr)
      : Query(query), Total(total), Step(query->Statement->ProgressStepPercent()), Rounds(rounds) {}

  // Called for each joined row; only a new record of the driving table
  // advances the count.
  void Row() {
    const int32_t physical = Query->DrivingTable->Cursor->CurrentPhysicalRecord();
    // One record of the driving table may give many joined rows; they share its physical record
    // number and count once.
    if (physical == LastRecord) return;
    LastRecord = physical;
    if (Total > 0) {
      // With a total of 50 and a step of 10, the first report comes at the fifth driving record, 5
      // / 50 being 10 percent, and the next at the tenth.
      const auto percent = static_cast<int32_t>(std::lround(static_cast<double>(Position) / Total * 100.0));
      if (percent >= Last + Step) Report(percent);
    }
    ++Position;
  }
  void Finish() {
    // Reports the full 100 unless a rounded percentage already reached it in Row.
    if (Last != 100) Report(100);
  }
  bool Aborted() const { return Abort; }

 private:
  void Report(int32_t percent) {
    // The read round ends before the callback is entered, and StepRows takes the locks again with
    // its next Begin.
    Last = percent;
    // The callback may reach the tables through other cursors.
    if (Rounds != nullptr) Rounds->End();
    Query->Statement->ReportProgress(percent, &Abort);
  }

  TDataQuery* Query;
  int32_t Total;
  int32_t Step;
  TReadRounds* Rounds;
  int32_t Position = 1;
  int32_t Last = 0;
  int32_t LastRecord = -1;
  bool Abort = false;
};

// ---------------------------------------------------------------- limits

int32_t SmallerLimit(int32_t a, int32_t b) {
  // A negative limit means no limit, while 0 is a real one: 10 and -1 give 10, 10 and 5 give 5,
  // and 0 with anything not negative gives 0.
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

// The number of rows the finished result may hold; -1 for any.
int32_t FinalLimit(const TDataQuery* query) {
  // The row limit is left out for a union member, so its own rows are cut by TOP alone; the first
  // query applies the limit to the merged rows.
  return SmallerLimit(query->TopCount, query->IsUnionMember ? -1 : query->MaxRowCount);
}

// The limit of the query's own rows: none for the first query of a union,
// whose TOP and row limit wait for the merge.
int32_t OwnLimit(const TDataQuery* query) { return query->HasUnion && !query->IsUnionMember ? -1 : FinalLimit(query); }

std::vector<TFieldDescriptor> SortFields(const TDataQuery* query, const std::vector<int16_t>& columns,
                                         const std::vector<bool>& descending) {
  std::vector<TFieldDescriptor> fields;
  for (size_t i = 0; i < columns.size(); ++i) {
    // The descriptor is copied, so setting the direction for this sort does not alter the result
    // cursor's own field list. Column numbers start at 1, and both vectors must have the same
    // length.
    TFieldDescriptor field = query->ResultCursor->FieldList[static_cast<size_t>(columns[i] - 1)];
    field.Descending = descending[i];
    fields.push_back(std::move(field));
  }
  return fields;
}

// Used where whole rows are compared, for DISTINCT and for UNION. Directions do not matter there,
// so all are ascending.
std::vector<TFieldDescriptor> AllColumns(const TDataQuery* query) {
  std::vector<int16_t> columns;
  for (const auto& field : query->ResultFields) columns.push_back(field->ResultFieldNumber);
  return SortFields(query, columns, std::vector<bool>(columns.size(), false));
}

// Keeps the first rows of the result in their present order.
void CutRows(TDataQuery* query, int32_t limit) {
  if (limit < 0) return;
  // With no sort fields, the call serves only to apply the limit. Refresh follows because the
  // table under the cursor has been rewritten.
  query->ResultCursor->SortRecords(0, {}, limit, nullptr, false, nullptr, false, nullptr, false, query, false, false);
  query->ResultCursor->Refresh();
  query->ResultCursor->SetToBegin();
}

// ---------------------------------------------------------------- aggregates

TDataQuery* Of(storage::TDataQuery* query) { return static_cast<TDataQuery*>(query); }

const TFieldDescriptor& ResultDesc(const TDataQuery* query, int16_t number) {
  return query->ResultCursor->FieldList[static_cast<size_t>(number - 1)];
}

int64_t CountOf(storage::TDataCursor& cursor, const TFieldDescriptor& desc, const uint8_t* record) {
  bool isNull = false;
  uint8_t value[storage::kValueBufferSize] = {};
  cursor.ReadFieldValueOfDesc(desc, record, isNull, value);
  // A NULL count reads as 0, so callers can add to it without a test of their own.
  return isNull ? 0 : platform::GetI32(value);
}

void WriteCount(storage::TDataCursor& cursor, const TFieldDescriptor& desc, uint8_t* record, int64_t count) {
  uint8_t value[storage::kValueBufferSize] = {};
  // Goes through WriteNumber, so a count above 2147483647 raises instead of turning negative.
  WriteNumber(storage::kFieldInteger, 0, {.Integer = count}, value);
  cursor.WriteFieldValueOfDesc(desc, record, false, true, value);
}

// A hidden 64-bit sum carries the AVG of dates and times, whose own type
// overflows after a few thousand rows.
bool HasHiddenSum(const TResultField& field) { return field.AverageSumField > 0; }

// Adds b into a (a = a + b), both of the column's type.
void AddInto(const TFieldDescriptor& desc, uint8_t* a, const uint8_t* b) {
  // The sum is written back through WriteNumber, so it must fit the column as well as 64 bits:
  // 2147483647 + 1 in an integer column raises.
  TNumber x = ReadNumber(desc.Type, a);
  const TNumber y = ReadNumber(desc.Type, b);
  if (x.IsFloat)
    x.Float = x.Float + y.Float;
  else
    x.Integer = AddChecked(x.Integer, y.Integer);
  WriteNumber(desc.Type, desc.Decimals, x, a);
}

// Negative, 0 or positive as a compares to b in the column's type.
int CompareNumbers(const TFieldDescriptor& desc, const uint8_t* a, const uint8_t* b) {
  const TNumber x = ReadNumber(desc.Type, a);
  const TNumber y = ReadNumber(desc.Type, b);
  // Compares instead of subtracting, since the difference of two 64-bit values could itself
  // overflow.
  if (x.IsFloat) return x.Float < y.Float ? -1 : (x.Float > y.Float ? 1 : 0);
  return x.Integer < y.Integer ? -1 : (x.Integer > y.Integer ? 1 : 0);
}

}  // namespace

// Adds one result record into a group's record. With firstRow set it only prepares the group,
// whose record already holds that row's values; on later rows each aggregate takes in the value
// from row. ReadFieldValueOfDesc and WriteFieldValueOfDesc carry values between the records and
// the local buffers a and v.
bool AccumulateAggregates(storage::TDataQuery* baseQuery, bool firstRow, uint8_t* row, uint8_t* group) {
  TDataQuery* query = Of(baseQuery);
  storage::TDataCursor& cursor = *query->ResultCursor;
  uint8_t a[storage::kValueBufferSize];
  uint8_t v[storage::kValueBufferSize];
  for (const auto& fieldPointer : query->ResultFields) {
    const TResultField& field = *fieldPointer;
    if (!IsAggregate(field)) continue;
    const TFieldDescriptor& desc = ResultDesc(query, field.ResultFieldNumber);
    bool aNull = false;
    bool vNull = false;
    cursor.ReadFieldValueOfDesc(desc, group, aNull, a);
    cursor.ReadFieldValueOfDesc(desc, row, vNull, v);
    if (firstRow) {
      // Only a running sum crosses the border between groups. The query's very first row has no
      // earlier total, and a row passed as its own group, as RunWholeTableAggregation does, must
      // not be added to itself.
      if (field.AggregateKind == kAggregateRunSum && !query->FirstAccumulation && row != group && !vNull) {
        // The new group's first row continues from the previous group's total.
        if (aNull)
          std::memcpy(a, v, sizeof a);
        else
          AddInto(desc, a, v);
        cursor.WriteFieldValueOfDesc(desc, group, false, true, a);
      } else if (field.AggregateKind == kAggregateCount && aNull) {
        // A COUNT whose first argument was NULL starts at 0, so a group of nothing but NULLs shows
        // 0 and not NULL.
        WriteCount(cursor, desc, group, 0);
      } else if (field.AggregateKind == kAggregateAvg) {
        // AVG needs the number of values that were not NULL, kept in a column of its own: 1 or 0
        // after the first row.
        WriteCount(cursor, ResultDesc(query, field.AverageCountField), group, aNull ? 0 : 1);
        if (HasHiddenSum(field)) {
          const TFieldDescriptor& sum = ResultDesc(query, field.AverageSumField);
          uint8_t total[storage::kValueBufferSize] = {};
          if (!aNull) WriteNumber(storage::kFieldLargeInt, 0, ReadNumber(desc.Type, a), total);
          cursor.WriteFieldValueOfDesc(sum, group, aNull, true, aNull ? nullptr : total);
        }
      }
      // The first row is done here. Going on to the cases below would add its values a second
      // time.
      continue;
    }
    // NULL takes no part in an aggregate: the values 4, NULL and 8 have the sum 12, the count 2
    // and the average 6.
    if (vNull) continue;
    switch (field.AggregateKind) {
      case kAggregateSum:
      case kAggregateRunSum:
        // So far the group has seen only NULLs, so the first real value is taken as it is instead
        // of being added.
        if (aNull)
          std::memcpy(a, v, sizeof a);
        else
          AddInto(desc, a, v);
        break;
      case kAggregateMin:
        if (aNull || CompareNumbers(desc, v, a) < 0) std::memcpy(a, v, sizeof a);
        break;
      case kAggregateMax:
        if (aNull || CompareNumbers(desc, v, a) > 0) std::memcpy(a, v, sizeof a);
        break;
      // Adds 1 for a value that is not NULL, whatever was stored. The first row has already left
      // its own 1 or 0, so three counted rows end at 3.
      case kAggregateCount: WriteNumber(storage::kFieldInteger, 0, {.Integer = (aNull ? 0 : platform::GetI32(a)) + 1}, a); break;
      case kAggregateAvg: {
        const TFieldDescriptor& countDesc = ResultDesc(query, field.AverageCountField);
        WriteCount(cursor, countDesc, group, CountOf(cursor, countDesc, group) + 1);
        if (HasHiddenSum(field)) {
          const TFieldDescriptor& sumDesc = ResultDesc(query, field.AverageSumField);
          bool sumNull = false;
          uint8_t sum[storage::kValueBufferSize] = {};
          cursor.ReadFieldValueOfDesc(sumDesc, group, sumNull, sum);
          // The value is added in 64 bits and checked. The visible column takes no part in the sum
          // here, which keeps its own narrower type from overflowing.
          const int64_t total = AddChecked(sumNull ? 0 : platform::GetI64(sum), ReadNumber(desc.Type, v).Integer);
          WriteNumber(storage::kFieldLargeInt, 0, {.Integer = total}, sum);
          cursor.WriteFieldValueOfDesc(sumDesc, group, false, true, sum);
          // The column itself keeps a value only so that it is not NULL.
          if (aNull) std::memcpy(a, v, sizeof a);
        } else if (aNull) {
          std::memcpy(a, v, sizeof a);
        } else {
          AddInto(desc, a, v);
        }
        break;
      }
      default: break;
    }
    cursor.WriteFieldValueOfDesc(desc, group, false, true, a);
  }
  // Cleared after the first call, so that running sums of later groups continue the total instead
  // of starting over.
  query->FirstAccumulation = false;
  return true;
}

// Turns the sum held in each AVG column into the average, with the count gathered by
// AccumulateAggregates. It must run once per finished group, as a second run would divide the
// average again. The unnamed parameters are there to fit the callback's signature.
bool FinishAverages(storage::TDataQuery* baseQuery, bool, uint8_t* record, uint8_t*) {
  TDataQuery* query = Of(baseQuery);
  storage::TDataCursor& cursor = *query->ResultCursor;
  for (const auto& fieldPointer : query->ResultFields) {
    const TResultField& field = *fieldPointer;
    if (field.AggregateKind != kAggregateAvg) continue;
    const TFieldDescriptor& desc = ResultDesc(query, field.ResultFieldNumber);
    const int64_t n = CountOf(cursor, ResultDesc(query, field.AverageCountField), record);
    bool isNull = false;
    uint8_t value[storage::kValueBufferSize] = {};
    cursor.ReadFieldValueOfDesc(desc, record, isNull, value);
    TNumber sum = ReadNumber(desc.Type, value);
    if (HasHiddenSum(field)) {
      bool sumNull = false;
      uint8_t total[storage::kValueBufferSize] = {};
      cursor.ReadFieldValueOfDesc(ResultDesc(query, field.AverageSumField), record, sumNull, total);
      // The visible column holds just a placeholder value in this case, so the hidden sum replaces
      // what was read from it.
      sum.Integer = sumNull ? 0 : platform::GetI64(total);
    }
    TNumber average;
    // A group without any value gets 0, which also avoids dividing by zero.
    if (n == 0) {
      average = {};
    } else if (sum.IsFloat) {
      average.IsFloat = true;
      average.Float = sum.Float / static_cast<double>(n);
    } else if (desc.Type == storage::kFieldFloat || desc.Type == storage::kFieldTimeStamp) {
      average.IsFloat = true;
      average.Float = static_cast<double>(sum.Integer) / static_cast<double>(n);
    } else {
      // Dates, times, BCD and the integers round to the nearest unit (half
      // away from zero): a day, a millisecond, or 1/10,000 of a currency.
      average.Integer = static_cast<int64_t>(std::llround(static_cast<long double>(sum.Integer) / n));
    }
    std::memset(value, 0, sizeof value);
    WriteNumber(desc.Type, desc.Decimals, average, value);
    cursor.WriteFieldValueOfDesc(desc, record, false, true, value);
  }
  return true;
}

// Answers whether a group stays in the result under HAVING. The columns are read from the group's
// result record, not from the source tables.
bool FilterGroupRow(storage::TDataQuery* baseQuery, bool, uint8_t* record, uint8_t*) {
  TDataQuery* query = Of(baseQuery);
  if (!query->HavingCondition) return true;
  TExpNode result = storage::EvaluateExpression(query->HavingCondition.get(), record, QueryContext(query),
                                                ReadResultColumnValue, query->LanguageId,
                                                static_cast<uint16_t>(query->SortId));
  // A Boolean takes two bytes, and either one being set means true. NULL counts as not met, so the
  // group is dropped.
  return !result->IsNull && result->Value && (result->Value[0] != 0 || result->Value[1] != 0);
}

namespace {

// ---------------------------------------------------------------- SELECT

void ResetForExecution(TDataQuery* query) {
  for (const auto& table : query->SourceTables) {
    // The joins let go of their filters before the cursor drops all of its own, so that a join
    // does not keep a filter that is already gone.
    for (const auto& join : table->Joins) join->DropFilter();
    if (table->Cursor != nullptr && !query->LiveResult) table->Cursor->DropAllFilters();
    table->AtEnd = false;
  }
  if (query->LiveResult && query->ResultCursor != nullptr) query->ResultCursor->DropAllFilters();
  // These point to filters that were just dropped, so they are cleared with them.
  query->SubqueryFilter = nullptr;
  query->WhereFilter = nullptr;
  // Built anew by each split of the WHERE condition; if it were kept, the same tests would be
  // added again at each execution. The residual condition stays, since it was set aside during
  // extraction and is not rebuilt.
  query->RowCondition.reset();
  query->HasRowCondition = false;
}

bool PassesRowTests(TDataQuery* query) {
  auto holds = [&](const TExpNode& condition) {
    TExpNode result = storage::EvaluateExpression(condition.get(), nullptr, QueryContext(query),
                                                  ReadSourceColumnValue, query->LanguageId,
                                                  static_cast<uint16_t>(query->SortId));
    // A condition that evaluates to NULL does not hold, so the joined row is rejected just as for
    // false.
    return !result->IsNull && result->Value && (result->Value[0] != 0 || result->Value[1] != 0);
  };
  if (query->HasResidualCondition && query->ResidualCondition && !holds(query->ResidualCondition)) return false;
  if (query->HasRowCondition && query->RowCondition && !holds(query->RowCondition)) return false;
  return true;
}

void ReleaseSourceBlobs(TDataQuery* query) {
  for (const auto& table : query->SourceTables) {
    if (table->Cursor == nullptr || table->RecordBufferOf() == nullptr) continue;
    // The order matters: the record gets its BLOB offsets back first, then the open BLOBs are
    // freed. StepRows does this after each row of a query with BLOB columns, so that they do not
    // pile up over a long scan.
    table->Cursor->RestoreBlobOffsets(table->RecordBufferOf(), true);
    table->Cursor->FreeAllBlobs(false);
  }
}

// Steps the joined rows; `each` gets every row that passes the row tests
// and answers false to stop. Answers whether the progress callback aborted.
template <class F>
bool StepRows(TDataQuery* query, TProgress& progress, TReadRounds& rounds, F&& each) {
  TSourceTable& driving = *query->DrivingTable;
  // The first round starts before FirstRow, so that positioning on the first record is covered by
  // the read locks too.
  rounds.Begin();
  bool row = driving.FirstRow(kJoinChain);
  while (row && !progress.Aborted()) {
    progress.Row();
    // An abort takes effect before the current row is tested or used.
    if (progress.Aborted()) break;
    if (PassesRowTests(query) && !each()) break;
    if (query->HasBlobColumns) ReleaseSourceBlobs(query);
    rounds.Row();
    // If Row has just ended a round, a new one starts before the next record is read; otherwise
    // this call changes nothing.
    rounds.Begin();
    row = driving.NextRow();
  }
  rounds.End();
  return progress.Aborted();
}

// An aborted statement leaves no result that could pass for a complete one.
[[noreturn]] void AbortQuery(TDataQuery* query) {
  query->ResultCursor->EmptyTable();
  platform::Abort();
}

void RunRowLoop(TDataQuery* query) {
  storage::TDataCursor& result = *query->ResultCursor;
  TSourceTable& driving = *query->DrivingTable;
  TReadRounds rounds(query);
  TProgress progress(query, VisibleRecordCount(*driving.Cursor), &rounds);
  TRowBuilder builder(query);
  std::vector<uint8_t> record(result.RecordSize);
  const bool sorted = query->HasOrderBy && !query->OrderBySatisfied;
  // The scan may stop at the limit only if nothing later changes the order or number of rows. With
  // ORDER BY, the first ten rows scanned need not be the first ten of the sorted result.
  const bool scanOrderIsFinal = !sorted && !query->HasGroupBy && !query->Distinct;
  const int32_t stopAt = scanOrderIsFinal ? OwnLimit(query) : -1;
  int32_t appended = 0;
  const bool aborted = StepRows(query, progress, rounds, [&] {
    // Tested before the row is built, so a limit of 0 appends nothing. Answering false ends the
    // scan without counting as an abort.
    if (stopAt >= 0 && appended >= stopAt) return false;
    builder.Build(record.data());
    result.AppendRecord(record.data(), false);
    ++appended;
    return true;
  });
  if (aborted) AbortQuery(query);

  // If an ORDER BY sort is still to come, the limit waits for it. Otherwise the DISTINCT or
  // grouping pass below cuts the rows.
  const int32_t sortLimit = !sorted ? OwnLimit(query) : -1;
  if (query->Distinct) {
    const auto fields = AllColumns(query);
    // Sorting on all columns brings equal rows together, and the true near the end of the call
    // asks for duplicates to be dropped.
    result.SortRecords(static_cast<int32_t>(fields.size()), fields, sortLimit, nullptr, false, nullptr, false,
                       nullptr, false, query, true, false);
  } else if (query->HasGroupBy) {
    std::vector<int16_t> columns;
    for (const auto& entry : query->GroupByFields) columns.push_back(entry->ColumnNumber);
    const auto fields = SortFields(query, columns, std::vector<bool>(columns.size(), false));
    // Must be set before the sort starts calling AccumulateAggregates; left over from an earlier
    // execution, it would carry an old state into the first running sum.
    query->FirstAccumulation = true;
    result.SortRecords(static_cast<int32_t>(fields.size()), fields, sortLimit, FilterGroupRow, query->HasHaving,
                       FinishAverages, query->HasAverage || query->AverageCountFields > 0, AccumulateAggregates,
                       true, query, false, false);
  }
  // In a union the order applies to the merged rows, so the sort is left for after
  // MergeUnionResults.
  if (!query->HasUnion && !query->IsUnionMember) SortByOrderBy(query);
  progress.Finish();
}

// Aggregates without GROUP BY form a single group, so the total is kept in memory and no sort is
// needed. One row is appended even when no source row was found, unless the limit is 0.
void RunWholeTableAggregation(TDataQuery* query) {
  storage::TDataCursor& result = *query->ResultCursor;
  TSourceTable& driving = *query->DrivingTable;
  std::vector<uint8_t> row(result.RecordSize);
  std::vector<uint8_t> total(result.RecordSize);
  result.InitRecordDefaults(total.data());
  TReadRounds rounds(query);
  TProgress progress(query, VisibleRecordCount(*driving.Cursor), &rounds);
  if (query->CountStarOnly) {
    const TFieldDescriptor& desc = ResultDesc(query, query->ResultFields.front()->ResultFieldNumber);
    // Counts without reading the rows. This is right only because PlaceTableCondition makes each
    // condition of such a query a filter, which the visible count takes into account.
    WriteCount(result, desc, total.data(), VisibleRecordCount(*driving.Cursor));
  } else {
    TRowBuilder builder(query);
    bool first = true;
    query->FirstAccumulation = true;
    const bool aborted = StepRows(query, progress, rounds, [&] {
      builder.Build(row.data());
      if (first) {
        // The first row is its own group: its hidden count and sum are set in place, and the
        // prepared record is then copied as the starting total.
        AccumulateAggregates(query, true, row.data(), row.data());
        total = row;
        first = false;
      } else {
        AccumulateAggregates(query, false, row.data(), total.data());
      }
      return true;
    });
    if (aborted) AbortQuery(query);
    // With no row every aggregate stays NULL but AVG, which finishes as 0.
    if (query->AverageCountFields > 0) FinishAverages(query, false, total.data(), nullptr);
  }
  if (OwnLimit(query) != 0) result.AppendRecord(total.data(), false);
  progress.Finish();
}

// Runs a SELECT from reset to finished result. Filters of the last execution are dropped first,
// conditions are bound before they are split, and the result table is emptied before rows are
// added. The result cursor ends up before the first row.
void ExecuteSelect(TDataQuery* query) {
  ResetForExecution(query);
  if (query->HasWhere || query->WhereCondition || query->HasResidualCondition || query->MultipleTables)
    BindQueryConditions(query);
  for (const auto& table : query->SourceTables)
    if (table->Cursor != nullptr) table->Cursor->Refresh();
  for (const auto& table : query->FunctionTables) {
    if (table->Cursor == nullptr) RaiseSqlError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
    table->Cursor->Refresh();
  }
  storage::TDataCursor& result = *query->ResultCursor;
  // A live result has no table of its own to fill: the filters placed by the split are all that is
  // needed, and the single pass with firstPass false places them.
  if (query->LiveResult) {
    if (query->WhereCondition) SplitWhereClause(query, false);
    return;
  }
  // Records the tables actually locked, so that a failure halfway through locking releases those
  // and no others.
  std::vector<storage::TDataCursor*> locked;
  try {
    if (query->LockTables)
      for (const auto& table : query->SourceTables) {
        table->Cursor->LockTableForRead();
        locked.push_back(table->Cursor);
      }
    result.DropAllFilters();
    result.EmptyTable();
    if (query->WhereCondition) {
      // The first pass places what an index can answer, which makes the record counts meaningful
      // for choosing the driving table. The second pass places the rest once the join directions
      // are settled.
      SplitWhereClause(query, true);
      if (query->MultipleTables && ShouldReorderJoins(query)) ReorderJoins(query);
      SplitWhereClause(query, false);
    }
    if (query->HasGroupBy && query->ImplicitGrouping)
      RunWholeTableAggregation(query);
    else
      RunRowLoop(query);
  } catch (...) {
    for (storage::TDataCursor* cursor : locked) cursor->UnlockTableForRead();
    throw;
  }
  for (storage::TDataCursor* cursor : locked) cursor->UnlockTableForRead();
  result.Refresh();
  result.SetToBegin();
}

void ExecuteOtherKind(TDataQuery* query) {
  switch (query->StatementKind) {
    case kStatementInsert: query->InsertFromSelect ? ExecuteInsertSelect(query) : ExecuteInsertValues(query); break;
    case kStatementUpdate: ExecuteUpdate(query); break;
    case kStatementDelete: ExecuteDelete(query); break;
    case kStatementCreateTable: ExecuteCreateTable(query); break;
    case kStatementAlterTable: ExecuteAlterTable(query); break;
    case kStatementDropTable: ExecuteDropTable(query); break;
    case kStatementCreateIndex: ExecuteCreateIndex(query); break;
    case kStatementDropIndex: ExecuteDropIndex(query); break;
    case kStatementStartTransaction: ExecuteStartTransaction(query); break;
    case kStatementRollback: ExecuteRollback(query); break;
    case kStatementCommit: ExecuteCommit(query); break;
    default: RaiseSqlError("Unknown statement"); break;
  }
}

double Elapsed(int64_t start) {
  // Milliseconds in, seconds out: 1500 gives 1.5. A start that is not in the past gives 0.
  const int64_t now = NowMilliseconds();
  return now > start ? static_cast<double>(now - start) / 1000.0 : 0.0;
}

}  // namespace

void ExecuteQuery(TDataQuery* query, storage::TDataCursor*& resultCursor) {
  const int64_t start = NowMilliseconds();
  // Cleared at the start and set only after success, so the caller gets no cursor from a failed
  // SELECT or from a statement without rows.
  resultCursor = nullptr;
  if (query->StatementKind != kStatementSelect) {
    query->RowsAffected = 0;
    ExecuteOtherKind(query);
    query->ExecutionTime = Elapsed(start);
    return;
  }
  ExecuteSelect(query);
  query->RowsAffected = VisibleRecordCount(*query->ResultCursor);
  resultCursor = query->ResultCursor;
  query->Executed = true;
  query->ExecutionTime = Elapsed(start);
}

void SortByOrderBy(TDataQuery* query) {
  const int32_t limit = FinalLimit(query);
  if (!query->HasOrderBy || query->OrderBySatisfied) {
    // A union's TOP and the row limit still cut the merged rows.
    if (query->HasUnion && !query->IsUnionMember) CutRows(query, limit);
    // For a query outside a union the limit has already been applied while the rows were collected
    // or grouped.
    return;
  }
  std::vector<int16_t> columns;
  std::vector<bool> descending;
  for (const auto& entry : query->OrderByFields) {
    columns.push_back(entry->ColumnNumber);
    descending.push_back(entry->Descending);
  }
  const auto fields = SortFields(query, columns, descending);
  query->ResultCursor->SortRecords(static_cast<int32_t>(fields.size()), fields, limit, nullptr, false, nullptr, false,
                                   nullptr, false, query, false, query->OrderByNoCase);
  // The sort rewrote the table under the cursor.
  query->ResultCursor->Refresh();
  query->ResultCursor->SetToBegin();
}

// Appends the rows of the following queries to this query's result. All of them must have been
// executed before, as it reads their result cursors, and SortByOrderBy has to come afterwards.
void MergeUnionResults(TDataQuery* query) {
  if (!query->HasUnion || query->NextUnionQuery == nullptr) return;
  TDataQuery* next = query->NextUnionQuery;
  // The rest of the chain is merged first: with three queries the third goes into the second, then
  // the second into the first.
  MergeUnionResults(next);
  // Taken after the recursive call, so the time for the later merges is booked on those queries
  // and not counted twice.
  const int64_t start = NowMilliseconds();
  storage::TDataCursor& target = *query->ResultCursor;
  storage::TDataCursor& source = *next->ResultCursor;
  std::vector<uint8_t> from(source.RecordSize);
  std::vector<uint8_t> to(target.RecordSize);
  uint8_t value[storage::kValueBufferSize];
  source.SetToBegin();
  while (true) {
    const uint16_t code = source.GetNextRecord(from.data());
    if (code == kEndOfTable) break;
    if (code != 0) storage::RaiseEngineError(code, {.table = source.TableName});
    target.InitRecordDefaults(to.data());
    // Columns are paired by position, not by name, up to the shorter of the two lists. Result
    // columns without a partner keep their defaults.
    for (size_t i = 0; i < query->ResultFields.size() && i < next->ResultFields.size(); ++i) {
      const TFieldDescriptor& in = source.FieldList[static_cast<size_t>(next->ResultFields[i]->ResultFieldNumber - 1)];
      const TFieldDescriptor& out = target.FieldList[static_cast<size_t>(query->ResultFields[i]->ResultFieldNumber - 1)];
      bool isNull = false;
      if (in.Type == storage::kFieldBlob) {
        std::vector<uint8_t> bytes;
        if (!source.ReadWholeBlob(in, from.data(), bytes)) {
          // A BLOB that cannot be read is written as NULL, whereas an empty one is opened in the
          // target with nothing put into it.
          target.WriteFieldValueOfDesc(out, to.data(), false, true, nullptr);
          continue;
        }
        int32_t opened = -1;
        const auto number = static_cast<uint16_t>(out.Number);
        uint16_t result = target.OpenBlob(number, to.data(), false, opened, true, false, storage::TBlobBuffer::kModeWrite);
        if (result == 0 && !bytes.empty())
          result = target.PutBlob(number, to.data(), false, static_cast<int32_t>(bytes.size()), bytes.data(), 0);
        if (result != 0) storage::RaiseEngineError(result, {.table = target.TableName, .field = out.Name});
        continue;
      }
      source.ReadFieldValueOfDesc(in, from.data(), isNull, value);
      // The value passes from one column to the other without conversion, so paired columns must
      // use the same value format.
      target.WriteFieldValueOfDesc(out, to.data(), false, true, isNull ? nullptr : value);
    }
    target.AppendRecord(to.data(), false);
    // The source's open BLOBs are released after each record, once the target has been given the
    // bytes.
    source.FreeAllBlobs(false);
  }
  if (!query->UnionAll) {
    const auto fields = AllColumns(query);
    // UNION without ALL removes duplicates over the merged rows, including those the first query
    // returned itself. No limit is given, since TOP and the row limit apply later in
    // SortByOrderBy.
    target.SortRecords(static_cast<int32_t>(fields.size()), fields, -1, nullptr, false, nullptr, false, nullptr, false,
                       query, true, false);
  }
  target.Refresh();
  target.SetToBegin();
  // Added to the time ExecuteQuery has already stored, so the total covers both running the query
  // and merging into it.
  query->ExecutionTime += Elapsed(start);
}

}  // namespace query
