// Key search and key maintenance: the current index's key of a record,
// searches for a key (exact, nearest, on leading fields or on the leading
// characters of a string field), the descents that keep branch key counts
// right while entries are inserted and removed, the choice of the current
// index, and adding and dropping secondary indexes.
#include <array>
#include <cstring>

#include "storage/cursor/cursor_access.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/field_types.h"
#include "storage/files/data_file.h"
#include "storage/index/index_page.h"
#include "storage/runtime/text_utils.h"
#include "storage/tables/open_table.h"
#include "storage/remote/remote_cursor.h"

namespace storage {
namespace {

constexpr uint16_t kCorruptPages = 8965;
constexpr uint16_t kDuplicateKey = 9729;
constexpr uint16_t kInvalidIndexName = 10022;
constexpr uint16_t kInvalidKeySize = 10026;
constexpr uint8_t kTemporaryFlagAt = 101;

// Restores the cursor's index slot when an engine-internal switch ends.
class TSlotRestorer {
 public:
  // Remembers the slot on construction, so the object has to be created before the switch it is
  // meant to undo.
  explicit TSlotRestorer(TDataCursor& cursor) : cursor_(cursor), slot_(cursor.IndexNumber()) {}
  TSlotRestorer(const TSlotRestorer&) = delete;
  TSlotRestorer& operator=(const TSlotRestorer&) = delete;
  ~TSlotRestorer() {
    // An exception leaving a destructor during unwinding would end the program, so nothing may
    // escape.
    try {
      if (cursor_.IndexNumber() != slot_) cursor_.SelectIndexNumber(slot_);
    } catch (...) {
      // restoring reads only the header's descriptors
    }
  }

 private:
  TDataCursor& cursor_;
  uint8_t slot_;
};

}  // namespace

// ---------------------------------------------------------------- keys

void TDataCursor::BuildKey(const uint8_t* record, uint8_t* key) {
  // The key is a marker byte and the encoded value for each field, then four bytes of record ID
  // when the index is not unique. Clearing it first matters because comparisons run over KeySize
  // bytes. A first field of size 4 takes bytes 0 to 4, and the next part starts at 5.
  std::memset(key, 0, KeySize);
  size_t s = 0;
  for (int i = 0; i < KeyFieldCount; ++i) {
    const TFieldDescriptor& field = KeyFields[static_cast<size_t>(i)];
    uint8_t value[kValueBufferSize + 1] = {};
    bool isNull = false;
    ReadFieldValueOfDesc(field, record, isNull, value);
    // The marker tells a null from a stored zero or blank, whose value bytes could be the same.
    key[s] = isNull ? 0 : 1;
    // The direction of a single field counts just when the index as a whole is not descending.
    const bool descending = !IndexDescending && FieldDescending[static_cast<size_t>(i)] != 0;
    EncodeKeyField(KeyOrder.Fields[static_cast<size_t>(i)], value, key + s, CaseInsensitive, descending, LanguageId,
                   SortId);
    s += FieldKeySize(KeyOrder.Fields[static_cast<size_t>(i)]) + 1u;
  }
  // The ID tells entries with equal field values apart and gives them a fixed order. The test
  // keeps the four bytes inside the buffer.
  if (!IndexUnique && s + 4 <= kKeyBufferSize) IntegerToKeyBytes(GetRecordId(record), key + s);
}

// Builds the five-byte key of the deleted-records index: the flag, then the record ID. The
// clearing covers at least those five bytes even when the current index has a shorter key.
void TDataCursor::BuildDeletedKey(const uint8_t* record, uint8_t* key) const {
  std::memset(key, 0, std::max<size_t>(KeySize, 5));
  key[0] = record[0] != 0 ? 1 : 0;
  IntegerToKeyBytes(GetRecordId(record), key + 1);
}

const uint8_t* TDataCursor::CurrentKey() const {
  return Leaf.CurrentKey();
}

void TDataCursor::RaiseKeyViolation() const { RaiseCursorError(kDuplicateKey, {}, IndexName); }

// ---------------------------------------------------------------- search

bool TDataCursor::PositionOnKey(const uint8_t* key, bool nextGreater, bool keep) {
  // Finds the key with one descent and takes over the leaf and the record number. On a miss,
  // nextGreater moves to the next visible entry. Without it the cursor stays where it was, unless
  // nothing is visible or the key lies outside the range.
  if (!HasVisibleRecords()) {
    SetEmptyPosition();
    return false;
  }
  // A cursor with no current record has no end to stay at.
  const bool empty = Bof && Eof;
  const bool wasBof = Bof && !empty;
  const bool wasEof = Eof && !empty;
  if (RangeActive) {
    // A key before the range goes to the first record and a key behind it to the last. Either way
    // the key was not found.
    if (CompareKeys(key, RangeStartKey.data(), KeySize) < 0) {
      GoToFirst();
      return false;
    }
    if (CompareKeys(key, RangeEndKey.data(), KeySize) > 0) {
      GoToLast();
      return false;
    }
  }
  bool found = false;
  // Another pass starts whenever a page changed or could not be followed under the search. The
  // guard lives inside the loop, so pages pinned by the failed pass are let go first.
  for (;;) {
    TPinnedPage guard(*this);
    int32_t position = 0;
    int32_t recordNumber = 1;
    bool restart = false;
    bool equal = false;
    auto seek = [&](const TPage& p, int32_t& rn) {
      int32_t at = 0;
      const bool same = p.SeekKey(*this, key, nextGreater, at, rn);
      // A match on a branch says nothing about the key's presence, so equality is noted on the
      // leaf alone.
      if (p.IsLeaf()) equal = same;
      return at;
    };
    if (!DescendToLeaf(seek, guard.page, position, recordNumber, restart)) {
      if (restart) continue;
      SetEmptyPosition();
      return false;
    }
    // An entry hidden by the filter counts as not found, although the key is in the index.
    found = equal && IsEntryVisible(*guard.page, position);
    bool eof = false;
    if (!found && !nextGreater) return false;
    if (!found) {
      // The seek may stop on a leaf's last entry while that is still below the key. The next
      // greater entry is then on the following page, one record number on. When there is no such
      // page, the position is past the end.
      if (position == guard.page->EntryCount && CompareKeys(guard.page->GetEntryKey(position), key, KeySize) < 0) {
        if (NextIndexPage(guard.page, restart, position))
          ++recordNumber;
        else if (restart)
          continue;
        else
          eof = true;
      }
      if (RangeActive && !eof && CompareKeys(guard.page->GetEntryKey(position), RangeEndKey.data(), KeySize) > 0)
        eof = true;
      // The entry reached may be filtered out, so the search goes forward to a visible one and,
      // failing that, back. When neither direction has any, the cursor becomes empty.
      if (Filtered && !eof && !IsEntryVisible(*guard.page, position)) {
        const bool ahead = RangeActive ? NextVisibleInRange(guard.page, recordNumber, restart, position)
                                       : NextVisible(guard.page, recordNumber, restart, position);
        if (restart) continue;
        if (!ahead) {
          if (guard.page == nullptr) continue;
          const bool behind = RangeActive ? PriorVisibleInRange(guard.page, recordNumber, restart, position)
                                          : PriorVisible(guard.page, recordNumber, restart, position);
          if (restart) continue;
          if (!behind) {
            SetEmptyPosition();
            return false;
          }
        }
      }
    }
    // Takes the leaf over before the guard unpins it. Position, record number and the two end
    // flags change together with it.
    Leaf.Take(*guard.page, position);
    EntryPosition = position;
    RecordNumber = recordNumber;
    Bof = false;
    Eof = eof;
    break;
  }
  // Lets a cursor that stood at an end stay there if that still holds. Landing on record 3 of 3
  // after Eof, the step forward meets the end and Eof remains. On record 2 the step succeeds, so
  // it is undone.
  if (keep) {
    if (wasBof) {
      MoveBy(-1);
      if (!Bof) MoveBy(1);
    } else {
      Bof = false;
    }
    if (wasEof) {
      MoveBy(1);
      if (!Eof) MoveBy(-1);
    } else {
      Eof = false;
    }
  }
  return found;
}

// The source is a finished key when keyGiven is set, otherwise a record to build one from. The
// result tells whether a match was found, while the cursor and recordOut may end up on a
// neighbouring record. Natural order has no keys to search, so it gives false.
bool TDataCursor::Find(bool keyGiven, const uint8_t* source, int32_t fieldCount, bool nearest, uint8_t partialLength,
                       uint8_t* recordOut) {
  if (IsRemote() && !IsNaturalOrder())
    return RemoteFind(*this, keyGiven, source, fieldCount, nearest, partialLength, recordOut);
  if (IsNaturalOrder()) return false;
  return WithReadAccess(*this, [&] {
    if (source == nullptr) return false;
    TKeyBuffer key{};
    if (keyGiven)
      std::memcpy(key.data(), source, KeySize);
    else
      BuildKey(source, key.data());
    bool result;
    // A whole-key comparison works just for a unique index with its fields given in full. Fewer
    // fields, a partial string or the record ID at the end of a non-unique key call for a search
    // on the leading bytes.
    if ((fieldCount > 0 && fieldCount < KeyFieldCount) || !IndexUnique || (fieldCount == 0 && partialLength > 0)) {
      int32_t fields = std::min<int32_t>(fieldCount, KeyFieldCount);
      // A field count of 0 stands for the whole key. In a non-unique index that means its fields
      // without the record ID, which the caller need not know.
      if (!IndexUnique && fieldCount == 0 && partialLength == 0) fields = KeyFieldCount;
      int32_t length = 0;
      for (int32_t i = 0; i < fields; ++i) length += FieldKeySize(KeyOrder.Fields[static_cast<size_t>(i)]) + 1;
      // One more byte for the marker in front of the string. Three leading characters of the first
      // field compare four bytes.
      if (partialLength > 0) length += partialLength + 1;
      length = std::min<int32_t>(length, KeySize);
      // Fills the bytes behind the compared part so that the key sorts before the entries that
      // share that part. The search for the next greater entry then lands on the first of them.
      IndexDescending ? FillKeyHigh(key.data(), length) : FillKeyLow(key.data(), length);
      PositionOnKey(key.data(), true, false);
      // The move may have gone to a neighbour, so the compared bytes decide. The tests before that
      // make sure there is an entry whose key can be read.
      result = HasVisibleRecords() && !(Bof && Eof) && Leaf.EntryCount > 0 &&
               CompareKeys(CurrentKey(), key.data(), static_cast<uint16_t>(length)) == 0;
    } else {
      result = PositionOnKey(key.data(), nearest, false);
    }
    // A key above the last entry leaves the cursor past the end. Going to the last record gives
    // the load below something to read.
    if (Eof) GoToLast();
    LoadCurrentRecord(kReadForward);
    if (recordOut != nullptr) std::memcpy(recordOut, RecordBuffer->DataPointer(), RecordSize);
    return result;
  });
}

// Looks the key up from the root over its own pinned pages. A physicalNumber of 0 accepts any
// record, otherwise the entry must also link to that one.
bool TDataCursor::KeyExistsForRecord(const uint8_t* key, int32_t physicalNumber) {
  for (;;) {
    TPinnedPage guard(*this);
    bool restart = false;
    if (!ReadRootPage(guard.page, restart)) return false;
    if (restart) {
      guard.page = nullptr;
      continue;
    }
    for (int level = 1;; ++level) {
      // A page without entries or a path deeper than the limit means a damaged tree. The level
      // test also ends the descent if links ever lead in a circle.
      if (guard.page->EntryCount == 0 || level > kMaxLevels) RaiseCursorError(kCorruptPages, {}, IndexName);
      int32_t position = 1;
      const bool found = guard.page->FindKey(*this, key, position);
      if (guard.page->IsLeaf())
        return found && (physicalNumber == 0 ||
                         guard.page->GetEntryLink(position) == static_cast<uint32_t>(physicalNumber));
      // The link is read before the release, because the page must not be used once it is
      // unpinned.
      const uint32_t child = guard.page->GetEntryLink(position);
      guard.Release();
      // The child could not be read as it should be, so the search begins again at the root.
      if (!ReadIndexPage(child, guard.page)) {
        guard.page = nullptr;
        restart = true;
        break;
      }
    }
  }
}

bool TDataCursor::KeyExists(const uint8_t* key) { return KeyExistsForRecord(key, 0); }

bool TDataCursor::IsCurrentIndexUnique() const {
  // The two system indexes count as unique by their slot, whatever the descriptor flag says.
  return IndexUnique || IndexNumber() == kSysDeletedSlot || IndexNumber() == kSysTextSlot;
}

bool TDataCursor::UniqueKeyExists(const uint8_t* key) { return IsCurrentIndexUnique() && KeyExists(key); }

// ---------------------------------------------------------------- key maintenance

namespace {

// The pages of one descent towards a leaf, each kept pinned until the
// descent ends, with the entry followed on every branch: a change of the
// branch key counts waits until the leaf has shown the key may be inserted
// or removed, and then costs no second descent.
class TDescentPath {
 public:
  explicit TDescentPath(TDataCursor& cursor) : cursor_(cursor) {}
  TDescentPath(const TDescentPath&) = delete;
  TDescentPath& operator=(const TDescentPath&) = delete;
  // Covers the ways out by exception too, so no page stays pinned when a descent or a leaf change
  // fails.
  ~TDescentPath() { Release(); }

  // Takes the root page; false when the index has none.
  bool Start() {
    bool restart = false;
    TPage* page = nullptr;
    if (!cursor_.ReadRootPage(page, restart) || page == nullptr) return false;
    Push(page);
    return true;
  }

  // From the root taken, descends to the leaf where `key` goes (inserting)
  // or lies (removing), recording the path in the cursor.
  TPage& Descend(const uint8_t* key, bool inserting) {
    // The path in the cursor restarts at level 1, the root, with entries of an earlier descent
    // cleared. It gains a level for each branch passed.
    TPage* page = pages_[0];
    cursor_.SetPathLevel(1);
    cursor_.ClearPathPositions();
    cursor_.ClearPathPages();
    for (;;) {
      int32_t position = 1;
      if (inserting)
        position = page->FindInsertPosition(cursor_, key);
      else
        leafHasKey_ = page->FindKey(cursor_, key, position);
      cursor_.SetPathPosition(position);
      if (page->IsLeaf()) return *page;
      // Position 0 means the key sorts before the first entry. It still has to go somewhere, so
      // the first child is followed.
      const int32_t follow = position == 0 ? 1 : position;
      follow_[count_ - 1] = follow;
      const uint32_t child = page->GetEntryLink(follow);
      if (cursor_.GetPathLevel() >= TIndexCursor::kMaxLevels) Corrupt();
      cursor_.IncPathLevel();
      // Stored after the level has gone up, so the number kept for the new level is that of the
      // branch above it.
      cursor_.SetPathPage(page->PageNumber);
      page = nullptr;
      if (!cursor_.ReadIndexPage(child, page) || page == nullptr) Corrupt();
      Push(page);
    }
  }

  // After a removing descent: the leaf holds the key.
  bool LeafHasKey() const { return leafHasKey_; }

  // The keys before the entries the descent followed on the branches: the
  // leaf's first entry is key number this plus one.
  int32_t KeysBeforeLeaf() const {
    // The loop stops before the last page, which is the leaf. If the root has 60 keys before the
    // entry followed and the next branch has 15, the leaf starts with key 76. Call it before the
    // branches are released, since it gives 0 afterwards.
    int64_t keys = 0;
    for (int i = 0; i + 1 < count_; ++i) keys += pages_[static_cast<size_t>(i)]->KeysBefore(follow_[static_cast<size_t>(i)]);
    return static_cast<int32_t>(keys);
  }

  // Adds `delta` to the key count of every branch entry the descent followed.
  void CountOnBranches(int delta) {
    // Must come before ReleaseBranches, which drops the pages this loop needs, and after the
    // checks that could still refuse the change.
    for (int i = 0; i + 1 < count_; ++i) {
      TPage& branch = *pages_[static_cast<size_t>(i)];
      const int32_t follow = follow_[static_cast<size_t>(i)];
      // The sum is done in signed 64 bits because the stored count is unsigned and delta may be
      // -1.
      branch.SetEntryKeyCount(follow, static_cast<uint32_t>(static_cast<int64_t>(branch.GetEntryKeyCount(follow)) + delta));
    }
  }

  // Unpins every page above the leaf.
  void ReleaseBranches() {
    for (int i = 0; i + 1 < count_; ++i) cursor_.ReleaseIndexPage(pages_[static_cast<size_t>(i)]);
    // The leaf moves to the first place and becomes the one page left, so the destructor unpins it
    // once and does not touch the branches again.
    if (count_ > 1) {
      pages_[0] = pages_[static_cast<size_t>(count_ - 1)];
      count_ = 1;
    }
  }

  void Release() {
    while (count_ > 0) cursor_.ReleaseIndexPage(pages_[static_cast<size_t>(--count_)]);
  }

 private:
  void Push(TPage* page) {
    // The page has not entered the array yet, so the destructor would miss it. It has to be
    // released here before the error is raised.
    if (count_ >= TIndexCursor::kMaxLevels) {
      cursor_.ReleaseIndexPage(page);
      Corrupt();
    }
    pages_[static_cast<size_t>(count_++)] = page;
  }
  [[noreturn]] void Corrupt() const { cursor_.RaiseCursorError(kCorruptPages, {}, cursor_.IndexName); }

  TDataCursor& cursor_;
  // Only the first count_ entries are ever read.
  std::array<TPage*, TIndexCursor::kMaxLevels> pages_;
  // For each branch, the entry followed down from it. The leaf's place is never filled.
  std::array<int32_t, TIndexCursor::kMaxLevels> follow_;
  int count_ = 0;
  bool leafHasKey_ = false;
};

}  // namespace

void TDataCursor::InsertKey(const uint8_t* key, int32_t physicalNumber) { InsertKeyEntry(key, physicalNumber); }

void TDataCursor::InsertKeyEntry(const uint8_t* key, int32_t physicalNumber) {
  InsertKeyChecked(key, physicalNumber, false);
}

// Reports a duplicate by returning false and leaves the error to the caller. InsertKey and
// InsertKeyEntry do not look for duplicates.
bool TDataCursor::InsertUniqueKey(const uint8_t* key, int32_t physicalNumber) {
  return InsertKeyChecked(key, physicalNumber, IsCurrentIndexUnique());
}

// Finds the leaf first and changes nothing until the duplicate test has passed, so a refused key
// leaves the pages as they were. After that it counts the key on the branches, lets them go and
// inserts into the leaf.
bool TDataCursor::InsertKeyChecked(const uint8_t* key, int32_t physicalNumber, bool refuseDuplicate) {
  TDescentPath path(*this);
  // The index has no root yet. Its first key gets a page that is root and leaf at once, and no
  // duplicate is possible.
  if (!path.Start()) {
    TPinnedPage guard(*this);
    AllocateIndexPage(guard.page);
    guard.page->SetKind(kPageRootLeaf);
    int32_t p = 0;
    guard.page->InsertKeyAt(key, p);
    guard.page->SetEntryLink(p, static_cast<uint32_t>(physicalNumber));
    guard.page->ComputeCompression();
    SetRootPage(guard.page->PageNumber);
    return true;
  }
  TPage& leaf = path.Descend(key, true);
  const int32_t position = GetPathPosition();
  // The insert position is the last entry not above the key, so a key the
  // index holds already is the entry there.
  if (refuseDuplicate && position >= 1 && CompareKeys(leaf.GetEntryKey(position), key, KeySize) == 0) return false;
  // The new entry's place is worth noting just when the caller asked for this index and key counts
  // are kept, since the record number is worked out from the counts.
  const bool keepPosition = Inserted.Wanted == IndexNumber() && !NoKeyCounts;
  // Taken while the branches are still held, because their counts are out of reach after the
  // release.
  const int32_t keysBefore = keepPosition ? path.KeysBeforeLeaf() : 0;
  const uint16_t entries = leaf.EntryCount;
  path.CountOnBranches(1);
  path.ReleaseBranches();
  leaf.InsertEntry(*this, key, 0, static_cast<uint32_t>(physicalNumber));
  // Without a split the new entry follows the insert position on this leaf.
  const int32_t at = position + 1;
  // A split may have moved the new entry to another page. One entry more, the right link and the
  // right key together show that it stands where expected. Otherwise no position is taken here.
  if (keepPosition && leaf.EntryCount == entries + 1 && leaf.GetEntryLink(at) == static_cast<uint32_t>(physicalNumber) &&
      CompareKeys(leaf.GetEntryKey(at), key, KeySize) == 0) {
    Inserted.Leaf.Take(leaf, at);
    Inserted.Slot = IndexNumber();
    Inserted.EntryPosition = at;
    // With 75 keys before the leaf and the insert position at 4, the new entry is the fifth on its
    // page and has record number 80.
    Inserted.RecordNumber = keysBefore + at;
    Inserted.Held = true;
  }
  return true;
}

// Spares a post the search for its own record by using the place noted during the insert.
// Returning false leaves the position as it was, so the caller can still fall back on a search.
bool TDataCursor::PositionOnInsertedEntry() {
  const bool held = Inserted.Held && Inserted.Slot == IndexNumber() && !IsNaturalOrder();
  // Good for one use. The noted leaf is not offered again after later changes.
  Inserted.Held = false;
  if (!held) return false;
  // What PositionOnKey would find for the record's key, when that is the
  // entry itself: visible, inside the range, and no end to keep.
  const bool empty = Bof && Eof;
  // At one end the cursor may have to stay there, which takes the trial moves in PositionOnKey.
  // Both flags together mean an empty cursor, which has no end to keep.
  if (!empty && (Bof || Eof)) return false;
  const uint8_t* key = Inserted.Leaf.CurrentKey();
  if (RangeActive && (CompareKeys(key, RangeStartKey.data(), KeySize) < 0 ||
                      CompareKeys(key, RangeEndKey.data(), KeySize) > 0))
    return false;
  if (Filtered && !VisibleSet->IsRecordIncluded(static_cast<int32_t>(Inserted.Leaf.GetEntryLink(Inserted.EntryPosition))))
    return false;
  if (!HasVisibleRecords()) return false;
  // Swapping hands the noted leaf to the cursor and leaves the old one in its place. EntryPosition
  // and RecordNumber belong to that leaf and must follow at once.
  std::swap(Leaf, Inserted.Leaf);
  EntryPosition = Inserted.EntryPosition;
  RecordNumber = Inserted.RecordNumber;
  Bof = Eof = false;
  LoadCurrentRecord(kReadForward);
  return true;
}

void TDataCursor::DeleteKeyEntry(const uint8_t* key) { RemoveKeyEntry(key, false); }

// With mustExist false the caller has to know that the key is there, because the branch counts go
// down without a check.
void TDataCursor::RemoveKeyEntry(const uint8_t* key, bool mustExist) {
  TDescentPath path(*this);
  if (!path.Start()) RaiseCursorError(kCorruptPages, {}, IndexName);
  TPage& leaf = path.Descend(key, false);
  // Tested before the counts change, so a missing key raises the error and leaves the tree as it
  // was.
  if (mustExist && !path.LeafHasKey()) RaiseCursorError(kCorruptPages, {}, IndexName);
  path.CountOnBranches(-1);
  path.ReleaseBranches();
  leaf.DeleteEntry(*this);
}

void TDataCursor::DeleteKey(const uint8_t* key) { RemoveKeyEntry(key, true); }

// The old key goes first, so if it is missing the new one is never inserted. The new key is not
// checked for duplicates.
void TDataCursor::ReplaceKey(const uint8_t* oldKey, const uint8_t* newKey, int32_t physicalNumber) {
  RemoveKeyEntry(oldKey, true);
  InsertKeyEntry(newKey, physicalNumber);
}

// ---------------------------------------------------------------- index selection

void TDataCursor::SelectIndex(const std::string& name) {
  if (IsRemote()) return RemoteSelectIndex(*this, name);
  // Returning early keeps range and position when the index is already current. Under kNoIndex the
  // name may match without the index being in use, so that case goes on.
  if (SameNameIgnoringCase(name, IndexName) && IndexNumber() != kNoIndex) return;
  LockForReadAndSync();
  WithReadAccess(*this, false, [&] {
    // The range keys are laid out for the index being left and mean nothing in another.
    ClearRange();
    // Slot 0 is the primary key, so the loop runs up to and including the count of secondary
    // indexes.
    for (int slot = 0; slot <= GetIndexCount(); ++slot) {
      TIndexDescriptor desc;
      GetIndexDesc(static_cast<uint8_t>(slot), desc);
      if (!SameNameIgnoringCase(TrimBlanks(desc.Name), TrimBlanks(name))) continue;
      KeyOrder.Slot = static_cast<uint8_t>(slot);
      if (IsNaturalOrder()) {
        // Natural order is marked as filtered outright instead of being worked out by
        // UpdateFilteredState.
        Filtered = true;
        LoadIndexInfo();
      } else {
        LoadIndexInfo();
        UpdateFilteredState();
      }
      // The count has to match the new order before the cursor looks for its old record in it.
      Recount();
      LocateCurrentRecord();
      return;
    }
    RaiseCursorError(kInvalidIndexName, {}, name);
  });
}

void TDataCursor::SwitchIndexNumber(uint8_t n) {
  if (n == IndexNumber()) return;
  WithReadAccess(*this, [&] {
    ClearRange();
    KeyOrder.Slot = n;
    if (IsNaturalOrder()) {
      Filtered = true;
      // kNoIndex has no descriptor to load, so the index details stay those of the slot before.
      if (n != kNoIndex) LoadIndexInfo();
    } else {
      UpdateFilteredState();
      LoadIndexInfo();
    }
    Recount();
    LocateCurrentRecord();
  });
}

// ---------------------------------------------------------------- adding and dropping indexes

void TDataCursor::AddSecondaryIndex(TIndexDescriptor definition, bool flag) {
  if (IsRemote()) return RemoteAddSecondaryIndex(*this, definition, flag);
  // A temporary index may be added without holding the table exclusively. A lasting one needs that
  // and write access.
  if (!definition.Temporary) {
    CheckExclusive();
    CheckWritable();
  }
  uint32_t keySize = 0;
  uint8_t fields = 0;
  // Stops at the first field number of 0 or at the limit. Each field adds its size and a marker
  // byte, so sizes 12 and 4 make 13 + 5 = 18.
  for (; fields < kMaxKeyFields && definition.FieldNumbers[fields] != 0; ++fields) {
    TFieldDescriptor field;
    GetTableFieldDesc(definition.FieldNumbers[fields], field);
    keySize += FieldKeySize(TKeyField::FromDescriptor(field)) + 1u;
  }
  // Catches a definition without fields as well as one too long. The limit is tested before the
  // four bytes of record ID come on top, which would make the 18 above 22.
  if (keySize == 0 || keySize > kMaxKeySize) RaiseCursorError(kInvalidKeySize, {}, definition.Name);
  if (!definition.Unique) keySize += 4;
  definition.FieldCount = fields;
  definition.KeySize = static_cast<uint16_t>(keySize);
  Table->AddIndexDescriptor(definition);
  // The new descriptor was added last, so its slot number equals the new count.
  const auto slot = static_cast<uint8_t>(GetIndexCount());
  if (HasVisibleRecords()) {
    TSlotRestorer restore(*this);
    SelectIndexNumber(slot);
    TSteppedProgress progress(GetProgressStep());
    const int32_t count = PhysicalRecordCount();
    std::vector<uint8_t> image(RecordSize);
    for (int32_t i = 1; i <= count; ++i) {
      TRecord* record = nullptr;
      // A read that returns false is tried again until it gives the record.
      while (!ReadRecord(i, true, false, kReadForward, record)) {
      }
      // Works on a copy so that the record can be released before the insert, which may go on to
      // delete that very record.
      std::memcpy(image.data(), record->DataPointer(), static_cast<size_t>(Table->RecordSize()));
      const bool deleted = record->IsDeleted();
      ReleaseRecord(record);
      if (!deleted) {
        SelectIndexNumber(slot);
        TKeyBuffer key{};
        BuildKey(image.data(), key.data());
        // A record whose key is already in the new unique index is deleted from the table. The
        // scan goes by physical number, so if records 2 and 7 share a key, 2 stays and 7 goes.
        if (!InsertUniqueKey(key.data(), i)) DeleteRecordDuringRebuild(image.data(), i, slot);
      }
      progress.After(i, count, [&](int32_t percent) { DoIndexProgress(percent); });
    }
    progress.Finish([&](int32_t percent) { DoIndexProgress(percent); });
  }
  FlushBuffers(false, false, false, true, true);
  SetToBegin();
}

// Takes a record out of the table while a unique index is being filled: its keys first, then its
// mark in the deleted-records index, the count and at last its slot. The restorer returns the
// cursor to the index being filled.
void TDataCursor::DeleteRecordDuringRebuild(const uint8_t* record, int32_t physicalNumber, uint8_t slot) {
  TSlotRestorer restore(*this);
  TKeyBuffer key{};
  for (uint8_t other : MaintainedIndexes()) {
    // The index being filled refused this record, so it holds no entry of it. The equal key there
    // belongs to another record.
    if (other == slot) continue;
    SelectIndexNumber(other);
    BuildKey(record, key.data());
    // DeleteKeyEntry does not check for the key itself, and the physical number makes sure that
    // the entry is this record's.
    if (KeyExistsForRecord(key.data(), physicalNumber)) DeleteKeyEntry(key.data());
  }
  SelectIndexNumber(kSysDeletedSlot);
  TKeyBuffer deletedKey{};
  BuildDeletedKey(record, key.data());
  std::memcpy(deletedKey.data(), key.data(), 5);
  // The same ID with the flag turned from 0 to 1: a record with ID 12 moves from (0, 12) to (1,
  // 12).
  deletedKey[0] = 1;
  ReplaceKey(key.data(), deletedKey.data(), physicalNumber);
  DecRecordCount();
  TRecord* slotRecord = nullptr;
  while (!ReadRecord(physicalNumber, false, false, kReadForward, slotRecord)) {
  }
  try {
    // The record stays pinned until its slot has been freed, and the handler releases it when that
    // fails.
    FreeRecordSlot(slotRecord);
  } catch (...) {
    ReleaseRecord(slotRecord);
    throw;
  }
  ReleaseRecord(slotRecord);
}

// Frees the children before the page that names them. Each level keeps its own page pinned while
// the levels below are worked on.
void TDataCursor::FreeIndexTree(uint32_t pageNumber) {
  TPinnedPage guard(*this);
  while (!ReadIndexPage(pageNumber, guard.page)) guard.page = nullptr;
  if (guard.page->IsBranch()) {
    std::vector<uint32_t> children;
    for (int i = 1; i <= guard.page->EntryCount; ++i) children.push_back(guard.page->GetEntryLink(i));
    for (uint32_t child : children) FreeIndexTree(child);
  }
  FreeIndexPage(guard.page);
}

// Frees the tree and drops the descriptor, and leaves the choice of a new current index and the
// flushing to the caller. DeleteIndex does both itself.
void TDataCursor::RemoveIndex(uint8_t slot, bool remove) {
  CheckExclusive();
  CheckWritable();
  TIndexDescriptor desc;
  GetIndexDesc(slot, desc);
  // A root page of 0 means that the index never got a key, so there are no pages to free.
  if (desc.RootPage != 0) {
    TSlotRestorer restore(*this);
    SelectIndexNumber(slot);
    FreeIndexTree(desc.RootPage);
  }
  Table->DeleteIndexDescriptor(slot, remove);
}

void TDataCursor::DeleteIndex(const std::string& name, bool remove) {
  if (IsRemote()) return RemoteDeleteIndex(*this, name, remove);
  CheckExclusive();
  CheckWritable();
  int found = -1;
  for (int slot = 0; slot <= GetIndexCount() && found < 0; ++slot) {
    TIndexDescriptor desc;
    GetIndexDesc(static_cast<uint8_t>(slot), desc);
    if (SameNameIgnoringCase(TrimBlanks(desc.Name), TrimBlanks(name))) found = slot;
  }
  if (found < 0) RaiseCursorError(kInvalidIndexName, {}, name);
  TIndexDescriptor desc;
  GetIndexDesc(static_cast<uint8_t>(found), desc);
  if (desc.RootPage != 0) {
    TSlotRestorer restore(*this);
    SelectIndexNumber(static_cast<uint8_t>(found));
    // Done while the descriptor still exists, since selecting the slot reads it.
    FreeIndexTree(desc.RootPage);
  }
  // The dropped slot's descriptor goes; the cursor may not stay on it.
  const bool wasCurrent = IndexNumber() == found;
  Table->DeleteIndexDescriptor(found, remove);
  // Dropping a descriptor lowers the count, so the current slot may lie past the last one. With
  // three secondary indexes and slot 3 current, dropping slot 1 leaves two and makes 3 invalid.
  if (wasCurrent || IndexNumber() > GetIndexCount()) KeyOrder.Slot = kNoIndex;
  IndexName = "\x01";  // no index carries this name, so the primary is selected anew
  SelectIndex("");
  FlushBuffers(false, false, false, true, false);
  SetToBegin();
}

// Enters each physical record, deleted or not, and counts the live ones as it goes. It adds to the
// record count and inserts without a duplicate test, so both the count and the index have to start
// out empty.
void TDataCursor::RebuildDeletedIndex() {
  BeginWriteAccess();
  const uint8_t previous = IndexNumber();
  try {
    SetPrimaryIndexInternal(true);
    SelectIndexNumber(kSysDeletedSlot);
    const int32_t count = PhysicalRecordCount();
    std::vector<uint8_t> image(static_cast<size_t>(Table->RecordSize()));
    for (int32_t i = 1; i <= count; ++i) {
      TRecord* record = nullptr;
      while (!ReadRecord(i, true, false, kReadForward, record)) {
      }
      std::memcpy(image.data(), record->DataPointer(), image.size());
      const bool deleted = record->IsDeleted();
      ReleaseRecord(record);
      if (!deleted) IncRecordCount();
      TKeyBuffer key{};
      BuildDeletedKey(image.data(), key.data());
      InsertKey(key.data(), i);
    }
  } catch (...) {
    // Clearing up may fail as well. Such an error is swallowed so that the first one reaches the
    // caller.
    try {
      FlushBuffers(false, false, false, true, true);
      SelectIndexNumber(previous);
      EndWriteAccess();
    } catch (...) {
    }
    throw;
  }
  // Changes are written out while write access is still held, and the earlier index is selected
  // again before it ends.
  FlushBuffers(false, false, false, true, true);
  SelectIndexNumber(previous);
  EndWriteAccess();
}

}  // namespace storage
