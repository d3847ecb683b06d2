#pragma once

// The generic dataset: the record-buffer machinery that concrete datasets
// (tables, queries, the in-memory dataset) plug into through the virtual
// operations below, and that data sources, data links and field objects
// talk to.
//
// The dataset keeps a window of record buffers around the active record,
// as many as its largest data link asks for (grids ask for one per visible
// row). A concrete dataset implements a cursor: it fetches the record next
// to, before or at its position into a buffer (GetRecord), moves to the
// beginning, the end, a bookmark or a buffer's record, and posts, deletes
// and cancels on its side. The base class moves through the window, drives
// states and events, and tells the linked controls what changed.
//
// A concrete dataset calls Close() in its own destructor, while its
// overrides still exist.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/database_error.h"
#include "data/field.h"
#include "data/stream.h"

namespace data {

class TDataSource;
class TDataLink;

enum TDataSetState : uint8_t {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue,
  dsOldValue, dsCurValue, dsBlockRead, dsInternalCalc, dsOpening
};

enum TDataEvent : uint8_t {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange,
  deUpdateRecord, deUpdateState, deCheckBrowseMode, dePropertyChange, deFieldListChange,
  deFocusControl, deParentScroll, deDisabledStateChange
};

enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
// 0 an ordinary fetched record, 3 a new one; 1 and 2 mark buffers standing
// for the beginning and the end.
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TDataAction : uint8_t { daFail, daAbort, daRetry };
enum TResyncMode : uint8_t { rmNone = 0, rmExact = 1, rmCenter = 2 };
enum TFilterOption : uint8_t { foCaseInsensitive = 1, foNoPartialCompare = 2 };
enum TLocateOption : uint8_t { loCaseInsensitive = 1, loPartialKey = 2 };

using TRecordBuffer = uint8_t*;
using TBookmark = std::vector<uint8_t>;  // empty: none

class TDataSet {
 public:
  using TNotifyEvent = std::function<void(TDataSet&)>;
  using TErrorEvent = std::function<void(TDataSet&, const std::exception&, TDataAction&)>;
  using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;

  TDataSet();
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  // Opening and closing.
  bool Active() const { return state_ != dsInactive; }
  void SetActive(bool active);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }

  // Navigation.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return Active() && bufferedCount_ == 0; }
  void Refresh();
  void Resync(int mode);
  int RecordCount() { CheckActive(); return GetRecordCount(); }
  int RecNo() { return GetRecNo(); }
  void SetRecNo(int number) { DoSetRecNo(number); }

  // Editing.
  virtual void Edit();
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // Asks the linked controls to write back the values they hold.
  void UpdateRecord();
  // Leaves edit and insert states (posting a modified record, else
  // cancelling) and key entry (posting it).
  void CheckBrowseMode();
  bool Modified() const { return modified_; }
  bool CanModify() { return GetCanModify(); }

  // Bookmarks.
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark) { return false; }
  // <0, 0, >0; a missing bookmark sorts after a present one.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);

  // Linked controls.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ != 0; }

  // Fields.
  TFieldDefs& FieldDefs() { return fieldDefs_; }
  TIndexDefs& IndexDefs() { return indexDefs_; }
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField& Fields(int index) const { return *fields_[static_cast<size_t>(index)]; }
  TField* FindField(std::string_view name) const;
  // Raises "Field '%s' not found".
  TField& FieldByName(std::string_view name) const;
  TField* FieldByNumber(int fieldNo) const;
  std::vector<std::string> FieldNames() const;
  // The fields named in "A;B", each found or raised for.
  std::vector<TField*> GetFieldList(std::string_view names) const;
  // Adds a field object (persistent, kept across closing).
  TField& AddField(std::unique_ptr<TField> field, std::string name, TFieldKind kind = fkData);
  template <class T, class... A>
  T& CreateField(std::string name, TFieldKind kind = fkData, A&&... args) {
    return static_cast<T&>(AddField(std::make_unique<T>(std::forward<A>(args)...), std::move(name), kind));
  }
  // Makes a field object for each field definition that has none yet.
  void CreateFields();
  // Drops every field object (closed datasets only).
  void ClearFields();
  bool DefaultFields() const { return defaultFields_; }
  // Fills FieldDefs from the dataset when they are out of date.
  void UpdateFieldDefs();
  bool AutoCalcFields = true;

  // Filters, find, locate and lookup: the concrete dataset gives them
  // meaning; the base only stores the settings.
  const std::string& Filter() const { return filter_; }
  virtual void SetFilterText(const std::string& text) { filter_ = text; }
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool filtered) { filtered_ = filtered; }
  uint8_t FilterOptions() const { return filterOptions_; }
  virtual void SetFilterOptions(uint8_t options) { filterOptions_ = options; }
  const TFilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
  virtual void SetOnFilterRecord(TFilterRecordEvent handler) { onFilterRecord_ = std::move(handler); }
  virtual bool FindFirst() { return false; }
  virtual bool FindNext() { return false; }
  virtual bool FindPrior() { return false; }
  virtual bool FindLast() { return false; }
  bool Found() const { return found_; }
  virtual bool Locate(std::string_view keyFields, const std::vector<TVariant>& values, uint8_t options);
  // The value of `resultField` in the first record whose key fields equal
  // `values`, without moving; null when none matches.
  virtual TVariant Lookup(std::string_view keyFields, const std::vector<TVariant>& values,
                          std::string_view resultField);

  // While held, as by an output that reads every row once, a lookup
  // field's result is kept per key, so that each key is looked up once;
  // what was kept goes when the last hold is released. A holder must not
  // let the looked-up dataset change meanwhile.
  void HoldLookupResults() { ++lookupHolds_; }
  void ReleaseLookupResults();

  // Block read: a size above 0 reads on without telling controls of every row.
  int BlockReadSize() const { return blockReadSize_; }
  virtual void SetBlockReadSize(int size);

  // Blob values.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode);
  // The whole value into `value`; its size.
  virtual int64_t GetBlobFieldData(int fieldNo, std::vector<uint8_t>& value);

  // The master's data source of a detail dataset; none in the base.
  virtual TDataSource* GetDataSource() const { return nullptr; }
  // True when `source` leads back to this dataset through master links.
  bool IsLinkedTo(const TDataSource* source) const;
  // Raises "Circular data links are not allowed." for such a source.
  void CheckNotCircular(const TDataSource* source) const;

  // Events, in the platform's order.
  TNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert,
      BeforeEdit, AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete,
      AfterDelete, BeforeScroll, AfterScroll, BeforeRefresh, AfterRefresh, OnCalcFields,
      OnNewRecord;
  TErrorEvent OnDeleteError, OnEditError, OnPostError;

  // Raises "Cannot perform this operation on a closed dataset" when closed.
  void CheckActive() const;
  void CheckInactive() const;

  // For data links and fields.
  TRecordBuffer ActiveBuffer() const;
  int ActiveRecord() const { return activeRecord_; }
  int BufferCount() const { return bufferCount_; }
  int BufferedRecordCount() const { return bufferedCount_; }
  TRecordBuffer CalcBuffer() const { return calcBuffer_; }
  TRecordBuffer TempBuffer() const { return tempBuffer_; }
  virtual bool GetFieldData(const TField& field, void* buffer) = 0;
  virtual void SetFieldData(TField& field, const void* buffer) = 0;
  virtual bool GetCanModify() { return true; }
  virtual void DataEvent(TDataEvent event, intptr_t info);
  size_t CalcFieldsSize() const { return calcFieldsSize_; }

 protected:
  // The record-buffer protocol of concrete datasets.
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual size_t GetRecordSize() = 0;
  virtual void GetBookmarkData(TRecordBuffer buffer, TBookmark& bookmark) = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const TBookmark& bookmark) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  virtual void InternalInitFieldDefs() = 0;
  // Checks required fields; the concrete dataset then writes the record.
  virtual void InternalPost();
  virtual void InternalDelete() = 0;
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
  virtual void InternalHandleException(const std::exception& error) {}
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  virtual void DoSetRecNo(int number) {}
  virtual void ClearCalcFields(TRecordBuffer buffer) {}
  virtual bool IsSequenced() { return true; }
  // A new record's buffer: InternalInitRecord, calculated area cleared,
  // flag bfInserted.
  virtual void InitRecord(TRecordBuffer buffer);
  // Runs OnNewRecord (descendants first fill master key fields).
  virtual void DoOnNewRecord();
  // Block-read mode's step to the next record.
  virtual void BlockReadNext();

  // Helpers for concrete datasets.
  void SetState(TDataSetState state);
  TDataSetState SetTempState(TDataSetState state);
  void RestoreState(TDataSetState state);
  void SetModified(bool modified) { modified_ = modified; }
  void SetFound(bool found) { found_ = found; }
  // Block-read stepping of a concrete dataset reaches the end.
  void SetEof(bool eof) { eof_ = eof; }
  // Computes calculated and lookup fields of `buffer`.
  void GetCalcFields(TRecordBuffer buffer);
  // Binds the field objects to the field definitions (numbers, calculated
  // offsets and CalcFieldsSize) or unbinds them.
  void BindFields(bool binding);
  void DestroyDefaultFields();
  void CheckRequiredFields();
  // Puts the cursor where the active buffer's record is.
  void UpdateCursorPos();
  void CursorPosChanged() { currentRecord_ = -1; }
  void ClearBuffers();
  bool GetNextRecord();
  bool GetPriorRecord();
  // Fill the window after or before the records held; overridable so a
  // dataset can read ahead for the duration.
  virtual int GetNextRecords();
  virtual int GetPriorRecords();
  // Opens the concrete cursor (InternalOpen) and fills the window; closes.
  virtual void OpenCursor();
  virtual void CloseCursor();
  // Drops and re-creates every record buffer, after the buffer layout
  // changed; the window is empty afterwards (callers resynchronise).
  void RecreateBuffers();
  // Copies the active record into `buffer` without moving; false when
  // there is none.
  virtual bool GetCurrentRecord(TRecordBuffer buffer) { return false; }
  // Releases what a blob stream left open for the active record.
  virtual void CloseBlob(TField& field) {}
  void DoBeforeScroll() { Fire(BeforeScroll); }
  void DoAfterScroll() { Fire(AfterScroll); }
  // Runs an operation, offering a failure to its error event until the
  // handler stops asking for a retry.
  void CheckOperation(const std::function<void()>& operation, const TErrorEvent& errorEvent);
  void SetBufferCount(int count);

 private:
  friend class TDataSource;
  friend class TDataLink;
  friend class TField;

  void Fire(const TNotifyEvent& event) {
    if (event) event(*this);
  }
  void AllocateBuffers(int count);
  void FreeBuffers();
  void SetCurrentRecord(int index);
  void BeginInsertAppend();
  void EndInsertAppend();
  void CalculateFields(TRecordBuffer buffer);
  void UpdateBufferCount();
  void NotifySources(TDataEvent event, intptr_t info);
  void AddSource(TDataSource* source);
  void RemoveSource(TDataSource* source);

  TDataSetState state_ = dsInactive;
  std::vector<TRecordBuffer> buffers_;  // bufferCount_ + 1: the last one is spare
  int bufferCount_ = 0;
  int bufferedCount_ = 0;
  int activeRecord_ = 0;
  int currentRecord_ = -1;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  bool found_ = false;
  int disableCount_ = 0;
  TDataSetState disableState_ = dsInactive;
  TDataEvent enableEvent_ = deDataSetChange;
  TRecordBuffer calcBuffer_ = nullptr;
  TRecordBuffer tempBuffer_ = nullptr;
  size_t calcFieldsSize_ = 0;
  int blockReadSize_ = 0;
  bool defaultFields_ = false;
  TFieldDefs fieldDefs_;
  TIndexDefs indexDefs_;
  std::vector<std::unique_ptr<TField>> fields_;
  // Per lookup field, its key fields as last found by name: a calculation
  // of every record needs them. Dropped whenever the field list changes.
  struct TLookupKeys {
    const TField* Field = nullptr;
    std::string Names;
    std::vector<TField*> Keys;
  };
  std::vector<TLookupKeys> lookupKeys_;
  const std::vector<TField*>& LookupKeysOf(const TField& field);
  // Under a hold: per lookup field, the results by key.
  struct TLookupResults {
    const TField* Field = nullptr;
    // The field's lookup as the results were kept: another drops them.
    const TDataSet* From = nullptr;
    std::string KeyFields, LookupKeyFields, ResultField;
    std::map<std::vector<TVariant>, TVariant> ByKey;
  };
  int lookupHolds_ = 0;
  std::vector<TLookupResults> lookupResults_;
  TVariant LookupResultOf(TField& field, std::vector<TVariant>&& keys);
  std::vector<TDataSource*> sources_;
  std::string filter_;
  bool filtered_ = false;
  uint8_t filterOptions_ = 0;
  TFilterRecordEvent onFilterRecord_;
};

}  // namespace data
