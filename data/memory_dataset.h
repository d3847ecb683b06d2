#pragma once

// A dataset whose rows live in memory, in the order they were added (an
// insertion goes before the record it was made at). It implements the
// record-buffer protocol completely and serves tests of data-aware code in
// every folder: define FieldDefs, open, and edit as with a table. It also
// offers what the windows use of tables: OnFilterRecord with Filtered,
// Locate and Lookup by field values, and a master/detail link that shows
// only the rows whose DetailFields equal the master's MasterFields.
//
// Rows outlive Close; they go with the object. Empty texts are stored as
// null, as the engine stores them.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "data/data_set.h"
#include "data/data_source.h"

namespace data {

class TMemoryDataSet : public TDataSet {
 public:
  TMemoryDataSet();
  ~TMemoryDataSet() override;

  bool ReadOnly = false;

  TDataSource* MasterSource() const { return masterLink_.DataSource(); }
  // Refuses a source leading back here ("Circular data links are not allowed.").
  void SetMasterSource(TDataSource* source);
  const std::string& MasterFields() const { return masterLink_.FieldNames(); }
  void SetMasterFields(std::string names);
  // This dataset's fields matched to MasterFields, in the same order.
  std::string DetailFields;

  TDataSource* GetDataSource() const override { return masterLink_.DataSource(); }
  bool GetCanModify() override { return !ReadOnly; }
  void SetFiltered(bool filtered) override;
  void SetOnFilterRecord(TFilterRecordEvent handler) override;
  bool Locate(std::string_view keyFields, const std::vector<TVariant>& values, uint8_t options) override;
  TVariant Lookup(std::string_view keyFields, const std::vector<TVariant>& values,
                  std::string_view resultField) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override;
  bool GetFieldData(const TField& field, void* buffer) override;
  void SetFieldData(TField& field, const void* buffer) override;

  // Rows stored, whatever the filters.
  int StoredRowCount() const { return static_cast<int>(rows_.size()); }

 protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  size_t GetRecordSize() override { return recordSize_; }
  void GetBookmarkData(TRecordBuffer buffer, TBookmark& bookmark) override;
  void SetBookmarkData(TRecordBuffer buffer, const TBookmark& bookmark) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return open_; }
  void InternalFirst() override { cursor_ = -1; }
  void InternalLast() override { cursor_ = static_cast<int>(rows_.size()); }
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalInitFieldDefs() override {}
  void InternalPost() override;
  void InternalDelete() override;
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  int GetRecordCount() override;
  int GetRecNo() override;
  void DoSetRecNo(int number) override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  void DoOnNewRecord() override;

 private:
  class TBlobStream;
  struct TRow {
    uint32_t Id = 0;
    std::vector<uint8_t> Data;  // the record area
  };

  // Layout behind the record area and the calculated area.
  size_t InfoOffset() const { return recordSize_ + CalcFieldsSize(); }
  size_t BookmarkOffset() const { return InfoOffset() + 5; }
  size_t BufferSize() const { return BookmarkOffset() + 4; }
  TRecordBuffer CurrentRecordBuffer() const;
  uint8_t* ValuePlace(const TField& field, TRecordBuffer buffer) const;
  bool Visible(int row);
  int VisibleIndex(int row);
  int RowOfId(uint32_t id) const;
  void CopyRow(int row, TRecordBuffer buffer);
  int FindRow(std::string_view keyFields, const std::vector<TVariant>& values, uint8_t options);
  void StoreNewRow(TRecordBuffer buffer, int position);
  void MasterChanged();

  TMasterDataLink masterLink_;
  std::vector<TRow> rows_;
  std::deque<std::string> blobs_;  // blob values; a record holds index + 1
  std::vector<size_t> fieldOffset_;  // by field number - 1
  size_t recordSize_ = 0;
  int cursor_ = -1;
  uint32_t nextId_ = 1;
  int64_t lastAutoInc_ = 0;
  bool open_ = false;
  TRecordBuffer oldBuffer_ = nullptr;
  TRecordBuffer filterBuffer_ = nullptr;
};

}  // namespace data
