// Record buffers and single field values: defaults, validity checks, the
// value rules of each type, and the look-ups of field and index
// descriptors in the cursor's and the table's lists.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "platform/bcd.h"
#include "platform/bytes.h"
#include "platform/number_text.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/currency.h"
#include "storage/expressions/field_types.h"
#include "storage/expressions/fixed_text.h"
#include "storage/runtime/locale_collation.h"
#include "storage/runtime/text_utils.h"
#include "storage/tables/open_table.h"

namespace storage {
namespace {

// CheckRecordValues raises this code and the next two with the field's name, testing a missing
// required value first, then the minimum, then the maximum.
constexpr uint16_t kBelowMinimum = 9730;
constexpr uint16_t kAboveMaximum = 9731;
constexpr uint16_t kValueRequired = 9732;
constexpr uint16_t kNoSuchField = 9985;
// A blob field keeps a four-byte signed reference in the record, not its content.
constexpr size_t kBlobValueSize = 4;

// Local wall-clock time with milliseconds. Both parts come from one reading of the clock, so the
// fraction belongs to the second it is joined to. tm_year counts from 1900 and tm_mon from 0,
// hence the two corrections.
platform::TDateTime LocalNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  const auto msec = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  return platform::ComposeDateTime(platform::EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                                   platform::EncodeTime(local.tm_hour, local.tm_min, local.tm_sec, msec));
}

bool IsName(const std::string& text, const char* name) { return SameNameIgnoringCase(text, name); }

// Bytes of a field's value behind its null flag.
size_t ValueSize(const TFieldDescriptor& desc) {
  // Blobs don't go by StoredSize: the size is fixed at the width of the reference, for reading,
  // writing and clearing alike.
  return desc.Type == kFieldBlob ? kBlobValueSize : desc.StoredSize;
}

// Three-way result of -1, 0 or 1, so that CheckValueLimit can treat the numeric types and the
// collated text alike.
template <class T>
int Order(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Midnight of the value's day. The time stamp's day number counts from an earlier day than
// TDateTime does, and subtracting kDateDelta moves it back to the TDateTime scale.
platform::TDateTime DayOf(platform::TDateTime value) {
  return static_cast<platform::TDateTime>(platform::DateTimeToTimeStamp(value).Date - platform::kDateDelta);
}

}  // namespace

// ---------------------------------------------------------------- defaults and checks

void TDataCursor::InitRecordDefaults(uint8_t* buffer) {
  // Clearing comes first and happens even without defaults, so a field that gets no default keeps
  // its cleared state.
  ClearRecordBuffer(buffer);
  if (!HasDefaults) return;
  // The clock is read once per record, so all date and time defaults of one record agree even when
  // the day changes during the loop. A Clock set on the cursor takes precedence over the system
  // time.
  const platform::TDateTime now = Clock != nullptr ? Clock() : LocalNow();
  const int32_t count = TableFieldCount();
  for (int32_t n = 1; n <= count; ++n) {
    TFieldDescriptor desc;
    CopyTableFieldDesc(static_cast<uint16_t>(n), desc);
    const std::string& text = desc.DefaultValue;
    if (text.empty()) continue;
    // Zeroed afresh for each field, so that text ends in a zero byte and no bytes of the previous
    // default carry over.
    uint8_t value[kValueBufferSize] = {};
    switch (desc.Type) {
      case kFieldString:
        // Leaves room for the terminator only. Cutting to the field's own width, trimming and case
        // mapping follow in WriteFieldValueOfDesc.
        std::memcpy(value, text.data(), std::min(text.size(), kValueBufferSize - 1));
        break;
      case kFieldDate: {
        const platform::TDateTime date = IsName(text, "CURRENT_DATE") ? now : StdTextToDate(text);
        // Only the day number is stored, so the time of day in `now` drops out here.
        platform::PutI32(value, platform::DateTimeToTimeStamp(date).Date);
        break;
      }
      case kFieldBoolean:
        platform::PutU16(value, StdTextToBoolean(text) ? 1 : 0);
        break;
      case kFieldSmallInt:
      case kFieldWord:
        // One conversion serves the signed and the unsigned type, because both keep the same 16
        // bits: "-7" becomes 0xFFF9, which GetI16 reads back as -7.
        platform::PutU16(value, static_cast<uint16_t>(platform::StrToInt(text)));
        break;
      case kFieldInteger:
        platform::PutI32(value, platform::StrToInt(text));
        break;
      case kFieldFloat:
        platform::PutF64(value, StdTextToFloat(text));
        break;
      case kFieldBcd: {
        platform::TBcd bcd;
        // The field's Decimals go into the packed value along with the amount, so "12.5" in a
        // field with 2 decimals is stored with scale 2.
        CurrencyToBcd(desc.Decimals, bcd, StdTextToCurrency(text));
        bcd.EncodeTo(value);
        break;
      }
      case kFieldTime: {
        const platform::TDateTime time = IsName(text, "CURRENT_TIME") ? now : StdTextToTime(text);
        platform::PutI32(value, platform::DateTimeToTimeStamp(time).Time);
        break;
      }
      case kFieldTimeStamp: {
        platform::TDateTime stamp;
        // A time stamp takes all three keywords. At 14:30:15.250, CURRENT_DATE gives that day's
        // midnight, while CURRENT_TIME leaves only the fraction of the day, which is stored as
        // kDateDelta days plus 52,215,250 ms.
        if (IsName(text, "CURRENT_TIMESTAMP"))
          stamp = now;
        else if (IsName(text, "CURRENT_DATE"))
          stamp = DayOf(now);
        else if (IsName(text, "CURRENT_TIME"))
          stamp = now - DayOf(now);
        else
          stamp = StdTextToTimeStamp(text);
        platform::PutF64(value, platform::TimeStampToMSecs(platform::DateTimeToTimeStamp(stamp)));
        break;
      }
      case kFieldLargeInt:
        platform::PutI64(value, platform::StrToInt64(text));
        break;
      default:
        break;
    }
    // Goes through the normal write without force, so a default on a computed field is ignored and
    // expression fields are brought up to date after each default.
    WriteTableFieldValue(static_cast<uint16_t>(desc.Number), buffer, false, value);
  }
}

// Walks the fields in table order and raises at the first failed check, so later fields are not
// looked at. The record is only read, never changed.
void TDataCursor::CheckRecordValues(const uint8_t* buffer) {
  if (!HasValidityChecks) return;
  const int32_t count = TableFieldCount();
  for (int32_t n = 1; n <= count; ++n) {
    // The table's own descriptor is read in place; a copy is made only for
    // a field that has a check.
    if (const TFieldDescriptor* held = HeldTableFieldDesc(static_cast<uint16_t>(n));
        held != nullptr && !held->Required && held->MinValue.empty() && held->MaxValue.empty())
      continue;
    TFieldDescriptor desc;
    CopyTableFieldDesc(static_cast<uint16_t>(n), desc);
    // Repeats the test above for the case where no held descriptor was to be had, as in
    // restructure mode.
    if (!desc.Required && desc.MinValue.empty() && desc.MaxValue.empty()) continue;
    uint8_t value[kValueBufferSize] = {};
    bool isNull = false;
    ReadTableFieldValue(static_cast<uint16_t>(desc.Number), buffer, isNull, value);
    if (desc.Required && isNull) RaiseCursorError(kValueRequired, desc.Name);
    if (!desc.MinValue.empty() && !CheckValueLimit(desc.MinValue, 0, desc, value))
      RaiseCursorError(kBelowMinimum, desc.Name);
    if (!desc.MaxValue.empty() && !CheckValueLimit(desc.MaxValue, 1, desc, value))
      RaiseCursorError(kAboveMaximum, desc.Name);
  }
}

// Tells whether a value keeps to a limit given as text; `which` is 0 for the minimum and anything
// else for the maximum. The limit is parsed by the field's type on each call, and both limits are
// inclusive: with a minimum of "1", the value 1 gives order 0 and passes, while -1 gives order -1
// and fails.
bool TDataCursor::CheckValueLimit(const std::string& limit, int which, const TFieldDescriptor& field,
                                  const uint8_t* value) {
  int order = 0;  // the value against the limit
  switch (field.Type) {
    case kFieldString: {
      // The length is bounded by StoredSize, so text that fills its area without a zero byte is
      // not read past its end.
      std::string text(reinterpret_cast<const char*>(value), strnlen(reinterpret_cast<const char*>(value), field.StoredSize));
      // The limit is the first operand here, so the sign is turned round to get the value against
      // the limit. The cursor's language and sort order decide, not the byte values.
      order = -CompareLocaleText(LanguageId, SortId, limit.c_str(), text.c_str(), 0, false);
      break;
    }
    case kFieldDate:
      // The stored day number becomes a TDateTime with no time part, which puts it on the same
      // scale as the parsed limit.
      order = Order(platform::TimeStampToDateTime({.Time = 0, .Date = platform::GetI32(value)}), StdTextToDate(limit));
      break;
    case kFieldSmallInt:
      order = Order<int32_t>(platform::GetI16(value), static_cast<int16_t>(platform::StrToInt(limit)));
      break;
    case kFieldInteger:
      order = Order<int32_t>(platform::GetI32(value), platform::StrToInt(limit));
      break;
    case kFieldWord:
      order = Order<int32_t>(platform::GetU16(value), static_cast<uint16_t>(platform::StrToInt(limit)));
      break;
    case kFieldFloat:
      order = Order(platform::GetF64(value), StdTextToFloat(limit));
      break;
    case kFieldBcd:
      // Both sides are compared as currency, not as packed digits.
      order = Order(BcdToCurrency(platform::TBcd::DecodeFrom(value)), StdTextToCurrency(limit));
      break;
    case kFieldTime:
      // Milliseconds since midnight become a fraction of a day, as StdTextToTime delivers it:
      // 43,200,000 ms is 0.5.
      order = Order(static_cast<double>(platform::GetI32(value)) / platform::kMSecsPerDay, StdTextToTime(limit));
      break;
    case kFieldTimeStamp:
      order = Order(platform::TimeStampToDateTime(platform::MSecsToTimeStamp(platform::GetF64(value))),
                    StdTextToTimeStamp(limit));
      break;
    case kFieldLargeInt:
      order = Order(platform::GetI64(value), platform::StrToInt64(limit));
      break;
    default:
      // Types without a case above, such as booleans and blobs, have no order here and pass any
      // limit.
      return true;
  }
  return which == 0 ? order >= 0 : order <= 0;
}

// ---------------------------------------------------------------- values

// Column reads and writes use the held descriptor where the number is a
// position; only restructuring looks descriptors up (and copies them).
const TFieldDescriptor* TDataCursor::HeldFieldDesc(uint16_t n) const {
  // Null sends the caller to GetFieldDesc, which searches by number in restructure mode and
  // otherwise raises kNoSuchField for 0 or a number past the end. The pointer leads into FieldList
  // and must not be kept across a change to that list.
  if (RestructureMode || n == 0 || n > FieldCount || n > FieldList.size()) return nullptr;
  return &FieldList[n - 1u];
}

const TFieldDescriptor* TDataCursor::HeldTableFieldDesc(uint16_t n) const {
  return RestructureMode ? nullptr : Table->DataFile->FieldAt(n);
}

// Searches by field number in either mode, unlike the two functions above, which take a position.
const TFieldDescriptor* TDataCursor::HeldTableFieldOfNumber(uint16_t n) const { return Table->DataFile->FieldOfNumber(n); }

// The held descriptor spares copying one, with its strings, for every column read. The three
// methods that follow work the same way.
void TDataCursor::ReadFieldValue(uint16_t field, const uint8_t* buffer, bool& isNull, uint8_t* value) {
  if (const TFieldDescriptor* held = HeldFieldDesc(field)) return ReadFieldValueOfDesc(*held, buffer, isNull, value);
  TFieldDescriptor desc;
  GetFieldDesc(field, desc);
  ReadFieldValueOfDesc(desc, buffer, isNull, value);
}

void TDataCursor::ReadTableFieldValue(uint16_t field, const uint8_t* buffer, bool& isNull, uint8_t* value) {
  if (const TFieldDescriptor* held = HeldTableFieldDesc(field))
    return ReadFieldValueOfDesc(*held, buffer, isNull, value);
  TFieldDescriptor desc;
  GetTableFieldDesc(field, desc);
  ReadFieldValueOfDesc(desc, buffer, isNull, value);
}

// `force` lets a computed field be written. `isEmpty` matters only for a blob with a negative
// reference.
void TDataCursor::WriteFieldValue(uint16_t field, uint8_t* buffer, bool isEmpty, bool force, const uint8_t* value) {
  if (const TFieldDescriptor* held = HeldFieldDesc(field))
    return WriteFieldValueOfDesc(*held, buffer, isEmpty, force, value);
  TFieldDescriptor desc;
  GetFieldDesc(field, desc);
  WriteFieldValueOfDesc(desc, buffer, isEmpty, force, value);
}

// Offers no `force`, so a computed field can't be changed this way.
void TDataCursor::WriteTableFieldValue(uint16_t field, uint8_t* buffer, bool isEmpty, const uint8_t* value) {
  if (const TFieldDescriptor* held = HeldTableFieldDesc(field))
    return WriteFieldValueOfDesc(*held, buffer, isEmpty, false, value);
  TFieldDescriptor desc;
  GetTableFieldDesc(field, desc);
  WriteFieldValueOfDesc(desc, buffer, isEmpty, false, value);
}

// A field starts at Offset with a flag byte whose low bit means "has a value", and the value
// follows. An auto-increment field has no flag: its value starts at Offset itself and it is never
// null. Pass a null `value` to learn only whether the field is null.
void TDataCursor::ReadFieldValueOfDesc(const TFieldDescriptor& desc, const uint8_t* buffer, bool& isNull,
                                       uint8_t* value) const {
  const bool autoInc = desc.IsAutoIncrement();
  isNull = autoInc ? false : (buffer[desc.Offset] & 1) == 0;
  if (value == nullptr) return;
  const size_t size = ValueSize(desc);
  std::memset(value, 0, size);
  // Copies ValueSize bytes and no more, so `value` must have room for them, and whatever lies
  // behind them stays as the caller left it.
  std::memcpy(value, buffer + desc.Offset + (autoInc ? 0 : 1), size);
}

// Stores one value by the rules of its type and then updates the expression fields. A null `value`
// makes the field null; an auto-increment field keeps its number in that case.
void TDataCursor::WriteFieldValueOfDesc(const TFieldDescriptor& desc, uint8_t* buffer, bool isEmpty, bool force,
                                        const uint8_t* value) {
  if (desc.Computed && !force) return;
  const bool autoInc = desc.IsAutoIncrement();
  const size_t size = ValueSize(desc);
  uint8_t* flag = buffer + desc.Offset;
  uint8_t* area = flag + 1;
  if (value != nullptr) {
    uint8_t work[kValueBufferSize] = {};
    // Works on a copy, since booleans are normalized in place and the caller's bytes must stay as
    // they are.
    std::memcpy(work, value, std::min(size, kValueBufferSize));
    // Auto-increment is sorted out before the type, because its layout without a flag overrides
    // the usual one; 0 serves as its case.
    switch (autoInc ? uint8_t{0} : desc.Type) {
      case 0:
        // Written at the flag's position: setting a flag here would overwrite the first byte of
        // the number.
        std::memcpy(flag, work, size);
        break;
      case kFieldString: {
        const auto* text = reinterpret_cast<const char*>(work);
        // The last byte of the stored size is kept for the terminator, so a field of size 11 takes
        // 10 bytes of text.
        const size_t declared = size > 0 ? size - 1 : 0;
        // The cut never splits a character: nine letters and a two-byte character make 11 bytes,
        // and with room for 10 only the nine letters stay. Trailing blanks go after the cut,
        // leading ones remain, and text with nothing left is stored as null.
        std::string kept(text, Utf8FitLength(std::string_view(text, strnlen(text, size)), declared));
        while (!kept.empty() && kept.back() == ' ') kept.pop_back();
        if (desc.CharCase == 1) MapLowerCase(LanguageId, SortId, kept);
        if (desc.CharCase == 2) MapUpperCase(LanguageId, SortId, kept);
        // The whole area is cleared first, so the tail of a longer earlier value does not survive
        // behind a shorter one.
        std::memset(area, 0, size);
        std::memcpy(area, kept.data(), kept.size());
        *flag = kept.empty() ? 0 : 1;
        break;
      }
      case kFieldBlob: {
        // A positive reference means content and 0 means null. A negative one says nothing about
        // content by itself, so `isEmpty` decides: -3 is null with it and has a value without it.
        // The reference is stored in each case.
        const int32_t reference = platform::GetI32(work);
        *flag = reference < 0 ? (isEmpty ? 0 : 1) : (reference == 0 ? 0 : 1);
        std::memcpy(area, work, kBlobValueSize);
        break;
      }
      case kFieldBoolean:
        platform::PutU16(work, NormalizeBooleanValue(platform::GetU16(work)));
        *flag = 1;
        std::memcpy(area, work, size);
        break;
      default:
        *flag = 1;
        std::memcpy(area, work, size);
        break;
    }
  } else if (!autoInc) {
    *flag = 0;
    // The old value is wiped along with the flag, so a null field reads back as zero bytes.
    std::memset(area, 0, size);
  }
  // Only a write to an ordinary field starts a recalculation. A forced write to a computed field
  // doesn't, which keeps the calculation from calling itself when it stores its results through
  // this method.
  if (!desc.Computed && HasExpressionFields) ComputeExpressionFields(buffer);
}

// Null while the cursor has no record buffer, so callers must test the result.
uint8_t* TDataCursor::CurrentRecordBuffer() { return RecordBuffer != nullptr ? RecordBuffer->DataPointer() : nullptr; }

// ---------------------------------------------------------------- descriptor look-ups

void TDataCursor::GetFieldDesc(uint16_t n, TFieldDescriptor& out) {
  // The meaning of n depends on the mode: a field's Number while restructuring, otherwise its
  // position counted from 1.
  RestructureMode ? FindFieldDescByNumber(n, out) : CopyFieldDesc(n, out);
}

void TDataCursor::GetTableFieldDesc(uint16_t n, TFieldDescriptor& out) {
  RestructureMode ? FindTableFieldDescByNumber(n, out) : CopyTableFieldDesc(n, out);
}

void TDataCursor::CopyFieldDesc(uint16_t n, TFieldDescriptor& out) {
  // Zero must be caught here, since n - 1u would wrap round to a huge index.
  if (n == 0 || n > FieldCount || n > FieldList.size()) RaiseCursorError(kNoSuchField, std::to_string(n));
  out = FieldList[n - 1u];
}

void TDataCursor::FindFieldDescByNumber(uint16_t n, TFieldDescriptor& out) {
  for (const TFieldDescriptor& desc : FieldList) {
    if (static_cast<uint16_t>(desc.Number) != n) continue;
    out = desc;
    return;
  }
  RaiseCursorError(kNoSuchField, std::to_string(n));
}

void TDataCursor::CopyTableFieldDesc(uint16_t n, TFieldDescriptor& out) { out = Table->GetFieldDescriptor(n); }

void TDataCursor::FindTableFieldDescByNumber(uint16_t n, TFieldDescriptor& out) { Table->FindFieldByNumber(n, out); }

void TDataCursor::LookupFieldDesc(const std::string& name, TFieldDescriptor& out) {
  for (const TFieldDescriptor& desc : FieldList) {
    if (!SameNameIgnoringCase(desc.Name, name)) continue;
    out = desc;
    return;
  }
  RaiseCursorError(kNoSuchField, name);
}

// Goes from a name in the cursor's list to the table field behind it. An unknown name raises an
// error. False means the field has no source in the table, and `out` then holds the cursor's own
// descriptor.
bool TDataCursor::FindFieldDescByName(const std::string& name, TFieldDescriptor& out) {
  LookupFieldDesc(name, out);
  if (out.SourceFieldNumber == 0) return false;
  // The source number is passed by value, so overwriting `out`, where it came from, does no harm.
  GetTableFieldDesc(out.SourceFieldNumber, out);
  return true;
}

void TDataCursor::FindTableFieldDesc(const std::string& name, TFieldDescriptor& out) {
  Table->FindFieldByName(name, out);
}

int32_t TDataCursor::GetTableFieldNumber(const std::string& name) { return Table->FieldPositionByName(name); }

// ---------------------------------------------------------------- table and index accessors

int32_t TDataCursor::PhysicalRecordSize() const { return Table->RecordSize(); }
int32_t TDataCursor::TableFieldCount() const { return Table->FieldCount(); }
int32_t TDataCursor::BlobFieldCount() const { return Table->BlobFieldCount(); }
int32_t TDataCursor::GetIndexCount() const { return Table->IndexCount(); }

void TDataCursor::GetIndexDesc(uint8_t n, TIndexDescriptor& out) const {
  // Without an index, `out` is reset to a blank descriptor, so nothing from an earlier call
  // remains in it.
  out = n == kNoIndex ? TIndexDescriptor{} : Table->GetIndexDescriptor(n);
}

void TDataCursor::GetIndexFieldNumbers(uint8_t n, std::array<uint16_t, kMaxKeyFields>& out) const {
  if (n == kNoIndex)
    out.fill(0);
  else
    out = Table->GetKeyFieldNumbers(n);
}

bool TDataCursor::IsPrimaryIndexInternal() const { return Table->IsPrimaryIndexInternal(); }

void TDataCursor::SetIndexCount(uint8_t count) {
  // An unchanged count never reaches the table; SetPrimaryIndexInternal holds back an unchanged
  // flag in the same way.
  if (Table->IndexCount() != count) Table->SetIndexCount(count);
}

void TDataCursor::SetPrimaryIndexInternal(bool flag) {
  if (Table->IsPrimaryIndexInternal() != flag) Table->SetPrimaryIndexInternal(flag);
}

void TDataCursor::UpdateTableFieldDesc(int32_t n, const TFieldDescriptor& desc) {
  Table->UpdateFieldDescriptor(n, desc);
  Table->TouchHeaders(true, false, false);
}

void TDataCursor::DiscardTableBuffers(bool trim, bool reread) { Table->DiscardBuffers(trim, reread); }

}  // namespace storage
