/*
 * Keeps a dataset's rows in memory and feeds them to the base class one record buffer at a time.
 * InternalOpen lays out the columns, GetRecord moves cursor_ over the rows that Visible accepts
 * and copies one out, and a post copies the buffer back. In a buffer each value has a leading byte
 * that is 0 for null, and the calculated area follows the stored columns. Field access picks its
 * buffer by the dataset's state, so row tests switch to dsFilter and share filterBuffer_. Blob
 * values live in blobs_, and the row holds only their number.
 */
#include "data/memory_dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"

namespace data {

namespace {

// A blob column stores a 32-bit number, the value's place in blobs_ counted from 1, so that 0 can
// mean none.
constexpr size_t kBlobHandleSize = 4;

// Asks a temporary field for its size; the null byte is not included. A type without a field class
// gives 0 and so keeps only its null byte.
size_t StoredSize(const TFieldDef& def) {
  std::unique_ptr<TField> field = NewFieldOfType(def.DataType, def.Size);
  if (field == nullptr) return 0;
  return field->IsBlob() ? kBlobHandleSize : field->DataSize();
}

// With partial set, b need only be the beginning of a: "Smith" matches "Smi", but "Smi" does not
// match "Smith".
bool SameText(const std::string& a, const std::string& b, bool caseInsensitive, bool partial) {
  if (partial ? a.size() < b.size() : a.size() != b.size()) return false;
  return caseInsensitive ? SameName(a.substr(0, b.size()), b) : a.compare(0, b.size(), b) == 0;
}

}  // namespace

// Reads and writes one blob value of the current record buffer. A writing
// stream gives the record a fresh value, so a cancelled edit leaves the
// stored row as it was.
class TMemoryDataSet::TBlobStream : public TStream {
 public:
  TBlobStream(TMemoryDataSet& ds, TField& field, uint8_t* place, TBlobStreamMode mode)
      : ds_(ds), field_(field), place_(place), mode_(mode) {
    const uint32_t handle = place_[0] != 0 ? platform::GetU32(place_ + 1) : 0;
    if (mode_ == bmRead) {
      if (handle != 0) value_ = &ds_.blobs_[handle - 1];
      return;
    }
    // The earlier value stays in blobs_ because the stored row still refers to it. Only
    // bmReadWrite starts from a copy; another writing mode starts empty, which makes the field
    // null in the buffer even if nothing is written afterwards.
    ds_.blobs_.push_back(mode_ == bmReadWrite && handle != 0 ? ds_.blobs_[handle - 1] : std::string());
    value_ = &ds_.blobs_.back();
    // The size after the push is the new value's number counted from 1.
    platform::PutU32(place_ + 1, static_cast<uint32_t>(ds_.blobs_.size()));
    place_[0] = value_->empty() ? 0 : 1;
  }
  // The null byte, the Modified flag and the change event wait until the stream is destroyed, so
  // the controls hear of a value once, when it is complete. The stream must go before the record
  // buffer that place_ points into.
  ~TBlobStream() override {
    if (!written_) return;
    place_[0] = value_->empty() ? 0 : 1;
    static_cast<TBlobField&>(field_).SetModified(true);
    const TDataSetState state = ds_.State();
    if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
      ds_.DataEvent(deFieldChange, reinterpret_cast<intptr_t>(&field_));
  }
  int64_t Read(void* buffer, int64_t count) override {
    if (value_ == nullptr || position_ >= static_cast<int64_t>(value_->size())) return 0;
    // With 10 bytes stored and the position at 8, a request for 5 bytes gives 2.
    const int64_t n = std::min(count, static_cast<int64_t>(value_->size()) - position_);
    std::memcpy(buffer, value_->data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
  }
  int64_t Write(const void* buffer, int64_t count) override {
    if (value_ == nullptr || mode_ == bmRead) return 0;
    // Writing beyond the end grows the value, and a gap left by a seek is filled with zeros.
    if (static_cast<int64_t>(value_->size()) < position_ + count) value_->resize(static_cast<size_t>(position_ + count));
    std::memcpy(value_->data() + position_, buffer, static_cast<size_t>(count));
    position_ += count;
    written_ = true;
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    // An offset from the end is added to the size, so it is normally negative. The result is held
    // at 0 or above but may lie past the end.
    position_ = origin == soBeginning ? offset : origin == soCurrent ? position_ + offset : Size() + offset;
    position_ = std::max<int64_t>(position_, 0);
    return position_;
  }
  int64_t Size() override { return value_ == nullptr ? 0 : static_cast<int64_t>(value_->size()); }
  void Truncate() override {
    if (value_ == nullptr || mode_ == bmRead) return;
    // The minimum keeps a position past the end from growing the value.
    value_->resize(std::min(value_->size(), static_cast<size_t>(position_)));
    written_ = true;
  }

 private:
  TMemoryDataSet& ds_;
  TField& field_;
  uint8_t* place_;
  TBlobStreamMode mode_;
  std::string* value_ = nullptr;
  int64_t position_ = 0;
  bool written_ = false;
};

TMemoryDataSet::TMemoryDataSet() : masterLink_(*this) {
  masterLink_.OnMasterChange = [this] { MasterChanged(); };
  masterLink_.OnMasterDisable = [this] { MasterChanged(); };
}

TMemoryDataSet::~TMemoryDataSet() {
  // Closing has to happen here, since the base destructor can no longer reach this class's
  // InternalClose. The link is then cut so that the master cannot call into a destroyed object.
  Close();
  masterLink_.SetDataSource(nullptr);
}

void TMemoryDataSet::SetMasterSource(TDataSource* source) {
  CheckNotCircular(source);
  masterLink_.SetDataSource(source);
}

void TMemoryDataSet::SetMasterFields(std::string names) { masterLink_.SetFieldNames(std::move(names)); }

void TMemoryDataSet::MasterChanged() {
  CheckBrowseMode();
  // Going to the first row fetches the records again, this time tested against the new master
  // values.
  First();
}

// ---- opening and closing ----

void TMemoryDataSet::InternalOpen() {
  FieldDefs().Updated = true;
  fieldOffset_.clear();
  recordSize_ = 0;
  // Each column takes one null byte plus its stored size. A string of size 5 followed by an
  // integer gives offsets 0 and 7 and a record of 12 bytes. FieldNo is the place in fieldOffset_
  // plus one.
  for (int i = 0; i < FieldDefs().Count(); ++i) {
    FieldDefs()[i].FieldNo = i + 1;
    fieldOffset_.push_back(recordSize_);
    recordSize_ += 1 + StoredSize(FieldDefs()[i]);
  }
  // Rows outlive a close. If the layout has grown since, the added zero bytes read as null, which
  // holds only for columns added at the end.
  for (TRow& row : rows_) row.Data.resize(recordSize_, 0);
  if (DefaultFields()) CreateFields();
  BindFields(true);
  // The buffers must come after the layout, because BufferSize depends on it.
  oldBuffer_ = AllocRecordBuffer();
  filterBuffer_ = AllocRecordBuffer();
  // Before the first row, so that the first gmNext starts at row 0.
  cursor_ = -1;
  open_ = true;
}

void TMemoryDataSet::InternalClose() {
  FreeRecordBuffer(oldBuffer_);
  FreeRecordBuffer(filterBuffer_);
  BindFields(false);
  DestroyDefaultFields();
  open_ = false;
}

TRecordBuffer TMemoryDataSet::AllocRecordBuffer() {
  auto* buffer = new uint8_t[BufferSize()];
  std::memset(buffer, 0, BufferSize());
  return buffer;
}

void TMemoryDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

// ---- records ----

bool TMemoryDataSet::Visible(int row) {
  // A row is visible when its detail fields equal the master's fields as text and the filter, if
  // switched on, accepts it. Surplus names on either side of the link are ignored.
  const bool linked = masterLink_.Active() && !masterLink_.Fields().empty();
  if (!linked && !(Filtered() && OnFilterRecord())) return true;
  // CopyRow clears the calculated area and nothing fills it here, so a filter handler sees
  // calculated fields as null.
  CopyRow(row, filterBuffer_);
  const TDataSetState saved = SetTempState(dsFilter);
  bool accept = true;
  try {
    if (linked) {
      const std::vector<TField*> mine = GetFieldList(DetailFields);
      const std::vector<TField*>& theirs = masterLink_.Fields();
      for (size_t i = 0; i < theirs.size() && i < mine.size() && accept; ++i)
        accept = mine[i]->AsString() == theirs[i]->AsString();
    }
    if (accept && Filtered() && OnFilterRecord()) OnFilterRecord()(*this, accept);
  } catch (...) {
    // Without this, an exception from a handler would leave later field reads pointed at
    // filterBuffer_.
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return accept;
}

int TMemoryDataSet::VisibleIndex(int row) {
  int index = 0;
  // This tests every row before the given one, so the cost of a fetch grows with its position.
  for (int i = 0; i < row; ++i)
    if (Visible(i)) ++index;
  return index;
}

// Leaves the record number unset; GetRecord fills it in afterwards.
void TMemoryDataSet::CopyRow(int row, TRecordBuffer buffer) {
  const TRow& r = rows_[static_cast<size_t>(row)];
  std::memcpy(buffer, r.Data.data(), recordSize_);
  std::memset(buffer + recordSize_, 0, CalcFieldsSize());
  platform::PutU32(buffer + BookmarkOffset(), r.Id);
  buffer[InfoOffset() + 4] = bfCurrent;
}

TGetResult TMemoryDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  const int size = static_cast<int>(rows_.size());
  switch (mode) {
    case gmNext: {
      // Running off either end parks the cursor just outside the rows, at size or -1, so that a
      // turn back starts with the last or first row.
      int i = std::max(cursor_ + 1, 0);
      while (i < size && !Visible(i)) ++i;
      if (i >= size) {
        cursor_ = size;
        return grEOF;
      }
      cursor_ = i;
      break;
    }
    case gmPrior: {
      // The minimum covers a cursor left beyond the end after rows were deleted.
      int i = std::min(cursor_, size) - 1;
      while (i >= 0 && !Visible(i)) --i;
      if (i < 0) {
        cursor_ = -1;
        return grBOF;
      }
      cursor_ = i;
      break;
    }
    case gmCurrent:
      // A current row that no longer passes the filter counts as not found, just like a cursor
      // outside the rows.
      if (cursor_ < 0 || cursor_ >= size || !Visible(cursor_)) {
        if (doCheck) DatabaseError(kRecordNotFound);
        return grError;
      }
      break;
  }
  CopyRow(cursor_, buffer);
  platform::PutU32(buffer + InfoOffset(), static_cast<uint32_t>(VisibleIndex(cursor_) + 1));
  // Calculated fields come last because they are worked out from the stored values already in the
  // buffer.
  GetCalcFields(buffer);
  return grOK;
}

void TMemoryDataSet::GetBookmarkData(TRecordBuffer buffer, TBookmark& bookmark) {
  // A bookmark is the row's Id, not its position, so inserting or deleting other rows does not
  // disturb it.
  bookmark.assign(buffer + BookmarkOffset(), buffer + BookmarkOffset() + 4);
}

void TMemoryDataSet::SetBookmarkData(TRecordBuffer buffer, const TBookmark& bookmark) {
  if (bookmark.size() == 4) std::memcpy(buffer + BookmarkOffset(), bookmark.data(), 4);
}

TBookmarkFlag TMemoryDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[InfoOffset() + 4]);
}

void TMemoryDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) { buffer[InfoOffset() + 4] = flag; }

int TMemoryDataSet::RowOfId(uint32_t id) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].Id == id) return static_cast<int>(i);
  return -1;
}

void TMemoryDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  const uint32_t id = bookmark.size() == 4 ? platform::GetU32(bookmark.data()) : 0;
  // The filter is not asked here, so the cursor can land on a hidden row.
  const int row = RowOfId(id);
  if (row < 0) DatabaseError(kRecordNotFound);
  cursor_ = row;
}

bool TMemoryDataSet::BookmarkValid(const TBookmark& bookmark) {
  return bookmark.size() == 4 && RowOfId(platform::GetU32(bookmark.data())) >= 0;
}

void TMemoryDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  const int row = RowOfId(platform::GetU32(buffer + BookmarkOffset()));
  // A record without a stored row puts the cursor past the end.
  cursor_ = row >= 0 ? row : static_cast<int>(rows_.size());
}

void TMemoryDataSet::InternalInitRecord(TRecordBuffer buffer) {
  std::memset(buffer, 0, BufferSize());
  platform::PutU32(buffer + InfoOffset(), UINT32_MAX);  // no position yet
}

void TMemoryDataSet::ClearCalcFields(TRecordBuffer buffer) { std::memset(buffer + recordSize_, 0, CalcFieldsSize()); }

void TMemoryDataSet::DoOnNewRecord() {
  if (masterLink_.Active() && !masterLink_.Fields().empty()) {
    const std::vector<TField*> mine = GetFieldList(DetailFields);
    const std::vector<TField*>& theirs = masterLink_.Fields();
    // The master's values are filled in before the base class step, so the new record already
    // belongs to the current master row.
    for (size_t i = 0; i < theirs.size() && i < mine.size(); ++i) mine[i]->SetValue(theirs[i]->Value());
  }
  TDataSet::DoOnNewRecord();
}

// The copy serves reads in state dsOldValue. An insert clears it instead, so old values then read
// as null.
void TMemoryDataSet::InternalEdit() { std::memcpy(oldBuffer_, ActiveBuffer(), BufferSize()); }

void TMemoryDataSet::InternalInsert() { std::memset(oldBuffer_, 0, BufferSize()); }

void TMemoryDataSet::StoreNewRow(TRecordBuffer buffer, int position) {
  for (int i = 0; i < FieldCount(); ++i) {
    TField& field = Fields(i);
    if (field.DataType() != ftAutoInc || field.FieldNo() <= 0) continue;
    uint8_t* place = buffer + fieldOffset_[static_cast<size_t>(field.FieldNo() - 1)];
    // An empty autoinc value gets the next number, written to the caller's buffer so the current
    // record shows it too. A given number only raises the counter: after 7, a given 20 makes the
    // next one 21, while a given 3 leaves it at 8.
    if (place[0] == 0) {
      place[0] = 1;
      platform::PutU32(place + 1, static_cast<uint32_t>(++lastAutoInc_));
    } else {
      lastAutoInc_ = std::max<int64_t>(lastAutoInc_, static_cast<int32_t>(platform::GetU32(place + 1)));
    }
  }
  TRow row;
  row.Id = nextId_++;
  row.Data.assign(buffer, buffer + recordSize_);
  // The new row goes in front of the given position. Clamping turns the -1 of an empty dataset
  // into 0.
  position = std::clamp(position, 0, static_cast<int>(rows_.size()));
  rows_.insert(rows_.begin() + position, std::move(row));
  cursor_ = position;
}

void TMemoryDataSet::InternalPost() {
  TDataSet::InternalPost();
  TRecordBuffer buffer = ActiveBuffer();
  if (State() == dsEdit) {
    if (cursor_ < 0 || cursor_ >= static_cast<int>(rows_.size())) DatabaseError(kRecordNotFound);
    // Only the data is replaced; the Id stays, and bookmarks to the row remain valid.
    rows_[static_cast<size_t>(cursor_)].Data.assign(buffer, buffer + recordSize_);
    return;
  }
  const TBookmarkFlag flag = GetBookmarkFlag(buffer);
  // The flag tells where the insert was asked for: at the end, at the front, or before the
  // cursor's row.
  StoreNewRow(buffer, flag == bfEOF ? static_cast<int>(rows_.size()) : flag == bfBOF ? 0 : cursor_);
}

void TMemoryDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
  StoreNewRow(buffer, append ? static_cast<int>(rows_.size()) : cursor_);
}

void TMemoryDataSet::InternalDelete() {
  if (cursor_ < 0 || cursor_ >= static_cast<int>(rows_.size())) DatabaseError(kRecordNotFound);
  // The cursor now stands on the row that followed, or past the end if the last row was deleted.
  rows_.erase(rows_.begin() + cursor_);
}

int TMemoryDataSet::GetRecordCount() {
  int count = 0;
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i)
    if (Visible(i)) ++count;
  return count;
}

int TMemoryDataSet::GetRecNo() {
  TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : BufferedRecordCount() > 0 ? ActiveBuffer() : nullptr;
  if (buffer == nullptr) return -1;
  const uint32_t number = platform::GetU32(buffer + InfoOffset());
  return number == UINT32_MAX ? -1 : static_cast<int>(number);
}

void TMemoryDataSet::DoSetRecNo(int number) {
  CheckBrowseMode();
  if (number < 1 || number == RecNo()) return;
  int seen = 0;
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    // Hidden rows are not counted, as the increment runs only for visible ones. With rows 0, 2 and
    // 5 visible, number 2 stops at row 2. A number beyond the count moves nothing and raises no
    // scroll events.
    if (!Visible(i) || ++seen != number) continue;
    DoBeforeScroll();
    cursor_ = i;
    Resync(rmCenter);
    DoAfterScroll();
    return;
  }
}

// ---- field values ----

TRecordBuffer TMemoryDataSet::CurrentRecordBuffer() const {
  // This choice is what makes a temporary state work: the same field object reads another record
  // once the state changes.
  switch (State()) {
    case dsBrowse:
    case dsBlockRead:
      return BufferedRecordCount() > 0 ? ActiveBuffer() : nullptr;
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      return ActiveBuffer();
    case dsCalcFields:
    case dsInternalCalc:
      return CalcBuffer();
    case dsFilter:
      return filterBuffer_;
    case dsOldValue:
      return oldBuffer_;
    default:
      return nullptr;
  }
}

uint8_t* TMemoryDataSet::ValuePlace(const TField& field, TRecordBuffer buffer) const {
  // Stored columns have a FieldNo from 1; calculated and lookup fields have none and are found by
  // Offset behind the stored data.
  if (field.FieldNo() > 0) return buffer + fieldOffset_[static_cast<size_t>(field.FieldNo() - 1)];
  return buffer + recordSize_ + field.Offset();
}

bool TMemoryDataSet::GetFieldData(const TField& field, void* buffer) {
  TRecordBuffer record = CurrentRecordBuffer();
  if (record == nullptr || !open_) return false;
  const uint8_t* place = ValuePlace(field, record);
  if (place[0] == 0) return false;
  // For a blob the result only tells whether there is a value; its bytes are read through a
  // stream.
  if (buffer != nullptr && !field.IsBlob()) std::memcpy(buffer, place + 1, field.DataSize());
  return true;
}

void TMemoryDataSet::SetFieldData(TField& field, const void* buffer) {
  const TDataSetState state = State();
  const bool calculated = field.FieldKind() == fkCalculated || field.FieldKind() == fkLookup;
  if (state != dsEdit && state != dsInsert && state != dsCalcFields && state != dsFilter && state != dsNewValue &&
      state != dsInternalCalc)
    DatabaseError(kNotEditing);
  TRecordBuffer record = CurrentRecordBuffer();
  if (record == nullptr) return;
  // Calculated and lookup fields skip these checks. For the others Validate must run before the
  // buffer is touched, so that an exception leaves the old value.
  if (!calculated) {
    if (state == dsCalcFields) DatabaseError(kNotEditing);
    if (field.ReadOnly() && state != dsFilter) DatabaseErrorFmt(kFieldReadOnly, field.DisplayName());
    field.Validate(buffer);
  }
  uint8_t* place = ValuePlace(field, record);
  const size_t size = field.DataSize();
  bool isNull = buffer == nullptr;
  // A string that starts with its terminating zero is stored as null, so an empty text and null
  // cannot be told apart later.
  if (!isNull && (field.DataType() == ftString || field.DataType() == ftFixedChar))
    isNull = static_cast<const char*>(buffer)[0] == '\0';
  place[0] = isNull ? 0 : 1;
  if (isNull)
    std::memset(place + 1, 0, size);
  else
    std::memcpy(place + 1, buffer, size);
  // No change event is sent while values are being calculated or a temporary record is in use.
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(&field));
}

std::unique_ptr<TStream> TMemoryDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  TRecordBuffer record = CurrentRecordBuffer();
  // Callers must expect nullptr when there is no record or the field is not a stored column.
  if (record == nullptr || field.FieldNo() <= 0) return nullptr;
  if (mode != bmRead) {
    if (field.ReadOnly()) DatabaseErrorFmt(kFieldReadOnly, field.DisplayName());
    if (State() != dsEdit && State() != dsInsert) DatabaseError(kNotEditing);
  }
  return std::make_unique<TBlobStream>(*this, field, ValuePlace(field, record), mode);
}

// ---- filters, locate and lookup ----

void TMemoryDataSet::SetFiltered(bool filtered) {
  // The filter changes only after CheckBrowseMode, and First then fetches the rows under the new
  // condition.
  if (Active()) CheckBrowseMode();
  TDataSet::SetFiltered(filtered);
  if (Active()) First();
}

void TMemoryDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  if (Active()) CheckBrowseMode();
  TDataSet::SetOnFilterRecord(std::move(handler));
  if (Active() && Filtered()) First();
}

int TMemoryDataSet::FindRow(std::string_view keyFields, const std::vector<TVariant>& values, uint8_t options) {
  const std::vector<TField*> keys = GetFieldList(keyFields);
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    if (!Visible(i)) continue;
    // Visible does not load the buffer when neither link nor filter applies, so the row is copied
    // here in any case.
    CopyRow(i, filterBuffer_);
    const TDataSetState saved = SetTempState(dsFilter);
    bool match = true;
    for (size_t k = 0; k < keys.size() && match; ++k) {
      // A key without a given value is treated as null and matches only null fields.
      const TVariant& wanted = k < values.size() ? values[k] : TVariant{};
      if (VarIsNull(wanted)) {
        match = keys[k]->IsNull();
        continue;
      }
      // Only the last key may match by its beginning: for keys Folder and Name with "Docs" and
      // "re", the folder must be equal while "readme" fits the name.
      const bool partial = (options & loPartialKey) != 0 && k + 1 == keys.size();
      match = !keys[k]->IsNull() &&
              SameText(VarToStr(keys[k]->Value()), VarToStr(wanted), (options & loCaseInsensitive) != 0, partial);
    }
    RestoreState(saved);
    if (match) return i;
  }
  return -1;
}

bool TMemoryDataSet::Locate(std::string_view keyFields, const std::vector<TVariant>& values, uint8_t options) {
  CheckBrowseMode();
  DoBeforeScroll();
  const int row = FindRow(keyFields, values, options);
  SetFound(row >= 0);
  // A failed search leaves the cursor where it was, although the before-scroll event has already
  // run.
  if (row < 0) return false;
  cursor_ = row;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
  return true;
}

TVariant TMemoryDataSet::Lookup(std::string_view keyFields, const std::vector<TVariant>& values,
                                std::string_view resultField) {
  CheckBrowseMode();
  const int row = FindRow(keyFields, values, 0);
  if (row < 0) return {};
  CopyRow(row, filterBuffer_);
  // CopyRow cleared the calculated area, so it is filled here to let resultField be a calculated
  // field. The cursor does not move.
  GetCalcFields(filterBuffer_);
  const TDataSetState saved = SetTempState(dsFilter);
  TVariant value;
  try {
    // FieldByName or the conversion may throw, so the state is restored on both ways out. A null
    // result can mean no match or a null field.
    value = FieldByName(resultField).Value();
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return value;
}

}  // namespace data
