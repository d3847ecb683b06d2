/*
 * Runs an SQL text with parameters against the database and presents the resulting rows as a
 * dataset. SetSQL turns the text into processedText_ and a list of marker names, SetPrepared
 * builds the statement, and RunStatement fills unbound parameters from the master dataset, encodes
 * the values and executes. Opening gets its cursor through OpenEngineCursor, while ExecuteSql runs
 * the statement first and then opens on the cursor it already has. The statement owns that cursor
 * and holds tables of the database, so the order on release is dataset, statement, database.
 */
#include "query/isam_query.h"

#include <cmath>
#include <cstring>

#include "data/database_error.h"
#include "platform/bcd.h"
#include "platform/bytes.h"
#include "platform/number_text.h"
#include "query/isam_session.h"
#include "query/query_statement.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/currency.h"
#include "storage/expressions/field_types.h"
#include "storage/expressions/fixed_text.h"
#include "storage/runtime/engine_error.h"

namespace query {

namespace {

// A text given to a parameter of another type is read with the engine's own
// text conversions, so it means what it would as a constant of that type,
// and a text that is not wholly a value raises their conversion error.
int64_t IntegerOf(const data::TVariant& value, uint8_t type) {
  if (const auto* v = std::get_if<int64_t>(&value)) return *v;
  // The cast cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
  if (const auto* v = std::get_if<double>(&value)) return static_cast<int64_t>(*v);
  if (const auto* v = std::get_if<bool>(&value)) return *v ? 1 : 0;
  if (const auto* v = std::get_if<std::string>(&value)) {
    // The target type chooses the reader: Boolean text has its own, only a large integer is read
    // with 64 bits, and the other types go through StrToInt.
    if (type == storage::kFieldBoolean) return storage::StdTextToBoolean(*v) ? 1 : 0;
    return type == storage::kFieldLargeInt ? platform::StrToInt64(*v) : platform::StrToInt(*v);
  }
  return 0;
}

double FloatOf(const data::TVariant& value) {
  if (const auto* v = std::get_if<double>(&value)) return *v;
  if (const auto* v = std::get_if<int64_t>(&value)) return static_cast<double>(*v);
  if (const auto* v = std::get_if<bool>(&value)) return *v ? 1 : 0;
  if (const auto* v = std::get_if<std::string>(&value)) return storage::StdTextToFloat(*v);
  return 0;
}

storage::TCurrency CurrencyOf(const data::TVariant& value) {
  // The engine reads a BCD text with the user's decimal separator.
  if (const auto* v = std::get_if<std::string>(&value)) return platform::StrToCurr(*v);
  // A currency counts ten-thousandths, rounded to the nearest: 1.25 becomes 12500 and 2.00007
  // becomes 20001.
  return static_cast<storage::TCurrency>(std::llround(FloatOf(value) * 10'000.0));
}

platform::TDateTime DateTimeOf(const data::TVariant& value, uint8_t type) {
  if (const auto* v = std::get_if<std::string>(&value)) {
    if (type == storage::kFieldDate) return storage::StdTextToDate(*v);
    if (type == storage::kFieldTime) return storage::StdTextToTime(*v);
    return storage::StdTextToTimeStamp(*v);
  }
  // Anything but text is taken as the date number itself, with the time of day as its fraction.
  return FloatOf(value);
}

std::vector<uint8_t> Bytes(size_t width) { return std::vector<uint8_t>(width, 0); }

}  // namespace

// Picks the engine type first, since that decides whether the value counts as NULL and how its
// bytes are laid out.
TParameterValue EngineParameterValue(const data::TParam& param) {
  TParameterValue result;
  uint8_t type = 0;
  uint8_t subtype = 0;
  EngineTypeOf(param.DataType(), type, subtype);
  // A type still 0 after EngineTypeOf means the parameter's data type has no engine counterpart,
  // so nothing could be encoded.
  if (type == 0) data::DatabaseErrorFmt(kNoParameterValue, param.Name());
  const data::TVariant& value = param.Value();
  std::string text = param.IsNull() ? std::string() : param.AsString();
  // Trailing blanks do not count: "ab  " is sent as "ab", and a text of blanks alone becomes empty
  // and therefore NULL below.
  if (type == storage::kFieldString) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // A longer text travels as a memo, so it still compares as text.
    if (text.size() > kMaxStringParameter) {
      type = storage::kFieldBlob;
      subtype = storage::kSubtypeMemo;
    }
  }
  // The value is sent as a plain one of its type, without the autoincrement mark.
  if (subtype == storage::kSubtypeAutoInc) subtype = 0;
  result.DataType = type;
  result.SubType = subtype;
  // Only an empty string turns into NULL; an empty blob stays a value of zero bytes.
  result.IsNull = param.IsNull() || (type == storage::kFieldString && text.empty());
  if (result.IsNull) {
    // A NULL still carries a zero-filled buffer of the width its type calls for.
    result.Bytes = Bytes(storage::FieldValueWidth(type, 1));
    return result;
  }
  switch (type) {
    case storage::kFieldString:
      result.Bytes.assign(text.begin(), text.end());
      // Strings end in a zero byte, so "ab" takes three bytes; blobs get none and are measured by
      // the size of Bytes.
      result.Bytes.push_back(0);
      break;
    case storage::kFieldBlob: result.Bytes.assign(text.begin(), text.end()); break;
    case storage::kFieldSmallInt:
      result.Bytes = Bytes(2);
      platform::PutI16(result.Bytes.data(), static_cast<int16_t>(IntegerOf(value, type)));
      break;
    case storage::kFieldWord:
    case storage::kFieldBoolean:
      result.Bytes = Bytes(2);
      platform::PutU16(result.Bytes.data(), static_cast<uint16_t>(IntegerOf(value, type)));
      break;
    case storage::kFieldInteger:
      result.Bytes = Bytes(4);
      platform::PutI32(result.Bytes.data(), static_cast<int32_t>(IntegerOf(value, type)));
      break;
    case storage::kFieldLargeInt:
      result.Bytes = Bytes(8);
      platform::PutI64(result.Bytes.data(), IntegerOf(value, type));
      break;
    case storage::kFieldFloat:
      result.Bytes = Bytes(8);
      platform::PutF64(result.Bytes.data(), FloatOf(value));
      break;
    case storage::kFieldBcd: {
      result.Bytes = Bytes(storage::FieldValueWidth(type, 0));
      // Matches the four decimals of the currency that the BCD is made from.
      result.Scale = 4;
      platform::TBcd bcd;
      storage::CurrencyToBcd(4, bcd, CurrencyOf(value));
      bcd.EncodeTo(result.Bytes.data());
      break;
    }
    case storage::kFieldDate:
    case storage::kFieldTime:
    case storage::kFieldTimeStamp: {
      // Date and time are split here: a date field keeps the day number, a time field the
      // milliseconds since midnight (0.25 of a day is 21,600,000), and a timestamp both as one
      // count of milliseconds in a double.
      const platform::TTimeStamp stamp = platform::DateTimeToTimeStamp(DateTimeOf(value, type));
      if (type == storage::kFieldTimeStamp) {
        result.Bytes = Bytes(8);
        platform::PutF64(result.Bytes.data(), platform::TimeStampToMSecs(stamp));
      } else {
        result.Bytes = Bytes(4);
        platform::PutI32(result.Bytes.data(), type == storage::kFieldDate ? stamp.Date : stamp.Time);
      }
      break;
    }
    default:
      result.Bytes.assign(text.begin(), text.end());
      break;
  }
  return result;
}

TIsamQuery::TIsamQuery(void* owner) : TIsamDBDataSet(owner), masterLink_(*this) {
  // The statement owns the result cursor.
  cursorOwned_ = false;
  masterLink_.OnMasterChange = [this] { MasterChanged(); };
}

TIsamQuery::~TIsamQuery() {
  // Released here, while the statement and the other members still exist; no exception may leave
  // the destructor.
  try {
    ReleaseDataSet();
  } catch (...) {
  }
  masterLink_.SetDataSource(nullptr);
}

void TIsamQuery::SetDataSource(data::TDataSource* source) {
  CheckNotCircular(source);
  masterLink_.SetDataSource(source);
}

void TIsamQuery::SetMaxRowCount(int32_t count) {
  maxRowCount_ = count;
  // A prepared statement gets the new limit at once; otherwise SetPrepared hands it over.
  if (statement_ != nullptr) statement_->SetMaxRowCount(count);
}

void TIsamQuery::SetSQL(const std::string& text) {
  if (text == sql_) return;
  // The statement was built from the old text, so the query is closed and unprepared before the
  // text changes.
  ReleaseDataSet();
  sql_ = text;
  if (ParamCheck) {
    data::TParams fresh;
    processedText_ = fresh.ParseSQL(sql_, true, markers_);
    // Values already given to the old parameters are carried into the new list, so editing the
    // text does not lose them.
    fresh.AssignValues(params_);
    params_ = fresh;
  } else {
    processedText_ = sql_;
    // Without markers ParameterValues returns an empty list, so the text runs exactly as written.
    markers_.clear();
  }
}

void TIsamQuery::SetSQLLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    // The break is added only once there is text, so empty lines at the start vanish: "", "",
    // "SELECT 1" gives just "SELECT 1".
    if (!text.empty()) text += '\n';
    text += line;
  }
  SetSQL(text);
}

void TIsamQuery::SetReadOnly(bool on) {
  CheckInactive();
  readOnly_ = on;
}

bool TIsamQuery::GetCanModify() {
  // A canned result is a private copy: edits would go nowhere.
  if (statement_ == nullptr || !statement_->ResultIsLive) return false;
  return TIsamDBDataSet::GetCanModify() && !readOnly_;
}

// ---- preparing ----

void TIsamQuery::PrepareSql() {
  // The database is marked in use before the statement is built on its handle; a failed
  // preparation takes the mark back.
  MarkDatabaseUse(duPrepared, true);
  try {
    SetPrepared(true);
  } catch (...) {
    MarkDatabaseUse(duPrepared, false);
    throw;
  }
}

void TIsamQuery::UnprepareSql() {
  SetPrepared(false);
  MarkDatabaseUse(duPrepared, false);
}

void TIsamQuery::SetPrepared(bool on) {
  CheckInactive();
  if (on == Prepared()) return;
  if (!on) {
    FreeStatement();
    return;
  }
  // A text of fewer than two characters is refused before the engine sees it.
  if (processedText_.size() < 2) data::DatabaseError(kNoSqlStatement);
  // Built in a local variable, so if preparing throws, statement_ stays null and the query still
  // counts as unprepared.
  auto statement = std::make_unique<TQueryStatement>(DBHandle());
  statement->RequestLive = requestLive_;
  statement->SetMaxRowCount(maxRowCount_);
  TIsamSession* session = &DBSession();
  statement->SetPasswordCallback(session, [](void* context) { return static_cast<TIsamSession*>(context)->AskPassword(); });
  statement->PrepareStatement(processedText_);
  statement_ = std::move(statement);
}

void TIsamQuery::FreeStatement() {
  // The pointer refers to a cursor the statement owns, so it must not outlive it.
  executedCursor_ = nullptr;
  statement_.reset();
}

void TIsamQuery::ReleaseDataSet() {
  // Closing comes first because SetPrepared refuses to work on an active dataset.
  Close();
  if (Prepared()) UnprepareSql();
  else MarkDatabaseUse(duPrepared, false);
}

// The statement is freed only when the last use ends: with both duPrepared and duCursor set,
// dropping one keeps it, so a query prepared by PrepareSql can be run again without preparing.
void TIsamQuery::MarkDatabaseUse(TDatabaseUse reason, bool on) {
  // The statement holds tables of the database: it goes before the
  // database is let go.
  if (!on && DatabaseUse().test(reason) && DatabaseUse().count() == 1) FreeStatement();
  TIsamDBDataSet::MarkDatabaseUse(reason, on);
}

// ---- running ----

std::vector<TParameterValue> TIsamQuery::ParameterValues() {
  std::vector<TParameterValue> values;
  // Values follow markers_, not params_, so a name listed twice there is sent twice, in the same
  // order.
  for (const std::string& name : markers_) values.push_back(EngineParameterValue(params_.ParamByName(name)));
  return values;
}

void TIsamQuery::ProgressProcedure(void* context, TQueryStatement*, int32_t percent, bool* abort) {
  auto* query = static_cast<TIsamQuery*>(context);
  if (!query->OnQueryProgress) return;
  bool stop = false;
  query->OnQueryProgress(*query, static_cast<uint16_t>(percent), stop);
  // The flag is only ever raised, so a request to stop that is already set stays set.
  if (stop && abort != nullptr) *abort = true;
}

storage::TDataCursor* TIsamQuery::RunStatement() {
  if (sql_.empty()) data::DatabaseError(kNoSqlStatement);
  SetPrepared(true);
  data::TDataSet* master = masterLink_.DataSource() != nullptr ? masterLink_.DataSource()->DataSet() : nullptr;
  if (master != nullptr) {
    master->UpdateFieldDefs();
    std::string linked;
    for (int i = 0; i < params_.Count(); ++i) {
      data::TParam& param = params_[i];
      // A bound parameter keeps the value it was given; only the others are read from the master
      // field of the same name.
      if (param.Bound) continue;
      param.AssignField(master->FieldByName(param.Name()));
      // Left unbound so that the next run reads the master's then current value again.
      param.Bound = false;
      if (!linked.empty()) linked += ';';
      linked += param.Name();
    }
    // The link is told which master fields the query depends on, as a list such as "A;B".
    masterLink_.SetFieldNames(linked);
  }
  // Must come after the loop above, or the values sent would be those of the previous master
  // record.
  const std::vector<TParameterValue> values = ParameterValues();
  statement_->SetProgressCallback(this, &TIsamQuery::ProgressProcedure);
  storage::TDataCursor* cursor = nullptr;
  try {
    statement_->ExecuteStatement(cursor, values, static_cast<bool>(OnQueryProgress));
  } catch (const storage::EIsamEngineError& error) {
    // After a parse error the statement is discarded and the next run prepares a new one; other
    // engine errors keep it.
    if (error.ErrorCode == kSqlParseError) {
      FreeStatement();
      MarkDatabaseUse(duPrepared, false);
    }
    throw;
  }
  if (cursor != nullptr && cursor->ReadOnly) readOnly_ = true;
  rowsAffected_ = statement_->RowsAffected;
  executionTime_ = statement_->ExecutionTime;
  return cursor;
}

storage::TDataCursor* TIsamQuery::OpenEngineCursor() {
  // ExecuteSql has already run the statement, and running it again here would repeat its work, so
  // its cursor is handed over.
  if (executing_) return executedCursor_;
  SetPrepared(true);
  // A lone statement that returns no rows must not run only to be refused;
  // a text of several statements opens on the rows of its last one.
  if (statement_->StatementKind != kStatementSelect && !statement_->HoldsFurtherStatements())
    data::DatabaseError(kNoCursorHandle);
  storage::TDataCursor* cursor = RunStatement();
  if (cursor == nullptr) data::DatabaseError(kNoCursorHandle);
  return cursor;
}

void TIsamQuery::ExecuteSql() {
  CheckInactive();
  // Marked before running, because RunStatement may have to prepare and then needs the database
  // handle.
  MarkDatabaseUse(duCursor, true);
  try {
    storage::TDataCursor* cursor = RunStatement();
    if (statement_ != nullptr && statement_->StatementKind == kStatementSelect && cursor != nullptr) {
      executing_ = true;
      executedCursor_ = cursor;
      Open();
      executing_ = false;
    } else {
      // With no rows to show the cursor use ends at once, which also frees the statement unless
      // another use, such as duPrepared, remains.
      MarkDatabaseUse(duCursor, false);
    }
  } catch (...) {
    // Were the flag left on, a later Open would return the old cursor instead of running the
    // statement.
    executing_ = false;
    MarkDatabaseUse(duCursor, false);
    throw;
  }
}

void TIsamQuery::MasterChanged() {
  if (!Active()) return;
  data::TDataSet* master = masterLink_.DataSource() != nullptr ? masterLink_.DataSource()->DataSet() : nullptr;
  // While a key is being entered in the master its fields hold search values, not a record, so the
  // query waits.
  if (master == nullptr || !master->Active() || master->State() == data::dsSetKey) return;
  // Controls stay disabled across the close and reopen, and both ways out enable them again to
  // keep the calls balanced.
  DisableControls();
  try {
    Close();
    // Opening goes through RunStatement, which picks up the master's new values.
    Open();
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

}  // namespace query
