// Blob fields through the cursor. A caller opens the field of a record
// buffer, which loads the whole value into an open value held by the cursor
// and puts minus its handle into the field; reads, writes and size changes
// then work in memory, and posting the record writes every changed value
// back to the blob file as a chain whose blocks carry a fresh revision
// number. A reader that finds another revision in a block knows that
// another writer replaced the value meanwhile.
#include <atomic>
#include <cstring>

#include "platform/bytes.h"
#include "storage/cursor/blob_buffer.h"
#include "storage/cursor/cursor_access.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/field_types.h"
#include "storage/files/blob_file.h"
#include "storage/tables/open_table.h"
#include "storage/remote/remote_cursor.h"

namespace storage {
namespace {

// Moves blob values between three places: a field in a record buffer, an open value in OpenBlobs,
// and a block chain in the blob file. The field's 32-bit reference tells which one applies:
// negative names an open value, positive a first block, zero no stored chain. On posting,
// AssignBlobRevisions must run before WriteOpenBlobs, which stamps those revisions into the blocks
// and clears Modified. RestoreBlobOffsets belongs after it, because a new value learns its first
// block only when written. The public calls pass straight to the remote versions when a remote
// cursor doesn't hold the values itself.
constexpr uint16_t kRecordChanged = 8708;
constexpr uint16_t kEndOfBlob = 8711;
constexpr uint16_t kBlobCorrupt = 8963;
constexpr uint16_t kTooManyBlobs = 9494;
constexpr uint16_t kInvalidBlobOffset = 9998;
constexpr uint16_t kInvalidBlobHandle = 10030;
constexpr uint16_t kNotBlobField = 10753;
constexpr size_t kMaxOpenBlobs = 128;

// One counter serves every cursor, so a reference copied out of another cursor's record doesn't
// match a value in this cursor's list.
std::atomic<int32_t> gNextHandle{0};

// A handle must be above zero: the field stores it negated, and zero or more in the field is read
// as a block reference.
int32_t NewHandle() {
  for (;;) {
    int32_t handle = gNextHandle.fetch_add(1) + 1;
    if (handle > 0) return handle;
    gNextHandle.store(0);
  }
}

// A block in hand, released on every exit.
class TBlockHold {
 public:
  explicit TBlockHold(TDataCursor& cursor) : cursor_(cursor) {}
  // A copy would release the same block a second time.
  TBlockHold(const TBlockHold&) = delete;
  TBlockHold& operator=(const TBlockHold&) = delete;
  ~TBlockHold() { Release(); }
  // Clearing the pointer lets a caller release early, and the destructor then does nothing.
  void Release() {
    if (block != nullptr) cursor_.ReleaseBlobBlock(block);
    block = nullptr;
  }
  // Public so that the read and allocate calls can fill it directly. Setting it to null gives up
  // the block without releasing it.
  TBlock* block = nullptr;

 private:
  TDataCursor& cursor_;
};

}  // namespace

// ---------------------------------------------------------------- the value

TBlobBuffer::TBlobBuffer(TDataCursor* cursor) : Cursor(cursor), Handle(NewHandle()) {}

// Growing fills the new bytes with zeros. An unchanged size returns early and leaves Modified
// alone, so truncating an already empty value doesn't cause a write at posting.
void TBlobBuffer::SetSize(int32_t n) {
  n = std::max(n, 0);
  if (n == Size()) return;
  if (n == 0) {
    Data.clear();
    // clear() alone keeps the capacity, and an open value may have been large.
    Data.shrink_to_fit();
  } else {
    Data.resize(static_cast<size_t>(n), 0);
  }
  Modified = true;
}

// Needs FirstBlock and Revision set from the record. It follows the chain from the first block,
// which alone carries the total size, and leaves Data complete and Modified false, or raises.
void TBlobBuffer::LoadValue() {
  if (Cursor->IsRemote()) return RemoteLoadBlobValue(*Cursor, *this);
  const int32_t dataSize = Cursor->BlobBlockDataSize();
  for (;;) {
    TBlockHold hold(*Cursor);
    // A false result means starting again. The pointer is cleared first so that the hold doesn't
    // release a block the failed read didn't deliver.
    if (!Cursor->ReadBlobBlock(FirstBlock, false, 1, hold.block)) {
      hold.block = nullptr;
      continue;
    }
    if (hold.block->Owner() != Revision) Cursor->RaiseCursorError(kRecordChanged);
    // A negative stored size counts as empty; the copy loop is then skipped. The limit below is
    // computed in 64 bits because the block count times the data size can pass the 32-bit range:
    // 5,000,000 blocks of 500 bytes would be 2,500,000,000.
    const int32_t size = std::max(hold.block->TotalSize(), 0);
    // A value holds no more than every block of the file: a larger stored
    // size is damage, not a reason for memory.
    if (size > int64_t{Cursor->BlobBlockCount()} * dataSize) Cursor->RaiseCursorError(kBlobCorrupt);
    Data.assign(static_cast<size_t>(size), 0);
    int32_t sum = 0;
    bool restart = false;
    while (sum < size) {
      // The first block's owner was checked against the record above; a
      // later block of another owner is a broken chain, not a newer value.
      if (hold.block->Owner() != Revision) Cursor->RaiseCursorError(kBlobCorrupt);
      if (hold.block->PinCount > 1) Cursor->RaiseCursorError(kBlobCorrupt);
      // With 500 data bytes per block and a size of 1200, the passes copy 500, 500 and 200 bytes.
      const int32_t n = std::min(dataSize, size - sum);
      const int32_t got = hold.block->ReadData(0, n, Data.data() + sum);
      sum += got;
      // A short block or a zero link ends the walk early. The sum then stays below the size, and
      // the check after the loop raises kEndOfBlob.
      if (got < n || sum == size || hold.block->NextBlock() == 0) break;
      const int32_t link = hold.block->NextBlock();
      // The link comes from disk, so it is checked against the file's block range before it is
      // used for a read.
      if (link < 1 || link > Cursor->BlobBlockCount()) Cursor->RaiseCursorError(kBlobCorrupt);
      TBlock* next = nullptr;
      // Taken before the read, so that a failed read can tell whether the blob cache was dropped
      // meanwhile.
      const int32_t blobCounter = Cursor->Table->BlobChangeCounter();
      if (!Cursor->ReadBlobBlock(link, true, std::max(Cursor->BlobBlocksFor(size - sum), 1), next)) {
        // A resynchronisation that found the blob file changed dropped its
        // cache, the block in hand with it.
        if (Cursor->Table->BlobChangeCounter() != blobCounter) hold.block = nullptr;
        restart = true;
        break;
      }
      // The next block is already in hand before this one is let go.
      hold.Release();
      hold.block = next;
    }
    // The restart begins at the first block but keeps the same Revision. If another writer has
    // replaced the value, the owner check there raises kRecordChanged instead of mixing old and
    // new bytes.
    if (restart) continue;
    Modified = false;
    if (sum != size) Cursor->RaiseCursorError(kEndOfBlob);
    return;
  }
}

// Writes Data over the existing chain, block by block, and allocates further blocks only where
// that chain ends. The first block is reused, so a value already stored keeps its reference in the
// record. Revision must already hold the new number. WriteOpenBlobs sends empty values to
// FreeValue instead.
void TBlobBuffer::WriteValue() {
  const int32_t size = Size();
  const int32_t dataSize = Cursor->BlobBlockDataSize();
  TBlockHold hold(*Cursor);
  int32_t oldSize = 0;
  if (FirstBlock != 0) {
    while (!Cursor->ReadBlobBlock(FirstBlock, false, 1, hold.block)) hold.block = nullptr;
    hold.block->SetOwner(Revision);
    // The old size is read before SetTotalSize replaces it; it is needed below to work out how
    // many blocks are left in the old chain.
    oldSize = hold.block->TotalSize();
  } else {
    while (!Cursor->AllocateBlobBlock(hold.block)) hold.block = nullptr;
    // For a new value this is where the first block number becomes known.
    FirstBlock = hold.block->Number;
    hold.block->SetOwner(Revision);
  }
  hold.block->SetTotalSize(size);
  int32_t sum = 0;
  for (;;) {
    const int32_t n = std::min(dataSize, size - sum);
    hold.block->WriteData(0, n, Data.data() + sum);
    sum += n;
    if (sum == size || n == 0) break;
    TBlock* next = nullptr;
    const int32_t link = hold.block->NextBlock();
    // A nonzero link is a block of the old chain and is reused. Zero means the old chain is used
    // up, or the value is new.
    if (link != 0) {
      if (link < 1 || link > Cursor->BlobBlockCount()) Cursor->RaiseCursorError(kBlobCorrupt);
      while (!Cursor->ReadBlobBlock(link, true, std::max(Cursor->BlobBlocksFor(oldSize - sum), 1), next)) {
      }
    } else {
      while (!Cursor->AllocateBlobBlock(next)) {
      }
    }
    // Both directions are linked again even for a reused block, so old and newly allocated blocks
    // take the same path.
    hold.block->SetNextBlock(next->Number);
    next->SetPrevBlock(hold.block->Number);
    next->SetOwner(Revision);
    // Only the first block carries the value's size, which is where LoadValue reads it.
    next->SetTotalSize(0);
    hold.Release();
    hold.block = next;
  }
  if (sum != size) Cursor->RaiseCursorError(kEndOfBlob);
  const int32_t rest = hold.block->NextBlock();
  if (rest != 0) {
    // The old chain was longer: its surplus goes to the free chain.
    if (rest < 1 || rest > Cursor->BlobBlockCount()) Cursor->RaiseCursorError(kBlobCorrupt);
    const int32_t count = std::max(Cursor->BlobBlocksFor(oldSize - sum), 1);
    TBlock* next = nullptr;
    while (!Cursor->ReadBlobBlock(rest, true, count, next)) {
    }
    next->SetOwner(Revision);
    Cursor->Table->BlobFile->FreeChainFrom(Cursor, next, true, RecordNumber, Revision, count);
    // Ends the kept chain here; otherwise the last block would still lead into blocks that have
    // been freed.
    hold.block->SetNextBlock(0);
  }
  Modified = false;
}

// Gives the whole chain back. With FirstBlock at zero, a later RestoreBlobOffsets writes a
// reference that no longer points to a chain.
void TBlobBuffer::FreeValue() {
  if (FirstBlock != 0) Cursor->Table->FreeBlobChain(Cursor, FirstBlock, true, RecordNumber, Revision);
  FirstBlock = 0;
  Modified = false;
}

// ---------------------------------------------------------------- the cursor's side

namespace {

// Desc is usable as a blob field only when Code is zero.
struct TBlobField {
  TFieldDescriptor Desc;
  uint16_t Code = 0;
};

TBlobField LookUpBlobField(TDataCursor& cursor, uint16_t field, bool tableFieldList) {
  TBlobField result;
  tableFieldList ? cursor.GetTableFieldDesc(field, result.Desc) : cursor.GetFieldDesc(field, result.Desc);
  if (result.Desc.Type != kFieldBlob) result.Code = kNotBlobField;
  return result;
}

// The reference starts one byte after the field's offset; the revision follows it at offset 5.
int32_t BlobReference(const TFieldDescriptor& desc, const uint8_t* record) {
  return platform::GetI32(record + desc.Offset + 1);
}

// A field holding -7 finds the open value with handle 7. Zero or a positive number is not a handle
// and gives null, as does a handle whose value has been closed; callers turn null into an error
// code.
TBlobBuffer* FindOpenValue(const std::vector<TBlobBuffer*>& list, int32_t reference) {
  if (reference >= 0) return nullptr;
  const int32_t handle = NegateHandle(reference);
  for (TBlobBuffer* value : list)
    if (value->Handle == handle) return value;
  return nullptr;
}

}  // namespace

// Writes a reference into the field's bytes 1-4, keeping bytes 5-8.
static void WriteBlobReference(TDataCursor& cursor, uint16_t field, const TFieldDescriptor& desc, uint8_t* record,
                               bool tableFieldList, int32_t reference, bool isEmpty) {
  // The field writers get all eight bytes, so the revision is carried along. Without it the next
  // load would compare the blocks with a wrong number.
  uint8_t value[8];
  std::memcpy(value, record + desc.Offset + 1, sizeof value);
  platform::PutI32(value, reference);
  if (tableFieldList)
    cursor.WriteTableFieldValue(field, record, isEmpty, value);
  else
    cursor.WriteFieldValue(field, record, isEmpty, true, value);
}

// Opening a field that already holds a handle only adds to the open count and returns the current
// size, changes not yet posted included. Otherwise a new value is built from the stored reference
// and revision, and the field is switched to its handle. Each successful open needs its own
// FreeBlob, unless FreeAllBlobs drops the value.
uint16_t TDataCursor::OpenBlob(uint16_t field, uint8_t* record, bool, int32_t& size, bool temporary,
                               bool tableFieldList, uint8_t mode) {
  if (IsRemote() && !RemoteHoldsBlobValues(*this)) return RemoteOpenBlob(*this, field, record, size, temporary, tableFieldList, mode);
  size = 0;
  return WithReadAccess(*this, [&]() -> uint16_t {
    const TBlobField blob = LookUpBlobField(*this, field, tableFieldList);
    if (blob.Code != 0) return blob.Code;
    const int32_t reference = BlobReference(blob.Desc, record);
    if (reference < 0) {
      TBlobBuffer* open = FindOpenValue(OpenBlobs, reference);
      if (open == nullptr) return kInvalidBlobOffset;
      // Only a write open may change how long the value lives; another reader leaves the flag as
      // it was.
      if (mode == TBlobBuffer::kModeWrite) open->Temporary = temporary;
      open->AddRef();
      size = open->Size();
      return 0;
    }
    // The limit applies to new values only, so a field that is already open can be opened again at
    // 128.
    if (OpenBlobs.size() >= kMaxOpenBlobs) return kTooManyBlobs;
    auto value = std::make_unique<TBlobBuffer>(this);
    value->FieldNumber = static_cast<uint16_t>(blob.Desc.Number);
    value->FirstBlock = reference;
    value->Mode = mode;
    value->Temporary = temporary;
    value->Revision = platform::GetI32(record + blob.Desc.Offset + 5);
    value->RecordNumber = GetRecordLink(record);
    // The unique_ptr still owns the value here. If loading raises, the value is destroyed, and
    // neither OpenBlobs nor the record has changed.
    if (value->FirstBlock != 0) value->LoadValue();
    value->OpenCount = 1;
    size = value->Size();
    TIndexDescriptor text;
    GetIndexDesc(kSysTextSlot, text);
    // For a field listed in the kSysTextSlot index descriptor, the copy is taken before the caller
    // can change the value. Zero entries are passed over.
    for (uint16_t number : text.FieldNumbers)
      if (number != 0 && number == value->FieldNumber) value->SaveOpenedCopy();
    const int32_t handle = value->Handle;
    // From here on the list owns the value, and FreeBlob or FreeAllBlobs deletes it.
    OpenBlobs.push_back(value.release());
    WriteBlobReference(*this, field, blob.Desc, record, tableFieldList, NegateHandle(handle), size == 0);
    return 0;
  });
}

// Undoes one open. While others remain, the field keeps the handle. The last close puts the first
// block number back and deletes the value without writing it, so changes not posted by then are
// lost.
uint16_t TDataCursor::FreeBlob(uint16_t field, uint8_t* record, bool remoteFlag, bool tableFieldList) {
  if (IsRemote() && !RemoteHoldsBlobValues(*this)) return RemoteFreeBlob(*this, field, record, remoteFlag, tableFieldList);
  const TBlobField blob = LookUpBlobField(*this, field, tableFieldList);
  if (blob.Code != 0) return blob.Code;
  TBlobBuffer* value = FindOpenValue(OpenBlobs, BlobReference(blob.Desc, record));
  if (value == nullptr) return kInvalidBlobHandle;
  value->Release();
  if (value->OpenCount > 0) {
    WriteBlobReference(*this, field, blob.Desc, record, tableFieldList, NegateHandle(value->Handle), false);
    return 0;
  }
  WriteBlobReference(*this, field, blob.Desc, record, tableFieldList, value->FirstBlock, false);
  OpenBlobs.erase(std::find(OpenBlobs.begin(), OpenBlobs.end(), value));
  delete value;
  return 0;
}

// Copies as much as the value holds. A request past the end still delivers the part that exists
// and returns kEndOfBlob: at size 120, offset 100 and length 50 give count 20. An offset beyond
// the end gives count 0. The sum is taken in 64 bits so that it can't overflow.
uint16_t TDataCursor::GetBlob(uint16_t field, const uint8_t* record, bool tableFieldList, int32_t& count,
                              int32_t length, uint8_t* destination, int32_t offset) {
  if (IsRemote() && !RemoteHoldsBlobValues(*this)) return RemoteGetBlob(*this, field, record, tableFieldList, count, length, destination, offset);
  count = 0;
  const TBlobField blob = LookUpBlobField(*this, field, tableFieldList);
  if (blob.Code != 0) return blob.Code;
  TBlobBuffer* value = FindOpenValue(OpenBlobs, BlobReference(blob.Desc, record));
  if (value == nullptr) return kInvalidBlobHandle;
  uint16_t result = 0;
  if (static_cast<int64_t>(offset) + length <= value->Size()) {
    count = length;
  } else {
    result = kEndOfBlob;
    count = offset < value->Size() ? value->Size() - offset : 0;
  }
  if (count > 0) std::memcpy(destination, value->DataPointer() + offset, static_cast<size_t>(count));
  return result;
}

// Writes into the open value and grows it when needed. Ten bytes at offset 5 of an empty value
// make it 15 bytes long, the first five zero. The field is written again so that its empty state
// follows the new size.
uint16_t TDataCursor::PutBlob(uint16_t field, uint8_t* record, bool tableFieldList, int32_t length,
                              const uint8_t* source, int32_t offset) {
  if (IsRemote() && !RemoteHoldsBlobValues(*this)) return RemotePutBlob(*this, field, record, tableFieldList, length, source, offset);
  const TBlobField blob = LookUpBlobField(*this, field, tableFieldList);
  if (blob.Code != 0) return blob.Code;
  TBlobBuffer* value = FindOpenValue(OpenBlobs, BlobReference(blob.Desc, record));
  if (value == nullptr) return kInvalidBlobHandle;
  if (static_cast<int64_t>(offset) + length > value->Size()) value->SetSize(offset + length);
  if (length > 0) {
    std::memcpy(value->DataPointer() + offset, source, static_cast<size_t>(length));
    value->Modified = true;
  }
  WriteBlobReference(*this, field, blob.Desc, record, tableFieldList, NegateHandle(value->Handle),
                     value->Size() == 0);
  return 0;
}

// Sets the size in either direction: a newSize above the current size extends the value with
// zeros. The chain in the file stays as it is until WriteOpenBlobs.
uint16_t TDataCursor::TruncateBlob(uint16_t field, uint8_t* record, bool tableFieldList, int32_t newSize) {
  if (IsRemote() && !RemoteHoldsBlobValues(*this)) return RemoteTruncateBlob(*this, field, record, tableFieldList, newSize);
  const TBlobField blob = LookUpBlobField(*this, field, tableFieldList);
  if (blob.Code != 0) return blob.Code;
  TBlobBuffer* value = FindOpenValue(OpenBlobs, BlobReference(blob.Desc, record));
  if (value == nullptr) return kInvalidBlobHandle;
  value->SetSize(newSize);
  WriteBlobReference(*this, field, blob.Desc, record, tableFieldList, NegateHandle(value->Handle), newSize == 0);
  return 0;
}

// Works only on an open value; a field that still holds a block reference gives
// kInvalidBlobHandle.
uint16_t TDataCursor::GetBlobSize(uint16_t field, const uint8_t* record, bool tableFieldList, int32_t& size) {
  if (IsRemote() && !RemoteHoldsBlobValues(*this)) return RemoteGetBlobSize(*this, field, record, tableFieldList, size);
  size = 0;
  const TBlobField blob = LookUpBlobField(*this, field, tableFieldList);
  if (blob.Code != 0) return blob.Code;
  TBlobBuffer* value = FindOpenValue(OpenBlobs, BlobReference(blob.Desc, record));
  if (value == nullptr) return kInvalidBlobHandle;
  size = value->Size();
  return 0;
}

// Compares addresses only and never reads through the pointer.
bool TDataCursor::IsOpenBlob(const TBlobBuffer* value) const {
  return std::find(OpenBlobs.begin(), OpenBlobs.end(), value) != OpenBlobs.end();
}

// Drops values whatever their open count: every one, or just the temporary ones. Record buffers
// are not touched, so a handle left in one finds no value afterwards.
void TDataCursor::FreeAllBlobs(bool all, bool) {
  if (IsRemote() && !RemoteHoldsBlobValues(*this)) return RemoteFreeAllBlobs(*this, all);
  // Runs backwards because erasing an element moves only those behind it, which have been visited
  // already.
  for (size_t i = OpenBlobs.size(); i-- > 0;) {
    TBlobBuffer* value = OpenBlobs[i];
    if (!all && !value->Temporary) continue;
    OpenBlobs.erase(OpenBlobs.begin() + static_cast<std::ptrdiff_t>(i));
    delete value;
  }
}

// Closes one open for each field of the record that holds a handle. Null fields and stored
// references are skipped, since FreeBlob would answer them with an error.
void TDataCursor::FreeRecordBlobs(uint8_t* record) {
  for (const TFieldDescriptor& field : FieldList) {
    if (field.Type != kFieldBlob) continue;
    bool isNull = false;
    ReadFieldValueOfDesc(field, record, isNull, nullptr);
    if (isNull || BlobReference(field, record) >= 0) continue;
    CheckBlobResult(FreeBlob(static_cast<uint16_t>(field.Number), record, false, false), field.Name);
  }
}

// Replaces handles by block numbers, since a handle means nothing outside this cursor. The values
// stay open.
void TDataCursor::RestoreBlobOffsets(uint8_t* record, bool tableFieldList) {
  for (TBlobBuffer* value : OpenBlobs) {
    TFieldDescriptor desc;
    tableFieldList ? GetTableFieldDesc(value->FieldNumber, desc) : GetFieldDesc(value->FieldNumber, desc);
    WriteBlobReference(*this, value->FieldNumber, desc, record, tableFieldList, value->FirstBlock, false);
  }
}

// An unchanged value keeps its revision, because its blocks are not rewritten and must go on
// matching the record.
void TDataCursor::AssignBlobRevisions(uint8_t* record, bool tableFieldList) {
  for (TBlobBuffer* value : OpenBlobs) {
    if (!value->Modified) continue;
    value->Revision = NextBlobRevision();
    TFieldDescriptor desc;
    tableFieldList ? GetTableFieldDesc(value->FieldNumber, desc) : GetFieldDesc(value->FieldNumber, desc);
    platform::PutI32(record + desc.Offset + 5, value->Revision);
  }
}

// Returns whether a value was written or freed. An emptied value gives its chain back instead of
// storing a chain of length zero.
bool TDataCursor::WriteOpenBlobs() {
  bool written = false;
  int32_t previousRecord = 0;
  bool seen = false;
  for (TBlobBuffer* value : OpenBlobs) {
    if (!value->Modified) continue;
    // Changed values must belong to one record: 4 followed by 9 raises, while 0 followed by 9
    // passes.
    if (seen && previousRecord != 0 && value->RecordNumber != previousRecord) RaiseCursorError(kBlobCorrupt);
    seen = true;
    previousRecord = value->RecordNumber;
    if (value->Size() == 0)
      value->FreeValue();
    else
      value->WriteValue();
    written = true;
  }
  return written;
}

// Frees nothing in the file itself: it opens each blob field as a temporary value and cuts it to
// zero, which marks a nonempty one as changed. WriteOpenBlobs then frees the chains.
void TDataCursor::EmptyRecordBlobs(uint8_t* record) {
  // Runs on every delete, so the table's own descriptors are read in place
  // and only a blob field's name is copied.
  for (int32_t n = 1; n <= TableFieldCount(); ++n) {
    TFieldDescriptor copy;
    const TFieldDescriptor* desc = HeldTableFieldDesc(static_cast<uint16_t>(n));
    if (desc == nullptr) {
      GetTableFieldDesc(static_cast<uint16_t>(n), copy);
      desc = &copy;
    }
    if (desc->Type != kFieldBlob) continue;
    const std::string name = desc->Name;
    int32_t size = 0;
    CheckBlobResult(OpenBlob(static_cast<uint16_t>(n), record, false, size, true, true, TBlobBuffer::kModeWrite),
                    name);
    CheckBlobResult(TruncateBlob(static_cast<uint16_t>(n), record, true, 0), name);
  }
}

// Reads a value without putting a handle into the record, which stays const. Null gives false; a
// reference of zero gives true with an empty value. If the field is open, the result is the copy
// in memory, unposted changes included.
bool TDataCursor::ReadWholeBlob(const TFieldDescriptor& field, const uint8_t* record, std::vector<uint8_t>& value) {
  value.clear();
  bool isNull = false;
  ReadFieldValueOfDesc(field, record, isNull, nullptr);
  if (isNull) return false;
  const int32_t reference = BlobReference(field, record);
  if (reference < 0) {
    TBlobBuffer* open = FindOpenValue(OpenBlobs, reference);
    if (open == nullptr) RaiseCursorError(kInvalidBlobHandle, field.Name);
    value = open->Data;
    return true;
  }
  if (reference == 0) return true;
  // This value never enters OpenBlobs; it lives only for this call, and its data is moved out
  // rather than copied.
  TBlobBuffer stored(this);
  stored.FirstBlock = reference;
  stored.Revision = platform::GetI32(record + field.Offset + 5);
  stored.RecordNumber = GetRecordLink(record);
  stored.LoadValue();
  value = std::move(stored.Data);
  return true;
}

}  // namespace storage
