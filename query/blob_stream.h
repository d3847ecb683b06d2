// The stream through which one blob field of the current record of a
// dataset is read and written. A writing stream leaves its engine blob open
// (and the field marked modified) until the record is posted or cancelled,
// so later streams on the same field see what was written.
#pragma once

#include <cstdint>

#include "data/stream.h"

namespace data {
class TField;
}

namespace query {

class TIsamDataSet;

class TIsamBlobStream : public data::TStream {
 public:
  // Opens the field's blob in the current record buffer; a state without
  // one leaves the stream unopened (reads and writes do nothing). Writing
  // modes need an editable field in edit or insert state.
  TIsamBlobStream(data::TField& field, data::TBlobStreamMode mode);
  ~TIsamBlobStream() override;
  TIsamBlobStream(const TIsamBlobStream&) = delete;
  TIsamBlobStream& operator=(const TIsamBlobStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, data::TSeekOrigin origin) override;
  int64_t Size() override;
  void Truncate() override;

 private:
  // The filtering and old-value states read a record of their own.
  bool InSideState() const;

  data::TField& field_;
  TIsamDataSet& dataSet_;
  uint8_t* record_ = nullptr;
  uint16_t fieldNo_ = 0;
  int32_t position_ = 0;
  bool opened_ = false;
  bool written_ = false;
};

}  // namespace query
