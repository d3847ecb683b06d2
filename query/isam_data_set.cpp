/*
 * Presents an engine cursor as a dataset, translating record reads, edits, bookmarks, ranges and
 * block reads into cursor calls. Each record buffer holds the engine record, the calculated
 * fields, the record number with its bookmark flag, and the bookmark, at offsets computed when the
 * dataset opens or changes index. Field reads and writes pick their buffer by dataset state, so
 * key entry, calculation and filtering share the same access code. Key buffers carry entered,
 * saved and applied range values. The database-bound class adds a counted hold on a database,
 * taken before its cursor opens and given back after it closes.
 */
#include "query/isam_data_set.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "data/database_error.h"
#include "data/exception_handler.h"
#include "platform/bytes.h"
#include "query/blob_stream.h"
#include "query/isam_database.h"
#include "query/isam_session.h"
#include "storage/expressions/field_types.h"
#include "storage/remote/remote_cursor.h"
#include "storage/runtime/engine_error.h"
#include "storage/runtime/path_utils.h"

namespace query {

using data::TFieldType;

namespace {

constexpr uint16_t kAtBeginning = 8705;
constexpr uint16_t kAtEnd = 8706;
constexpr uint16_t kRecordChanged = 8708;
// Counts the first open too, so a changed record is refreshed at most twice.
constexpr int kBlobOpenAttempts = 3;
// Four bytes of record number, then the flag at offset 4.
constexpr size_t kRecordInfoSize = 5;  // sequence number and bookmark flag
// Block size in bytes when the caller asks for INT_MAX records.
constexpr size_t kUnboundedBlockBytes = 65536;

}  // namespace

// ---- field type mapping ----

bool FieldTypeFromEngine(uint8_t type, uint8_t subtype, uint8_t length, uint8_t decimals, TFieldType& fieldType,
                         int& size) {
  // Stays 0 except for text and byte types, which report their length, and type 8, which reports
  // its decimals. An unknown type returns false with fieldType untouched, and BuildFieldDefs then
  // leaves the column out.
  size = 0;
  switch (type) {
    case 1:
      fieldType = subtype == 31 ? data::ftFixedChar : data::ftString;
      size = length;
      return true;
    case 2: fieldType = data::ftDate; return true;
    case 3:
      switch (subtype) {
        case 22: fieldType = data::ftMemo; break;
        case 24: fieldType = data::ftFmtMemo; break;
        case 26: fieldType = data::ftGraphic; break;
        case 28: fieldType = data::ftTypedBinary; break;
        default: fieldType = data::ftBlob; break;
      }
      return true;
    case 4: fieldType = data::ftBoolean; return true;
    case 5: fieldType = data::ftSmallint; return true;
    case 6: fieldType = subtype == 29 ? data::ftAutoInc : data::ftInteger; return true;
    case 7: fieldType = subtype == 21 ? data::ftCurrency : data::ftFloat; return true;
    case 8:
      fieldType = data::ftBCD;
      size = decimals;
      return true;
    case 9:
      fieldType = data::ftBytes;
      size = length;
      return true;
    case 10: fieldType = data::ftTime; return true;
    case 11: fieldType = data::ftDateTime; return true;
    case 12: fieldType = data::ftWord; return true;
    // Shares ftInteger with type 6, so going back through EngineTypeOf cannot tell the two apart.
    case 13: fieldType = data::ftInteger; return true;
    case 15:
      fieldType = data::ftVarBytes;
      size = length;
      return true;
    case 18:
    case 19: fieldType = data::ftLargeint; return true;
    case 20: fieldType = data::ftADT; return true;
    case 21: fieldType = data::ftArray; return true;
    case 22: fieldType = data::ftReference; return true;
    case 23: fieldType = data::ftDataSet; return true;
    default: return false;
  }
}

void EngineTypeOf(TFieldType fieldType, uint8_t& type, uint8_t& subtype) {
  struct TPair {
    uint8_t Type, Subtype;
  };
  // Indexed by the field type's ordinal, so the pairs must follow the order of the enumeration.
  // The assertion below checks the number of entries but not their order. A pair of zeros means no
  // engine type, as does any ordinal past the end.
  static constexpr TPair kMap[] = {
      {0, 0},  {1, 0},  {5, 0},  {6, 0},  {12, 0}, {4, 0},  {7, 0},  {7, 21}, {8, 0},  {2, 0},
      {10, 0}, {11, 0}, {9, 0},  {15, 0}, {6, 29}, {3, 0},  {3, 22}, {3, 26}, {3, 24}, {3, 0},
      {3, 0},  {3, 28}, {17, 0}, {1, 31}, {1, 32}, {18, 0}, {20, 0}, {21, 0}, {22, 0}, {23, 0},
      {3, 0},  {3, 0},  {0, 0},  {0, 0},  {0, 0},  {1, 0},  {0, 0},  {0, 0}};
  static_assert(sizeof(kMap) / sizeof(kMap[0]) == data::ftFMTBcd + 1);
  const TPair pair = fieldType <= data::ftFMTBcd ? kMap[fieldType] : TPair{0, 0};
  type = pair.Type;
  subtype = pair.Subtype;
}

// ---- TIsamDataSet ----

TIsamDataSet::TIsamDataSet() = default;

// An exception leaving a destructor would end the program, so a failing close is swallowed.
TIsamDataSet::~TIsamDataSet() {
  try {
    Close();
  } catch (...) {
  }
}

void TIsamDataSet::SetAutoDisplayLabels(bool on) {
  if (on == autoDisplayLabels_) return;
  // Switching off leaves labels already set on the fields as they are, because ApplyDisplayLabels
  // returns at once when the flag is off.
  autoDisplayLabels_ = on;
  ApplyDisplayLabels();
}

void TIsamDataSet::ApplyDisplayLabels() {
  if (cursor_ == nullptr || !autoDisplayLabels_) return;
  for (int i = 0; i < FieldCount(); ++i) {
    data::TField& field = Fields(i);
    // Calculated and lookup fields have no column in the cursor, so there is no descriptor to ask
    // for.
    if (field.FieldKind() != data::fkData || field.FieldNo() <= 0) continue;
    storage::TFieldDescriptor desc;
    cursor_->GetFieldDesc(static_cast<uint16_t>(field.FieldNo()), desc);
    if (!desc.Description.empty()) field.SetDisplayLabel(desc.Description);
  }
}

void TIsamDataSet::ApplyFieldOrigins() {
  if (cursor_ == nullptr) return;
  for (int i = 0; i < FieldCount(); ++i) {
    data::TField& field = Fields(i);
    if (field.FieldKind() != data::fkData || field.FieldNo() <= 0) continue;
    storage::TFieldDescriptor desc;
    cursor_->GetFieldDesc(static_cast<uint16_t>(field.FieldNo()), desc);
    field.SetOrigin(desc.QualifiedName);
  }
}

void TIsamDataSet::FlushBuffers() {
  CheckActive();
  // The engine's own buffers are flushed here just for an exclusive cursor outside a transaction;
  // the operating system flush below runs in either case.
  if (cursor_->Exclusive && !cursor_->InTransaction()) cursor_->FlushBuffers(true, false, false, false, false);
  cursor_->FlushOSBuffers();
}

// ---- opening and closing ----

void TIsamDataSet::OpenCursor() {
  if (cursor_ == nullptr) {
    // The cursor has to be in place before the inherited open, since InternalOpen reads cursor_
    // from its first line. A cursor that is already set is kept.
    cursor_ = OpenEngineCursor();
    if (cursor_ == nullptr) data::DatabaseError(kNoCursorHandle);
  }
  TDataSet::OpenCursor();
}

void TIsamDataSet::CloseCursor() {
  // The inherited close comes first because InternalClose still needs the cursor to drop filters
  // from it.
  TDataSet::CloseCursor();
  if (cursor_ != nullptr) {
    CloseEngineCursor();
    // CloseEngineCursor returns early for a cursor the dataset does not own and leaves the pointer
    // set, so it is forgotten here without being freed.
    cursor_ = nullptr;
  }
}

void TIsamDataSet::CloseEngineCursor() {
  if (cursor_ == nullptr || !cursorOwned_) return;
  storage::TDataCursor* cursor = cursor_;
  // Cleared first, so nothing reaches the cursor through the dataset while it closes. The object
  // is deleted even when closing throws, and the exception still reaches the caller.
  cursor_ = nullptr;
  try {
    cursor->CloseCursor(true);
  } catch (...) {
    delete cursor;
    throw;
  }
  delete cursor;
}

void TIsamDataSet::BuildFieldDefs(storage::TDataCursor& cursor) {
  data::TFieldDefs& defs = FieldDefs();
  defs.Clear();
  for (uint16_t n = 1; n <= cursor.FieldCount; ++n) {
    storage::TFieldDescriptor desc;
    cursor.GetFieldDesc(n, desc);
    if (desc.Internal) continue;
    TFieldType type = data::ftUnknown;
    int size = 0;
    if (!FieldTypeFromEngine(desc.Type, desc.Subtype, desc.Length, desc.Decimals, type, size)) continue;
    std::string name = desc.Name;
    // Repeated column names get a numbered suffix: three columns named Total become Total, Total_1
    // and Total_2.
    for (int counter = 1; defs.IndexOf(name) >= 0; ++counter) name = desc.Name + "_" + std::to_string(counter);
    data::TFieldDef& def = defs.Add(name, type, size, desc.Required);
    // The definition keeps the cursor's own column number. Skipped columns leave gaps, so a
    // definition's position in the list cannot replace FieldNo in cursor calls.
    def.FieldNo = n;
    if (type == data::ftBCD) def.Precision = 32;
  }
}

void TIsamDataSet::InternalInitFieldDefs() {
  if (cursor_ != nullptr) BuildFieldDefs(*cursor_);
}

void TIsamDataSet::ReadIndexInfo() {
  ClearIndexInfo();
  // A result set reports no key fields, and with keyFieldCount_ at 0 SetFieldData accepts any data
  // field during key entry.
  if (cursor_ == nullptr || cursor_->ResultSet) return;
  indexCaseInsensitive_ = cursor_->CaseInsensitive;
  keyFieldCount_ = std::min<int>(cursor_->KeyFieldCount, 16);
  for (int i = 0; i < keyFieldCount_ && static_cast<size_t>(i) < cursor_->KeyFields.size(); ++i)
    keyFieldNumbers_[static_cast<size_t>(i)] = static_cast<uint16_t>(cursor_->KeyFields[static_cast<size_t>(i)].Number);
  keyLength_ = cursor_->KeySize;
}

void TIsamDataSet::ClearIndexInfo() {
  indexCaseInsensitive_ = false;
  keyFieldCount_ = 0;
  keyFieldNumbers_.fill(0);
  keyLength_ = 0;
}

// Places the parts one after another. With a record of 100 bytes, 20 bytes of calculated fields
// and a 12-byte key, the info starts at 120, the bookmark at 125, and the buffer takes 137 bytes.
// Buffers allocated under an earlier layout must be replaced after a change.
void TIsamDataSet::ComputeBufferLayout() {
  recordSize_ = cursor_->RecordSize;
  bookmarkSize_ = cursor_->GetKeyLength();
  infoOffset_ = recordSize_ + CalcFieldsSize();
  bookmarkOffset_ = infoOffset_ + kRecordInfoSize;
  bufferSize_ = bookmarkOffset_ + bookmarkSize_;
}

void TIsamDataSet::AllocateKeyBuffers() {
  for (TKeyBuffer& key : keyBuffers_) {
    key.Modified = false;
    key.FieldCount = 0;
    // Key records hold the engine record alone, with no room for calculated fields, info or
    // bookmark. SetFieldData and GetFieldData therefore refuse calculated fields during key entry.
    key.Record.assign(recordSize_, 0);
    cursor_->ClearRecordBuffer(key.Record.data());
  }
  keyBuffer_ = &keyBuffers_[kiSearch];
  oldBuffer_ = AllocRecordBuffer();
}

void TIsamDataSet::FreeKeyBuffers() {
  for (TKeyBuffer& key : keyBuffers_) {
    key.Modified = false;
    key.FieldCount = 0;
    key.Record.clear();
  }
  keyBuffer_ = nullptr;
  if (oldBuffer_ != nullptr) FreeRecordBuffer(oldBuffer_);
}

// The order matters: definitions come before the fields made from them, and fields are bound
// before the layout that counts their calculated size. Key buffers follow the layout because
// oldBuffer_ is allocated with bufferSize_. Filters are made even when Filtered is off, so they
// can be activated later.
void TIsamDataSet::InternalOpen() {
  recordSize_ = cursor_->RecordSize;
  bookmarkSize_ = cursor_->GetKeyLength();
  canModify_ = !cursor_->ReadOnly;
  BuildFieldDefs(*cursor_);
  FieldDefs().Updated = true;
  ReadIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  ApplyDisplayLabels();
  ApplyFieldOrigins();
  ComputeBufferLayout();
  AllocateKeyBuffers();
  SetReadAhead(1);
  expressionFilter_ = MakeExpressionFilter(Filter(), FilterOptions());
  callbackFilter_ = MakeCallbackFilter();
  if (Filtered()) ActivateFilters();
  // Leaves the cursor before the first record, so the first forward read returns record one.
  cursor_->SetToBegin();
  AfterEngineCursorOpen();
}

void TIsamDataSet::InternalClose() {
  // A query statement's cursor outlives the dataset: its filters must not
  // call back into it.
  if (!cursorOwned_ && cursor_ != nullptr && cursor_->Open) {
    for (storage::TFilter* filter : {callbackFilter_, expressionFilter_})
      if (filter != nullptr) cursor_->DropFilter(filter);
  }
  expressionFilter_ = nullptr;
  callbackFilter_ = nullptr;
  FreeKeyBuffers();
  blockBuffer_.clear();
  blockBuffer_.shrink_to_fit();
  BindFields(false);
  DestroyDefaultFields();
  ClearIndexInfo();
  canModify_ = false;
}

// ---- record buffers ----

data::TRecordBuffer TIsamDataSet::AllocRecordBuffer() {
  // At least one byte is allocated, even before a layout exists. The caller owns the buffer and
  // returns it through FreeRecordBuffer, which also nulls the caller's pointer.
  auto* buffer = new uint8_t[bufferSize_ > 0 ? bufferSize_ : 1];
  std::memset(buffer, 0, bufferSize_ > 0 ? bufferSize_ : 1);
  return buffer;
}

void TIsamDataSet::FreeRecordBuffer(data::TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

void TIsamDataSet::GetBookmarkData(data::TRecordBuffer buffer, data::TBookmark& bookmark) {
  bookmark.assign(buffer + bookmarkOffset_, buffer + bookmarkOffset_ + bookmarkSize_);
}

void TIsamDataSet::SetBookmarkData(data::TRecordBuffer buffer, const data::TBookmark& bookmark) {
  // Clearing first pads a short bookmark with zeros: 8 bytes in a 12-byte space leave four zero
  // bytes rather than the previous record's tail. A longer bookmark is cut to the space.
  std::memset(buffer + bookmarkOffset_, 0, bookmarkSize_);
  std::memcpy(buffer + bookmarkOffset_, bookmark.data(), std::min(bookmark.size(), bookmarkSize_));
}

data::TBookmarkFlag TIsamDataSet::GetBookmarkFlag(data::TRecordBuffer buffer) {
  return static_cast<data::TBookmarkFlag>(buffer[infoOffset_ + 4]);
}

void TIsamDataSet::SetBookmarkFlag(data::TRecordBuffer buffer, data::TBookmarkFlag flag) {
  buffer[infoOffset_ + 4] = flag;
}

// Reads a record and completes its buffer. Either end can arrive as a returned code or as an
// exception, and both paths give the same grBOF or grEOF. Other failures are raised when doCheck
// is set and become grError otherwise.
data::TGetResult TIsamDataSet::GetRecord(data::TRecordBuffer buffer, data::TGetMode mode, bool doCheck) {
  if (cursor_ == nullptr) return data::grError;
  uint16_t code = 0;
  try {
    switch (mode) {
      case data::gmCurrent: code = cursor_->GetCurrentRecord(buffer, false); break;
      case data::gmNext: code = cursor_->GetNextRecord(buffer); break;
      case data::gmPrior: code = cursor_->GetPriorRecord(buffer); break;
    }
  } catch (const data::EAbort&) {
    // An abort passes through even when doCheck is off.
    throw;
  } catch (const std::exception& error) {
    code = storage::EngineErrorCodeOf(error);
    if (code == kAtBeginning) return data::grBOF;
    if (code == kAtEnd) return data::grEOF;
    if (doCheck) throw;
    return data::grError;
  }
  if (code == kAtBeginning) return data::grBOF;
  if (code == kAtEnd) return data::grEOF;
  if (code != 0) {
    if (doCheck) cursor_->CheckFieldResult(code, {});
    return data::grError;
  }
  buffer[infoOffset_ + 4] = data::bfCurrent;
  // The number is stored before the calculated fields are worked out, since GetRecNo reads it from
  // the buffer when called during that calculation.
  platform::PutI32(buffer + infoOffset_, cursor_->CurrentRecordNumber());
  GetCalcFields(buffer);
  cursor_->ReadBookmarkInto(buffer + bookmarkOffset_, bookmarkSize_);
  return data::grOK;
}

void TIsamDataSet::SetReadAhead(int count) {
  readAhead_ = count;
  // A remote cursor asks its server for this many records at a time.
  if (cursor_ != nullptr && cursor_->IsRemote()) cursor_->RemoteState->ReadAhead = std::max(count, 1);
}

int TIsamDataSet::GetNextRecords() {
  const int saved = readAhead_;
  // The read-ahead is widened to the whole window of buffers for this fill and set back on both
  // exits, so later single reads do not fetch a full window from the server.
  SetReadAhead(BufferCount());
  try {
    const int count = TDataSet::GetNextRecords();
    SetReadAhead(saved);
    return count;
  } catch (...) {
    SetReadAhead(saved);
    throw;
  }
}

int TIsamDataSet::GetPriorRecords() {
  const int saved = readAhead_;
  SetReadAhead(BufferCount());
  try {
    const int count = TDataSet::GetPriorRecords();
    SetReadAhead(saved);
    return count;
  } catch (...) {
    SetReadAhead(saved);
    throw;
  }
}

bool TIsamDataSet::GetCurrentRecord(data::TRecordBuffer buffer) {
  // A buffer flagged as inserted has no stored record to read, so it is refused along with an
  // empty or closed dataset.
  if (!Active() || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != data::bfCurrent) return false;
  UpdateCursorPos();
  return cursor_->GetCurrentRecord(buffer, false) == 0;
}

void TIsamDataSet::InternalFirst() { cursor_->SetToBegin(); }

void TIsamDataSet::InternalLast() { cursor_->SetToEnd(); }

void TIsamDataSet::InternalGotoBookmark(const data::TBookmark& bookmark) {
  // Filling the window of buffers leaves the cursor past an end, and a
  // nearest search keeps that state: the record itself would then read as
  // the beginning or the end.
  cursor_->Bof = cursor_->Eof = false;
  cursor_->SetToBookmark(bookmark, true, false);
}

void TIsamDataSet::InternalSetToRecord(data::TRecordBuffer buffer) {
  data::TBookmark bookmark;
  GetBookmarkData(buffer, bookmark);
  InternalGotoBookmark(bookmark);
}

bool TIsamDataSet::BookmarkValid(const data::TBookmark& bookmark) {
  if (cursor_ == nullptr || bookmark.empty()) return false;
  // The test below moves the engine cursor itself, so the dataset is told first that the cursor
  // may no longer stand on the active record.
  CursorPosChanged();
  return cursor_->SetToBookmark(bookmark, false, false);
}

int TIsamDataSet::CompareBookmarks(const data::TBookmark& a, const data::TBookmark& b) {
  // Two empty bookmarks are equal, and an empty one sorts after any other: empty against filled
  // gives 1, the reverse gives -1.
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  if (cursor_ == nullptr) return TDataSet::CompareBookmarks(a, b);
  return cursor_->CompareBookmarkKeys(a, b);
}

void TIsamDataSet::InternalInitRecord(data::TRecordBuffer buffer) { cursor_->InitRecordDefaults(buffer); }

void TIsamDataSet::InitRecord(data::TRecordBuffer buffer) {
  TDataSet::InitRecord(buffer);
  // Minus one stands for a record without a number yet. The flag beside it keeps GetCurrentRecord
  // from looking for the record in the table.
  platform::PutI32(buffer + infoOffset_, -1);
  buffer[infoOffset_ + 4] = data::bfInserted;
}

void TIsamDataSet::ClearCalcFields(data::TRecordBuffer buffer) {
  std::memset(buffer + recordSize_, 0, CalcFieldsSize());
}

void TIsamDataSet::DoOnNewRecord() {
  uint8_t* current = CurrentRecordBuffer();
  bool copied = false;
  // When the copy succeeds, oldBuffer_ takes the copied values too, so the old values of the new
  // record match what it starts with. Without a copy they are cleared. Both happen before the
  // inherited call so that it finds them ready.
  if (CopyOnAppend && current != nullptr && cursor_->CloneCurrentRecord(current) == 0) {
    std::memcpy(oldBuffer_, current, recordSize_);
    copied = true;
  }
  if (!copied) cursor_->ClearRecordBuffer(oldBuffer_);
  TDataSet::DoOnNewRecord();
}

// ---- editing ----

void TIsamDataSet::InternalEdit() {
  data::TRecordBuffer buffer = ActiveBuffer();
  // The record is read again into the active buffer before editing, and the copy below becomes
  // what the dsOldValue state reads. A failed read is reported before oldBuffer_ is touched.
  const uint16_t code = cursor_->GetCurrentRecord(buffer, true);
  if (code != 0) cursor_->CheckFieldResult(code, {});
  std::memcpy(oldBuffer_, buffer, bufferSize_);
}

void TIsamDataSet::InternalPost() {
  TDataSet::InternalPost();
  if (State() == data::dsEdit)
    cursor_->ModifyRecord(ActiveBuffer(), true, true);
  else
    cursor_->AppendRecord(ActiveBuffer(), true);
}

void TIsamDataSet::InternalAddRecord(data::TRecordBuffer buffer, bool) { cursor_->AppendRecord(buffer, true); }

void TIsamDataSet::InternalDelete() { cursor_->DeleteRecord(ActiveBuffer(), true); }

void TIsamDataSet::InternalCancel() {
  if (State() == data::dsEdit) cursor_->CancelRecord();
  // A cursor that holds its values for the server frees only the cancelled
  // record's.
  if (cursor_->IsRemote() && storage::RemoteHoldsBlobValues(*cursor_))
    cursor_->FreeRecordBlobs(ActiveBuffer());
  else
    cursor_->FreeAllBlobs(false);
}

void TIsamDataSet::InternalRefresh() { cursor_->Refresh(); }

void TIsamDataSet::InternalHandleException(const std::exception& error) { data::HandleApplicationException(error); }

void TIsamDataSet::CloseBlob(data::TField& field) {
  data::TRecordBuffer buffer = ActiveBuffer();
  if (cursor_ != nullptr && buffer != nullptr && field.FieldNo() > 0)
    cursor_->FreeBlob(static_cast<uint16_t>(field.FieldNo()), buffer, false, false);
}

void TIsamDataSet::Post() {
  TDataSet::Post();
  // In key entry, Post keeps the entered key and Cancel brings back the one saved when entry
  // began. Both return the dataset to browsing.
  if (State() == data::dsSetKey) EndKeyEntry(true);
}

void TIsamDataSet::Cancel() {
  TDataSet::Cancel();
  if (State() == data::dsSetKey) EndKeyEntry(false);
}

// ---- positions and counts ----

int TIsamDataSet::GetRecordCount() {
  CheckActive();
  return cursor_->VisibleRecordCount();
}

int TIsamDataSet::GetRecNo() {
  // During calculation the record at work is in the calculation buffer, which may differ from the
  // active one.
  data::TRecordBuffer buffer = State() == data::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (buffer == nullptr || !Active()) return -1;
  if (State() != data::dsCalcFields && IsEmpty()) return -1;
  return platform::GetI32(buffer + infoOffset_);
}

void TIsamDataSet::DoSetRecNo(int number) {
  CheckBrowseMode();
  // Asking for the current number returns before any scroll event is raised or the window is
  // refilled.
  if (number == RecNo()) return;
  DoBeforeScroll();
  cursor_->SetToRecordNumber(number);
  Resync(data::rmCenter);
  DoAfterScroll();
}

// Answers whether record numbers can serve as positions. A filtered cursor in index order, any
// filter or range on the cursor, or a result set tied to a source table gives false.
bool TIsamDataSet::IsSequenced() {
  if (cursor_ == nullptr) return false;
  if (cursor_->Filtered && !cursor_->IsNaturalOrder()) return false;
  if (!cursor_->Filters.empty() || cursor_->RangeActive) return false;
  return !(cursor_->ResultSet && cursor_->SourceTable);
}

bool TIsamDataSet::IsIndexField(const data::TField& field) const {
  if (field.FieldKind() != data::fkData || field.FieldNo() <= 0) return false;
  for (int i = 0; i < keyFieldCount_; ++i)
    if (keyFieldNumbers_[static_cast<size_t>(i)] == field.FieldNo()) return true;
  return false;
}

// ---- field values ----

uint8_t* TIsamDataSet::CurrentRecordBuffer() {
  // Chooses the buffer that field access works on. Null means there is no record: reads then
  // report NULL and SetFieldData stores nothing. A state added here takes effect in the field,
  // calculated value and blob paths together.
  switch (State()) {
    case data::dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
    case data::dsEdit:
    case data::dsInsert:
    case data::dsNewValue: return ActiveBuffer();
    case data::dsSetKey: return keyBuffer_ != nullptr ? keyBuffer_->Record.data() : nullptr;
    case data::dsCalcFields: return CalcBuffer();
    case data::dsFilter: return filterBuffer_;
    case data::dsOldValue: return oldBuffer_;
    case data::dsBlockRead: return TempBuffer();
    default: return nullptr;
  }
}

bool TIsamDataSet::GetFieldDataByNumber(int fieldNo, void* buffer) {
  uint8_t* record = CurrentRecordBuffer();
  if (record == nullptr || cursor_ == nullptr || fieldNo <= 0) return false;
  bool isNull = true;
  uint8_t value[storage::kValueBufferSize + 8] = {};
  // Passing a null destination asks just whether the field is NULL.
  cursor_->ReadFieldValue(static_cast<uint16_t>(fieldNo), record, isNull, buffer != nullptr ? value : nullptr);
  if (isNull) return false;
  if (buffer != nullptr) {
    data::TField* field = FieldByNumber(fieldNo);
    const size_t size = field != nullptr ? field->DataSize() : storage::kValueBufferSize;
    std::memcpy(buffer, value, std::min(size, sizeof value));
  }
  return true;
}

bool TIsamDataSet::GetFieldData(const data::TField& field, void* buffer) {
  if (field.FieldNo() > 0) {
    uint8_t* record = CurrentRecordBuffer();
    if (record == nullptr || cursor_ == nullptr) return false;
    bool isNull = true;
    // Only the bytes handed on need clearing: read for every shown field
    // of every row.
    uint8_t value[storage::kValueBufferSize + 8];
    // A blob field answers just whether it has a value here; its content comes through
    // GetBlobFieldData.
    const bool wanted = buffer != nullptr && !field.IsBlob();
    const size_t handed = wanted ? std::min(field.DataSize(), sizeof value) : 0;
    std::memset(value, 0, handed);
    cursor_->ReadFieldValue(static_cast<uint16_t>(field.FieldNo()), record, isNull, wanted ? value : nullptr);
    if (isNull) return false;
    if (wanted) std::memcpy(buffer, value, handed);
    return true;
  }
  // A calculated or lookup field.
  const data::TDataSetState state = State();
  if (state != data::dsBrowse && state != data::dsEdit && state != data::dsInsert && state != data::dsCalcFields &&
      state != data::dsBlockRead)
    return false;
  uint8_t* record = state == data::dsBlockRead ? TempBuffer() : CurrentRecordBuffer();
  if (record == nullptr) return false;
  // A calculated value is one presence byte followed by its data. With a record of 100 bytes and a
  // field offset of 9, the byte is at 109 and the data starts at 110.
  const uint8_t* place = record + recordSize_ + field.Offset();
  if (place[0] == 0) return false;
  if (buffer != nullptr) std::memcpy(buffer, place + 1, field.DataSize());
  return true;
}

void TIsamDataSet::SetFieldData(data::TField& field, const void* buffer) {
  const data::TDataSetState state = State();
  if (state == data::dsOldValue) data::DatabaseErrorFmt(kFieldCannotBeModified, field.DisplayName());
  if (state != data::dsEdit && state != data::dsInsert && state != data::dsSetKey && state != data::dsCalcFields &&
      state != data::dsFilter && state != data::dsNewValue && state != data::dsInternalCalc)
    data::DatabaseError(kNotInEditMode);
  const bool calculated = field.FieldKind() == data::fkCalculated || field.FieldKind() == data::fkLookup;
  // Key entry takes fields of the current index alone, as long as key fields are known. Calculated
  // fields are refused in any case, because their place would lie beyond the end of the key
  // record.
  if (state == data::dsSetKey && (calculated || (keyFieldCount_ > 0 && !IsIndexField(field))))
    data::DatabaseErrorFmt(kFieldNotInIndex, field.DisplayName());
  uint8_t* record = CurrentRecordBuffer();
  if (calculated) {
    if (record == nullptr) return;
    uint8_t* place = record + recordSize_ + field.Offset();
    place[0] = buffer != nullptr ? 1 : 0;
    if (buffer != nullptr)
      std::memcpy(place + 1, buffer, field.DataSize());
    else
      std::memset(place + 1, 0, field.DataSize());
  } else {
    if (state == data::dsCalcFields) data::DatabaseError(kNotInEditMode);
    // A read-only field may still be given a value for a search key or a filter, since neither
    // changes the stored record.
    if (field.ReadOnly() && state != data::dsSetKey && state != data::dsFilter)
      data::DatabaseErrorFmt(kFieldCannotBeModified, field.DisplayName());
    // Validation comes before the write, so a value it rejects by raising leaves the record
    // unchanged.
    field.Validate(buffer);
    if (record == nullptr) return;
    if (field.FieldKind() != data::fkInternalCalc) {
      uint8_t value[storage::kValueBufferSize + 8] = {};
      if (buffer != nullptr) std::memcpy(value, buffer, std::min(field.DataSize(), sizeof value));
      cursor_->WriteFieldValue(static_cast<uint16_t>(field.FieldNo()), record, false, false,
                               buffer != nullptr ? value : nullptr);
    }
  }
  // The calculation, filter and new-value states work without announcing a change; the others
  // report it so that listeners can follow.
  if (state != data::dsCalcFields && state != data::dsFilter && state != data::dsNewValue)
    DataEvent(data::deFieldChange, reinterpret_cast<intptr_t>(&field));
}

std::unique_ptr<data::TStream> TIsamDataSet::CreateBlobStream(data::TField& field, data::TBlobStreamMode mode) {
  return std::make_unique<TIsamBlobStream>(field, mode);
}

int64_t TIsamDataSet::GetBlobFieldData(int fieldNo, std::vector<uint8_t>& value) {
  uint8_t* record = CurrentRecordBuffer();
  if (record == nullptr || cursor_ == nullptr || fieldNo <= 0) return 0;
  const bool blockRead = State() == data::dsBlockRead;
  data::TField* field = FieldByNumber(fieldNo);
  const std::string name = field != nullptr ? field->FieldName() : std::to_string(fieldNo);
  const auto number = static_cast<uint16_t>(fieldNo);
  int32_t size = 0;
  uint16_t code = cursor_->OpenBlob(number, record, false, size, false, false, 1);
  // A record another user changed is read again before the value is.
  for (int attempt = 1; code == kRecordChanged && attempt < kBlobOpenAttempts; ++attempt) {
    Refresh();
    // Refreshing may replace or empty the active buffer, so the pointer is fetched again before
    // the next open.
    record = CurrentRecordBuffer();
    if (record == nullptr) return 0;
    code = cursor_->OpenBlob(number, record, false, size, false, false, 1);
  }
  if (code != 0) {
    // During a block read a failed blob counts as empty instead of raising an error, both here and
    // after the read.
    if (!blockRead) cursor_->CheckBlobResult(code, name);
    return 0;
  }
  if (size > 0) {
    // Growing by a quarter more saves reallocations when the same vector is reused: 1000 bytes
    // give 1250. The vector can thus be longer than the value, and callers must go by the returned
    // size.
    if (value.size() <= static_cast<size_t>(size)) value.resize(static_cast<size_t>(size) + static_cast<size_t>(size) / 4);
    int32_t got = 0;
    code = cursor_->GetBlob(number, record, false, got, size, value.data(), 0);
  }
  // The blob is released even when reading it failed, and the read's error takes precedence over
  // one from the release.
  const uint16_t freed = cursor_->FreeBlob(number, record, false, false);
  if (code == 0) code = freed;
  if (code != 0 && !blockRead) cursor_->CheckBlobResult(code, name);
  return size;
}

// ---- block read ----

void TIsamDataSet::SetBlockReadSize(int size) {
  if (size < 1) {
    if (State() == data::dsBlockRead) LeaveBlockRead();
    blockBuffer_.clear();
    blockBuffer_.shrink_to_fit();
    TDataSet::SetBlockReadSize(0);
    return;
  }
  CheckActive();
  // Block reading does not start at the end of the data or while the dataset keeps two or more
  // record buffers.
  if (Eof() || BufferCount() >= 2) return;
  blockBuffer_.clear();
  UpdateCursorPos();
  // Stepping back one record makes the current record the first of the block, since block reads
  // continue forward from the cursor.
  cursor_->GetPriorRecord(nullptr);
  // The size counts records: 50 records of 200 bytes need 10000 bytes, which gives 50 again below.
  // For INT_MAX the fixed 65536 bytes hold 327 such records. A record larger than the block still
  // gets room for one.
  const size_t bytes = size == INT_MAX ? kUnboundedBlockBytes : static_cast<size_t>(size) * recordSize_;
  blockRecords_ = static_cast<int32_t>(bytes / std::max<size_t>(recordSize_, 1));
  if (blockRecords_ < 1) blockRecords_ = 1;
  blockBuffer_.assign(static_cast<size_t>(blockRecords_) * recordSize_, 0);
  blockTotal_ = 0;
  blockCount_ = 0;
  blockPosition_ = 0;
  TDataSet::SetBlockReadSize(size);
  if (!ReadBlockNext()) {
    SetEof(true);
    return;
  }
  std::memcpy(TempBuffer(), blockBuffer_.data(), recordSize_);
  GetCalcFields(TempBuffer());
}

// Reads the next block; false when no record came.
bool TIsamDataSet::ReadBlockNext() {
  // Goes in as the number of records wanted and comes back as the number read. The end code is
  // accepted because the last records may arrive together with it.
  int32_t count = blockRecords_;
  const uint16_t code = cursor_->ReadRecordBlock(count, blockBuffer_.data());
  if (code != 0 && code != kAtEnd) cursor_->CheckFieldResult(code, {});
  blockCount_ = count;
  blockPosition_ = 0;
  blockTotal_ += count;
  return count > 0;
}

void TIsamDataSet::BlockReadNext() {
  if (blockPosition_ + 1 < blockCount_) {
    ++blockPosition_;
  } else if (blockCount_ < blockRecords_ || !ReadBlockNext()) {
    // A short block was the last one.
    SetEof(true);
    return;
  }
  std::memcpy(TempBuffer(), blockBuffer_.data() + static_cast<size_t>(blockPosition_) * recordSize_, recordSize_);
  GetCalcFields(TempBuffer());
  DataEvent(data::deDataSetScroll, -1);
}

// The cursor goes back from the end of the block to the record shown.
void TIsamDataSet::LeaveBlockRead() {
  // The cursor stands on the last record of the block. With 50 records read and index 10 shown, it
  // moves by 10 - 49 = -39. At the last record or at the end no move is needed.
  if (blockCount_ > 0 && blockPosition_ < blockCount_ - 1 && !Eof())
    cursor_->MoveBy(blockPosition_ - (blockCount_ - 1));
  CursorPosChanged();
}

// ---- key entry and ranges ----

void TIsamDataSet::BeginKeyEntryOn(TKeyIndex index, bool clear) {
  CheckBrowseMode();
  keyBuffer_ = &keyBuffers_[index];
  // Saved before any clearing, so cancelling restores the key as it was when entry began.
  keyBuffers_[kiSave] = *keyBuffer_;
  if (clear) {
    keyBuffer_->Modified = false;
    keyBuffer_->FieldCount = 0;
    std::fill(keyBuffer_->Record.begin(), keyBuffer_->Record.end(), 0);
    cursor_->ClearRecordBuffer(keyBuffer_->Record.data());
  }
  SetState(data::dsSetKey);
  SetModified(keyBuffer_->Modified);
  DataEvent(data::deDataSetChange, 0);
}

void TIsamDataSet::EndKeyEntry(bool post) {
  // Sent while the dataset is still in key entry, so that values pending in attached controls can
  // reach the key buffer before it is kept or restored.
  DataEvent(data::deUpdateRecord, 0);
  if (post)
    keyBuffer_->Modified = Modified();
  else
    *keyBuffer_ = keyBuffers_[kiSave];
  SetState(data::dsBrowse);
  DataEvent(data::deDataSetChange, 0);
}

data::TField& TIsamDataSet::IndexField(int i) {
  if (i < 0 || i >= keyFieldCount_) data::DatabaseError(kFieldIndexOutOfRange);
  const uint16_t number = keyFieldNumbers_[static_cast<size_t>(i)];
  data::TField* field = FieldByNumber(number);
  if (field == nullptr) {
    // The message names the field by its definition, or by its bare number when no definition has
    // it.
    std::string name = std::to_string(number);
    for (int d = 0; d < FieldDefs().Count(); ++d)
      if (FieldDefs()[d].FieldNo == number) name = FieldDefs()[d].Name;
    data::DatabaseErrorFmt(kNoIndexField, name);
  }
  return *field;
}

// Sets a range in which every record matches the given values. They are entered as the start key,
// then copied to the end key. With one value on a two-field index, both keys have a field count of
// 1. More values than key fields raise an error from IndexField. The range takes effect when
// ApplyRange runs.
void TIsamDataSet::SetRangeFromFields(const std::vector<data::TField*>& values) {
  BeginKeyEntryOn(kiRangeStart, true);
  try {
    keyBuffer_->Modified = true;
    SetModified(true);
    // The dataset is in key entry here, so each assignment lands in the start key's record and not
    // in the active record.
    for (size_t i = 0; i < values.size(); ++i) IndexField(static_cast<int>(i)).SetValue(values[i]->Value());
    keyBuffer_->FieldCount = static_cast<int32_t>(values.size());
  } catch (...) {
    EndKeyEntry(false);
    throw;
  }
  EndKeyEntry(true);
  keyBuffer_->Modified = true;
  keyBuffers_[kiRangeEnd] = keyBuffers_[kiRangeStart];
  keyBuffer_ = &keyBuffers_[kiSearch];
}

namespace {

bool SameKey(const std::vector<uint8_t>& a, bool am, int32_t ac, const std::vector<uint8_t>& b, bool bm, int32_t bc) {
  return am == bm && ac == bc && a == b;
}

}  // namespace

bool TIsamDataSet::ApplyRange() {
  TKeyBuffer& start = keyBuffers_[kiRangeStart];
  TKeyBuffer& end = keyBuffers_[kiRangeEnd];
  TKeyBuffer& curStart = keyBuffers_[kiCurRangeStart];
  TKeyBuffer& curEnd = keyBuffers_[kiCurRangeEnd];
  // Start and end are compared with the range already applied; if neither differs, the cursor is
  // left alone and false is returned.
  if (SameKey(start.Record, start.Modified, start.FieldCount, curStart.Record, curStart.Modified,
              curStart.FieldCount) &&
      SameKey(end.Record, end.Modified, end.FieldCount, curEnd.Record, curEnd.Modified, curEnd.FieldCount))
    return false;
  storage::TDataCursor::TKeyBuffer startKey{};
  storage::TDataCursor::TKeyBuffer endKey{};
  // A side with no entered values gets no key, and null is passed for it instead.
  if (start.Modified) cursor_->BuildKey(start.Record.data(), startKey.data());
  if (end.Modified) cursor_->BuildKey(end.Record.data(), endKey.data());
  cursor_->SetRange(true, start.Modified ? startKey.data() : nullptr, start.FieldCount,
                    end.Modified ? endKey.data() : nullptr, end.FieldCount);
  // Recorded after SetRange returns, so if it throws, the next call still sees a difference and
  // tries again.
  curStart = start;
  curEnd = end;
  DropSearchCursor();
  return true;
}

bool TIsamDataSet::CancelRange() {
  TKeyBuffer& curStart = keyBuffers_[kiCurRangeStart];
  TKeyBuffer& curEnd = keyBuffers_[kiCurRangeEnd];
  if (!curStart.Modified && !curEnd.Modified) return false;
  cursor_->ResetRange();
  for (TKeyBuffer* key : {&curStart, &curEnd}) {
    // Just the applied copies are reset. The entered start and end keys stay, so a later
    // ApplyRange sees a difference and sets the same range again.
    key->Modified = false;
    key->FieldCount = 0;
    std::fill(key->Record.begin(), key->Record.end(), 0);
    cursor_->ClearRecordBuffer(key->Record.data());
  }
  DropSearchCursor();
  return true;
}

void TIsamDataSet::SwitchToIndex(const std::string& name) {
  // The applied range was built from the old index's key fields, so it goes before the index
  // changes. The cursor is then brought to the active record so that the switch starts from there.
  CancelRange();
  UpdateCursorPos();
  cursor_->SelectIndex(name);
  ClearIndexInfo();
  try {
    // Another index can have another key length, which changes the bookmark size and with it the
    // size of every record buffer. The old-value buffer is replaced here and the dataset's own
    // buffers by RecreateBuffers.
    bookmarkSize_ = cursor_->GetKeyLength();
    ComputeBufferLayout();
    FreeRecordBuffer(oldBuffer_);
    oldBuffer_ = AllocRecordBuffer();
    RecreateBuffers();
  } catch (...) {
    // With buffers and layout possibly out of step, the dataset cannot go on: it becomes inactive
    // and its cursor is closed before the error is passed on.
    SetState(data::dsInactive);
    CloseCursor();
    throw;
  }
  ReadIndexInfo();
}

// ---- TIsamDBDataSet ----

TIsamDBDataSet::TIsamDBDataSet(void* owner) : owner_(owner) { Sessions().dataSets_.push_back(this); }

// Closes here because the base destructor can no longer reach this class's CloseCursor. A hold for
// a reason other than the cursor can outlast the close, so the database is detached and released
// separately. The session list entry is removed last, whatever failed before.
TIsamDBDataSet::~TIsamDBDataSet() {
  try {
    Close();
  } catch (...) {
  }
  if (database_ != nullptr) {
    database_->DetachDataSet(this);
    TIsamDatabase* database = database_;
    database_ = nullptr;
    use_.reset();
    try {
      if (database->Session() != nullptr) database->Session()->CloseDatabase(database);
    } catch (...) {
    }
  }
  auto& list = Sessions().dataSets_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

storage::TDataDirectory* TIsamDBDataSet::DBHandle() const {
  return database_ != nullptr ? database_->Handle() : nullptr;
}

TIsamSession& TIsamDBDataSet::DBSession() const {
  if (database_ != nullptr && database_->Session() != nullptr) return *database_->Session();
  return Sessions().SessionByName(sessionName_);
}

void TIsamDBDataSet::StoreDatabaseName(const std::string& name) {
  std::string text = storage::SlashesToBackslashes(name);
  text = text.substr(0, std::min<size_t>(text.size(), 255));
  // Compared after the slashes are converted and the text is cut to 255 bytes, so the same name
  // written with other slashes is accepted even while the dataset is open.
  if (text == databaseName_) return;
  CheckInactive();
  // An inactive dataset may still hold its database for another reason, and the name must not
  // change under that hold.
  if (database_ != nullptr) data::DatabaseError(kDatabaseOpen);
  databaseName_ = text;
  DatabaseNameChanged();
  DataEvent(data::dePropertyChange, 0);
}

void TIsamDBDataSet::SetSessionName(const std::string& name) {
  CheckInactive();
  sessionName_ = name;
  DataEvent(data::dePropertyChange, 0);
}

void TIsamDBDataSet::AttachDatabase() {
  TIsamSessionList& list = Sessions();
  // If the named session does not know the database but the default session does, that database is
  // asked to settle its session first, before the lookup below opens it by name.
  if (!sessionName_.empty() && !databaseName_.empty()) {
    TIsamSession* named = list.FindSession(sessionName_);
    if (named != nullptr && named->FindDatabase(databaseName_) == nullptr) {
      TIsamDatabase* fallback = list.DefaultSession()->FindDatabase(databaseName_);
      if (fallback != nullptr) fallback->ResolveSession();
    }
  }
  TIsamSession& session = list.SessionByName(sessionName_);
  TIsamDatabase& database = session.OpenDatabase(databaseName_, owner_);
  database_ = &database;
  database.AttachDataSet(this);
}

// Holds the database as long as at least one reason is set. The first reason attaches it and
// clearing the last one releases it; with two set, clearing one changes nothing else. Setting or
// clearing a reason twice has no further effect.
void TIsamDBDataSet::MarkDatabaseUse(TDatabaseUse reason, bool on) {
  if (on) {
    if (use_.test(reason)) return;
    // Attaching comes before the reason is recorded, so a failed attach leaves no reason set.
    if (use_.none()) AttachDatabase();
    use_.set(reason);
    return;
  }
  if (!use_.test(reason)) return;
  use_.reset(reason);
  if (use_.any() || database_ == nullptr) return;
  TIsamDatabase* database = database_;
  database->DetachDataSet(this);
  database_ = nullptr;
  if (database->Session() != nullptr) database->Session()->CloseDatabase(database);
}

// Drops the link without detaching from the database or closing it, so that part is left to the
// caller.
void TIsamDBDataSet::ForgetDatabase() {
  use_.reset();
  database_ = nullptr;
}

void TIsamDBDataSet::ReleaseDataSet() { Close(); }

void TIsamDBDataSet::OpenCursor() {
  // The database is attached before the engine cursor is opened, and this hold is taken back if
  // opening fails. Otherwise a closed dataset would keep the database in use.
  MarkDatabaseUse(duCursor, true);
  try {
    TIsamDataSet::OpenCursor();
  } catch (...) {
    MarkDatabaseUse(duCursor, false);
    throw;
  }
}

void TIsamDBDataSet::CloseCursor() {
  // The cursor is closed while its database is still held; the release below may close that
  // database.
  TIsamDataSet::CloseCursor();
  MarkDatabaseUse(duCursor, false);
}

}  // namespace query
