// The engine's API object: every dataset, every SQL source table and every
// SQL result table works through one cursor. Several cursors may work on one
// table; they share its open-table object (files, caches, locks) and each
// keeps its own position, index, range, filters, record buffer and open
// blobs.
//
// This class holds the cursor's whole state. Its operations live in the
// files beside it: state, properties, open and close (data_cursor.cpp),
// callbacks (data_cursor_callbacks.cpp), text-index parameters
// (text_index_params.cpp), record buffers and field values
// (record_buffer.cpp), key bounds (key_ranges.cpp), navigation
// (data_cursor_navigation.cpp), key search and index selection
// (data_cursor_search.cpp), bookmarks and locks (data_cursor_bookmarks.cpp),
// reading and posting (data_cursor_posting.cpp), blob fields
// (data_cursor_blobs.cpp), and table creation (storage/maintenance/).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "storage/cursor/data_filter.h"
#include "storage/cursor/leaf_position.h"
#include "storage/expressions/query_services.h"
#include "storage/files/data_file.h"
#include "storage/files/data_file_owner.h"
#include "storage/index/index_cursor.h"
#include "storage/index/index_file_header.h"
#include "storage/index/records_bitmap.h"
#include "storage/runtime/language_string_list.h"
#include "storage/runtime/locale_collation.h"
#include "storage/tables/query_services.h"

namespace storage {

class TBlobBuffer;
class TBlock;
class TDataDirectory;
class TDataSession;
class TDataTable;
class TExpressionParser;
class TPage;
class TRecord;
struct TRemoteCursorState;

// A callback slot: the procedure and the owner it is handed back.
template <class TProc>
struct TCallbackSlot {
  void* Owner = nullptr;
  TProc Proc = nullptr;
  void Clear() { Owner = nullptr, Proc = nullptr; }
};

using TIndexProgressProc = bool (*)(void* owner, TDataCursor* cursor, int32_t percent);

using TCharSet = std::array<uint8_t, 32>;  // bit c of byte c / 8, low bit first

class TDataCursor : public TIndexCursor, public TDataFileCursor {
 public:
  static constexpr uint8_t kNoIndex = 255;
  static constexpr size_t kRangeKeySize = kMaxKeySize + 4;
  static constexpr size_t kQualifiedNameLength = 100;
  static constexpr int32_t kBlobBlockOverhead = 18;

  // TDataCursor.CreateCursor: closed, every flag false, empty callback
  // slots and text-index parameters, three bitmaps from the pool.
  explicit TDataCursor(TDataDirectory* database);
  TDataCursor(const TDataCursor&) = delete;
  TDataCursor& operator=(const TDataCursor&) = delete;
  // TDataCursor.DestroyCursor: closes (errors swallowed), returns the
  // bitmaps and leaves the database object's cursor list.
  ~TDataCursor() override;

  // ---- identity and properties
  TDataDirectory* Database;
  TDataTable* Table = nullptr;  // while open
  std::string TableName;        // bare: no folder, no ".DAT"
  std::array<int32_t, 3> ChangeSnapshots{};  // data, index, blob
  bool Open = false;
  bool Exclusive = false;
  bool ExclusiveClone = false;
  bool ReadOnly = false;
  bool ReadOnlyFiles = false;
  bool InMemory = false;
  bool ResultSet = false;
  bool Temporary = false;
  bool RepairMode = false;
  bool RestructureMode = false;
  bool SuppressAutoIncrement = false;
  bool SourceTable = false;
  TRecord* RecordBuffer = nullptr;  // from the data file's record pool

  // ---- position
  int32_t RecordNumber = 0;
  TLeafPosition Leaf;
  int32_t EntryPosition = 0;
  int32_t PhysicalRecord = 0;
  std::string IndexName;
  uint16_t KeySize = 0;
  uint8_t KeyFieldCount = 0;
  uint8_t Compression = 0;
  bool IndexDescending = false;
  bool IndexUnique = false;
  bool CaseInsensitive = false;
  std::vector<TFieldDescriptor> KeyFields;  // 1 to KeyFieldCount, 0-based here
  std::array<uint8_t, kMaxKeyFields> FieldDescending{};
  bool NoKeyCounts = false;
  bool TemporaryIndex = false;
  bool Eof = false;
  bool Bof = false;

  // ---- range and filters
  int32_t RangeFirst = 0;
  int32_t RangeLast = 0;
  // Counting the visible set costs a pass over the whole table's bitmap,
  // so a rebuilt set is counted only when its count is asked for.
  mutable int32_t VisibleCount = 0;
  mutable bool VisibleCountStale = false;
  std::vector<uint8_t> RangeStartKey;  // kRangeKeySize bytes while open
  std::vector<uint8_t> RangeEndKey;
  bool RangeActive = false;
  std::unique_ptr<TExpressionParser> Parser;
  std::vector<TFilter*> Filters;
  bool Filtered = false;
  std::unique_ptr<TRecordsBitmap> VisibleSet;
  std::unique_ptr<TRecordsBitmap> RangeSet;
  std::unique_ptr<TRecordsBitmap> LiveSet;
  bool BuildingFilters = false;
  bool ComputingBounds = false;

  // ---- fields and blobs
  std::vector<TBlobBuffer*> OpenBlobs;
  std::vector<TFieldDescriptor> FieldList;  // field n is FieldList[n - 1]
  uint16_t LanguageId = 0;
  uint16_t SortId = 0;
  std::array<uint8_t, kCollationMapSize> CollationMap{};
  uint16_t FieldCount = 0;
  uint16_t RecordSize = 0;
  bool HasValidityChecks = false;
  bool HasDefaults = false;
  bool HasExpressionFields = false;
  bool HasAutoIncrement = false;
  bool Evaluating = false;

  // ---- text-index parameters
  TLanguageStringList StopWords;
  TCharSet SpaceChars{};
  TCharSet IncludeChars{};
  bool ParamsChanged = false;
  bool ParamsLoaded = false;

  // The remote form's state (storage/remote/remote_cursor.h): present
  // exactly when the cursor's session is remote.
  std::unique_ptr<TRemoteCursorState> RemoteState;
  bool IsRemote() const { return RemoteState != nullptr; }

  // The clock of CURRENT_DATE, CURRENT_TIME and CURRENT_TIMESTAMP defaults;
  // null: the local time now.
  platform::TDateTime (*Clock)() = nullptr;

  bool ChangedByAnotherUser = false;
  int32_t LockedRecord = 0;
  // Inside this cursor's own posting: its own header changes are no
  // reason to resynchronise half-way.
  bool InWriteAccess = false;

  // ---- callback slots
  TCallbackSlot<TPasswordProc> PasswordSlot;
  TCallbackSlot<TSteppedProgressProc> SteppedProgressSlot;
  TCallbackSlot<TLogProc> LogSlot;
  TCallbackSlot<TIndexProgressProc> IndexProgressSlot;
  TCallbackSlot<TRestructureProgressProc> RestructureProgressSlot;
  TCallbackSlot<TDataLostProc> DataLostSlot;

  // ---- properties; those that define how the table opens raise 10031 on
  // an open cursor before anything changes.
  void StoreTableName(const std::string& name);
  void StoreExclusive(bool value);
  void StoreExclusiveClone(bool value);
  void StoreReadOnly(bool value);
  void StoreInMemory(bool value);
  void StoreSourceTable(bool value);
  void StoreTemporary(bool value);
  void StoreResultSet(bool value) { ResultSet = value; }
  // Only with an auto-increment field.
  void SuppressAutoInc(bool value);

  // ---- open, close, clone, refresh
  void OpenCursor();
  // `discardTemporary`: the last cursor of an exclusive temporary table
  // drops its unwritten buffers. Callers outside the engine pass true.
  void CloseCursor(bool discardTemporary);
  // A new open cursor on the same table, index, range and position; the
  // caller owns it.
  std::unique_ptr<TDataCursor> CloneCursor();
  void Refresh();

  // ---- change detection
  void SnapshotChangeCounts();
  bool TableChanged() const;
  bool ResyncIfChanged();
  void BeginReadAccess();
  void EndReadAccess();
  bool LockForReadAndSync() override;

  // ---- header getters (closed: read from the stored data header)
  int32_t GetLastAutoIncValue();
  int32_t GetBlobBlockSize();
  int32_t GetLocaleId();
  int32_t GetSortId();
  int32_t GetUserMajorVersion();
  int32_t GetUserMinorVersion();
  bool TableEncrypted();
  std::string TableDescription();
  std::string TablePassword();

  // ---- counts and small queries (open cursor)
  int32_t TableRecordCount() const;
  int32_t PhysicalRecordCount() const;
  int32_t BlobBlockCount() const;
  void SetRecordCount(int32_t n);
  void IncRecordCount();
  void DecRecordCount();
  bool IsNaturalOrder() const;
  uint16_t GetKeyLength() const;
  int32_t GetProgressStep() const;
  int32_t BlobBlockDataSize();
  int32_t BlobBlocksFor(int32_t n);
  void ClearRecordBuffer(uint8_t* buffer) const;

  // ---- thin operations on the table's files
  // False when the index is empty; `restart` when the index file changed.
  bool ReadRootPage(TPage*& page, bool& restart);
  // False when the index file changed under the reader.
  bool ReadIndexPage(uint32_t number, TPage*& page);
  void ReleaseIndexPage(TPage* page);
  bool ReadTextParamPage(TPage*& page);
  void AllocateIndexPage(TPage*& page);
  void FreeIndexPage(TPage* page);
  void SetRootPage(uint32_t n);
  void SetTextParamPage(uint32_t n);
  std::unique_ptr<TPage> NewPageBuffer();
  void FreePageBuffer(std::unique_ptr<TPage>& page);
  TRecord* NewRecordBuffer();
  void FreeRecordBuffer(TRecord*& record);
  // Pinned; false when the read found the table changed and the cursor
  // resynchronised.
  bool ReadRecord(int32_t physicalNumber, bool readAheadAllowed, bool useCursorReadAhead, int32_t direction,
                  TRecord*& record);
  void ReleaseRecord(TRecord* record);
  int32_t NextFreeRecordSlot();
  bool AllocateRecord(TRecord*& record);
  void FreeRecordSlot(TRecord* record);
  int32_t NextRecordId();
  void SetLastRecordId(int32_t n);
  int32_t NextBlobRevision();
  static int32_t GetRecordId(const uint8_t* buffer);
  static void SetRecordId(uint8_t* buffer, int32_t id);
  static int32_t GetRecordLink(const uint8_t* buffer);
  int32_t GetBlobFieldWord(uint16_t field, const uint8_t* buffer, bool tableList);
  void SetBlobFieldWord(uint16_t field, uint8_t* buffer, bool tableList, int32_t value);
  bool AllocateBlobBlock(TBlock*& block);
  bool ReadBlobBlock(int32_t n, bool readAhead, int32_t count, TBlock*& block);
  void ReleaseBlobBlock(TBlock* block);

  // ---- field list
  void BuildFieldList();
  void FreeFieldList();
  // The evaluated computed fields of the buffer, written with Force.
  void ComputeExpressionFields(uint8_t* buffer);
  // The column callback of computed fields; its context owner is the cursor.
  static bool ExpressionColumnValue(const TExpressionContext& context, const uint8_t* record, TExpToken& node);

  // ---- errors
  std::string GetDatabaseName() const;
  // Raises the code with the database and table names and the text as
  // extra context; nothing for 0.
  void CheckFieldResult(uint16_t code, const std::string& text) const;
  void CheckBlobResult(uint16_t code, const std::string& fieldName) const;
  [[noreturn]] void RaiseCursorError(uint16_t code, const std::string& field = {}, const std::string& index = {}) const;

  // ---- index selection (what opening and the text index need)
  void SelectIndexNumber(uint8_t n);
  void LoadIndexInfo();
  void FreeIndexInfo();
  // Gives the key fields lent from the index info kept for a slot back to
  // it; KeyFields is then the cursor's own to change.
  void ReturnKeyFields();

  // What LoadIndexInfo derives for one index slot, kept so that the index
  // switches of every posted record cost no copy of field descriptors. It
  // holds while the slot's descriptor reads the same and the data file's
  // field list keeps its stamp.
  struct TIndexInfo {
    bool Valid = false;
    uint64_t FieldListStamp = 0;
    uint16_t LanguageId = 0;
    uint16_t SortId = 0;
    TIndexDescriptor Descriptor;
    std::array<TKeyField, kMaxKeyFields> KeyOrderFields{};
    std::vector<TFieldDescriptor> Fields;
  };
  std::array<TIndexInfo, kIndexSlotCount> IndexInfos;
  // The slot whose kept Fields KeyFields holds now (swapped in, not copied);
  // kNoIndex: none.
  uint8_t KeyFieldsLentBy = kNoIndex;

  // ---- callbacks
  void SetPasswordCallback(void* owner, TPasswordProc proc);
  void SetSteppedProgressCallback(void* owner, TSteppedProgressProc proc);
  void SetLogCallback(void* owner, TLogProc proc);
  void SetRestructureProgressCallback(void* owner, TRestructureProgressProc proc);
  void SetDataLostCallback(void* owner, TDataLostProc proc);
  bool AskPassword();
  void DoSteppedProgress(const std::string& text, int32_t percent);
  void DoLog(const std::string& message) override;
  void DoIndexProgress(int32_t percent);
  void DoRestructureProgress(int32_t percent);
  void DoDataLost(int32_t cause, const std::string& contextText, bool& proceed, bool& stopAsking);
  // Empties the slots a close empties.
  void ClearCallbacks();

  // ---- text-index parameters
  const TLanguageStringList& GetStopWords();
  void GetSpaceChars(TCharSet& out);
  void GetIncludeChars(TCharSet& out);
  void LoadTextIndexParams();
  // No list: an empty list.
  void SetTextIndexParams(const TLanguageStringList* stopWords, const TCharSet& space, const TCharSet& include);
  void ReadTextIndexParams();
  void SaveTextIndexParams();

  // ---- full-text word index (data_cursor_text_index.cpp): the word keys
  // of slot 32 follow the records; TextSearch and TextOccurs are the word
  // tests of the expression language.
  void SplitWords(const char* text, int32_t length, bool wildcard, TLanguageStringList& words);
  bool IsTextIndexedField(uint16_t field) const;
  void AddTextIndexKeys(const uint8_t* record, int32_t link);
  void BuildTextIndexKeys(const uint8_t* record);
  bool CheckTextIndexKeys(const uint8_t* record);
  bool UpdateTextIndexKeys(const uint8_t* newRecord, const uint8_t* oldRecord, int32_t link);
  void RemoveTextIndexKeys(const uint8_t* record);
  void InsertWordKeys(uint16_t field, const char* text, int32_t link, int32_t recordId, int32_t length);
  void DeleteWordKeys(uint16_t field, const char* text, int32_t recordId, int32_t length);
  bool WordKeysPresent(uint16_t field, const char* text, int32_t link, int32_t recordId, int32_t length);
  bool ReplaceWordKeys(uint16_t field, const char* newText, int32_t link, int32_t oldRecordId, int32_t newRecordId,
                       int32_t oldLength, const char* oldText, int32_t newLength);
  bool TextSearch(const char* search, int32_t searchLength, const char* text, int32_t textLength);
  // A search word that asks for nothing: a stop word or a lone '*'.
  bool IsSkippedSearchWord(const std::string& word);
  // ANDs the bitmap with the records whose field holds every search word,
  // from the word index; a search of skipped words only clears it.
  void TextSearchRecords(uint16_t field, const char* search, int32_t searchLength, TRecordsBitmap& bitmap,
                         bool& restart);
  int32_t TextOccurs(const char* search, int32_t searchLength, const char* text, int32_t textLength);

  // ---- record buffers and field values (buffers are RecordSize bytes,
  // value buffers at least kValueBufferSize)
  void InitRecordDefaults(uint8_t* buffer);
  void CheckRecordValues(const uint8_t* buffer);
  bool CheckValueLimit(const std::string& limit, int which, const TFieldDescriptor& field, const uint8_t* value);
  void ReadFieldValue(uint16_t field, const uint8_t* buffer, bool& isNull, uint8_t* value);
  void ReadTableFieldValue(uint16_t field, const uint8_t* buffer, bool& isNull, uint8_t* value);
  void WriteFieldValue(uint16_t field, uint8_t* buffer, bool isEmpty, bool force, const uint8_t* value);
  void WriteTableFieldValue(uint16_t field, uint8_t* buffer, bool isEmpty, const uint8_t* value);
  void ReadFieldValueOfDesc(const TFieldDescriptor& desc, const uint8_t* buffer, bool& isNull, uint8_t* value) const;
  void WriteFieldValueOfDesc(const TFieldDescriptor& desc, uint8_t* buffer, bool isEmpty, bool force,
                             const uint8_t* value);
  uint8_t* CurrentRecordBuffer();

  // Descriptor look-ups; each copies the whole descriptor into `out`.
  void GetFieldDesc(uint16_t n, TFieldDescriptor& out);
  const TFieldDescriptor* HeldFieldDesc(uint16_t n) const;
  const TFieldDescriptor* HeldTableFieldDesc(uint16_t n) const;
  const TFieldDescriptor* HeldTableFieldOfNumber(uint16_t n) const;
  void GetTableFieldDesc(uint16_t n, TFieldDescriptor& out);
  void CopyFieldDesc(uint16_t n, TFieldDescriptor& out);
  void FindFieldDescByNumber(uint16_t n, TFieldDescriptor& out);
  void CopyTableFieldDesc(uint16_t n, TFieldDescriptor& out);
  void FindTableFieldDescByNumber(uint16_t n, TFieldDescriptor& out);
  void LookupFieldDesc(const std::string& name, TFieldDescriptor& out);
  // False (with the cursor's descriptor) when the field has no source.
  bool FindFieldDescByName(const std::string& name, TFieldDescriptor& out);
  void FindTableFieldDesc(const std::string& name, TFieldDescriptor& out);
  int32_t GetTableFieldNumber(const std::string& name);

  // Table and index accessors.
  int32_t PhysicalRecordSize() const;
  int32_t TableFieldCount() const;
  int32_t BlobFieldCount() const;
  int32_t GetIndexCount() const;
  void GetIndexDesc(uint8_t n, TIndexDescriptor& out) const;
  void GetIndexFieldNumbers(uint8_t n, std::array<uint16_t, kMaxKeyFields>& out) const;
  bool IsPrimaryIndexInternal() const;
  void SetIndexCount(uint8_t count);
  void SetPrimaryIndexInternal(bool flag);
  void UpdateTableFieldDesc(int32_t n, const TFieldDescriptor& desc);
  void DiscardTableBuffers(bool trim, bool reread);

  // ---- table creation and maintenance guards (storage/maintenance/)
  void CreateTable(uint16_t languageId, uint16_t sortId, uint16_t userMajorVersion, uint16_t userMinorVersion,
                   bool encrypted, const std::string& password, const std::string& description,
                   uint16_t blobBlockSize, uint16_t fieldCount, std::vector<TFieldDescriptor>& fieldDescs,
                   uint8_t indexCount, std::vector<TIndexDescriptor>& indexDescs, bool allowInternalPrimary,
                   const TLanguageStringList* stopWords, const TCharSet& spaceChars, const TCharSet& includeChars,
                   bool overwrite);
  void CheckTableDefinition(uint16_t languageId, uint16_t sortId, bool encrypted, const std::string& password,
                            uint16_t blobBlockSize, int32_t lastAutoIncValue, uint16_t fieldCount,
                            std::vector<TFieldDescriptor>& fieldDescs, uint8_t indexCount,
                            std::vector<TIndexDescriptor>& indexDescs, bool allowInternalPrimary,
                            bool allowComputed);
  void CheckFieldDescs(uint16_t fieldCount, std::vector<TFieldDescriptor>& fieldDescs, bool assignOffsets,
                       bool allowComputed);
  void CheckIndexDescs(uint16_t fieldCount, const std::vector<TFieldDescriptor>& fieldDescs, uint8_t indexCount,
                       std::vector<TIndexDescriptor>& indexDescs, bool allowInternalPrimary);
  void SetFieldDescs(uint16_t fieldCount, std::vector<TFieldDescriptor> fieldDescs);
  void QualifyFieldNames();
  void SortRecords(int32_t sortFieldCount, std::span<const TFieldDescriptor> sortFields, int32_t limit,
                   TSortRecordsProc filter, bool filterSet, TSortRecordsProc finish, bool finishSet,
                   TSortRecordsProc group, bool groupSet, TDataQuery* query, bool distinct, bool caseInsensitive);
  void CheckExclusive() const;
  void CheckWritable() const;
  void CheckClosed() const;

  // ---- whole-table maintenance (storage/maintenance/table_maintenance.cpp,
  // table_verify.cpp, table_restructure.cpp)
  void DeleteTable();
  void RenameTable(const std::string& newName);
  void RenameToBackups();
  void EmptyTable();
  void BackupIndexFile();
  void RestoreIndexFile(bool keepCurrent, bool deleteBackup);
  void SetIndexDesc(uint8_t slot, const TIndexDescriptor& desc);
  void SetIndexNameAndFields(uint8_t slot, const TIndexDescriptor& desc);
  bool IndexExists(const std::string& name);
  // The 127 header bytes; a closed encrypted table needs its password.
  void ReadTableHeader(uint8_t* header);
  void SetTableHeaderInfo(const std::string& password, const std::string& description, int32_t lastAutoIncValue,
                          uint16_t userMajorVersion, uint16_t userMinorVersion);
  void CheckTableHeaders();
  void CheckTableVersions();
  bool FreeBlobValueChain(int32_t& firstBlock, int32_t physicalNumber, int32_t revision);
  // True when the table was found sound; every finding goes to the log.
  bool RepairTable(bool verifyOnly, bool adoptBlobOwners, bool hasProgressHandler, bool hasLogHandler,
                   bool rebuildIndexes);
  void VerifyTableFiles(bool verifyOnly, bool& dataOk, bool& indexOk, bool& blobOk);
  void ResetIndexFile();
  bool RepairBlobFile(bool verifyOnly, int32_t& firstBlock, bool adoptBlobOwners, int32_t physicalNumber,
                      int32_t revision);
  // Gives the closed table a new definition (table_restructure.cpp). Every
  // record is kept unless the data-lost callback is told why it cannot be.
  // Without crashSafe an index rebuild in place on disk skips the copy and
  // the flushes that let a crash roll it back: only for a throwaway table
  // its owner makes anew after a failure.
  void RestructureTable(uint16_t languageId, uint16_t sortId, uint16_t userMajorVersion, uint16_t userMinorVersion,
                        bool encrypted, const std::string& password, const std::string& description,
                        uint16_t blobBlockSize, uint16_t fieldCount, std::vector<TFieldDescriptor>& fieldDescs,
                        uint8_t indexCount, std::vector<TIndexDescriptor>& indexDescs, bool allowInternalPrimary,
                        int32_t lastAutoIncValue, const TLanguageStringList* stopWords, const TCharSet& spaceChars,
                        const TCharSet& includeChars, bool discardBackups, bool hasProgressHandler,
                        bool hasDataLostHandler, bool crashSafe = true);
  static bool FieldDescChanged(const TFieldDescriptor& oldDesc, const TFieldDescriptor& newDesc);
  // Compares with the table's own field descriptors; 9985 for a key field
  // number no new field has.
  bool IndexDescChanged(const TIndexDescriptor& current, const TIndexDescriptor& newDesc, uint16_t fieldCount,
                        const std::vector<TFieldDescriptor>& newFields);

  // ---- filters (data_cursor_filters.cpp, data_filter.cpp)
  static constexpr size_t kMaxFilters = 64;
  TFilter* AddExprFilter(void* callbackData, const char* exprText, TExpNode exprTree, bool ownsExpression,
                         TRecordFilterProc callback, bool afterOthers, bool selectiveOnly, bool countRanges,
                         bool caseInsensitive, bool noPartialCompare);
  void DropFilter(TFilter* filter);
  void ActivateFilter(TFilter* filter);
  void DeactivateFilter(TFilter* filter);
  void ReplaceFilterExpression(TExpNode tree, TFilter* filter);
  virtual void DropAllFilters();
  virtual void UpdateFilteredState();
  virtual void BuildFilterBitmaps();
  void BuildFilterBitmap(TFilter* filter);
  // The visible count, range and live sets a filter build starts from; false
  // for a table without records.
  bool PrepareCandidateSets(bool& restart);
  // A filter's bitmap before its own condition: the live records of the
  // range, and of the filters before it when it runs after them.
  void SeedFilterBitmap(TFilter* filter);
  virtual void CountFilteredRecords();
  // CountFilteredRecords after a change of one record that the sets
  // covered (`covered`: their record count before) or that was appended
  // right after them: only that record's visibility is computed again.
  void CountChangedRecord(int32_t physicalNumber, int32_t covered);
  virtual void FilterRecordChanged(int32_t physicalNumber, const uint8_t* record);
  virtual void FilterRecordDeleted(int32_t physicalNumber);
  TExpNode ParseFilterExpression(const char* text);
  void BindFilterExpression(TExpToken* tree);
  static bool FilterNameResolver(const TExpressionContext& context, TExpToken& node);
  static void NormalizeFilterComparisons(TExpToken* node);
  uint8_t EstimateFilterOptimization(TExpToken* node, bool countEstimates, bool applySelectivity);
  void FilterRecords(TRecordsBitmap& bitmap, const TExpToken* tree, TRecordFilterProc callback, void* callbackData,
                     bool& restart, uint8_t parentCode);
  void FilterRecord(const uint8_t* record, int32_t physicalNumber, TRecordFilterProc callback, void* callbackData,
                    const TExpToken* tree, TRecordsBitmap& bitmap);
  static bool FilterColumnValue(const TExpressionContext& context, const uint8_t* record, TExpToken& node);
  bool SelectIndexForField(uint16_t field, bool caseInsensitive, bool anyCase);
  // Index look-ups for a join, whose condition changes with every row of the
  // table it starts from: when `tree` is one equality of an indexed column
  // with a constant and the cursor walks in natural order, lists the
  // physical numbers, ascending, of the records it selects that every active
  // filter lets through (deleted records may remain: ReadListedRecord skips
  // them) and answers true; otherwise lists nothing and answers false. The
  // cost follows the matches, not the table.
  bool ListIndexMatches(const TExpToken* tree, std::vector<int32_t>& records);
  // Reads record `physicalNumber` into `buffer` as a step of the cursor
  // would; false, with nothing read, for a deleted or missing record. The
  // cursor's position and its own record stay as they are.
  bool ReadListedRecord(int32_t physicalNumber, uint8_t* buffer);
  // The first listed record, read with the listing (0: none held).
  int32_t ListedFirst = 0;
  std::vector<uint8_t> ListedFirstImage;
  int32_t CountConditionRecords(uint8_t code, const TExpToken& column, int32_t partialLength,
                                const TExpToken* constant);
  void BuildRangeSet(bool& restart);
  void BuildLiveSet(bool& restart);
  // Recounts and finds the current record again after a filter change.
  void RecountFilters();
  int32_t CountConsecutive(int32_t maximum, int32_t direction) override;
  bool WillVisit(int32_t recordNumber) override;

  // ---- key bounds of the current index (key_ranges.cpp). Key buffers
  // hold kKeyBufferSize bytes: a non-unique key whose fields take the
  // whole 522 bytes still gets its record ID.
  static constexpr size_t kKeyBufferSize = kMaxKeySize + 4;
  using TKeyBuffer = std::array<uint8_t, kKeyBufferSize>;
  void BuildKeyRange(uint8_t code, uint8_t fieldType, uint8_t* low, uint8_t* high, bool swap,
                     int32_t partialLength, uint16_t fieldKeySize);
  void FillKeyLow(uint8_t* key, int32_t position) const;
  void FillKeyHigh(uint8_t* key, int32_t position) const;
  void LowestKey(uint8_t* key) const;
  void HighestKey(uint8_t* key) const;
  void IncrementKey(uint8_t* key, int32_t length) const;
  void DecrementKey(uint8_t* key, int32_t length) const;
  // The type of the key field holding byte `position` (0-based) of a key;
  // bytes behind the last field are the record ID's.
  uint8_t KeyByteFieldType(int32_t position) const;
  bool IsLowestCollationChar(uint8_t c) const;
  bool IsHighestCollationChar(uint8_t c) const;
  uint8_t NextCollationChar(uint8_t c) const;
  uint8_t PriorCollationChar(uint8_t c) const;
  uint8_t CollationPosition(uint8_t c) const;
  int32_t CountKeyRange(const uint8_t* low, const uint8_t* high, bool& restart);
  void ScanKeyRange(const uint8_t* low, const uint8_t* high, bool& restart, TRecordsBitmap& bitmap);
  // The physical numbers of the keys from `low` to `high`, in key order.
  void ListKeyRange(const uint8_t* low, const uint8_t* high, bool& restart, std::vector<int32_t>& records);

  // ---- navigation and ranges (data_cursor_navigation.cpp)
  void SetToBegin();
  void SetToEnd();
  bool SetToRecordNumber(int32_t n);
  int32_t CurrentRecordNumber() const;
  int32_t CurrentPhysicalRecord() const;
  int32_t VisibleRecordCount() const;
  // Whether any record is visible, without counting them all.
  bool HasVisibleRecords() const;
  // Counts the visible set now if it was left uncounted.
  void SettleVisibleCount() const;
  // Start and end are keys (keyGiven) or record buffers; null: unbounded.
  void SetRange(bool keyGiven, const uint8_t* start, int32_t startFieldCount, const uint8_t* end,
                int32_t endFieldCount);
  void ResetRange();
  void SetEmptyPosition();
  void GoToFirst();
  void GoToLast();
  void MoveBy(int32_t n);
  void PositionOnRecordNumber(int32_t n);
  void PositionOnPhysicalRecord(int32_t n);
  void PositionOnNearestVisible();
  void LoadCurrentRecord(int32_t direction);
  void LocateCurrentRecord();
  bool NextIndexPage(TPage*& page, bool& restart, int32_t& position);
  bool PriorIndexPage(TPage*& page, bool& restart, int32_t& position);
  // To the neighbouring leaf, its first entry forward or its last backward.
  bool StepIndexPage(TPage*& page, bool& restart, int32_t& position, bool forward);
  bool NextVisible(TPage*& page, int32_t& recordNumber, bool& restart, int32_t& position);
  bool PriorVisible(TPage*& page, int32_t& recordNumber, bool& restart, int32_t& position);
  bool NextVisibleInRange(TPage*& page, int32_t& recordNumber, bool& restart, int32_t& position);
  bool PriorVisibleInRange(TPage*& page, int32_t& recordNumber, bool& restart, int32_t& position);
  bool FitRangeBoundary(TPage*& page, int32_t& recordNumber, bool& restart, int32_t& position);
  void StoreRangeStart(const uint8_t* key);
  void StoreRangeEnd(const uint8_t* key);
  void ActivateRange();
  void ClearRange();
  void ComputeRangeBounds();
  void Recount();
  void RecountAfterChange(int32_t physicalNumber, const uint8_t* record);
  void RecountAfterDelete(int32_t physicalNumber);
  // Descends from the root to a leaf, `pick` choosing each page's entry
  // and adding the keys before it to the record number; the leaf stays
  // pinned in `page`. False without a root, or with `restart` when a read
  // found the table changed.
  bool DescendToLeaf(const std::function<int32_t(const TPage&, int32_t&)>& pick, TPage*& page, int32_t& position,
                     int32_t& recordNumber, bool& restart);
  // Whether an entry's record passes the cursor's range and filters.
  bool IsEntryVisible(const TPage& page, int32_t position) const;

  // ---- key search, key maintenance and index selection
  // (data_cursor_search.cpp)
  void SelectIndex(const std::string& name);
  void SwitchIndexNumber(uint8_t n);
  void BuildKey(const uint8_t* record, uint8_t* key);
  bool Find(bool keyGiven, const uint8_t* source, int32_t fieldCount, bool nearest, uint8_t partialLength,
            uint8_t* recordOut);
  void AddSecondaryIndex(TIndexDescriptor definition, bool flag);
  void DeleteIndex(const std::string& name, bool remove);
  void BuildDeletedKey(const uint8_t* record, uint8_t* key) const;
  const uint8_t* CurrentKey() const;
  bool PositionOnKey(const uint8_t* key, bool nextGreater, bool keep);
  bool KeyExists(const uint8_t* key);
  bool KeyExistsForRecord(const uint8_t* key, int32_t physicalNumber);
  bool UniqueKeyExists(const uint8_t* key);
  // The current index refuses a second entry of a key: a unique index or a
  // system index.
  bool IsCurrentIndexUnique() const;
  [[noreturn]] void RaiseKeyViolation() const;
  void InsertKey(const uint8_t* key, int32_t physicalNumber);
  void InsertKeyEntry(const uint8_t* key, int32_t physicalNumber);
  // Inserts the key in one descent unless the current index refuses it as
  // a duplicate; then the result is false and the index is unchanged.
  bool InsertUniqueKey(const uint8_t* key, int32_t physicalNumber);
  bool InsertKeyChecked(const uint8_t* key, int32_t physicalNumber, bool refuseDuplicate);
  // The entry a post's insert into index slot Wanted left, taken on the
  // leaf while it was at hand, so that the re-positioning after the post
  // costs no second descent. Held only when the insert split no page.
  struct TInsertedEntry {
    uint8_t Wanted = kNoIndex;
    bool Held = false;
    uint8_t Slot = kNoIndex;
    TLeafPosition Leaf;
    int32_t EntryPosition = 0;
    int32_t RecordNumber = 0;
  };
  TInsertedEntry Inserted;
  // Stands on the entry held, as LocateCurrentRecord would; false, with
  // nothing changed, when only a search can say where the cursor goes.
  bool PositionOnInsertedEntry();
  void WantInsertedEntry(bool reposition, uint8_t slot);
  // The record's keys into every maintained index; with `checkUnique`, a
  // duplicate in a unique index (or, with the record ids given, in the
  // deleted-records index) raises 9729 with every index as it was.
  void InsertRecordKeys(const uint8_t* buffer, int32_t physicalNumber, bool checkUnique);
  void DeleteKey(const uint8_t* key);
  void ReplaceKey(const uint8_t* oldKey, const uint8_t* newKey, int32_t physicalNumber);
  void DeleteKeyEntry(const uint8_t* key);
  // Removes the key in one descent; with `mustExist`, a key the index does
  // not hold raises 8965 before anything changes.
  void RemoveKeyEntry(const uint8_t* key, bool mustExist);
  void RemoveIndex(uint8_t slot, bool remove);
  void FreeIndexTree(uint32_t pageNumber);
  void RebuildDeletedIndex();
  // Deletes a record whose key a unique index being filled already holds;
  // its keys in the indexes other than `slot` go with it.
  void DeleteRecordDuringRebuild(const uint8_t* record, int32_t physicalNumber, uint8_t slot);

  // ---- bookmarks, cursor locks, flush (data_cursor_bookmarks.cpp)
  std::vector<uint8_t> ReadBookmark();
  // The bookmark into `size` bytes at `out`, cut at `size` and zero-filled
  // behind: a row read into a buffer then needs no allocation.
  void ReadBookmarkInto(uint8_t* out, size_t size);
  bool SetToBookmark(const std::vector<uint8_t>& bookmark, bool nearest, bool skipReadAccess);
  int CompareBookmarkKeys(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const;
  // 0 or 8710.
  uint16_t SetToCursor(TDataCursor& other);
  void LockRecord(int32_t n);
  void UnlockRecord(int32_t n);
  void BeginWriteAccess();
  void EndWriteAccess();
  void LockTableForRead();
  void UnlockTableForRead();
  bool InTransaction() const;
  // `blobsLast`: a delete, whose freed chains go to disk after the records.
  void FlushBuffers(bool force, bool trim, bool blobHeader, bool indexHeader, bool dataHeader,
                    bool blobsLast = false);
  void FlushOSBuffers();
  // Snapshot, recount and the saved bookmark again, nearest accepted.
  void Resynchronise(const std::vector<uint8_t>& bookmark);

  // ---- reading and posting records (data_cursor_posting.cpp); buffers
  // may be null where the operation allows none
  uint16_t GetCurrentRecord(uint8_t* buffer, bool lock);
  uint16_t GetNextRecord(uint8_t* buffer);
  uint16_t GetPriorRecord(uint8_t* buffer);
  uint16_t ReadRecordBlock(int32_t& count, uint8_t* buffer);
  uint16_t CloneCurrentRecord(uint8_t* buffer);
  void AppendRecord(uint8_t* buffer, bool reposition);
  void ModifyRecord(uint8_t* buffer, bool releaseLock, bool reposition);
  void DeleteRecord(const uint8_t* buffer, bool reposition);
  void CancelRecord();
  // The maintained indexes in posting order: the primary unless internal,
  // then the secondaries.
  std::vector<uint8_t> MaintainedIndexes() const;

  // ---- blob fields (data_cursor_blobs.cpp)
  uint16_t OpenBlob(uint16_t field, uint8_t* record, bool remoteFetch, int32_t& size, bool temporary,
                    bool tableFieldList, uint8_t mode);
  uint16_t FreeBlob(uint16_t field, uint8_t* record, bool remoteFlag, bool tableFieldList);
  uint16_t GetBlob(uint16_t field, const uint8_t* record, bool tableFieldList, int32_t& count, int32_t length,
                   uint8_t* destination, int32_t offset);
  uint16_t PutBlob(uint16_t field, uint8_t* record, bool tableFieldList, int32_t length, const uint8_t* source,
                   int32_t offset);
  uint16_t TruncateBlob(uint16_t field, uint8_t* record, bool tableFieldList, int32_t newSize);
  uint16_t GetBlobSize(uint16_t field, const uint8_t* record, bool tableFieldList, int32_t& size);
  bool IsOpenBlob(const TBlobBuffer* value) const;
  void FreeAllBlobs(bool all, bool remoteFlag = false);
  void FreeRecordBlobs(uint8_t* record);
  void RestoreBlobOffsets(uint8_t* record, bool tableFieldList);
  void AssignBlobRevisions(uint8_t* record, bool tableFieldList);
  bool WriteOpenBlobs();
  void EmptyRecordBlobs(uint8_t* record);
  // The blob value of a record's field, read whole; false when NULL.
  bool ReadWholeBlob(const TFieldDescriptor& field, const uint8_t* record, std::vector<uint8_t>& value);

  TDataSession& Session() const;

 protected:
  // A fresh cursor of the same kind for CloneCursor.
  virtual std::unique_ptr<TDataCursor> NewCursorLikeThis();
  void RequireClosed() const;
  void ResetAfterClose();
};

// Makes the bare table name a cursor stores: no folder, no ".DAT".
std::string CursorTableName(const std::string& name);
// Names of fields and indexes compare without regard to case.
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

// Progress in steps: after item i of n the truncated percent is reported
// when it reached the last report plus the step; Finish reports 100 when
// the last report was not 100.
class TSteppedProgress {
 public:
  explicit TSteppedProgress(int32_t step) : Step(step) {}
  template <class F>
  void After(int64_t i, int64_t n, F&& report) {
    const auto percent = static_cast<int32_t>(static_cast<double>(i) / static_cast<double>(n) * 100.0);
    if (percent >= Last + Step) {
      Last = percent;
      report(percent);
    }
  }
  template <class F>
  void Finish(F&& report) {
    if (Last != 100) {
      Last = 100;
      report(100);
    }
  }
  int32_t Step;
  int32_t Last = 0;
};

}  // namespace storage
