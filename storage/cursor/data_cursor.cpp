/*
 * Opens a table through its database object and keeps one position in it, along with the field
 * list, key order, range, filters and record buffer that go with that position. Page, record and
 * blob block calls pass to the shared table object obtained by OpenCursor, while a remote cursor
 * hands opening, closing, cloning and refreshing to the remote functions. Three change counters
 * are remembered at open; read access compares them with the table's and, when they differ,
 * recounts and returns to the bookmarked record. Properties are stored first, then the cursor is
 * opened, read accesses are begun and ended in pairs, and closing resets the state.
 */
#include "storage/cursor/data_cursor.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/bytes.h"
#include "storage/expressions/exp_token.h"
#include "storage/expressions/field_types.h"
#include "storage/expressions/expression_evaluator.h"
#include "storage/expressions/expression_parser.h"
#include "storage/expressions/expression_tree.h"
#include "storage/files/blob_file.h"
#include "storage/files/file_handler.h"
#include "storage/files/table_scrambler.h"
#include "storage/index/index_page.h"
#include "storage/remote/remote_cursor.h"
#include "storage/runtime/engine_error.h"
#include "storage/runtime/path_utils.h"
#include "storage/runtime/text_utils.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"
#include "storage/tables/open_table.h"

namespace storage {
namespace {

constexpr uint16_t kTableInUse = 10031;
constexpr uint16_t kPasswordRequired = 10498;
constexpr uint16_t kNoSuchField = 9985;
constexpr char kDataExtension[] = ".DAT";

// Host sessions hand the cursors still registered with a database object to
// this when the object goes.
const bool kDeleterRegistered = RegisterDataCursorDeleter([](TDataCursor* cursor) { delete cursor; });

std::string CutTo(const std::string& text, size_t n) { return text.substr(0, Utf8FitLength(text, n)); }

// The stored header of a closed cursor's table, read straight from its
// data file.
TDataFileHeader ReadStoredHeader(const TDataCursor& cursor) {
  // A remote header arrives as the same kSize bytes that stand at the start of the data file, so
  // both ways share one decoder.
  if (cursor.IsRemote()) {
    uint8_t bytes[TDataFileHeader::kSize] = {};
    RemoteReadTableHeader(const_cast<TDataCursor&>(cursor), bytes);
    return TDataFileHeader::DecodeFrom(bytes);
  }
  TFileHandler file;
  file.InMemory = cursor.InMemory;
  file.FileName = ForceFileExt(cursor.Database->Path + cursor.TableName, kDataExtension, kDataExtension);
  file.OpenFile();
  uint8_t bytes[TDataFileHeader::kSize] = {};
  {
    // The inner block ends the lock before CloseFile runs, so the guard gives it up while the file
    // is still open.
    TFileLockGuard guard(file);
    file.SeekTo(0, 0);
    file.ReadBytes(bytes, TDataFileHeader::kSize, false);
  }
  file.CloseFile();
  return TDataFileHeader::DecodeFrom(bytes);
}

std::string Unscrambled(std::string text) {
  if (!text.empty())
    ScrambleBuffer(reinterpret_cast<uint8_t*>(text.data()), static_cast<uint32_t>(text.size()),
                   ScramblerKey().Password);
  return text;
}

}  // namespace

std::string CursorTableName(const std::string& name) { return ExtractBareName(name, kDataExtension); }

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  // Names are compared under locale 0 and sort 0, not under a table's own language, so the answer
  // does not depend on which table is open.
  return CompareLocaleText(0, 0, a.c_str(), b.c_str(), 0, true) == 0;
}

// ---------------------------------------------------------------- life

TDataCursor::TDataCursor(TDataDirectory* database)
    : Database(database),
      Parser(std::make_unique<TExpressionParser>()),
      VisibleSet(AcquireRecordsBitmap()),
      RangeSet(AcquireRecordsBitmap()),
      LiveSet(AcquireRecordsBitmap()) {
  StopWords.SetSorted(true);
  StopWords.Duplicates = TLanguageStringList::TDuplicates::kIgnore;
  if (Database->Session->IsRemote) RemoteState = std::make_unique<TRemoteCursorState>();
  // Registering comes last: if acquiring a bitmap or the remote state throws, the database is not
  // left with a pointer to a cursor that was never finished.
  Database->AddCursor(this);
}

TDataCursor::~TDataCursor() {
  try {
    CloseCursor(true);
  } catch (...) {
    // Freeing cannot fail; the close has reset the cursor all the same.
  }
  if (IsRemote()) RemoteFreeCursor(*this);
  ReleaseRecordsBitmap(VisibleSet);
  ReleaseRecordsBitmap(RangeSet);
  ReleaseRecordsBitmap(LiveSet);
  // The cursor leaves the database's list last, since the close above still works through
  // Database.
  Database->RemoveCursor(this);
}

TDataSession& TDataCursor::Session() const { return *Database->Session; }

std::string TDataCursor::GetDatabaseName() const { return Database->GetDisplayName(); }

void TDataCursor::RaiseCursorError(uint16_t code, const std::string& field, const std::string& index) const {
  RaiseEngineError(code, {.database = GetDatabaseName(), .table = TableName, .field = field, .index = index});
}

void TDataCursor::CheckFieldResult(uint16_t code, const std::string& text) const {
  if (code == 0) return;
  // The text goes into the message's extra part, not its field part as in CheckBlobResult. Code 0
  // means success in both.
  RaiseEngineError(code, {.database = GetDatabaseName(), .table = TableName, .extra = text});
}

void TDataCursor::CheckBlobResult(uint16_t code, const std::string& fieldName) const {
  if (code == 0) return;
  RaiseCursorError(code, fieldName);
}

// ---------------------------------------------------------------- properties

void TDataCursor::RequireClosed() const {
  // The guard of the Store functions. OpenCursor reads these properties once to build its open
  // flags, so a change on an open cursor would no longer match the way the table was opened.
  if (Open) RaiseCursorError(kTableInUse);
}

void TDataCursor::StoreTableName(const std::string& name) {
  RequireClosed();
  if (name != TableName) TableName = CursorTableName(name);
}

void TDataCursor::StoreExclusive(bool value) {
  RequireClosed();
  Exclusive = value;
}

void TDataCursor::StoreExclusiveClone(bool value) {
  RequireClosed();
  ExclusiveClone = value;
}

void TDataCursor::StoreReadOnly(bool value) {
  RequireClosed();
  ReadOnly = value;
}

void TDataCursor::StoreInMemory(bool value) {
  RequireClosed();
  InMemory = value;
}

void TDataCursor::StoreSourceTable(bool value) {
  RequireClosed();
  SourceTable = value;
}

void TDataCursor::StoreTemporary(bool value) {
  RequireClosed();
  Temporary = value;
}

void TDataCursor::SuppressAutoInc(bool value) {
  // HasAutoIncrement is worked out at open and cleared at close, so on a closed cursor, or a table
  // without such a field, the call does nothing.
  if (IsRemote() && HasAutoIncrement && value != SuppressAutoIncrement) return RemoteSuppressAutoInc(*this, value);
  if (HasAutoIncrement && value != SuppressAutoIncrement) SuppressAutoIncrement = value;
}

// ---------------------------------------------------------------- open and close

void TDataCursor::OpenCursor() {
  if (Open) return;
  if (IsRemote()) return RemoteOpenCursor(*this);
  FieldList.clear();
  TTableOpenFlags flags{.SourceTable = SourceTable,
                        .ResultSet = ResultSet,
                        .Temporary = Temporary,
                        .InMemory = InMemory,
                        .ExclusiveClone = ExclusiveClone,
                        .Exclusive = Exclusive};
  TDataTable* table = nullptr;
  const int32_t result = Database->OpenTable(TableName, table, flags);
  // A negative result is an error code with its sign turned: -10031 is raised as 10031. Zero and
  // above mean that the table is open.
  if (result < 0) RaiseCursorError(static_cast<uint16_t>(-result));
  Table = table;
  // Set before the try block, because CloseCursor returns at once while Open is false; a failure
  // further down would then leave the table open.
  Open = true;
  try {
    if (Table->ReadOnly) ReadOnly = true;
    // ReadOnlyFiles goes further than ReadOnly: it also switches off read locks and change
    // detection for this cursor.
    if (Table->ReadOnlyAttribute) ReadOnlyFiles = ReadOnly = true;
    if (!RepairMode && !RestructureMode) {
      // The headers are checked under a read lock by the table's first opener. A later opener
      // shares the checked table object, and a transaction that has already written since the open
      // skips the check too. The lock is given up on failure as well, before the error travels on.
      if (Table->OpenCount == 1 && !(Table->InTransaction && Table->WrittenSinceOpen)) {
        Table->LockForRead();
        try {
          Table->CheckFileHeaders();
        } catch (...) {
          Table->UnlockForRead();
          throw;
        }
        Table->UnlockForRead();
      }
    } else {
      Table->CheckFileVersions(RepairMode);
    }
    // Goes round until the session holds the table's password or AskPassword returns false. A
    // wrong answer thus leads to another question, and a table that is not encrypted never enters
    // the loop.
    while (TableEncrypted()) {
      if (Session().HasPassword(Table->GetPassword())) break;
      if (!AskPassword()) RaiseCursorError(kPasswordRequired);
    }
    LanguageId = static_cast<uint16_t>(Table->LanguageId());
    SortId = static_cast<uint16_t>(Table->SortId());
    GetCollationMap(LanguageId, SortId, CollationMap.data());
    FieldCount = static_cast<uint16_t>(Table->FieldCount());
    RecordSize = static_cast<uint16_t>(Table->RecordSize());
    // Taken before the fields and counts below are read, so a change that arrives in between still
    // shows as a difference at the next read access.
    SnapshotChangeCounts();
    BuildFieldList();
    RecordBuffer = NewRecordBuffer();
    RecordBuffer->SetSize(RecordSize);
    Leaf.Clear();
    EntryPosition = 1;
    RecordNumber = 1;
    RangeFirst = 1;
    // The starting range spans the whole table: 120 records give 1 to 120. An empty table gives 1
    // to 0, a range that ends before it starts.
    RangeLast = TableRecordCount();
    RangeActive = false;
    // Both key buffers have their full size even without a range, so SetRange and cloning can work
    // with plain pointers to them.
    RangeStartKey.assign(kRangeKeySize, 0);
    RangeEndKey.assign(kRangeKeySize, 0);
    Filtered = false;
    VisibleCount = 0;
    VisibleCountStale = false;
    Bof = Eof = false;
    // A repair stops here, before an index is selected or a record is read, as neither can be
    // relied on in a damaged table.
    if (RepairMode) return;
    if (Table->IndexRecreated) RebuildDeletedIndex();
    SelectIndexNumber(SourceTable ? kNoIndex : 0);
    if (IsNaturalOrder()) {
      // Natural order counts as filtered even when there is no filter, so its bounds, bitmaps and
      // record count are made before SetToBegin looks for the first record.
      Filtered = true;
      ComputeRangeBounds();
      BuildFilterBitmaps();
      CountFilteredRecords();
    }
    SetToBegin();
  } catch (...) {
    try {
      CloseCursor(true);
    } catch (...) {
      // the open's own failure is the one to report
    }
    throw;
  }
}

void TDataCursor::CloseCursor(bool discardTemporary) {
  if (!Open) return;
  if (IsRemote()) return RemoteCloseCursor(*this);
  // The cursor's own state is reset whatever fails on the way; the first
  // failure is raised at the end.
  std::exception_ptr failure;
  auto step = [&](auto&& action) {
    try {
      action();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  };
  // Blobs and filters go while Table is still set, so that their release can still reach the
  // table.
  step([&] { FreeAllBlobs(true); });
  step([&] { DropAllFilters(); });
  Filtered = false;
  for (TRecordsBitmap* bitmap : {VisibleSet.get(), RangeSet.get(), LiveSet.get()})
    if (bitmap != nullptr) bitmap->ClearAll();
  RangeActive = false;
  RangeStartKey.clear();
  RangeEndKey.clear();
  // This too has to come before Table is cleared: FreeRecordBuffer hands the object back to the
  // table, and without one it would just drop the pointer.
  if (RecordBuffer != nullptr) FreeRecordBuffer(RecordBuffer);
  Leaf.Clear();
  EntryPosition = RecordNumber = RangeFirst = RangeLast = VisibleCount = 0;
  VisibleCountStale = false;
  PhysicalRecord = 0;
  Bof = Eof = false;
  step([&] { SaveTextIndexParams(); });
  // The cursor lets go of the table before closing it, so even when CloseTable fails, no pointer
  // to a table it has given up remains.
  TDataTable* table = Table;
  Table = nullptr;
  step([&] {
    const int32_t result = Database->CloseTable(table, discardTemporary, ResultSet, SourceTable);
    if (result < 0) RaiseCursorError(static_cast<uint16_t>(-result));
  });
  ResetAfterClose();
  Open = false;
  if (failure) std::rethrow_exception(failure);
}

void TDataCursor::ResetAfterClose() {
  LanguageId = SortId = 0;
  // The field list and key fields go before the key order is blanked. FreeIndexInfo gives lent key
  // fields back to their slot, so the slot's kept copy stays whole.
  FreeFieldList();
  FreeIndexInfo();
  KeyOrder = TKeyOrder{};
  FieldCount = RecordSize = 0;
  HasValidityChecks = HasDefaults = HasExpressionFields = HasAutoIncrement = false;
  ClearCallbacks();
}

std::unique_ptr<TDataCursor> TDataCursor::NewCursorLikeThis() { return std::make_unique<TDataCursor>(Database); }

namespace {

// Columns of a copied filter read through the cursor that holds the copy.
void RebindColumns(TExpToken* node, TDataCursor* from, TDataCursor* to) {
  // Walks the whole tree and changes just the sources that point at the old cursor; columns bound
  // elsewhere stay. Without this, the clone's filter would read its columns through the original
  // cursor, which may be on another record or already gone.
  if (node == nullptr) return;
  if (auto* cursor = std::get_if<TDataCursor*>(&node->Source); cursor != nullptr && *cursor == from)
    node->Source = to;
  for (TExpToken* child : {node->Left.get(), node->Right.get(), node->Third.get()}) RebindColumns(child, from, to);
  for (TExpNode& argument : node->Arguments) RebindColumns(argument.get(), from, to);
}

}  // namespace

std::unique_ptr<TDataCursor> TDataCursor::CloneCursor() {
  BeginReadAccess();
  try {
    std::unique_ptr<TDataCursor> clone;
    if (IsRemote()) {
      // The server clones its own cursor, so an exclusive one shares its
      // table with the clone as a local one does.
      clone = NewCursorLikeThis();
      RemoteCloneCursor(*this, *clone);
    } else {
      clone = NewCursorLikeThis();
      clone->StoreTableName(TableName);
      clone->StoreExclusive(Exclusive);
      // Set just when the original is exclusive. The flag goes to OpenTable with the open, and it
      // makes the clone take read locks and compare change counters, which a plain exclusive
      // cursor skips, since here two cursors share the table.
      clone->StoreExclusiveClone(Exclusive);
      clone->StoreReadOnly(ReadOnly);
      clone->StoreInMemory(InMemory);
      clone->StoreResultSet(ResultSet);
      clone->StoreSourceTable(SourceTable);
      clone->OpenCursor();
      // OpenCursor built the list from the table; this cursor's own list may differ, as in a
      // result set, so it replaces that one.
      clone->SetFieldDescs(FieldCount, FieldList);
      // Having no index at all can be chosen only by number. An internal primary order is natural
      // order too, but it has slot 0 and takes the other branch, by name.
      if (IsNaturalOrder() && IndexNumber() == kNoIndex)
        clone->SwitchIndexNumber(kNoIndex);
      else
        clone->SelectIndex(IndexName);
      if (RangeActive) clone->SetRange(true, RangeStartKey.data(), 0, RangeEndKey.data(), 0);
    }
    for (TFilter* filter : Filters) {
      // The tree is copied in depth, so each cursor owns its filters and either one can be freed
      // first. The copy is activated just when the original is active.
      TExpNode tree = CopyExpressionTree(filter->Expression.get());
      RebindColumns(tree.get(), this, clone.get());
      TFilter* copy = clone->AddExprFilter(filter->CallbackData, nullptr, std::move(tree), true, filter->Callback,
                                           filter->AfterOthers, filter->SelectiveOnly, filter->CountRanges, false,
                                           false);
      if (filter->Active) clone->ActivateFilter(copy);
    }
    // Positioning comes after index, range and filters, because those decide which records the
    // clone can stand on.
    clone->SetToCursor(*this);
    EndReadAccess();
    return clone;
  } catch (...) {
    try {
      EndReadAccess();
    } catch (...) {
    }
    throw;
  }
}

void TDataCursor::Refresh() {
  if (IsRemote()) return RemoteRefresh(*this);
  try {
    // True means that the lock found changes and has already recounted and repositioned. Otherwise
    // the same work is done here, so a refresh recounts in either case. The bookmark is read
    // first, as Recount may alter the position it describes.
    if (!LockForReadAndSync()) {
      const std::vector<uint8_t> bookmark = ReadBookmark();
      Recount();
      SetToBookmark(bookmark, true, true);
    }
  } catch (...) {
    try {
      EndReadAccess();
    } catch (...) {
    }
    throw;
  }
  EndReadAccess();
}

// ---------------------------------------------------------------- change detection

void TDataCursor::SnapshotChangeCounts() {
  // The index counter is converted to int32_t here and in TableChanged alike, so equal counters
  // compare equal.
  ChangeSnapshots = {Table->DataChangeCounter(), static_cast<int32_t>(Table->IndexChangeCounter()),
                     Table->BlobChangeCounter()};
}

bool TDataCursor::TableChanged() const {
  if ((Exclusive && !ExclusiveClone) || ReadOnlyFiles) return false;
  // A difference in either direction counts as a change, so a counter that wraps round is still
  // noticed.
  return ChangeSnapshots[0] != Table->DataChangeCounter() ||
         ChangeSnapshots[1] != static_cast<int32_t>(Table->IndexChangeCounter()) ||
         ChangeSnapshots[2] != Table->BlobChangeCounter();
}

bool TDataCursor::ResyncIfChanged() {
  // A post's own changes raise the counters; resynchronising in the middle
  // of it would reload another record into the image being posted.
  if (InWriteAccess || !TableChanged()) return false;
  // The snapshot comes before the recount, so a nested read access during Recount or SetToBookmark
  // finds no difference and does not start a second resync.
  SnapshotChangeCounts();
  const std::vector<uint8_t> bookmark = ReadBookmark();
  Recount();
  SetToBookmark(bookmark, true, true);
  return true;
}

void TDataCursor::BeginReadAccess() {
  if (IsRemote() || (Exclusive && !ExclusiveClone) || ReadOnlyFiles) return;
  // Strict detection asks the table for a read lock and learns from it whether something changed.
  // Otherwise the counters are compared without a lock, which costs less.
  if (Session().StrictChangeDetection)
    LockForReadAndSync();
  else
    ResyncIfChanged();
}

void TDataCursor::EndReadAccess() {
  // The conditions mirror BeginReadAccess. Table can be null here when the action inside the
  // bracket closed the cursor; there is then nothing to unlock.
  if (IsRemote() || Table == nullptr || (Exclusive && !ExclusiveClone) || ReadOnlyFiles) return;
  Table->UnlockForRead();
}

bool TDataCursor::LockForReadAndSync() {
  if (IsRemote() || (Exclusive && !ExclusiveClone) || ReadOnlyFiles || InWriteAccess) return false;
  // The bookmark is read before the lock, while the cursor still matches the state it last saw;
  // taking the lock may bring in the table's new state.
  const std::vector<uint8_t> bookmark = ReadBookmark();
  const bool tableChanged = Table->LockForRead();
  // Two signs are checked: the lock's own answer, and the counters, which also show changes made
  // through another cursor on the same table object. False here leaves the lock held, while the
  // early return above takes none; true means locked and resynchronised.
  if (!tableChanged && !TableChanged()) return false;
  SnapshotChangeCounts();
  Recount();
  SetToBookmark(bookmark, true, true);
  return true;
}

// ---------------------------------------------------------------- header getters

int32_t TDataCursor::GetLastAutoIncValue() {
  // This and the getters below answer from the table while open. When closed, each call reads the
  // header anew, so TableName must be set and several calls mean several file reads.
  return Open ? Table->LastRecordId() : ReadStoredHeader(*this).LastRecordId;
}

int32_t TDataCursor::GetBlobBlockSize() {
  return Open ? Table->BlobBlockSize() : static_cast<int32_t>(ReadStoredHeader(*this).BlobBlockSize);
}

int32_t TDataCursor::GetLocaleId() { return Open ? LanguageId : ReadStoredHeader(*this).LanguageId; }

int32_t TDataCursor::GetSortId() { return Open ? SortId : ReadStoredHeader(*this).SortId; }

int32_t TDataCursor::GetUserMajorVersion() {
  return Open ? Table->UserMajorVersion() : ReadStoredHeader(*this).UserMajorVersion;
}

int32_t TDataCursor::GetUserMinorVersion() {
  return Open ? Table->UserMinorVersion() : ReadStoredHeader(*this).UserMinorVersion;
}

bool TDataCursor::TableEncrypted() { return Open ? Table->IsEncrypted() : ReadStoredHeader(*this).Encrypted != 0; }

std::string TDataCursor::TableDescription() {
  if (Open) return Table->GetDescription();
  const TDataFileHeader header = ReadStoredHeader(*this);
  // The description is scrambled in the header just for an encrypted table; a plain one is
  // returned as stored.
  return header.Encrypted != 0 ? Unscrambled(header.Description) : header.Description;
}

std::string TDataCursor::TablePassword() {
  if (Open) return Table->GetPassword();
  const TDataFileHeader header = ReadStoredHeader(*this);
  // Without encryption the password is reported as empty, whatever the header's field holds.
  return header.Encrypted != 0 ? Unscrambled(header.Password) : std::string();
}

// ---------------------------------------------------------------- counts

int32_t TDataCursor::TableRecordCount() const { return Table->RecordCount(); }
// These counts and setters go straight to Table, so they need an open cursor.
int32_t TDataCursor::PhysicalRecordCount() const { return Table->PhysicalRecordCount(); }
int32_t TDataCursor::BlobBlockCount() const { return Table->BlobBlockCount(); }
void TDataCursor::SetRecordCount(int32_t n) { Table->SetRecordCount(n); }
void TDataCursor::IncRecordCount() { Table->IncRecordCount(); }
void TDataCursor::DecRecordCount() { Table->DecRecordCount(); }

bool TDataCursor::IsNaturalOrder() const {
  // Two cases count as natural order: no index selected, or slot 0 when the primary index is
  // internal.
  return IndexNumber() == kNoIndex || (IndexNumber() == 0 && IsPrimaryIndexInternal());
}

// KeySize may still describe the previous index, because SelectIndexNumber returns for kNoIndex
// without loading a descriptor; natural order therefore has its own fixed length.
uint16_t TDataCursor::GetKeyLength() const { return IsNaturalOrder() ? 4 : KeySize; }

int32_t TDataCursor::GetProgressStep() const { return Session().ProgressStepPercent(); }

int32_t TDataCursor::BlobBlockDataSize() { return GetBlobBlockSize() - kBlobBlockOverhead; }

int32_t TDataCursor::BlobBlocksFor(int32_t n) {
  const int32_t size = BlobBlockDataSize();
  // Rounds up. With 500 data bytes per block, 1000 bytes take 2 blocks, 1001 take 3 and 0 take
  // none. Using the remainder instead of adding size - 1 first avoids overflow for a value near
  // the int32_t limit.
  return n / size + (n % size != 0 ? 1 : 0);
}

void TDataCursor::ClearRecordBuffer(uint8_t* buffer) const { std::memset(buffer, 0, RecordSize); }

// ---------------------------------------------------------------- thin file operations

bool TDataCursor::ReadRootPage(TPage*& page, bool& restart) { return Table->GetRootPage(*this, page, restart); }

bool TDataCursor::ReadIndexPage(uint32_t number, TPage*& page) { return Table->GetPage(*this, number, false, page); }

void TDataCursor::ReleaseIndexPage(TPage* page) { Table->ReleasePage(page); }

bool TDataCursor::ReadTextParamPage(TPage*& page) {
  // The table sets restart when the read has to begin again, and the loop repeats until it does
  // not. ReadRootPage passes the flag on to its caller instead.
  bool restart = true;
  while (restart)
    if (!Table->GetTextParamPage(*this, page, restart)) return false;
  return true;
}

void TDataCursor::AllocateIndexPage(TPage*& page) { Table->AllocatePage(*this, page); }

void TDataCursor::FreeIndexPage(TPage* page) { Table->FreeIndexPage(*this, page); }

void TDataCursor::SetRootPage(uint32_t n) { Table->SetRootPage(IndexNumber(), n); }

void TDataCursor::SetTextParamPage(uint32_t n) { Table->SetTextParamPage(IndexNumber(), n); }

std::unique_ptr<TPage> TDataCursor::NewPageBuffer() { return Table->NewPageObject(); }

void TDataCursor::FreePageBuffer(std::unique_ptr<TPage>& page) {
  // A page may outlive the close, when no table is left to take it back; it is then simply
  // deleted.
  if (Table != nullptr)
    Table->FreePageObject(page);
  else
    page.reset();
}

TRecord* TDataCursor::NewRecordBuffer() { return Table->NewRecordObject(); }

void TDataCursor::FreeRecordBuffer(TRecord*& record) {
  if (Table != nullptr) {
    // The object goes back at the table's full record size, since the table may hand it out again
    // and a holder may have resized it.
    record->SetSize(static_cast<uint16_t>(Table->RecordSize()));
    Table->FreeRecordObject(record);
  }
  record = nullptr;
}

bool TDataCursor::ReadRecord(int32_t physicalNumber, bool readAheadAllowed, bool useCursorReadAhead,
                             int32_t direction, TRecord*& record) {
  return Table->GetRecord(this, physicalNumber, readAheadAllowed, useCursorReadAhead, direction, record);
}

void TDataCursor::ReleaseRecord(TRecord* record) { Table->ReleaseRecord(record); }

int32_t TDataCursor::NextFreeRecordSlot() { return Table->FirstFreeRecord(); }

bool TDataCursor::AllocateRecord(TRecord*& record) {
  if (!Table->AllocateRecord(this, record)) return false;
  record->SetSize(RecordSize);
  return true;
}

void TDataCursor::FreeRecordSlot(TRecord* record) { Table->FreeRecord(record); }

int32_t TDataCursor::NextRecordId() { return Table->NextRecordId(); }

void TDataCursor::SetLastRecordId(int32_t n) { Table->SetLastRecordId(n); }

int32_t TDataCursor::NextBlobRevision() { return Table->NextBlobRevision(); }

int32_t TDataCursor::GetRecordId(const uint8_t* buffer) { return platform::GetI32(buffer + kRecordIdOffset); }

void TDataCursor::SetRecordId(uint8_t* buffer, int32_t id) { platform::PutI32(buffer + kRecordIdOffset, id); }

int32_t TDataCursor::GetRecordLink(const uint8_t* buffer) { return platform::GetI32(buffer + kRecordLinkOffset); }

int32_t TDataCursor::GetBlobFieldWord(uint16_t field, const uint8_t* buffer, bool tableList) {
  TFieldDescriptor desc;
  tableList ? GetTableFieldDesc(field, desc) : GetFieldDesc(field, desc);
  // Skips the field's first byte and one 4-byte word to reach the second word: a field at offset
  // 40 has it in bytes 45 to 48. With tableList the number counts in the table's own field list,
  // otherwise in the cursor's, which can be ordered differently.
  return platform::GetI32(buffer + desc.Offset + 1 + 4);
}

void TDataCursor::SetBlobFieldWord(uint16_t field, uint8_t* buffer, bool tableList, int32_t value) {
  TFieldDescriptor desc;
  tableList ? GetTableFieldDesc(field, desc) : GetFieldDesc(field, desc);
  platform::PutI32(buffer + desc.Offset + 1 + 4, value);
}

bool TDataCursor::AllocateBlobBlock(TBlock*& block) { return Table->NewBlock(this, block); }

bool TDataCursor::ReadBlobBlock(int32_t n, bool readAhead, int32_t count, TBlock*& block) {
  return Table->GetBlock(this, n, count, readAhead, block);
}

void TDataCursor::ReleaseBlobBlock(TBlock* block) { Table->ReleaseBlock(block); }

// ---------------------------------------------------------------- field list

void TDataCursor::BuildFieldList() {
  HasAutoIncrement = HasValidityChecks = HasDefaults = HasExpressionFields = false;
  FieldList.clear();
  const int32_t count = Table->FieldCount();
  FieldList.reserve(static_cast<size_t>(count));
  const std::string database = CutTo(GetDatabaseName(), kQualifiedNameLength);
  for (int32_t n = 1; n <= count; ++n) {
    TFieldDescriptor desc = Table->GetFieldDescriptor(n);
    if (desc.IsAutoIncrement()) HasAutoIncrement = true;
    if (desc.Required || !desc.MinValue.empty() || !desc.MaxValue.empty()) HasValidityChecks = true;
    if (!desc.DefaultValue.empty()) HasDefaults = true;
    // An ordinary table gets its names made up here: field 2, Total, of Orders becomes
    // Orders.Total with source number 2. A result set keeps its stored names and gets just the
    // number, and one opened as a source table keeps all as stored.
    if (!ResultSet) {
      desc.QualifiedName = CutTo(TableName + "." + desc.Name, kQualifiedNameLength);
      desc.SourceFieldNumber = static_cast<uint16_t>(n);
      desc.DatabaseName = database;
    } else if (!SourceTable) {
      desc.SourceFieldNumber = static_cast<uint16_t>(n);
    }
    FieldList.push_back(std::move(desc));
  }
}

void TDataCursor::FreeFieldList() { FieldList.clear(); }

void TDataCursor::ComputeExpressionFields(uint8_t* buffer) {
  if (!HasExpressionFields) return;
  const TExpressionContext context{.Owner = this};
  for (const TFieldDescriptor& field : FieldList) {
    if (!field.Computed || field.Expression == nullptr) continue;
    TExpNode result = EvaluateExpression(static_cast<const TExpToken*>(field.Expression), buffer, context,
                                         &TDataCursor::ExpressionColumnValue, LanguageId, SortId);
    // A null result is written by passing no value at all. The node is released after the write,
    // because the pointer passed leads into it.
    if (result->IsNull)
      WriteFieldValueOfDesc(field, buffer, false, true, nullptr);
    else
      WriteFieldValueOfDesc(field, buffer, false, true, result->Value.get());
    ReleaseExpressionNode(result);
  }
}

bool TDataCursor::ExpressionColumnValue(const TExpressionContext& context, const uint8_t* record, TExpToken& node) {
  auto* cursor = static_cast<TDataCursor*>(context.Owner);
  // Reading a field below may lead back into an evaluation. The flag stops that second round at
  // once and leaves its node as it is; it is cleared on both ways out, or later evaluations would
  // all be skipped.
  if (cursor->Evaluating) return true;
  cursor->Evaluating = true;
  try {
    // A computed field's columns are bound to the source table, so they
    // name the table's fields, not the result's (a live result lists its
    // columns in select order). A tree that names no field of the table,
    // or a field of another kind than it says, must not read whatever
    // bytes lie at some other offset.
    const uint16_t number = node.FieldNumber;
    if (cursor->Table == nullptr || number == 0 || number > cursor->Table->FieldCount())
      cursor->RaiseCursorError(kNoSuchField, std::to_string(number));
    TFieldDescriptor desc;
    cursor->GetTableFieldDesc(number, desc);
    if ((node.DataType == kFieldBlob) != (desc.Type == kFieldBlob))
      cursor->RaiseCursorError(kNoSuchField, std::to_string(number));
    bool isNull = false;
    if (node.DataType == kFieldBlob) {
      // Without a value buffer this asks just for the null flag; the bytes come from
      // ReadWholeBlob, and when that returns false the value counts as null too.
      cursor->ReadFieldValueOfDesc(desc, record, isNull, nullptr);
      if (!isNull) {
        std::vector<uint8_t> value;
        isNull = !cursor->ReadWholeBlob(desc, record, value);
        // A memo gets one more byte so that it ends in zero: 10 bytes of text ask for a capacity
        // of 11, while Size stays 10.
        const size_t extra = desc.Subtype == kSubtypeMemo ? 1 : 0;
        node.SetValueCapacity(static_cast<int64_t>(value.size() + extra));
        std::fill_n(node.Value.get(), node.ValueCapacity, 0);
        if (!value.empty()) std::memcpy(node.Value.get(), value.data(), value.size());
        node.Size = static_cast<int32_t>(value.size());
      }
    } else {
      uint8_t value[kValueBufferSize] = {};
      cursor->ReadFieldValueOfDesc(desc, record, isNull, value);
      // Text is measured with its ending zero, so abc needs 4 bytes; other types take their stored
      // size, at least 1. The node's buffer grows when too small and is otherwise reused from
      // record to record.
      const size_t width = desc.Type == kFieldString ? std::strlen(reinterpret_cast<char*>(value)) + 1
                                                     : std::max<size_t>(desc.StoredSize, 1);
      if (node.ValueCapacity < width) node.SetValueCapacity(static_cast<int64_t>(width));
      std::memcpy(node.Value.get(), value, std::min<size_t>(width, kValueBufferSize));
    }
    node.IsNull = isNull;
  } catch (...) {
    cursor->Evaluating = false;
    throw;
  }
  cursor->Evaluating = false;
  return true;
}

// ---------------------------------------------------------------- index selection

void TDataCursor::SelectIndexNumber(uint8_t n) {
  // The slot is stored first, because IsNaturalOrder asks for the current one. An internal primary
  // order still loads its descriptor, while kNoIndex has none to load.
  KeyOrder.Slot = n;
  if (IsNaturalOrder()) {
    Filtered = true;
    if (n == kNoIndex) return;
  }
  LoadIndexInfo();
}

namespace {

// Whether two descriptors define the same keys; their page pointers may differ.
bool SameKeyDefinition(const TIndexDescriptor& a, const TIndexDescriptor& b) {
  return a.KeySize == b.KeySize && a.FieldCount == b.FieldCount && a.Descending == b.Descending &&
         a.CaseInsensitive == b.CaseInsensitive && a.Unique == b.Unique && a.Compression == b.Compression &&
         a.NoKeyCounts == b.NoKeyCounts && a.Temporary == b.Temporary && a.FieldNumbers == b.FieldNumbers &&
         a.FieldDescending == b.FieldDescending && a.Name == b.Name;
}

}  // namespace

void TDataCursor::LoadIndexInfo() {
  // Lent fields go back first. Otherwise the old slot's list would be overwritten below with the
  // new index's fields, and the slot would still be marked valid.
  ReturnKeyFields();
  KeyFieldCount = 0;
  // The index file keeps its descriptors decoded; read in place, as an
  // index switch happens several times per posted record.
  static const TIndexDescriptor kNone{};
  const uint8_t slot = IndexNumber();
  const TIndexDescriptor& desc = slot == kNoIndex ? kNone : Table->IndexFile->DescriptorOf(slot);
  IndexName = desc.Name;
  KeySize = desc.KeySize;
  // The limit keeps a damaged count from running past the fixed arrays of KeyOrder.
  KeyFieldCount = std::min<uint8_t>(desc.FieldCount, kMaxKeyFields);
  IndexDescending = desc.Descending;
  FieldDescending = desc.FieldDescending;
  CaseInsensitive = desc.CaseInsensitive;
  IndexUnique = desc.Unique;
  Compression = desc.Compression;
  NoKeyCounts = desc.NoKeyCounts;
  TemporaryIndex = desc.Temporary;
  KeyOrder.Descending = desc.Descending;
  KeyOrder.LanguageId = LanguageId;
  KeyOrder.SortId = SortId;
  KeyOrder.FieldCount = KeyFieldCount;
  for (int i = 0; i < KeyFieldCount; ++i)
    KeyOrder.FieldDescending[static_cast<size_t>(i)] = desc.FieldDescending[static_cast<size_t>(i)] != 0;

  // The key fields come from the data file's own descriptors; what was
  // derived from them for this slot before still holds while neither they
  // nor the slot's descriptor changed.
  const bool keepable = slot < IndexInfos.size() && !RestructureMode && Table->DataFile != nullptr;
  if (keepable) {
    TIndexInfo& kept = IndexInfos[slot];
    // The kept fields hold just while the data file's field list, the language, the sort and the
    // key definition are all as they were; a change in one of them leads to a rebuild below.
    if (kept.Valid && kept.FieldListStamp == Table->DataFile->FieldDescriptors.Stamp() &&
        kept.LanguageId == LanguageId && kept.SortId == SortId && SameKeyDefinition(kept.Descriptor, desc)) {
      std::copy_n(kept.KeyOrderFields.begin(), KeyFieldCount, KeyOrder.Fields.begin());
      // Swapping avoids copying the descriptors and their strings. The slot is left without its
      // list until ReturnKeyFields swaps it back.
      KeyFields.swap(kept.Fields);
      KeyFieldsLentBy = slot;
      return;
    }
    // Marked invalid before the rebuild, so an error halfway does not leave the slot looking
    // usable.
    kept.Valid = false;
  }

  KeyFields.resize(KeyFieldCount);
  // Keys are built into buffers of the largest key: a damaged descriptor
  // that asks for more is a damaged table.
  auto refuse = [&] {
    // Key fields, their count and the key size are all cleared before the error is raised, so no
    // half-built key remains in use.
    FreeIndexInfo();
    KeySize = 0;
    RaiseCursorError(8961);
  };
  uint32_t fieldBytes = 0;
  if (KeySize > kKeyBufferSize) refuse();
  bool allHeld = true;
  for (int i = 0; i < KeyFieldCount; ++i) {
    const uint16_t number = desc.FieldNumbers[static_cast<size_t>(i)];
    TFieldDescriptor& field = KeyFields[static_cast<size_t>(i)];
    // The data file's own descriptor is preferred. One obtained through GetTableFieldDesc is not
    // covered by the field list's stamp, so allHeld then keeps the result from being stored for
    // reuse.
    const TFieldDescriptor* held =
        RestructureMode || Table->DataFile == nullptr ? nullptr : Table->DataFile->FieldAt(number);
    if (held != nullptr) {
      field = *held;
    } else {
      GetTableFieldDesc(number, field);
      allHeld = false;
    }
    KeyOrder.Fields[static_cast<size_t>(i)] = TKeyField::FromDescriptor(field);
    // Each field takes one byte more than its key size: fields of 4 and 20 bytes add up to 5 + 21
    // = 26. The sum is checked apart from the descriptor's KeySize, since in a damaged table the
    // two may disagree.
    fieldBytes += 1u + FieldKeySize(KeyOrder.Fields[static_cast<size_t>(i)]);
  }
  if (fieldBytes > kMaxKeySize) refuse();
  if (!keepable || !allHeld) return;
  TIndexInfo& kept = IndexInfos[slot];
  kept.FieldListStamp = Table->DataFile->FieldDescriptors.Stamp();
  kept.LanguageId = LanguageId;
  kept.SortId = SortId;
  kept.Descriptor = desc;
  std::copy_n(KeyOrder.Fields.begin(), KeyFieldCount, kept.KeyOrderFields.begin());
  // The fields stay with the cursor, lent, and go back to the slot at the
  // next switch.
  kept.Fields.clear();
  kept.Valid = true;
  KeyFieldsLentBy = slot;
}

void TDataCursor::ReturnKeyFields() {
  // kNoIndex means that nothing is lent, so a second call does nothing. After the swap KeyFields
  // holds whatever list the slot had meanwhile.
  if (KeyFieldsLentBy == kNoIndex) return;
  KeyFields.swap(IndexInfos[KeyFieldsLentBy].Fields);
  KeyFieldsLentBy = kNoIndex;
}

void TDataCursor::FreeIndexInfo() {
  // Returning comes before clearing. Otherwise the clear would empty a list that belongs to a slot
  // still marked valid, and the next switch to that index would pick up no fields.
  ReturnKeyFields();
  KeyFields.clear();
  KeyFieldCount = 0;
}

}  // namespace storage
