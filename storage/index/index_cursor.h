// What the index layer needs of the cursor that works on an index and of
// the open table that owns the index file. The cursor and the open table
// derive from these and fill in the operations that belong to them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "storage/index/key_encoding.h"

namespace storage {

// The cursor's side of index work: the order of the current index's keys
// and the path of its last descent, which page insertion and deletion
// climb back along.
class TIndexCursor {
 public:
  static constexpr int kMaxLevels = 64;

  virtual ~TIndexCursor() = default;

  // The slot of the current index and the order of its keys.
  TKeyOrder KeyOrder;
  uint8_t IndexNumber() const { return KeyOrder.Slot; }
  int CompareKeys(const uint8_t* a, const uint8_t* b, uint16_t n) const { return CompareIndexKeys(KeyOrder, a, b, n); }

  // Descent path: level 1 is the root; per level the page the descent came
  // from (0 at the root) and the entry position on that level.
  uint8_t GetPathLevel() const { return level_; }
  void SetPathLevel(uint8_t level) { level_ = level; }
  int32_t GetPathPosition() const { return positions_[level_ - 1u]; }
  void SetPathPosition(int32_t position) { positions_[level_ - 1u] = position; }
  uint32_t GetPathPage() const { return parents_[level_ - 1u]; }
  void SetPathPage(uint32_t page) { parents_[level_ - 1u] = page; }
  void ClearPathPositions() { positions_.fill(0); }
  void ClearPathPages() { parents_.fill(0); }
  void IncPathLevel() { if (level_ < kMaxLevels) ++level_; }
  void DecPathLevel() { if (level_ > 1) --level_; }

  // Checks whether another process changed the table and resynchronises;
  // true when it did, and a page read is then abandoned.
  virtual bool LockForReadAndSync() { return false; }
  // The log slot of verify and repair.
  virtual void DoLog(const std::string& message) { (void)message; }

 private:
  uint8_t level_ = 1;
  std::array<int32_t, kMaxLevels> positions_{};
  std::array<uint32_t, kMaxLevels> parents_{};
};

// The open table's side: its names for errors, its state, its fields and
// the settings of its session.
class TIndexTable {
 public:
  virtual ~TIndexTable() = default;

  virtual std::string TableName() const = 0;
  virtual std::string GetDatabaseName() const = 0;
  virtual bool IsEncrypted() const = 0;
  virtual bool TransactionLocked() const = 0;
  // Inside a write operation: the table holds its write lock.
  virtual bool WriteLocked() const = 0;
  virtual bool WrittenSinceOpen() const = 0;
  virtual void SetWrittenSinceOpen(bool value) = 0;
  virtual int32_t FieldCount() const = 0;
  // The field at a 1-based position, 1 to FieldCount.
  virtual TKeyField GetKeyField(uint16_t number) const = 0;
  virtual std::string GetFieldName(uint16_t number) const = 0;
  // Session settings, read at each use.
  virtual int32_t IndexBufferSize() const = 0;
  virtual bool StrictChangeDetection() const = 0;
  virtual bool ForceBufferFlush() const = 0;
  virtual std::string GetPrivateDir() const = 0;
};

}  // namespace storage
