// What a data file asks of the objects around it: the open table that owns
// it (TDataTable derives from TDataFileOwner) and the cursor that reads
// through it (TDataCursor derives from TDataFileCursor). Keeping the two
// interfaces here lets the data file stand below the table and the cursor.
#pragma once

#include <cstdint>
#include <string>

namespace storage {

// The session settings the data file obeys, under the session's names.
struct TDataFileSettings {
  int32_t DataBufferSize = 16'384;  // bytes of cached records per table
  int32_t MaxDataRecords = 8'192;   // upper bound of cached records
  bool ForceBufferFlush = false;    // every buffer write is flushed to the system
  bool StrictChangeDetection = false;
  uint8_t LockRetryCount = 15;  // record-lock retries after the first attempt
  uint16_t LockWaitTime = 100;  // milliseconds between record-lock attempts
  int32_t RecordCacheBytes = 0;  // the record cache's own size; 0: by the two above
};

// Directions of travel for read-ahead.
constexpr int32_t kReadForward = 1;
constexpr int32_t kReadBackward = -1;

class TDataFileOwner {
 public:
  virtual ~TDataFileOwner() = default;

  // The current settings of the table's session.
  virtual TDataFileSettings SessionSettings() = 0;
  // The index file's internal-primary flag: records are only ever appended.
  virtual bool IsPrimaryIndexInternal() = 0;
  // The database's display name, for error texts.
  virtual std::string GetDatabaseName() = 0;
  // The session's private folder, where a sort writes its run files.
  virtual std::string PrivateDir() = 0;
  // The table's record count after a sort that dropped records.
  virtual void SetRecordCount(int32_t count) = 0;

  std::string TableName;
  // The transaction lock is held: changed records must stay in the cache.
  bool TransactionLocked = false;
  // Set by every header touch, header write and record write since open.
  bool WrittenSinceOpen = false;
};

class TDataFileCursor {
 public:
  virtual ~TDataFileCursor() = default;

  // Takes the table's read lock and resynchronises the cursor when the
  // table changed; true when it resynchronised (the caches were dropped).
  virtual bool LockForReadAndSync() = 0;
  // How many physical records, from the current one on in the direction,
  // the cursor will visit in a row; at most `maximum`.
  virtual int32_t CountConsecutive(int32_t maximum, int32_t direction) = 0;
  // Whether the cursor will visit the record; a read-ahead run leaves the
  // others out of the cache.
  virtual bool WillVisit(int32_t recordNumber) {
    (void)recordNumber;
    return true;
  }
  // One line of the verify and repair log.
  virtual void DoLog(const std::string& message) = 0;
};

}  // namespace storage
