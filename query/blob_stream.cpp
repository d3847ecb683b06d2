#include "query/blob_stream.h"

#include <algorithm>
#include <climits>
#include <exception>

#include "data/database_error.h"
#include "data/field.h"
#include "query/isam_data_set.h"
#include "storage/cursor/blob_buffer.h"
#include "storage/runtime/engine_error.h"

namespace query {
namespace {

constexpr uint16_t kRecordChanged = 8708;
constexpr uint16_t kEndOfBlob = 8711;
constexpr uint16_t kOffsetBeyondValue = 9998;

TIsamDataSet& IsamDataSetOf(data::TField& field) {
  auto* dataSet = dynamic_cast<TIsamDataSet*>(field.DataSet());
  if (dataSet == nullptr) data::DatabaseErrorFmt(data::kNoDataSet, field.FieldName());
  return *dataSet;
}

int32_t ClampCount(int64_t count) { return static_cast<int32_t>(std::clamp<int64_t>(count, 0, INT32_MAX)); }

}  // namespace

TIsamBlobStream::TIsamBlobStream(data::TField& field, data::TBlobStreamMode mode)
    : field_(field), dataSet_(IsamDataSetOf(field)), fieldNo_(static_cast<uint16_t>(field.FieldNo())) {
  record_ = dataSet_.CurrentRecordBuffer();
  storage::TDataCursor* cursor = dataSet_.Handle();
  if (record_ == nullptr || cursor == nullptr || field.FieldNo() <= 0) return;
  auto& blob = static_cast<data::TBlobField&>(field_);
  if (!InSideState() && blob.Modified()) {
    // An earlier writing stream left the blob open in this record.
    opened_ = true;
    return;
  }
  const bool writing = mode != data::bmRead;
  if (writing) {
    if (field_.ReadOnly()) data::DatabaseErrorFmt(kFieldCannotBeModified, field_.DisplayName());
    if (dataSet_.State() != data::dsEdit && dataSet_.State() != data::dsInsert) data::DatabaseError(kNotInEditMode);
  }
  // A writing open is temporary: posting or cancelling the record frees it.
  const uint8_t engineMode = writing ? storage::TBlobBuffer::kModeWrite : storage::TBlobBuffer::kModeRead;
  int32_t size = 0;
  uint16_t code = cursor->OpenBlob(fieldNo_, record_, false, size, writing, false, engineMode);
  if (code == kRecordChanged && !writing) {
    // Another user changed the record: read it again and retry once.
    dataSet_.Refresh();
    record_ = dataSet_.CurrentRecordBuffer();
    if (record_ == nullptr) return;
    code = cursor->OpenBlob(fieldNo_, record_, false, size, writing, false, engineMode);
  }
  cursor->CheckBlobResult(code, field_.FieldName());
  opened_ = true;
  if (mode == data::bmWrite) Truncate();
}

TIsamBlobStream::~TIsamBlobStream() {
  if (!opened_) return;
  auto& blob = static_cast<data::TBlobField&>(field_);
  try {
    if (written_) blob.SetModified(true);
    if (InSideState() || !blob.Modified()) dataSet_.Handle()->FreeBlob(fieldNo_, record_, false, false);
    const data::TDataSetState state = dataSet_.State();
    if (written_ && state != data::dsCalcFields && state != data::dsFilter && state != data::dsNewValue)
      dataSet_.DataEvent(data::deFieldChange, reinterpret_cast<intptr_t>(&field_));
  } catch (const std::exception& error) {
    dataSet_.InternalHandleException(error);
  } catch (...) {
  }
}

bool TIsamBlobStream::InSideState() const {
  return dataSet_.State() == data::dsFilter || dataSet_.State() == data::dsOldValue;
}

int64_t TIsamBlobStream::Read(void* buffer, int64_t count) {
  if (!opened_) return 0;
  int32_t got = 0;
  const uint16_t code = dataSet_.Handle()->GetBlob(fieldNo_, record_, false, got, ClampCount(count),
                                                   static_cast<uint8_t*>(buffer), position_);
  if (code == kOffsetBeyondValue) return 0;
  if (code != 0 && code != kEndOfBlob) storage::RaiseEngineError(code);
  position_ += got;
  return got;
}

int64_t TIsamBlobStream::Write(const void* buffer, int64_t count) {
  if (!opened_) return 0;
  const int32_t length = ClampCount(count);
  dataSet_.Handle()->CheckBlobResult(
      dataSet_.Handle()->PutBlob(fieldNo_, record_, false, length, static_cast<const uint8_t*>(buffer), position_),
      field_.FieldName());
  position_ += length;
  written_ = true;
  return length;
}

int64_t TIsamBlobStream::Seek(int64_t offset, data::TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == data::soCurrent) base = position_;
  if (origin == data::soEnd) base = Size();
  position_ = static_cast<int32_t>(std::clamp<int64_t>(base + offset, 0, INT32_MAX));
  return position_;
}

int64_t TIsamBlobStream::Size() {
  if (!opened_) return 0;
  int32_t size = 0;
  dataSet_.Handle()->CheckBlobResult(dataSet_.Handle()->GetBlobSize(fieldNo_, record_, false, size),
                                     field_.FieldName());
  return size;
}

void TIsamBlobStream::Truncate() {
  if (!opened_) return;
  dataSet_.Handle()->CheckBlobResult(dataSet_.Handle()->TruncateBlob(fieldNo_, record_, false, position_),
                                     field_.FieldName());
  written_ = true;
}

}  // namespace query
