// What a blob file asks of the open table that owns it. TDataTable derives
// from TBlobTable; the members share their names and signatures with the
// index file's TIndexTable, so one override in the table serves both. The
// cursor's part (resynchronising on a cache miss, the repair log) is the
// data file's TDataFileCursor.
#pragma once

#include <cstdint>
#include <string>

namespace storage {

class TBlobTable {
 public:
  virtual ~TBlobTable() = default;

  // Names for error texts.
  virtual std::string TableName() const = 0;
  virtual std::string GetDatabaseName() const = 0;
  // Header and blocks are scrambled on disk.
  virtual bool IsEncrypted() const = 0;
  // The transaction lock is held: changed blocks must stay in the cache.
  virtual bool TransactionLocked() const = 0;
  // Set by every header touch, header write and block write since open.
  virtual bool WrittenSinceOpen() const = 0;
  virtual void SetWrittenSinceOpen(bool value) = 0;
  // Session settings, read at each use.
  virtual bool StrictChangeDetection() const = 0;
  virtual bool ForceBufferFlush() const = 0;
  virtual uint32_t BlobBufferSize() const = 0;  // bytes of cached blocks
  virtual uint32_t MaxBlobBlocks() const = 0;   // upper bound of cached blocks
};

}  // namespace storage
