// Reading records into the caller's buffer and posting them back: append,
// modify, delete and cancel. A post keeps every index in step with the data
// file, checks every unique key before anything is written, and follows the
// session's lock protocol: pessimistic (the record is locked when an edit
// begins) or optimistic (locked only while posting, and a change by anybody
// else since the read makes the post fail).
#include <cstring>

#include "storage/cursor/cursor_access.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/field_types.h"
#include "storage/files/data_file.h"
#include "storage/index/index_page.h"
#include "storage/tables/data_session.h"
#include "storage/tables/open_table.h"
#include "storage/remote/remote_cursor.h"

namespace storage {
namespace {

// The first two and kNoCurrentRecord come back as return values from the reading methods.
// DeleteRecord also raises kNoCurrentRecord, and the other two codes are raised as errors.
constexpr uint16_t kAtBeginning = 8705;
constexpr uint16_t kAtEnd = 8706;
constexpr uint16_t kRecordChanged = 8708;
constexpr uint16_t kNoCurrentRecord = 8709;
constexpr uint16_t kRecordInUse = 10258;

// Runs every step even when one fails; the first failure is raised at the
// end, so locks and the index slot are always given back.
class TCleanup {
 public:
  template <class F>
  void Run(F&& step) {
    try {
      step();
    } catch (...) {
      // Only the first failure is kept, so a later step that fails because of an earlier one does
      // not hide the cause.
      if (!failure_) failure_ = std::current_exception();
    }
  }
  // The failure of the post itself, passed in as first, outranks any failure of the cleanup steps,
  // which is then dropped.
  void Finish(std::exception_ptr first) {
    if (first) std::rethrow_exception(first);
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::exception_ptr failure_;
};

}  // namespace

// AppendRecord and ModifyRecord call this before they start switching indexes, with the slot they
// will return to. It asks for the entry inserted in that index to be remembered, so
// PositionOnInsertedEntry can use it instead of a fresh search. Both reset Wanted and Held once
// they have repositioned.
void TDataCursor::WantInsertedEntry(bool reposition, uint8_t slot) {
  // The system indexes' keys are not the ones LocateCurrentRecord builds.
  Inserted.Wanted = reposition && !IsNaturalOrder() && slot < kSysDeletedSlot ? slot : kNoIndex;
  Inserted.Held = false;
}

// Slot 0 is left out when the primary index is internal. With three further indexes the result is
// 0, 1, 2, 3, or 1, 2, 3 for an internal primary. The order matters to InsertRecordKeys, which
// walks the same list backwards to undo its work.
std::vector<uint8_t> TDataCursor::MaintainedIndexes() const {
  std::vector<uint8_t> slots;
  if (!IsPrimaryIndexInternal()) slots.push_back(0);
  for (int slot = 1; slot <= GetIndexCount(); ++slot) slots.push_back(static_cast<uint8_t>(slot));
  return slots;
}

// ---------------------------------------------------------------- reading

uint16_t TDataCursor::GetCurrentRecord(uint8_t* buffer, bool lock) {
  if (IsRemote()) return RemoteGetCurrentRecord(*this, buffer, lock);
  return WithReadAccess(*this, [&]() -> uint16_t {
    if (lock && !(Bof && Eof) && !Bof && !Eof) {
      const bool pessimistic = Session().LockProtocol == lpPessimistic;
      // The lock comes before the comparison, so a record that passes cannot be changed by another
      // user between the check and the edit. Under the optimistic protocol the comparison is made
      // without a lock.
      if (pessimistic) LockRecord(0);
      if (!Exclusive && buffer != nullptr && std::memcmp(RecordBuffer->DataPointer(), buffer, RecordSize) != 0) {
        // Raising leaves the function, so the lock just taken has to be given back first.
        if (pessimistic) UnlockRecord(0);
        RaiseCursorError(kRecordChanged);
      }
    }
    uint16_t result = 0;
    // Both flags together mean there are no records at all. This is tested first, because the
    // single Bof test would otherwise answer kAtBeginning.
    if (Bof && Eof)
      result = kNoCurrentRecord;
    else if (Bof)
      result = kAtBeginning;
    else if (Eof)
      result = kAtEnd;
    if (result != 0) {
      if (buffer != nullptr) ClearRecordBuffer(buffer);
      return result;
    }
    LoadCurrentRecord(kReadForward);
    if (buffer != nullptr) std::memcpy(buffer, RecordBuffer->DataPointer(), RecordSize);
    return 0;
  });
}

uint16_t TDataCursor::GetNextRecord(uint8_t* buffer) {
  if (IsRemote()) return RemoteGetNextRecord(*this, buffer);
  return WithReadAccess(*this, [&]() -> uint16_t {
    // From Bof the next record is the first one, so it is reached directly and not by a relative
    // move. Eof is tested after the move, whichever branch made it.
    if (Bof)
      GoToFirst();
    else
      MoveBy(1);
    if (Eof) {
      if (buffer != nullptr) ClearRecordBuffer(buffer);
      return kAtEnd;
    }
    LoadCurrentRecord(kReadForward);
    if (buffer != nullptr) std::memcpy(buffer, RecordBuffer->DataPointer(), RecordSize);
    return 0;
  });
}

// Mirror image of GetNextRecord: from Eof it steps to the last record, and running off the front
// clears the buffer and returns kAtBeginning.
uint16_t TDataCursor::GetPriorRecord(uint8_t* buffer) {
  if (IsRemote()) return RemoteGetPriorRecord(*this, buffer);
  return WithReadAccess(*this, [&]() -> uint16_t {
    if (Eof)
      GoToLast();
    else
      MoveBy(-1);
    if (Bof) {
      if (buffer != nullptr) ClearRecordBuffer(buffer);
      return kAtBeginning;
    }
    LoadCurrentRecord(kReadBackward);
    if (buffer != nullptr) std::memcpy(buffer, RecordBuffer->DataPointer(), RecordSize);
    return 0;
  });
}

// The buffer must hold count records of RecordSize bytes each. If 10 are asked for and 4 remain,
// count becomes 4, the fifth place is cleared by GetNextRecord and kAtEnd is returned. If all 10
// are read, count stays 10 and the result is 0, even when the tenth was the last.
uint16_t TDataCursor::ReadRecordBlock(int32_t& count, uint8_t* buffer) {
  if (IsRemote()) return RemoteReadRecordBlock(*this, count, buffer);
  const int32_t wanted = count;
  for (int32_t i = 0; i < wanted; ++i) {
    const uint16_t result = GetNextRecord(buffer + static_cast<size_t>(i) * RecordSize);
    if (result != 0) {
      count = i;
      return result;
    }
  }
  return 0;
}

// Copies field by field into a cleared buffer, so null fields simply stay as ClearRecordBuffer
// left them. Blobs need their contents copied through memory, because the new record must get
// blobs of its own. With a null buffer the current record is only loaded.
uint16_t TDataCursor::CloneCurrentRecord(uint8_t* buffer) {
  if (IsRemote()) return RemoteCloneCurrentRecord(*this, buffer);
  if (Bof && Eof) return kNoCurrentRecord;
  WithReadAccess(*this, [&] { LoadCurrentRecord(kReadForward); });
  if (buffer == nullptr) return 0;
  ClearRecordBuffer(buffer);
  uint8_t* current = RecordBuffer->DataPointer();
  for (const TFieldDescriptor& field : FieldList) {
    bool isNull = false;
    uint8_t value[kValueBufferSize + 1] = {};
    ReadFieldValueOfDesc(field, current, isNull, value);
    if (isNull) continue;
    const auto number = static_cast<uint16_t>(field.Number);
    if (field.Type == kFieldBlob) {
      int32_t size = 0;
      CheckBlobResult(OpenBlob(number, current, false, size, true, false, 1), field.Name);
      std::vector<uint8_t> data(static_cast<size_t>(size));
      int32_t got = 0;
      uint16_t code = GetBlob(number, current, false, got, size, data.data(), 0);
      int32_t newSize = 0;
      // The blob opened on the new buffer is not freed here: it stays open for the post that
      // writes it. Each step runs only if the one before it returned 0.
      if (code == 0) code = OpenBlob(number, buffer, false, newSize, true, false, 2);
      if (code == 0) code = PutBlob(number, buffer, false, size, data.data(), 0);
      // The source blob is freed whether or not the copy worked. The copy's own error is reported
      // ahead of one from the freeing.
      const uint16_t freed = FreeBlob(number, current, false, false);
      CheckBlobResult(code != 0 ? code : freed, field.Name);
    } else {
      WriteFieldValueOfDesc(field, buffer, false, true, value);
    }
  }
  // The record id is carried over only when the caller supplies ids; otherwise AppendRecord
  // assigns a new one.
  if (SuppressAutoIncrement) SetRecordId(buffer, GetRecordId(current));
  return 0;
}

// ---------------------------------------------------------------- posting

void TDataCursor::InsertRecordKeys(const uint8_t* buffer, int32_t physicalNumber, bool checkUnique) {
  TKeyBuffer key{};
  const std::vector<uint8_t> slots = MaintainedIndexes();
  if (checkUnique && SuppressAutoIncrement) {
    // A record id given twice would make the keys of the non-unique
    // indexes equal to the other record's, so it is refused before any
    // key goes in; a duplicate in a maintained index is still reported first.
    SelectIndexNumber(kSysDeletedSlot);
    BuildDeletedKey(buffer, key.data());
    // The first byte of a key in this index is the deleted flag: 0 for a live record, 1 for a
    // deleted one. Only live records can therefore clash with the new id.
    key[0] = 0;
    if (UniqueKeyExists(key.data())) {
      for (uint8_t index : slots) {
        SelectIndexNumber(index);
        BuildKey(buffer, key.data());
        if (UniqueKeyExists(key.data())) RaiseKeyViolation();
      }
      SelectIndexNumber(kSysDeletedSlot);
      RaiseKeyViolation();
    }
  }
  for (size_t i = 0; i < slots.size(); ++i) {
    SelectIndexNumber(slots[i]);
    BuildKey(buffer, key.data());
    // A unique index finds a duplicate in the descent that inserts the key;
    // the keys the indexes before it took go again, so a refused record
    // leaves every index as it was.
    if (!checkUnique) {
      InsertKey(key.data(), physicalNumber);
    } else if (!InsertUniqueKey(key.data(), physicalNumber)) {
      // Counts down from the index before the refused one. With slots 0, 1, 2 and a duplicate in
      // 2, i is 2 and the keys in 1 and then 0 are removed; when the first index refuses, the loop
      // does not run.
      for (size_t j = i; j-- > 0;) {
        SelectIndexNumber(slots[j]);
        BuildKey(buffer, key.data());
        DeleteKey(key.data());
      }
      // The undo loop has moved the selection, so the index that refused the key is selected again
      // before the violation is raised.
      SelectIndexNumber(slots[i]);
      RaiseKeyViolation();
    }
  }
}

void TDataCursor::AppendRecord(uint8_t* buffer, bool reposition) {
  if (IsRemote()) return RemoteAppendRecord(*this, buffer, reposition);
  // Both checks come before write access is taken, so a refusal here has nothing to undo.
  CheckWritable();
  CheckRecordValues(buffer);
  BeginWriteAccess();
  InWriteAccess = true;
  const uint8_t previous = IndexNumber();
  const int32_t slot = NextFreeRecordSlot();
  // With 10 physical records, slot 11 extends the file, while slot 4 reuses the place of a deleted
  // record. The two cases need different treatment in the deleted-flag index below.
  const bool atEnd = slot > PhysicalRecordCount();
  WantInsertedEntry(reposition, previous);
  std::exception_ptr failure;
  bool locked = false;
  try {
    // Under a journaled transaction nobody else can reach the new record
    // before the commit: it needs no lock of its own.
    if (!Table->WritesHeldForCommit()) {
      LockRecord(slot);
      locked = true;
    }
    // The id must be set before any key is built from the buffer. A last value of 41 gives 42;
    // INT32_MAX goes to 1 because adding to it would overflow.
    if (!SuppressAutoIncrement) {
      const int32_t last = GetLastAutoIncValue();
      SetRecordId(buffer, last == INT32_MAX ? 1 : last + 1);
    }
    TKeyBuffer key{};
    // The keys go in under slot before the record is allocated, so AllocateRecord has to hand out
    // that same slot. A result set without a source table is not checked for duplicates.
    InsertRecordKeys(buffer, slot, !(ResultSet && !SourceTable));
    SelectIndexNumber(kSysDeletedSlot);
    BuildDeletedKey(buffer, key.data());
    key[0] = 0;
    TRecord* record = nullptr;
    while (!AllocateRecord(record)) {
    }
    try {
      if (atEnd) {
        InsertKey(key.data(), record->RecordNumber);
      } else {
        // A reused slot still has its entry with flag 1, which is swapped for the new record's
        // entry with flag 0. The old key has to be built before Clear wipes the old id from the
        // record.
        TKeyBuffer oldKey{};
        BuildDeletedKey(record->DataPointer(), oldKey.data());
        oldKey[0] = 1;
        ReplaceKey(oldKey.data(), key.data(), record->RecordNumber);
      }
      record->Clear(!SuppressAutoIncrement);
      // The counter only moves up, so later automatic ids continue above it. With a last value of
      // 50, a supplied id of 70 raises it to 70 and one of 30 leaves it alone.
      if (SuppressAutoIncrement && GetRecordId(buffer) > GetLastAutoIncValue()) SetLastRecordId(GetRecordId(buffer));
      record->CopyFields(buffer);
      record->SetRecordId(GetRecordId(buffer));
      IncRecordCount();
      AddTextIndexKeys(buffer, record->RecordNumber);
      bool blobsWritten = false;
      if (BlobFieldCount() > 0) {
        AssignBlobRevisions(record->DataPointer(), false);
        blobsWritten = WriteOpenBlobs();
        RestoreBlobOffsets(record->DataPointer(), false);
        FreeAllBlobs(false);
      }
      record->Dirty = true;
      // The cursor's own buffer takes the new record because the repositioning below works from
      // it. The copy follows the blob steps so that it includes what they changed in the record.
      std::memcpy(RecordBuffer->DataPointer(), record->DataPointer(), static_cast<size_t>(Table->RecordSize()));
      if (atEnd || (reposition && IsNaturalOrder())) PhysicalRecord = record->RecordNumber;
      ReleaseRecord(record);
      // Cleared so that a failing FlushBuffers does not make the handler below release the record
      // a second time.
      record = nullptr;
      FlushBuffers(false, false, blobsWritten, true, true);
    } catch (...) {
      if (record != nullptr) ReleaseRecord(record);
      throw;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  TCleanup cleanup;
  // The caller's index comes back first, because repositioning has to happen in that order. The
  // record lock and then write access are released last, so nobody else can intervene while the
  // cursor is being placed.
  cleanup.Run([&] { SelectIndexNumber(previous); });
  InWriteAccess = false;
  if (reposition && !failure) {
    cleanup.Run([&] {
      RecountAfterChange(slot, RecordBuffer->DataPointer());
      if (!PositionOnInsertedEntry()) LocateCurrentRecord();
    });
  }
  Inserted.Wanted = kNoIndex;
  Inserted.Held = false;
  if (locked) cleanup.Run([&] { UnlockRecord(slot); });
  cleanup.Run([&] { EndWriteAccess(); });
  cleanup.Finish(failure);
}

void TDataCursor::ModifyRecord(uint8_t* buffer, bool releaseLock, bool reposition) {
  if (IsRemote()) return RemoteModifyRecord(*this, buffer, releaseLock, reposition);
  CheckWritable();
  CheckRecordValues(buffer);
  const bool optimistic = Session().LockProtocol == lpOptimistic;
  std::vector<uint8_t> copy;
  // Copied before write access is taken, so the later comparison shows whether the record differs
  // from what this cursor had read.
  if (optimistic) copy.assign(RecordBuffer->DataPointer(), RecordBuffer->DataPointer() + RecordSize);
  BeginWriteAccess();
  InWriteAccess = true;
  const uint8_t previous = IndexNumber();
  const int32_t physical = CurrentPhysicalRecord();
  WantInsertedEntry(reposition, previous);
  bool lockedHere = false;
  bool lockPassed = false;
  std::exception_ptr failure;
  try {
    if (optimistic && !Exclusive) {
      if (ChangedByAnotherUser || std::memcmp(copy.data(), RecordBuffer->DataPointer(), RecordSize) != 0) {
        // The flag outlives this call: another attempt fails at once, without a comparison, until
        // it is cleared, as CancelRecord does.
        ChangedByAnotherUser = true;
        RaiseCursorError(kRecordChanged);
      }
      LockRecord(0);
      lockedHere = true;
    }
    // Marks that the post got past the change check and the locking. A post refused before this
    // point leaves the cursor where it was.
    lockPassed = true;
    uint8_t* current = RecordBuffer->DataPointer();
    if (SuppressAutoIncrement) {
      if (GetRecordId(buffer) > GetLastAutoIncValue()) SetLastRecordId(GetRecordId(buffer));
    } else {
      // The record keeps its id, whatever the caller's buffer contains.
      SetRecordId(buffer, GetRecordId(current));
    }
    TKeyBuffer oldKey{};
    TKeyBuffer newKey{};
    std::vector<uint8_t> slots = MaintainedIndexes();
    // Only a caller that supplies ids can change one, so only then can the key in the deleted-flag
    // index differ.
    if (SuppressAutoIncrement) slots.push_back(kSysDeletedSlot);
    // Besides reporting whether the key changes, this leaves the index selected and both keys
    // filled in, and the two loops below depend on that.
    auto keysOf = [&](uint8_t index) {
      SelectIndexNumber(index);
      if (index == kSysDeletedSlot) {
        BuildDeletedKey(current, oldKey.data());
        BuildDeletedKey(buffer, newKey.data());
        oldKey[0] = newKey[0] = 0;
      } else {
        BuildKey(current, oldKey.data());
        BuildKey(buffer, newKey.data());
      }
      return CompareKeys(oldKey.data(), newKey.data(), KeySize) != 0;
    };
    if (!(ResultSet && !SourceTable)) {
      // All indexes are checked in a pass of their own, because the replacements below are not
      // undone if a later one is refused. Unchanged keys are skipped, since the record would
      // otherwise find its own key and count it as a duplicate.
      for (uint8_t index : slots)
        if (keysOf(index) && UniqueKeyExists(newKey.data())) RaiseKeyViolation();
    }
    bool keysChanged = false;
    for (uint8_t index : slots) {
      if (!keysOf(index)) continue;
      ReplaceKey(oldKey.data(), newKey.data(), physical);
      keysChanged = true;
    }
    // Like the key replacements above, this needs the old values, so it has to run before current
    // is overwritten.
    if (UpdateTextIndexKeys(buffer, current, physical)) keysChanged = true;
    const size_t tableSize = static_cast<size_t>(Table->RecordSize());
    // The header bytes of the current record are kept; of these only the record id is then set
    // from the buffer.
    std::memcpy(current + kRecordHeaderSize, buffer + kRecordHeaderSize, tableSize - kRecordHeaderSize);
    SetRecordId(current, GetRecordId(buffer));
    bool blobsWritten = false;
    if (BlobFieldCount() > 0) {
      AssignBlobRevisions(current, false);
      blobsWritten = WriteOpenBlobs();
      RestoreBlobOffsets(current, false);
      FreeAllBlobs(false);
    }
    TRecord* record = nullptr;
    while (!ReadRecord(physical, false, false, kReadForward, record)) {
    }
    std::memcpy(record->DataPointer() + kRecordIdOffset, current + kRecordIdOffset, tableSize - kRecordIdOffset);
    record->Dirty = true;
    ReleaseRecord(record);
    FlushBuffers(false, false, blobsWritten, keysChanged, true);
    // Reached only when the post went through. After a failure the pessimistic lock stays, so the
    // edit can be corrected and posted again or cancelled.
    if (releaseLock && !optimistic && LockedRecord == physical) UnlockRecord(physical);
  } catch (...) {
    failure = std::current_exception();
  }
  TCleanup cleanup;
  // The optimistic lock belongs to this call alone and is released whether the post worked or not.
  if (lockedHere) cleanup.Run([&] { UnlockRecord(physical); });
  cleanup.Run([&] { SelectIndexNumber(previous); });
  InWriteAccess = false;
  if (reposition && lockPassed) {
    cleanup.Run([&] {
      RecountAfterChange(physical, RecordBuffer->DataPointer());
      // A key that moved was inserted last; the record's new values are
      // in the buffer only when the post went through.
      if (failure || !PositionOnInsertedEntry()) LocateCurrentRecord();
    });
  }
  Inserted.Wanted = kNoIndex;
  Inserted.Held = false;
  cleanup.Run([&] { EndWriteAccess(); });
  cleanup.Finish(failure);
}

// The cursor may already hold the lock from an edit in progress, or the lock is taken here. In
// both cases it is released at the end, even when the delete fails.
void TDataCursor::DeleteRecord(const uint8_t* buffer, bool reposition) {
  if (IsRemote()) return RemoteDeleteRecord(*this, buffer, reposition);
  CheckWritable();
  BeginWriteAccess();
  InWriteAccess = true;
  const uint8_t previous = IndexNumber();
  const int32_t n = CurrentPhysicalRecord();
  bool locked = false;
  bool deleted = false;
  std::exception_ptr failure;
  try {
    if (n == 0) RaiseCursorError(kNoCurrentRecord);
    if (Table->IsCursorLocked(n)) {
      // The record is locked, but not by this cursor. Because locked is still false, the cleanup
      // leaves the other holder's lock alone.
      if (LockedRecord != n) RaiseCursorError(kRecordInUse);
      locked = true;
      // Drops the blobs left open by the edit, so that its unposted changes are not written along
      // with the delete.
      if (BlobFieldCount() > 0) FreeAllBlobs(true);
    } else {
      if (!Exclusive && buffer != nullptr && std::memcmp(RecordBuffer->DataPointer(), buffer, RecordSize) != 0)
        RaiseCursorError(kRecordChanged);
      LockRecord(n);
      locked = true;
    }
    uint8_t* current = RecordBuffer->DataPointer();
    TKeyBuffer key{};
    for (uint8_t index : MaintainedIndexes()) {
      SelectIndexNumber(index);
      BuildKey(current, key.data());
      DeleteKey(key.data());
    }
    // The text keys are derived from the record's old contents, so they are removed before the
    // blobs are emptied.
    RemoveTextIndexKeys(current);
    SelectIndexNumber(kSysDeletedSlot);
    TKeyBuffer deletedKey{};
    BuildDeletedKey(current, key.data());
    key[0] = 0;
    std::memcpy(deletedKey.data(), key.data(), KeySize);
    // The entry is not removed but has its flag turned from 0 to 1. AppendRecord looks for exactly
    // this key when it reuses the slot.
    deletedKey[0] = 1;
    ReplaceKey(key.data(), deletedKey.data(), n);
    DecRecordCount();
    bool blobsWritten = false;
    if (BlobFieldCount() > 0) {
      EmptyRecordBlobs(current);
      AssignBlobRevisions(current, true);
      blobsWritten = WriteOpenBlobs();
      RestoreBlobOffsets(current, true);
      FreeAllBlobs(false);
    }
    TRecord* record = nullptr;
    while (!ReadRecord(n, false, false, kReadForward, record)) {
    }
    FreeRecordSlot(record);
    // The slot keeps its deleted flag and free-chain link on disk.
    const size_t tableSize = static_cast<size_t>(Table->RecordSize());
    std::memcpy(record->DataPointer() + kRecordIdOffset, current + kRecordIdOffset, tableSize - kRecordIdOffset);
    record->Dirty = true;
    ReleaseRecord(record);
    // Set before the flush: by now the keys and the record are changed, so the cursor must move
    // off the record even if flushing fails.
    deleted = true;
    FlushBuffers(false, false, blobsWritten, true, true, true);
  } catch (...) {
    failure = std::current_exception();
  }
  TCleanup cleanup;
  cleanup.Run([&] { SelectIndexNumber(previous); });
  InWriteAccess = false;
  if (reposition && deleted) {
    cleanup.Run([&] {
      RecountAfterDelete(n);
      LocateCurrentRecord();
    });
  }
  if (locked) cleanup.Run([&] { UnlockRecord(n); });
  cleanup.Run([&] { EndWriteAccess(); });
  cleanup.Finish(failure);
}

// An optimistic edit holds no lock between reading and posting, so only the change flag needs
// clearing. Otherwise the lock taken when the edit began is released; a LockedRecord of 0 means
// none is held.
void TDataCursor::CancelRecord() {
  if (IsRemote()) return RemoteCancelRecord(*this);
  if (Session().LockProtocol == lpOptimistic) {
    ChangedByAnotherUser = false;
  } else if (LockedRecord != 0) {
    UnlockRecord(LockedRecord);
  }
}

}  // namespace storage
