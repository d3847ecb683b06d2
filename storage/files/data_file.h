// The data file of an open table: its header and field descriptors in
// memory, its records served through a cache with read-ahead and gathered
// writes, the free chain of deleted slots, record IDs, and the byte-range
// locks by which processes sharing the table stay out of each other's way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/date_time.h"
#include "storage/files/block_buffer.h"
#include "storage/files/data_file_header.h"
#include "storage/files/data_file_owner.h"
#include "storage/files/file_handler.h"
#include "storage/tables/query_services.h"

namespace storage {

class TDataFile;

// The field descriptors of a data file. Every change takes a new stamp,
// never used before in the process, so that what a cursor derives from the
// descriptors (the key fields of an index) can tell whether it still holds
// without comparing them.
class TFieldDescriptorList {
 public:
  TFieldDescriptorList() { Touch(); }
  TFieldDescriptorList& operator=(std::vector<TFieldDescriptor>&& fields) {
    fields_ = std::move(fields);
    Touch();
    return *this;
  }
  size_t size() const { return fields_.size(); }
  bool empty() const { return fields_.empty(); }
  const TFieldDescriptor& operator[](size_t i) const { return fields_[i]; }
  std::vector<TFieldDescriptor>::const_iterator begin() const { return fields_.begin(); }
  std::vector<TFieldDescriptor>::const_iterator end() const { return fields_.end(); }
  void clear() {
    fields_.clear();
    Touch();
  }
  void push_back(TFieldDescriptor&& field) {
    fields_.push_back(std::move(field));
    Touch();
  }
  // The descriptor to change in place.
  TFieldDescriptor& Change(size_t i) {
    Touch();
    return fields_[i];
  }
  const std::vector<TFieldDescriptor>& All() const { return fields_; }
  uint64_t Stamp() const { return stamp_; }

 private:
  void Touch();

  std::vector<TFieldDescriptor> fields_;
  uint64_t stamp_ = 0;
};

// One cached physical record.
class TRecord {
 public:
  explicit TRecord(TDataFile* owner);
  TRecord(const TRecord&) = delete;
  TRecord& operator=(const TRecord&) = delete;

  // Zeroes the data, optionally stamps the next record ID of the file,
  // writes the record number into bytes 1-4 and clears Dirty.
  void Clear(bool newId);
  // Takes the caller's bytes (unscrambling them in place when the table is
  // encrypted); a live record gets its own number in bytes 1-4.
  void LoadFrom(uint8_t* bytes);
  // Copies the record out, scrambled when the table is encrypted.
  void SaveTo(uint8_t* bytes);

  bool IsDeleted() const;
  void SetDeleted(bool deleted);
  // The next record of the free chain; 0 for a live record.
  int32_t NextFree() const;
  void SetNextFree(int32_t next);
  int32_t RecordId() const;
  void SetRecordId(int32_t id);
  // Bytes 1-4 follow the number while the record is live; Dirty unchanged.
  void SetRecordNumber(int32_t number);
  void SetSize(uint16_t size);
  void SetKeySize(uint16_t size);  // grows only
  // Owner, dirty flag, number and the smaller of the two sizes of data.
  void CopyFrom(const TRecord& other);
  bool SameData(const uint8_t* bytes) const;
  // Bytes 9 onwards: the field areas.
  void CopyFields(const uint8_t* bytes);
  uint8_t* DataPointer() { return Data.Data; }
  const uint8_t* DataPointer() const { return Data.Data; }
  uint8_t* KeyPointer() { return Key.Data; }
  void Pin() { ++PinCount; }
  void Unpin() {
    if (PinCount > 0) --PinCount;
  }
  void ClearPins() { PinCount = 0; }

  TDataFile* Owner;
  bool Dirty = false;
  uint16_t PinCount = 0;  // a pinned record is never evicted or refreshed
  int32_t RecordNumber = 0;
  TBlockBuffer Data;
  uint16_t RecordSize = 0;
  TRecord* Older = nullptr;  // most-recently-used list
  TRecord* Newer = nullptr;
  TBlockBuffer Key;  // sort key
  uint16_t KeySize = 0;
  int32_t RunIndex = 0;  // merge run the record came from
};

// Spare record objects of one data file.
class TRecordStack {
 public:
  static constexpr size_t kCapacity = 64;

  explicit TRecordStack(TDataFile* owner) : Owner(owner) {}
  TRecordStack(const TRecordStack&) = delete;
  TRecordStack& operator=(const TRecordStack&) = delete;
  ~TRecordStack();

  // A cleared record with no pins, sized to the file's record size.
  TRecord* Take();
  // A record given back to a full pool is freed.
  void GiveBack(TRecord* record);
  size_t Count() const { return Records.size(); }

 private:
  TDataFile* Owner;
  std::vector<TRecord*> Records;
};

class TDataFile : public TFileHandler {
 public:
  static constexpr int32_t kMaxFields = 1'024;
  static constexpr int32_t kMaxBlobFields = 128;
  static constexpr int32_t kMaxRecordNumber = 200'000'000;
  static constexpr int64_t kMaxFileSize = 4'000'000'000;
  static constexpr int32_t kCacheGrowth = 64;
  static constexpr int64_t kReadAheadBytes = 8'192;
  static constexpr int64_t kScanBytes = 65'536;
  static constexpr int64_t kWriteLockByte = 0xFFFFFFFF;
  static constexpr int64_t kRecordLockBase = 0xFFFFFFFE;  // minus the record number
  static constexpr int64_t kRecordLockFirst = 4'094'967'293;
  static constexpr int64_t kRecordLockSpan = 200'000'001;

  // The owning table must outlive the data file.
  explicit TDataFile(TDataFileOwner* table);
  ~TDataFile() override;

  // Structure and header.
  void OpenFile() override;
  // Discards the cache without writing: the table flushes first.
  void CloseFile() override;
  // The caller passes complete descriptors (sizes and offsets filled in)
  // and at most kMaxFields of them. Header and descriptors reach the disk
  // with the next WriteHeader and WriteFieldDescriptors.
  void CreateTableFile(int16_t languageId, int16_t sortId, int16_t userMajorVersion, int16_t userMinorVersion,
                       bool encrypted, const std::string& password, const std::string& description,
                       uint16_t blobBlockSize, int32_t fieldCount, std::span<const TFieldDescriptor> descriptors);
  void CheckStructure();
  void CheckFormat();
  void ReadHeader();
  // True when the file's header had another change counter; Header then
  // holds the file's header.
  bool RefreshHeader();
  bool WriteHeader(bool force);
  void TouchHeader();
  void GetHeader(uint8_t* out);  // TDataFileHeader::kSize bytes
  void ReadFieldDescriptors();
  bool WriteFieldDescriptors();
  void EmptyRecords();
  void SetTableAttributes(const std::string& password, const std::string& description, int32_t lastRecordId,
                          int16_t userMajorVersion, int16_t userMinorVersion);
  std::string GetPassword();
  std::string GetDescription();

  // Field descriptors; positions are 1-based. The lookups leave `out`
  // unchanged and return false when no field matches.
  TFieldDescriptor GetFieldDescriptor(int32_t position);
  bool FindFieldByNumber(int32_t number, TFieldDescriptor& out);
  // The descriptor itself, for reads on every record; null when none.
  const TFieldDescriptor* FieldAt(int32_t position) const {
    if (position < 1 || position > static_cast<int32_t>(FieldDescriptors.size())) return nullptr;
    return &FieldDescriptors[static_cast<size_t>(position - 1)];
  }
  const TFieldDescriptor* FieldOfNumber(int32_t number) const {
    for (const TFieldDescriptor& d : FieldDescriptors)
      if (d.Number == number) return &d;
    return nullptr;
  }
  bool FindFieldByName(const std::string& name, TFieldDescriptor& out);
  int32_t FieldPositionByName(const std::string& name);
  // Takes the number, name, subtype, description, required flag and the
  // value texts; leaves type, length, decimals, sizes and offset.
  void UpdateFieldDescriptor(int32_t position, const TFieldDescriptor& descriptor);

  int32_t FieldCount() const { return Header.FieldCount; }
  int32_t BlobFieldCount() const { return Header.BlobFieldCount; }
  int32_t RecordSize() const { return Header.RecordSize; }
  int32_t BlobBlockSize() const;
  int32_t LanguageId() const { return Header.LanguageId; }
  int32_t SortId() const { return Header.SortId; }
  int32_t UserMajorVersion() const { return Header.UserMajorVersion; }
  int32_t UserMinorVersion() const { return Header.UserMinorVersion; }
  bool IsEncrypted() const { return Header.Encrypted != 0; }
  int32_t ChangeCounter() const { return Header.ChangeCounter; }
  int32_t LastRecordId() const { return Header.LastRecordId; }
  // A damaged count below 1 reads as no record.
  int32_t PhysicalRecordCount() const { return std::max(Header.NextPhysicalRecord, 1) - 1; }

  // Counters. IDs run 1, 2, ... and restart at 1 after 2,147,483,647.
  int32_t NextRecordId();
  void SetLastRecordId(int32_t id);
  int32_t NextBlobRevision();

  // Records. GetRecord returns the record pinned; false, with no record,
  // when the cursor found the table changed and resynchronised. The cursor
  // may be null (no change check, the file's own read-ahead).
  bool GetRecord(TDataFileCursor* cursor, int32_t recordNumber, bool readAheadAllowed, bool useCursorReadAhead,
                 int32_t direction, TRecord*& record);
  // Hands `visit` each record from `first` to `last` that `wanted` names,
  // in ascending order, as GetRecord would give it, but without taking
  // cache slots: runs of up to kScanBytes are read in one call into a
  // buffer of the scan's own; a record the cache holds changed or pinned
  // is taken from the cache. False, with the rest unvisited, when the
  // cursor found the table changed and resynchronised.
  bool ScanRecords(TDataFileCursor* cursor, int32_t first, int32_t last, const std::function<bool(int32_t)>& wanted,
                   const std::function<void(int32_t, const uint8_t*)>& visit);
  void ReleaseRecord(TRecord* record);
  bool AllocateRecord(TDataFileCursor* cursor, TRecord*& record);
  void FreeRecord(TRecord* record);
  int32_t FirstFreeRecord();
  bool FlushRecords();
  void ClearRecordCache();
  void ApplyCacheLimits();
  // Spare record objects for callers that build records of their own.
  TRecord* NewRecordObject();
  void FreeRecordObject(TRecord* record);

  // Locks; none of them waits except LockWrite, which retries.
  bool LockRecord(int32_t recordNumber);
  bool UnlockRecord(int32_t recordNumber);
  bool UnlockAllRecords();
  bool LockWrite();
  bool UnlockWrite();

  // Verify and repair of the header and descriptors: one log line per
  // finding through the cursor; false when anything was found.
  bool VerifyHeader(TDataFileCursor* cursor, bool verifyOnly);
  // Whether the descriptors, the header's counts and the file size agree
  // well enough to tell which of them a finding belongs to.
  bool StructureAgrees();
  // Set by VerifyHeader: the structure could not be trusted, nothing was
  // mended, and the records cannot be read as records.
  bool StructureUntrusted = false;
  // Set by VerifyHeader when verifying only: a field offset or the record
  // size is wrong and stays so, so the records cannot be read as records.
  bool LayoutUnmended = false;
  // The header's record count, but no more records than the file holds at
  // least in part: what a verify or repair pass may read.
  int32_t ReadableRecordCount();

  // Rewrites the file in the order of the sort fields (their Descending
  // flags set per field), with the query's distinct, grouping, filter and
  // limit rules applied in the same pass; see TRecordSort.
  void SortRecords(int32_t sortFieldCount, std::span<const TFieldDescriptor> sortFields, int32_t limit,
                   TSortRecordsProc filter, bool filterSet, TSortRecordsProc finish, bool finishSet,
                   TSortRecordsProc group, bool groupSet, TDataQuery* query, bool distinct, bool caseInsensitive);

  int64_t RecordPosition(int32_t recordNumber) const;
  int32_t CachedRecordCount() const { return static_cast<int32_t>(Cache.size()); }
  int32_t CacheCapacity() const { return Capacity; }
  // The cached record with that number, or null; neither pins nor moves it.
  TRecord* FindCachedRecord(int32_t recordNumber);

  TDataFileOwner* Table;
  TDataFileHeader Header;
  bool DescriptorsChanged = false;
  TFieldDescriptorList FieldDescriptors;  // in field order
  int32_t ReadAheadRecords = 0;
  // The write lock's attempts and the milliseconds between them.
  int32_t WriteLockAttempts = 32'767;
  uint32_t WriteLockWaitTime = 3;
  // The clock stamped into the header at each write.
  platform::TDateTime (*Clock)() = nullptr;

 private:
  [[noreturn]] void RaiseError(uint16_t code) const;
  // `chooser`, when given, leaves the records it will not visit out of the
  // cache; the requested record is always loaded.
  void ReadRun(int32_t first, int32_t count, int32_t direction, int32_t requested, TDataFileCursor* chooser);
  TRecord* FindCached(int32_t recordNumber);
  void InsertCached(TRecord* record);
  void RemoveCached(TRecord* record);  // absent: 8962
  TRecord* RecyclableRecord();
  TRecord* TakeSlot(int32_t recordNumber);
  bool EvictOne();
  int32_t CacheLimit();
  void LinkNewest(TRecord* record);
  void Unlink(TRecord* record);
  void MoveToNewest(TRecord* record);
  void TruncateAt(int64_t size);
  void FlushIfForced();

  TBlockBuffer ReadBuffer;
  TBlockBuffer WriteBuffer;
  int64_t ReadWindowSize = 0;
  int64_t ReadWindowPosition = 0;
  TRecord* MruNewest = nullptr;
  TRecord* MruOldest = nullptr;
  // By record number; a hash, as a cache of many records turns over at the
  // old end while it grows at the new one.
  std::unordered_map<int32_t, TRecord*> Cache;
  std::unordered_map<int32_t, TRecord*>::node_type SpareNode;
  int32_t Capacity = 0;
  std::vector<TRecord*> FlushList;
  TRecordStack RecordPool;
};

// A record lock as the table takes it: one attempt, then up to
// LockRetryCount more, LockWaitTime milliseconds apart. afterFailure runs
// after every failed attempt (the table gives up its read lock there so a
// writer holding the record can finish), beforeRetry after each wait.
bool LockRecordWithRetries(TDataFile& file, int32_t recordNumber, const TDataFileSettings& settings,
                           const std::function<void()>& afterFailure = {},
                           const std::function<void()>& beforeRetry = {});

}  // namespace storage
