// The dataset base of the table and query components: an engine cursor
// behind the generic dataset. It owns the record buffers and their layout,
// moves field values between field objects and engine record buffers,
// maps engine field types to field types, and drives navigation, editing,
// bookmarks, blob and block reading, key entry, ranges, filters, find,
// locate and lookup.
// The table and the query supply the cursor (OpenEngineCursor).
//
// A record buffer holds, in this order: the engine's record (RecordSize
// bytes), the calculated-field area (a null-flag byte and the value per
// calculated or lookup field), the record information (a 32-bit sequence
// number, -1 in a new record, and the 8-bit bookmark flag) and the
// bookmark (the cursor's key length: the current index's key, or the
// 4-byte record number in natural order).
//
// TIsamDBDataSet binds the dataset to a session and a database by name and
// counts the reasons for which it holds its database.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/data_set.h"
#include "storage/cursor/data_cursor.h"

namespace query {

class TIsamDatabase;
class TIsamSession;

inline constexpr std::string_view kNoCursorHandle = "Error creating table handle.";
inline constexpr std::string_view kNotInEditMode = "Table is not in edit or insert mode.";
inline constexpr std::string_view kFieldCannotBeModified = "Field %s cannot be modified.";
inline constexpr std::string_view kFieldNotInIndex = "Field %s is not in the current index.";
inline constexpr std::string_view kFieldIndexOutOfRange = "Field index out of range.";
inline constexpr std::string_view kNoIndexField = "Cannot access index field %s.";

// Engine field type and subtype to field type and size; false for an engine
// type that gives no field.
bool FieldTypeFromEngine(uint8_t type, uint8_t subtype, uint8_t length, uint8_t decimals, data::TFieldType& fieldType,
                         int& size);
// Field type to engine type and subtype.
void EngineTypeOf(data::TFieldType fieldType, uint8_t& type, uint8_t& subtype);

// Reasons for which a DB dataset holds its database.
enum TDatabaseUse : uint8_t {
  duCursor = 0,          // the open cursor, also while a query statement runs
  duPrepared = 1,        // a prepared query
  duTableOperation = 3,  // create, delete, rename, verify, repair, ...
  duFieldDefs = 4,
  duIndexDefs = 5,
};

class TIsamDataSet : public data::TDataSet {
 public:
  TIsamDataSet();
  ~TIsamDataSet() override;

  bool AutoDisplayLabels() const { return autoDisplayLabels_; }
  void SetAutoDisplayLabels(bool on);
  bool CopyOnAppend = false;

  storage::TDataCursor* Handle() const { return cursor_; }
  // Writes an exclusive table's buffers (outside transactions), then asks
  // the system to flush the files.
  void FlushBuffers();

  bool GetFieldData(const data::TField& field, void* buffer) override;
  void SetFieldData(data::TField& field, const void* buffer) override;
  // A data field's value by number from the current record buffer; true
  // when not null.
  bool GetFieldDataByNumber(int fieldNo, void* buffer);
  bool GetCanModify() override { return canModify_; }
  bool IsIndexField(const data::TField& field) const;
  bool BookmarkValid(const data::TBookmark& bookmark) override;
  int CompareBookmarks(const data::TBookmark& a, const data::TBookmark& b) override;
  int64_t GetBlobFieldData(int fieldNo, std::vector<uint8_t>& value) override;
  std::unique_ptr<data::TStream> CreateBlobStream(data::TField& field, data::TBlobStreamMode mode) override;
  void SetBlockReadSize(int size) override;
  void Post() override;
  void Cancel() override;

  // Filters, find, locate and lookup.
  void SetFilterText(const std::string& text) override;
  void SetFiltered(bool filtered) override;
  void SetFilterOptions(uint8_t options) override;
  void SetOnFilterRecord(TFilterRecordEvent handler) override;
  bool FindFirst() override { return FindRecord(true, true); }
  bool FindNext() override { return FindRecord(false, true); }
  bool FindPrior() override { return FindRecord(false, false); }
  bool FindLast() override { return FindRecord(true, false); }
  bool Locate(std::string_view keyFields, const std::vector<data::TVariant>& values, uint8_t options) override;
  data::TVariant Lookup(std::string_view keyFields, const std::vector<data::TVariant>& values,
                        std::string_view resultFields) override;
  // Lookup of several result fields (names separated by ';'): their values
  // in order, all null when no record matches.
  std::vector<data::TVariant> LookupValues(std::string_view keyFields, const std::vector<data::TVariant>& values,
                                           std::string_view resultFields);

  // The current index's key: case-insensitive flag, key fields (engine
  // field numbers) and key length.
  bool IndexCaseInsensitive() const { return indexCaseInsensitive_; }
  int KeyFieldCount() const { return keyFieldCount_; }
  uint16_t KeyFieldNumber(int i) const { return keyFieldNumbers_[static_cast<size_t>(i)]; }
  // The field object of key field i of the current index.
  data::TField& IndexField(int i);

  // Ranges on the current index (master-detail links).
  void SetRangeFromFields(const std::vector<data::TField*>& values);
  bool ApplyRange();
  bool CancelRange();

 protected:
  friend class TIsamBlobStream;
  // The six key buffers: a modified flag, a field count (0 = all key
  // fields) and a record.
  struct TKeyBuffer {
    bool Modified = false;
    int32_t FieldCount = 0;
    std::vector<uint8_t> Record;
  };
  enum TKeyIndex { kiSearch, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave, kKeyBufferCount };

  // New operations of the dataset components.
  virtual storage::TDataCursor* OpenEngineCursor() { return nullptr; }
  virtual void CloseEngineCursor();
  virtual void DropSearchCursor() {}
  virtual storage::TDataCursor* SearchCursorFor(const std::string& fieldNames, bool caseInsensitive) {
    return nullptr;
  }
  virtual void AfterEngineCursorOpen() {}
  virtual void ApplyDisplayLabels();
  virtual void ApplyFieldOrigins();

  // The record-buffer protocol.
  data::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(data::TRecordBuffer& buffer) override;
  data::TGetResult GetRecord(data::TRecordBuffer buffer, data::TGetMode mode, bool doCheck) override;
  size_t GetRecordSize() override { return recordSize_; }
  void GetBookmarkData(data::TRecordBuffer buffer, data::TBookmark& bookmark) override;
  void SetBookmarkData(data::TRecordBuffer buffer, const data::TBookmark& bookmark) override;
  data::TBookmarkFlag GetBookmarkFlag(data::TRecordBuffer buffer) override;
  void SetBookmarkFlag(data::TRecordBuffer buffer, data::TBookmarkFlag flag) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return cursor_ != nullptr; }
  void InternalFirst() override;
  void InternalLast() override;
  void InternalGotoBookmark(const data::TBookmark& bookmark) override;
  void InternalSetToRecord(data::TRecordBuffer buffer) override;
  void InternalInitRecord(data::TRecordBuffer buffer) override;
  void InternalInitFieldDefs() override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalEdit() override;
  void InternalCancel() override;
  void InternalRefresh() override;
  void InternalAddRecord(data::TRecordBuffer buffer, bool append) override;
  void InternalHandleException(const std::exception& error) override;
  int GetRecordCount() override;
  int GetRecNo() override;
  void DoSetRecNo(int number) override;
  void ClearCalcFields(data::TRecordBuffer buffer) override;
  bool IsSequenced() override;
  void InitRecord(data::TRecordBuffer buffer) override;
  void DoOnNewRecord() override;
  void BlockReadNext() override;
  // The engine read-ahead count, which a remote cursor follows.
  void SetReadAhead(int count);
  int GetNextRecords() override;
  int GetPriorRecords() override;
  void OpenCursor() override;
  void CloseCursor() override;
  bool GetCurrentRecord(data::TRecordBuffer buffer) override;
  void CloseBlob(data::TField& field) override;

  // Fills FieldDefs from a cursor's field list.
  void BuildFieldDefs(storage::TDataCursor& cursor);
  // The record buffer the current state reads and writes; none for a
  // state without one.
  uint8_t* CurrentRecordBuffer();
  // Reads the current index's key from the cursor.
  void ReadIndexInfo();
  void ClearIndexInfo();
  // Buffer offsets from the record size, the calculated-field size and
  // the bookmark size.
  void ComputeBufferLayout();
  // Cancels any range, selects the index on the cursor and re-creates the
  // record buffers for the new bookmark size.
  void SwitchToIndex(const std::string& name);
  // Key entry on key buffer `index`: cleared when `clear`.
  void BeginKeyEntryOn(TKeyIndex index, bool clear);
  void EndKeyEntry(bool post);
  TKeyBuffer& KeyBuffer(TKeyIndex index) { return keyBuffers_[index]; }
  // The fields are, in order, the first key fields of the current index,
  // and the case option fits the index where one of them holds text.
  bool MatchesCurrentIndex(const std::vector<data::TField*>& fields, bool caseInsensitive) const;
  // Finds the record with the values in the named fields into the
  // temporary buffer; with `move` the dataset's cursor goes there.
  bool LocateRecord(std::string_view keyFields, const std::vector<data::TVariant>& values, bool move,
                    uint8_t options);
  bool FindRecord(bool restart, bool forward);
  // The filter tree of a locate: the fields equal to the values, joined by
  // AND (Options as for locate).
  storage::TExpNode BuildLocateFilter(const std::vector<data::TField*>& fields,
                                      const std::vector<data::TVariant>& values, uint8_t options);
  // Runs `step` in filtering state with `record` as the record the fields
  // read and write.
  template <class F>
  void WithFilterRecord(uint8_t* record, F&& step) {
    const data::TDataSetState saved = SetTempState(data::dsFilter);
    uint8_t* savedFilter = filterBuffer_;
    filterBuffer_ = record;
    try {
      step();
    } catch (...) {
      filterBuffer_ = savedFilter;
      RestoreState(saved);
      throw;
    }
    filterBuffer_ = savedFilter;
    RestoreState(saved);
  }
  // The expression filter of the filter text, and the callback filter of
  // OnFilterRecord; none when the text is empty or no handler is set.
  storage::TFilter* MakeExpressionFilter(const std::string& text, uint8_t options);
  storage::TFilter* MakeCallbackFilter();
  void ReplaceFilter(storage::TFilter*& held, storage::TFilter* next);
  void ActivateFilters();
  void DeactivateFilters();
  static bool FilterRecordCallback(void* dataSet, storage::TDataCursor* cursor, const uint8_t* record,
                                   int32_t physicalNumber);
  bool AcceptsRecord(const uint8_t* record);

  storage::TDataCursor* cursor_ = nullptr;
  // The dataset closes and frees the cursor; not so a query statement's.
  bool cursorOwned_ = true;
  size_t recordSize_ = 0;
  size_t bookmarkSize_ = 0;
  size_t infoOffset_ = 0;
  size_t bookmarkOffset_ = 0;
  size_t bufferSize_ = 0;
  bool canModify_ = false;

 private:
  void AllocateKeyBuffers();
  void FreeKeyBuffers();
  bool ReadBlockNext();
  void LeaveBlockRead();

  bool autoDisplayLabels_ = false;
  bool indexCaseInsensitive_ = false;
  int keyFieldCount_ = 0;
  std::array<uint16_t, 16> keyFieldNumbers_{};
  uint16_t keyLength_ = 0;
  std::array<TKeyBuffer, kKeyBufferCount> keyBuffers_;
  TKeyBuffer* keyBuffer_ = nullptr;  // the one being edited
  data::TRecordBuffer oldBuffer_ = nullptr;
  uint8_t* filterBuffer_ = nullptr;  // the record being filtered
  // Made when the dataset opens; the engine drops them with its cursor.
  storage::TFilter* expressionFilter_ = nullptr;
  storage::TFilter* callbackFilter_ = nullptr;
  // Block read.
  std::vector<uint8_t> blockBuffer_;
  int32_t blockRecords_ = 0;    // records the buffer holds
  int32_t blockCount_ = 0;      // records in the last block read
  int32_t blockPosition_ = 0;   // the current record's place in the block
  int64_t blockTotal_ = 0;
  int readAhead_ = 1;
};

class TIsamDBDataSet : public TIsamDataSet {
 public:
  // `owner` identifies the window the dataset belongs to.
  explicit TIsamDBDataSet(void* owner = nullptr);
  ~TIsamDBDataSet() override;

  void* Owner() const { return owner_; }
  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& name) { StoreDatabaseName(name); }
  virtual void StoreDatabaseName(const std::string& name);
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& name);

  TIsamDatabase* Database() const { return database_; }
  storage::TDataDirectory* DBHandle() const;
  // The session the dataset's SessionName names.
  TIsamSession& DBSession() const;
  std::bitset<16> DatabaseUse() const { return use_; }
  // Holds (on) or releases (off) the database for a reason; the first
  // reason attaches the database, the last one detaches it.
  virtual void MarkDatabaseUse(TDatabaseUse reason, bool on);
  // Closes the dataset; the database calls it when it closes.
  virtual void ReleaseDataSet();

 protected:
  void OpenCursor() override;
  void CloseCursor() override;
  // A changed DatabaseName, after it is stored.
  virtual void DatabaseNameChanged() {}

  // Holds the database for a reason for a scope.
  class TUseGuard {
   public:
    TUseGuard(TIsamDBDataSet& dataSet, TDatabaseUse reason) : dataSet_(dataSet), reason_(reason) {
      dataSet_.MarkDatabaseUse(reason_, true);
    }
    ~TUseGuard() {
      try {
        dataSet_.MarkDatabaseUse(reason_, false);
      } catch (...) {
      }
    }
    TUseGuard(const TUseGuard&) = delete;
    TUseGuard& operator=(const TUseGuard&) = delete;

   private:
    TIsamDBDataSet& dataSet_;
    TDatabaseUse reason_;
  };

 private:
  friend class TIsamDatabase;
  void AttachDatabase();
  // The database is going away: forget it and every reason.
  void ForgetDatabase();

  void* owner_ = nullptr;
  std::string databaseName_;
  std::string sessionName_;
  std::bitset<16> use_;
  TIsamDatabase* database_ = nullptr;
};

}  // namespace query
