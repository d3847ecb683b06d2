// Sharing a table safely: bookmarks that find a record again, the cursor's
// use of the table's record, write, read and statement locks with the
// resynchronisation that follows when a lock reveals another writer's
// change, flushing after a post, and positioning on another cursor's
// record.
#include <cstring>

#include "platform/bytes.h"
#include "storage/cursor/cursor_access.h"
#include "storage/cursor/data_cursor.h"
#include "storage/index/index_page.h"
#include "storage/tables/data_session.h"
#include "storage/tables/open_table.h"
#include "storage/remote/remote_cursor.h"

namespace storage {
namespace {

// SetToCursor returns this as its result, with 0 for success. It is not raised as an error.
constexpr uint16_t kRecordNotFound = 8710;
// LockRecord raises this when Table already notes a cursor lock on the record.
constexpr uint16_t kRecordInUse = 10258;

}  // namespace

bool TDataCursor::InTransaction() const { return Table->InTransaction; }

// ---------------------------------------------------------------- bookmarks

std::vector<uint8_t> TDataCursor::ReadBookmark() {
  // The bytes depend on the order in force: a 4-byte record number in natural order, otherwise the
  // current index key. A bookmark therefore has to be used under the order it was read in.
  if (IsRemote()) return RemoteReadBookmark(*this);
  std::vector<uint8_t> bookmark(GetKeyLength(), 0);
  ReadBookmarkInto(bookmark.data(), bookmark.size());
  return bookmark;
}

void TDataCursor::ReadBookmarkInto(uint8_t* out, size_t size) {
  if (IsRemote()) {
    const std::vector<uint8_t> bookmark = RemoteReadBookmark(*this);
    std::memset(out, 0, size);
    std::memcpy(out, bookmark.data(), std::min(bookmark.size(), size));
    return;
  }
  // Zeroing first pads a short key and gives a position without a record an all-zero bookmark.
  std::memset(out, 0, size);
  if (IsNaturalOrder()) {
    if (size >= 4) {
      platform::PutI32(out, PhysicalRecord);
    } else {
      // A buffer under four bytes gets the leading bytes of the stored number. With size 2, the
      // last two bytes are dropped.
      uint8_t whole[4];
      platform::PutI32(whole, PhysicalRecord);
      std::memcpy(out, whole, size);
    }
  } else if (Leaf.EntryCount > 0 && !(Bof && Eof && RecordNumber == 0)) {
    std::memcpy(out, CurrentKey(), std::min<size_t>(KeySize, size));
  }
}

// With `nearest` the result is true wherever the cursor lands. Otherwise the cursor reads its own
// bookmark back and compares, so a deleted record gives false although the cursor may have moved.
bool TDataCursor::SetToBookmark(const std::vector<uint8_t>& bookmark, bool nearest, bool skipReadAccess) {
  if (IsRemote()) return RemoteSetToBookmark(*this, bookmark, nearest, skipReadAccess);
  auto position = [&] {
    if (IsNaturalOrder()) {
      // A bookmark too short to hold a number is taken as record 0.
      PositionOnPhysicalRecord(bookmark.size() >= 4 ? platform::GetI32(bookmark.data()) : 0);
    } else {
      TKeyBuffer key{};
      std::memcpy(key.data(), bookmark.data(), std::min<size_t>(bookmark.size(), KeySize));
      PositionOnKey(key.data(), true, nearest);
    }
    LoadCurrentRecord(kReadForward);
    return nearest || CompareBookmarkKeys(ReadBookmark(), bookmark) == 0;
  };
  // Inside a lock operation the read lock it may have taken stays held for
  // the rest of the operation, whose own end releases it.
  if (skipReadAccess) return position();
  return WithReadAccess(*this, position);
}

// Short input is accepted: under four bytes counts as record 0, and a short key is compared as if
// padded with zeros.
int TDataCursor::CompareBookmarkKeys(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const {
  if (IsNaturalOrder()) {
    const int32_t x = a.size() >= 4 ? platform::GetI32(a.data()) : 0;
    const int32_t y = b.size() >= 4 ? platform::GetI32(b.data()) : 0;
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  TKeyBuffer x{};
  TKeyBuffer y{};
  std::memcpy(x.data(), a.data(), std::min<size_t>(a.size(), KeySize));
  std::memcpy(y.data(), b.data(), std::min<size_t>(b.size(), KeySize));
  return CompareKeys(x.data(), y.data(), KeySize);
}

uint16_t TDataCursor::SetToCursor(TDataCursor& other) {
  if (IsRemote()) return RemoteSetToCursor(*this, other);
  return WithReadAccess(*this, [&]() -> uint16_t {
    uint16_t result = 0;
    if (IsNaturalOrder()) {
      // Record 0 means the other cursor stands on no record, so it counts as not found even if the
      // positions agree.
      const int32_t wanted = other.CurrentPhysicalRecord();
      PositionOnPhysicalRecord(wanted);
      if (PhysicalRecord != wanted || wanted == 0) result = kRecordNotFound;
    } else {
      TKeyBuffer key{};
      // The key is built from the other cursor's record by this cursor's index, so the two cursors
      // may be in different orders.
      BuildKey(other.CurrentRecordBuffer(), key.data());
      if (!PositionOnKey(key.data(), false, false)) result = kRecordNotFound;
    }
    LoadCurrentRecord(kReadForward);
    return result;
  });
}

// ---------------------------------------------------------------- locks

void TDataCursor::Resynchronise(const std::vector<uint8_t>& bookmark) {
  SnapshotChangeCounts();
  Recount();
  SetToBookmark(bookmark, true, true);
}

void TDataCursor::LockRecord(int32_t n) {
  if (Exclusive || ReadOnlyFiles) return;
  if (n == 0) n = CurrentPhysicalRecord();
  // Read before locking: once the lock reveals a change, record numbers and index positions held
  // here may no longer fit.
  const std::vector<uint8_t> bookmark = ReadBookmark();
  // Tested before the table lock is tried, so a clash between cursors on the same table fails at
  // once, without the lock retries.
  if (Table->IsCursorLocked(n)) RaiseCursorError(kRecordInUse);
  const bool changed = Table->LockRecord(n);
  Table->MarkCursorLock(n);
  LockedRecord = n;
  // During write access the position is left alone.
  if ((changed || TableChanged()) && !InWriteAccess) Resynchronise(bookmark);
}

void TDataCursor::UnlockRecord(int32_t n) {
  if (Exclusive || ReadOnlyFiles) return;
  if (IsRemote()) return RemoteUnlockRecord(*this, n);
  if (n == 0) n = CurrentPhysicalRecord();
  Table->ClearCursorLock(n);
  // LockedRecord is cleared just for its own number, so unlocking another record leaves it in
  // place.
  if (LockedRecord == n) LockedRecord = 0;
  Table->UnlockRecord(n);
}

void TDataCursor::BeginWriteAccess() {
  if (Exclusive || ReadOnlyFiles) return;
  const std::vector<uint8_t> bookmark = ReadBookmark();
  const bool changed = Table->LockForWrite();
  if (changed || TableChanged()) {
    try {
      Resynchronise(bookmark);
    } catch (...) {
      // A failure here leaves no write lock behind, so EndWriteAccess must not follow a
      // BeginWriteAccess that threw.
      Table->UnlockForWrite();
      throw;
    }
  }
}

void TDataCursor::EndWriteAccess() {
  if (Exclusive || ReadOnlyFiles) return;
  Table->UnlockForWrite();
}

void TDataCursor::LockTableForRead() {
  if (Exclusive || ReadOnlyFiles) return;
  const std::vector<uint8_t> bookmark = ReadBookmark();
  // The lock is taken first. TableChanged() is asked just when the lock itself reports no change.
  if (Table->LockForStatement() || TableChanged()) Resynchronise(bookmark);
}

void TDataCursor::UnlockTableForRead() {
  if (Exclusive || ReadOnlyFiles) return;
  Table->UnlockForStatement();
}

// ---------------------------------------------------------------- flushing

void TDataCursor::FlushBuffers(bool force, bool trim, bool blobHeader, bool indexHeader, bool dataHeader,
                               bool blobsLast) {
  if (IsRemote()) return RemoteFlushBuffers(*this, force, trim, blobHeader, indexHeader, dataHeader);
  // An exclusive cursor that is not forced touches the headers and leaves the buffers unwritten.
  if (!Exclusive || force)
    Table->WriteBuffers(trim, dataHeader, indexHeader, blobHeader, false,
                        blobsLast ? TDataTable::TWriteOrder::kBlobsLast : TDataTable::TWriteOrder::kBlobsFirst);
  else
    Table->TouchHeaders(dataHeader, indexHeader, blobHeader);
  // Taken after the write, so the cursor's own changes are not mistaken for another writer's.
  SnapshotChangeCounts();
}

void TDataCursor::FlushOSBuffers() {
  if (IsRemote()) return RemoteFlushOSBuffers(*this);
  Table->FlushOSBuffers();
}

}  // namespace storage
