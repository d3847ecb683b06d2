// Moving the cursor through its table: first, last, n records on, the n-th
// record, back onto its record after a change, and the key range with its
// bounds. In index order the position is a private copy of one leaf page,
// an entry in it and the entry's sequence number, which the key counts of
// the branch entries give in one descent. In natural order the position is
// a physical record number walked through the visible set.
//
// Every walk that reads index pages starts again from the beginning when a
// read reports that the table changed: the cursor has then been
// resynchronised onto its bookmark, and old and new pages must not mix.
#include <cstring>

#include "storage/cursor/cursor_access.h"
#include "storage/cursor/data_cursor.h"
#include "storage/files/data_file.h"
#include "storage/index/index_page.h"
#include "storage/tables/open_table.h"
#include "storage/remote/remote_cursor.h"

namespace storage {
namespace {

// Raised where the walks find a tree that can't be right: a page without entries met on the way
// down or sideways, or a descent deeper than kMaxLevels, which also ends a loop of child links.
constexpr uint16_t kCorruptPages = 8965;

}  // namespace

// ---------------------------------------------------------------- public

void TDataCursor::SetToBegin() {
  // A remote cursor keeps its position and counts in RemoteState, so the public calls branch off
  // here before they touch the local leaf copy or the visible set.
  if (IsRemote()) return RemoteSetToBegin(*this);
  WithReadAccess(*this, [&] {
    GoToFirst();
    // GoToFirst leaves Bof false, as it stands on a record. The step back from there is what sets
    // Bof, so that a following move forward starts from before the first record.
    MoveBy(-1);
    LoadCurrentRecord(kReadForward);
  });
}

void TDataCursor::SetToEnd() {
  if (IsRemote()) return RemoteSetToEnd(*this);
  WithReadAccess(*this, [&] {
    GoToLast();
    MoveBy(1);
    LoadCurrentRecord(kReadBackward);
  });
}

bool TDataCursor::SetToRecordNumber(int32_t n) {
  if (IsRemote()) return RemoteSetToRecordNumber(*this, n);
  return WithReadAccess(*this, [&] {
    PositionOnRecordNumber(n);
    LoadCurrentRecord(kReadForward);
    // The positioning can end elsewhere: on the first or last record when n lies outside them, or
    // on a later one when the n-th entry is hidden. Comparing afterwards tells the caller whether
    // n itself was reached.
    return CurrentRecordNumber() == n;
  });
}

int32_t TDataCursor::CurrentRecordNumber() const {
  if (IsRemote()) return RemoteState->RecordNumber;
  if (IsNaturalOrder()) return RecordNumber;
  // In index order RecordNumber counts entries from the start of the whole index, hidden ones
  // included, and callers see it relative to the range. With RangeFirst 11, RecordNumber 13 is
  // reported as 3. Zero stays zero, as it marks the empty position.
  return RecordNumber <= 0 ? 0 : RecordNumber - RangeFirst + 1;
}

int32_t TDataCursor::CurrentPhysicalRecord() const {
  if (IsRemote()) return RemoteState->PhysicalRecord;
  if (!HasVisibleRecords()) return 0;
  if (IsNaturalOrder()) return PhysicalRecord;
  if (Leaf.EntryCount == 0) return 0;
  // On a leaf the entry link is the physical record number; on a branch page the same field is the
  // child's page number. The position is held to the entry count so that it can't index past the
  // copied leaf.
  return static_cast<int32_t>(Leaf.GetEntryLink(std::min<int32_t>(EntryPosition, Leaf.EntryCount)));
}

// Counting the set is put off until someone asks for the number. It runs in const getters, so
// VisibleCount and VisibleCountStale act as a cache and change together.
void TDataCursor::SettleVisibleCount() const {
  if (!VisibleCountStale) return;
  VisibleCount = VisibleSet->CountRecords();
  VisibleCountStale = false;
}

bool TDataCursor::HasVisibleRecords() const {
  if (IsRemote()) return RemoteState->RecordCount > 0;
  // Asks only whether there is a record at all, which leaves a stale count unsettled. The walks
  // call this on every pass and would otherwise force a full count each time.
  if (Filtered && VisibleCountStale) return VisibleSet->HasRecords();
  return VisibleRecordCount() > 0;
}

int32_t TDataCursor::VisibleRecordCount() const {
  if (IsRemote()) return RemoteState->RecordCount;
  if (Filtered) {
    SettleVisibleCount();
    return VisibleCount;
  }
  if (IsNaturalOrder()) return TableRecordCount();
  // ComputeRangeBounds stores 0 for a bound it could not find. A range that falls between two
  // neighbouring keys gives a first number one above the last, say 5 and 4, which comes out as 0
  // records.
  if (RangeFirst <= 0 || RangeLast <= 0) return 0;
  return std::max(RangeLast - RangeFirst + 1, 0);
}

void TDataCursor::SetRange(bool keyGiven, const uint8_t* start, int32_t startFieldCount, const uint8_t* end,
                           int32_t endFieldCount) {
  if (IsRemote()) return RemoteSetRange(*this, keyGiven, start, startFieldCount, end, endFieldCount);
  if (IsNaturalOrder()) return;
  WithReadAccess(*this, [&] {
    // The bytes after the given fields are completed so that the bound
    // takes in every key that starts with them.
    auto makeBound = [&](const uint8_t* source, int32_t fieldCount, bool isStart, TKeyBuffer& key) {
      // A missing bound is open: all zeros sorts before the keys and all 255 after them.
      key.fill(isStart ? 0 : 255);
      if (source == nullptr) return;
      key.fill(0);
      if (keyGiven)
        std::memcpy(key.data(), source, KeySize);
      else
        BuildKey(source, key.data());
      // The tail is completed for a partial key, and for a full key too when the index isn't
      // unique. A full key of a unique index is used as built. A field count of 0 means all
      // fields.
      if ((fieldCount > 0 && fieldCount < KeyFieldCount) || !IndexUnique) {
        const int32_t fields = fieldCount > 0 ? std::min<int32_t>(fieldCount, KeyFieldCount) : KeyFieldCount;
        int32_t s = 0;
        // s is the offset of the first byte after the given fields, each taking its key size plus
        // one byte. Two fields with key sizes 4 and 10 give 5 + 11 = 16.
        for (int32_t i = 0; i < fields; ++i) s += FieldKeySize(KeyOrder.Fields[static_cast<size_t>(i)]) + 1;
        // An ascending start and a descending end are filled low, the other two high. In a
        // descending index the order of the tail is turned round, so the start bound needs the
        // high filling to come before the keys that share its prefix.
        const bool low = isStart != IndexDescending;
        low ? FillKeyLow(key.data(), s) : FillKeyHigh(key.data(), s);
      }
    };
    TKeyBuffer startKey{};
    TKeyBuffer endKey{};
    makeBound(start, startFieldCount, true, startKey);
    makeBound(end, endFieldCount, false, endKey);
    if (start == nullptr)
      std::fill(RangeStartKey.begin(), RangeStartKey.end(), 0);
    else
      StoreRangeStart(startKey.data());
    if (end == nullptr)
      std::fill(RangeEndKey.begin(), RangeEndKey.end(), 255);
    else
      StoreRangeEnd(endKey.data());
    // The order matters: ComputeRangeBounds, called from Recount, reads the stored keys only while
    // RangeActive is set, and the cursor can be located only once the new bounds and counts stand.
    ActivateRange();
    Recount();
    LocateCurrentRecord();
  });
}

void TDataCursor::ResetRange() {
  if (IsRemote()) return RemoteResetRange(*this);
  if (IsNaturalOrder()) return;
  WithReadAccess(*this, [&] {
    ClearRange();
    Recount();
    LocateCurrentRecord();
  });
}

// ---------------------------------------------------------------- positions

void TDataCursor::SetEmptyPosition() {
  RecordNumber = 0;
  Bof = Eof = true;
  Leaf.Clear();
  PhysicalRecord = 0;
}

// Use on leaf pages only, where the entry link is a record number that the visible set can be
// asked about.
bool TDataCursor::IsEntryVisible(const TPage& page, int32_t position) const {
  if (!Filtered) return true;
  return VisibleSet->IsRecordIncluded(static_cast<int32_t>(page.GetEntryLink(position)));
}

// Goes from the root to a leaf, letting pick choose the entry on each page, the leaf included, and
// add to recordNumber the keys it passes over. Callers preset recordNumber to 1, the number of the
// first entry. True returns the leaf still held in page. False with restart set means the table
// changed, and the whole walk must begin again; false without it means there was no root page to
// start from.
bool TDataCursor::DescendToLeaf(const std::function<int32_t(const TPage&, int32_t&)>& pick, TPage*& page,
                                int32_t& position, int32_t& recordNumber, bool& restart) {
  page = nullptr;
  restart = false;
  if (!ReadRootPage(page, restart)) return false;
  if (restart) {
    page = nullptr;
    return false;
  }
  for (int level = 1;; ++level) {
    if (page->EntryCount == 0 || level > kMaxLevels) {
      ReleaseIndexPage(page);
      page = nullptr;
      RaiseCursorError(kCorruptPages, {}, IndexName);
    }
    position = pick(*page, recordNumber);
    if (page->IsLeaf()) return true;
    // The child number has to be taken before the release, since the page may not be read
    // afterwards.
    const uint32_t child = page->GetEntryLink(position);
    ReleaseIndexPage(page);
    page = nullptr;
    if (!ReadIndexPage(child, page)) {
      page = nullptr;
      restart = true;
      return false;
    }
  }
}

// Moves to the neighbouring leaf and enters it at the near end: entry 1 going forward, the last
// entry going back. The caller adjusts its own record number. False without restart means there is
// no neighbour, and then page and position are left as they were, so the caller still holds the
// edge leaf and can turn round on it.
bool TDataCursor::StepIndexPage(TPage*& page, bool& restart, int32_t& position, bool forward) {
  restart = false;
  const uint32_t target = forward ? page->NextPage : page->PrevPage;
  if (target == 0) return false;
  ReleaseIndexPage(page);
  page = nullptr;
  if (!ReadIndexPage(target, page)) {
    page = nullptr;
    restart = true;
    return false;
  }
  if (page->EntryCount == 0) RaiseCursorError(kCorruptPages, {}, IndexName);
  position = forward ? 1 : page->EntryCount;
  return true;
}

bool TDataCursor::NextIndexPage(TPage*& page, bool& restart, int32_t& position) {
  return StepIndexPage(page, restart, position, true);
}

bool TDataCursor::PriorIndexPage(TPage*& page, bool& restart, int32_t& position) {
  return StepIndexPage(page, restart, position, false);
}

// Tests the entry it is given before it steps, so a visible starting entry is returned unchanged.
// Hidden entries are passed over but still counted in recordNumber. When the index ends, page,
// position and recordNumber remain on its last entry, from where PriorVisible can go back.
bool TDataCursor::NextVisible(TPage*& page, int32_t& recordNumber, bool& restart, int32_t& position) {
  restart = false;
  for (;;) {
    if (IsEntryVisible(*page, position)) return true;
    if (position < page->EntryCount) {
      ++position;
    } else if (!NextIndexPage(page, restart, position)) {
      return false;
    }
    ++recordNumber;
  }
}

bool TDataCursor::PriorVisible(TPage*& page, int32_t& recordNumber, bool& restart, int32_t& position) {
  restart = false;
  for (;;) {
    if (IsEntryVisible(*page, position)) return true;
    if (position > 1) {
      --position;
    } else if (!PriorIndexPage(page, restart, position)) {
      return false;
    }
    --recordNumber;
  }
}

// Checks only the end key, as the walk runs forward; the start key must already be met, which
// FitRangeBoundary sees to. The key is compared before visibility, so the walk stops at the first
// entry past the range even if that entry is hidden.
bool TDataCursor::NextVisibleInRange(TPage*& page, int32_t& recordNumber, bool& restart, int32_t& position) {
  restart = false;
  for (;;) {
    if (CompareKeys(page->GetEntryKey(position), RangeEndKey.data(), KeySize) > 0) return false;
    if (IsEntryVisible(*page, position)) return true;
    if (position < page->EntryCount) {
      ++position;
    } else if (!NextIndexPage(page, restart, position)) {
      return false;
    }
    ++recordNumber;
  }
}

bool TDataCursor::PriorVisibleInRange(TPage*& page, int32_t& recordNumber, bool& restart, int32_t& position) {
  restart = false;
  for (;;) {
    if (CompareKeys(page->GetEntryKey(position), RangeStartKey.data(), KeySize) < 0) return false;
    if (IsEntryVisible(*page, position)) return true;
    if (position > 1) {
      --position;
    } else if (!PriorIndexPage(page, restart, position)) {
      return false;
    }
    --recordNumber;
  }
}

// A search may land on the entry just outside the range. One step inwards corrects that, and the
// new entry must then satisfy both bounds. With keys 10, 20, 30 and the range 15 to 25, landing on
// 10 steps to 20 and raises recordNumber from 1 to 2. With the range 12 to 15 the same step
// reaches 20, past the end, and the range is empty.
bool TDataCursor::FitRangeBoundary(TPage*& page, int32_t& recordNumber, bool& restart, int32_t& position) {
  restart = false;
  const uint8_t* start = RangeStartKey.data();
  const uint8_t* end = RangeEndKey.data();
  if (CompareKeys(page->GetEntryKey(position), start, KeySize) < 0) {
    if (position < page->EntryCount) {
      ++position;
    } else if (!NextIndexPage(page, restart, position)) {
      return false;
    }
    ++recordNumber;
    if (CompareKeys(page->GetEntryKey(position), start, KeySize) < 0) return false;
    return CompareKeys(page->GetEntryKey(position), end, KeySize) <= 0;
  }
  if (CompareKeys(page->GetEntryKey(position), end, KeySize) > 0) {
    if (position > 1) {
      --position;
    } else if (!PriorIndexPage(page, restart, position)) {
      return false;
    }
    --recordNumber;
    if (CompareKeys(page->GetEntryKey(position), end, KeySize) > 0) return false;
    return CompareKeys(page->GetEntryKey(position), start, KeySize) >= 0;
  }
  return true;
}

void TDataCursor::GoToFirst() {
  if (IsNaturalOrder()) {
    Bof = Eof = false;
    RecordNumber = PhysicalRecord = 0;
    if (!HasVisibleRecords() || !VisibleSet->SeekForward(PhysicalRecord, 1, RecordNumber)) SetEmptyPosition();
    return;
  }
  // Each pass works on locals and writes the cursor's members only after the walk has succeeded. A
  // restart therefore leaves the resynchronised position untouched and begins with a fresh pin and
  // fresh counts.
  for (;;) {
    if (!HasVisibleRecords()) return SetEmptyPosition();
    TPinnedPage pin(*this);
    int32_t position = 0;
    int32_t recordNumber = 1;
    bool restart = false;
    bool found;
    if (RangeActive) {
      auto search = [&](const TPage& p, int32_t& rn) { return p.SearchKey(*this, RangeStartKey.data(), rn); };
      found = DescendToLeaf(search, pin.page, position, recordNumber, restart) &&
              FitRangeBoundary(pin.page, recordNumber, restart, position) &&
              NextVisibleInRange(pin.page, recordNumber, restart, position);
    } else {
      auto first = [](const TPage&, int32_t&) { return 1; };
      found = DescendToLeaf(first, pin.page, position, recordNumber, restart) &&
              NextVisible(pin.page, recordNumber, restart, position);
    }
    if (restart) continue;
    if (!found) return SetEmptyPosition();
    Leaf.Take(*pin.page, position);
    EntryPosition = position;
    RecordNumber = recordNumber;
    Bof = Eof = false;
    return;
  }
}

void TDataCursor::GoToLast() {
  if (IsNaturalOrder()) {
    Bof = Eof = false;
    RecordNumber = TableRecordCount() + 1;
    PhysicalRecord = PhysicalRecordCount() + 1;
    if (!HasVisibleRecords() || !VisibleSet->SeekBackward(PhysicalRecord, 1, RecordNumber)) {
      SetEmptyPosition();
      return;
    }
    // The number set before the seek counted from the table's record count, which takes no account
    // of hidden records. It is derived again from the set: with records 2, 5 and 9 visible, two
    // come before 9, so the last one is number 3.
    RecordNumber = VisibleSet->CountRecordsBefore(PhysicalRecord) + 1;
    return;
  }
  for (;;) {
    if (!HasVisibleRecords()) return SetEmptyPosition();
    TPinnedPage pin(*this);
    int32_t position = 0;
    int32_t recordNumber = 1;
    bool restart = false;
    bool found;
    if (RangeActive) {
      auto search = [&](const TPage& p, int32_t& rn) { return p.SearchKeyBefore(*this, RangeEndKey.data(), rn); };
      found = DescendToLeaf(search, pin.page, position, recordNumber, restart) &&
              FitRangeBoundary(pin.page, recordNumber, restart, position) &&
              PriorVisibleInRange(pin.page, recordNumber, restart, position);
    } else {
      auto last = [](const TPage& p, int32_t& rn) {
        int32_t position = 0;
        // SeekLast also adds the keys of the entries before the last one to rn, so that the
        // descent ends with the number of the index's last entry.
        p.SeekLast(position, rn);
        return position;
      };
      found = DescendToLeaf(last, pin.page, position, recordNumber, restart) &&
              PriorVisible(pin.page, recordNumber, restart, position);
    }
    if (restart) continue;
    if (!found) return SetEmptyPosition();
    Leaf.Take(*pin.page, position);
    EntryPosition = position;
    RecordNumber = recordNumber;
    Bof = Eof = false;
    return;
  }
}

// Moves n visible records on, or back when n is negative, and sets Eof or Bof when the records run
// out. In natural order the visible set does the walk. In index order the leaf is read again by
// its page number and stepped through entry by entry. A move of 0 changes nothing, the flags
// included.
void TDataCursor::MoveBy(int32_t n) {
  if (n == 0) return;
  if (IsNaturalOrder()) {
    if (!HasVisibleRecords()) return SetEmptyPosition();
    if (n > 0) {
      if (VisibleSet->SeekForward(PhysicalRecord, n, RecordNumber)) {
        Bof = false;
      } else {
        Bof = false;
        Eof = true;
      }
    } else if (!VisibleSet->SeekBackward(PhysicalRecord, -n, RecordNumber)) {
      Bof = true;
      Eof = false;
    } else {
      Eof = false;
    }
    return;
  }
  // A re-read that finds the table changed restarts from the position the
  // resynchronisation left, like every later read of the walk.
  for (;;) {
    if (!HasVisibleRecords()) return SetEmptyPosition();
    TPinnedPage pin(*this);
    // Page number 0 means that no leaf is held and there is no place to start from. A failed read
    // is different: the table changed, so the next pass starts from the new Leaf and
    // EntryPosition.
    if (Leaf.PageNumber == 0 || !ReadIndexPage(Leaf.PageNumber, pin.page)) {
      if (Leaf.PageNumber == 0) return SetEmptyPosition();
      pin.page = nullptr;
      continue;
    }
    if (pin.page->EntryCount == 0) {
      pin.Release();
      RaiseCursorError(kCorruptPages, {}, IndexName);
    }
    int32_t position = std::min<int32_t>(std::max(EntryPosition, 1), pin.page->EntryCount);
    // Copied from the members anew on each pass, because a resynchronisation may have changed
    // them.
    int32_t recordNumber = RecordNumber;
    bool bof = Bof;
    bool eof = Eof;
    bool restart = false;
    int32_t remaining = n > 0 ? n : -n;
    // Set when the index itself ran out, as opposed to the range. In that case the last step did
    // not happen, and position is still on the edge entry.
    bool atEnd = false;
    while (remaining > 0) {
      if (n > 0) {
        if (position < pin.page->EntryCount) {
          ++position;
        } else if (!NextIndexPage(pin.page, restart, position)) {
          if (restart) break;
          eof = true;
          atEnd = true;
          break;
        }
        ++recordNumber;
        bof = false;
        if (RangeActive && CompareKeys(pin.page->GetEntryKey(position), RangeEndKey.data(), KeySize) > 0) {
          eof = true;
          break;
        }
      } else {
        if (position > 1) {
          --position;
        } else if (!PriorIndexPage(pin.page, restart, position)) {
          if (restart) break;
          bof = true;
          atEnd = true;
          break;
        }
        --recordNumber;
        eof = false;
        if (RangeActive && CompareKeys(pin.page->GetEntryKey(position), RangeStartKey.data(), KeySize) < 0) {
          bof = true;
          break;
        }
      }
      // Hidden entries change recordNumber but use up none of the distance. From number 4 with n =
      // 2, if 5 is hidden and 6 and 7 are visible, the walk ends on 7.
      if (IsEntryVisible(*pin.page, position)) --remaining;
    }
    if (restart) continue;
    // The edge entry may be a hidden one passed on the way. The walk turns back to the nearest
    // visible entry, while eof or bof stays set to show that the move went past the end.
    if (atEnd && Filtered && !RangeActive && !IsEntryVisible(*pin.page, position)) {
      const bool back = n > 0;
      const bool found = back ? PriorVisible(pin.page, recordNumber, restart, position)
                              : NextVisible(pin.page, recordNumber, restart, position);
      if (restart) continue;
      if (!found) return SetEmptyPosition();
    }
    Leaf.Take(*pin.page, position);
    EntryPosition = position;
    RecordNumber = recordNumber;
    Bof = bof;
    Eof = eof;
    return;
  }
}

// In index order n counts entries from the start of the range, hidden ones included. GoToFirst and
// GoToLast are run first to settle numbers outside the visible records: the cursor then stays on
// the first with Bof or on the last with Eof.
void TDataCursor::PositionOnRecordNumber(int32_t n) {
  if (IsNaturalOrder()) {
    Bof = Eof = false;
    RecordNumber = PhysicalRecord = 0;
    if (!VisibleSet->SeekForward(PhysicalRecord, n, RecordNumber)) Eof = true;
    return;
  }
  for (;;) {
    if (!HasVisibleRecords()) return SetEmptyPosition();
    GoToFirst();
    if (n < RecordNumber - RangeFirst + 1) {
      Bof = true;
      Eof = false;
      return;
    }
    GoToLast();
    if (RecordNumber - RangeFirst + 1 < n) {
      Bof = false;
      Eof = true;
      return;
    }
    // Turns the number within the range into one within the whole index, which is what the key
    // counts add up to.
    const int32_t target = RangeFirst + n - 1;
    TPinnedPage pin(*this);
    int32_t position = 0;
    int32_t recordNumber = 1;
    bool restart = false;
    auto pick = [&](const TPage& p, int32_t& rn) {
      int32_t i = 1;
      // Skips each entry whose keys all lie before the target. With key counts 40, 30 and 50 and
      // target 60, the first entry moves rn from 1 to 41; adding 30 would give 71, so the descent
      // takes the second entry with rn 41. The last entry is never skipped, which keeps i within
      // the page.
      while (i < p.EntryCount && rn + static_cast<int32_t>(p.GetEntryKeyCount(i)) <= target) {
        rn += static_cast<int32_t>(p.GetEntryKeyCount(i));
        ++i;
      }
      return i;
    };
    if (!DescendToLeaf(pick, pin.page, position, recordNumber, restart)) {
      if (restart) continue;
      return SetEmptyPosition();
    }
    bool eof = false;
    if (recordNumber < target) {
      if (NextIndexPage(pin.page, restart, position)) {
        ++recordNumber;
      } else {
        if (restart) continue;
        eof = true;
      }
    }
    // A hidden target gives way to the next visible entry, so the cursor can end on a higher
    // number than the one asked for.
    if (Filtered && !IsEntryVisible(*pin.page, position)) {
      if (!NextVisible(pin.page, recordNumber, restart, position)) {
        if (restart) continue;
        eof = true;
        if (!PriorVisible(pin.page, recordNumber, restart, position)) {
          if (restart) continue;
          return SetEmptyPosition();
        }
      }
    }
    Leaf.Take(*pin.page, position);
    EntryPosition = position;
    RecordNumber = recordNumber;
    Bof = false;
    Eof = eof;
    return;
  }
}

void TDataCursor::PositionOnPhysicalRecord(int32_t n) {
  if (n == 0) return;
  Bof = Eof = false;
  // The inner max keeps the upper limit at 1 or more when the file has no records, as std::clamp
  // requires limits in order.
  PhysicalRecord = std::clamp(n, 1, std::max(PhysicalRecordCount(), 1));
  PositionOnNearestVisible();
  // Record number 0 together with Bof is what SetEmptyPosition leaves behind. That state must not
  // be given a number.
  if (RecordNumber != 0 || !Bof) RecordNumber = VisibleSet->CountRecordsBefore(PhysicalRecord) + 1;
}

// Prefers the record itself, then the next visible one after it, then the nearest before it. The
// seeks begin beside the record so that it is tried too: for record 7 the forward seek starts at 6
// and the backward one at 8. Only PhysicalRecord is set here; the callers work out RecordNumber.
void TDataCursor::PositionOnNearestVisible() {
  int32_t counter = 0;
  int32_t position = std::max(PhysicalRecord - 1, 0);
  if (VisibleSet->SeekForward(position, 1, counter)) {
    PhysicalRecord = position;
    return;
  }
  position = PhysicalRecord + 1;
  if (VisibleSet->SeekBackward(position, 1, counter)) {
    PhysicalRecord = position;
    return;
  }
  SetEmptyPosition();
}

void TDataCursor::LoadCurrentRecord(int32_t direction) {
  uint8_t* buffer = RecordBuffer->DataPointer();
  RecordBuffer->SetSize(RecordSize);
  bool loaded = false;
  // A read can fail because the table changed and the cursor was moved, so the second attempt asks
  // for the physical record again. If there is no record or both reads fail, the buffer is
  // cleared, and the expression fields are computed in either case.
  for (int attempt = 0; attempt < 2 && !loaded; ++attempt) {
    const int32_t physical = CurrentPhysicalRecord();
    if (physical == 0) break;
    TRecord* record = nullptr;
    if (!ReadRecord(physical, true, true, direction, record)) continue;
    std::memcpy(buffer, record->DataPointer(), static_cast<size_t>(Table->RecordSize()));
    ReleaseRecord(record);
    loaded = true;
  }
  if (!loaded) ClearRecordBuffer(buffer);
  ComputeExpressionFields(buffer);
}

void TDataCursor::LocateCurrentRecord() {
  if (IsNaturalOrder()) {
    // Noted beforehand, since the flags alone tell that the view was empty. If a visible record is
    // found now, both are cleared.
    const bool empty = Bof && Eof;
    PositionOnNearestVisible();
    if (PhysicalRecord != 0) {
      // The last record, visible, is the last one counted: an append needs
      // no pass over the set.
      const bool last = !VisibleCountStale && PhysicalRecord == PhysicalRecordCount() &&
                        VisibleSet->IsRecordIncluded(PhysicalRecord);
      RecordNumber = last ? VisibleRecordCount() : VisibleSet->CountRecordsBefore(PhysicalRecord) + 1;
      if (empty) Bof = Eof = false;
    }
  } else {
    TKeyBuffer key{};
    // The key comes from the record buffer, which therefore has to hold the record to be found
    // again. LoadCurrentRecord overwrites the buffer and must come last.
    BuildKey(RecordBuffer->DataPointer(), key.data());
    PositionOnKey(key.data(), true, true);
  }
  LoadCurrentRecord(kReadForward);
}

// ---------------------------------------------------------------- range

void TDataCursor::StoreRangeStart(const uint8_t* key) {
  if (IsNaturalOrder()) return;
  std::fill(RangeStartKey.begin(), RangeStartKey.end(), 0);
  std::memcpy(RangeStartKey.data(), key, KeySize);
}

void TDataCursor::StoreRangeEnd(const uint8_t* key) {
  if (IsNaturalOrder()) return;
  std::fill(RangeEndKey.begin(), RangeEndKey.end(), 0);
  std::memcpy(RangeEndKey.data(), key, KeySize);
}

void TDataCursor::ActivateRange() {
  if (!IsNaturalOrder()) RangeActive = true;
}

// Opens both keys to their widest and sets the bounds to the whole table, so the counts are right
// at once, without waiting for ComputeRangeBounds.
void TDataCursor::ClearRange() {
  RangeStartKey.assign(kRangeKeySize, 0);
  RangeEndKey.assign(kRangeKeySize, 255);
  RangeFirst = 1;
  RangeLast = TableRecordCount();
  RangeActive = false;
}

// Finds the index numbers of the first and last entries within the range, by one descent for each
// bound. Hidden entries count, as filters play no part here. The ComputingBounds flag turns a
// nested call into a no-op while a pass is under way, and it is reset on an exception too, or
// later calls would do nothing.
void TDataCursor::ComputeRangeBounds() {
  if (BuildingFilters || ComputingBounds) return;
  ComputingBounds = true;
  try {
    for (;;) {
      if (IsNaturalOrder() || !RangeActive) {
        RangeFirst = 1;
        RangeLast = TableRecordCount();
        break;
      }
      // With the start above the end no entry can match, and the descents are saved.
      if (CompareKeys(RangeStartKey.data(), RangeEndKey.data(), KeySize) > 0) {
        RangeFirst = RangeLast = 0;
        break;
      }
      bool restart = false;
      TPinnedPage pin(*this);
      int32_t position = 0;
      int32_t first = 1;
      auto searchStart = [&](const TPage& p, int32_t& rn) { return p.SearchKey(*this, RangeStartKey.data(), rn); };
      if (DescendToLeaf(searchStart, pin.page, position, first, restart)) {
        // The search stopped on an entry below the start, so the first match is the next one. Only
        // its number is needed, hence position isn't moved. If that entry is on the next leaf its
        // key is checked, and 0 is stored when it doesn't qualify or there is no further leaf.
        if (CompareKeys(pin.page->GetEntryKey(position), RangeStartKey.data(), KeySize) < 0) {
          if (position < pin.page->EntryCount)
            ++first;
          else if (NextIndexPage(pin.page, restart, position))
            first = CompareKeys(pin.page->GetEntryKey(1), RangeStartKey.data(), KeySize) >= 0 ? first + 1 : 0;
          else
            first = 0;
        }
      } else {
        first = 0;
      }
      if (restart) continue;
      pin.Release();
      int32_t last = 1;
      auto searchEnd = [&](const TPage& p, int32_t& rn) { return p.SearchKeyBefore(*this, RangeEndKey.data(), rn); };
      if (DescendToLeaf(searchEnd, pin.page, position, last, restart)) {
        if (CompareKeys(pin.page->GetEntryKey(position), RangeEndKey.data(), KeySize) > 0) {
          if (position > 1)
            --last;
          else if (PriorIndexPage(pin.page, restart, position))
            last = CompareKeys(pin.page->GetEntryKey(position), RangeEndKey.data(), KeySize) <= 0 ? last - 1 : 0;
          else
            last = 0;
        }
      } else {
        last = 0;
      }
      // A change during the second descent discards the first result as well, so that both numbers
      // come from the same state of the index.
      if (restart) continue;
      RangeFirst = first;
      RangeLast = last;
      break;
    }
  } catch (...) {
    ComputingBounds = false;
    throw;
  }
  ComputingBounds = false;
}

// Natural order needs the visible set even without a filter, because its moves walk that set. In
// index order the set matters only when a filter is on.
void TDataCursor::Recount() {
  ComputeRangeBounds();
  if (IsNaturalOrder() || Filtered) {
    BuildFilterBitmaps();
    CountFilteredRecords();
  }
}

void TDataCursor::RecountAfterChange(int32_t physicalNumber, const uint8_t* record) {
  ComputeRangeBounds();
  if (IsNaturalOrder() || Filtered) {
    // Taken before FilterRecordChanged, which may extend the sets. If they covered 100 records and
    // the file now has 101, only a change to record 101 allows the short count; a change to record
    // 40 would leave 101 uncounted and needs the full one.
    const int32_t covered = VisibleSet->RecordCount();
    try {
      FilterRecordChanged(physicalNumber, record);
    } catch (...) {
      // A failed filter callback rejected the record: count without it.
      CountFilteredRecords();
      throw;
    }
    // When the sets grew by the changed record at most, every other bit of
    // the visible set stands as last counted.
    const int32_t count = PhysicalRecordCount();
    const bool onlyThisRecord =
        covered > 0 && (count == covered || (count == covered + 1 && physicalNumber == count));
    if (onlyThisRecord)
      CountChangedRecord(physicalNumber, covered);
    else
      CountFilteredRecords();
  }
}

void TDataCursor::RecountAfterDelete(int32_t physicalNumber) {
  ComputeRangeBounds();
  if (IsNaturalOrder() || Filtered) {
    FilterRecordDeleted(physicalNumber);
    CountFilteredRecords();
  }
}

// Tells how many records a read-ahead may take from the current one in the given direction, itself
// included, so the result is at least 1.
int32_t TDataCursor::CountConsecutive(int32_t maximum, int32_t direction) {
  if (maximum <= 1) return std::max(maximum, 1);
  if (!IsNaturalOrder()) {
    if (Leaf.EntryCount == 0) return 1;
    return Leaf.CountConsecutiveRecords(maximum, direction == kReadForward ? 1 : -1,
                                        std::min<int32_t>(std::max(EntryPosition, 1), Leaf.EntryCount));
  }
  // The visible set may hold bits past the file's last record; a read-ahead
  // over them would read beyond the end of the file. Hidden records between
  // visible ones are read over rather than read around: one read fetches up
  // to `maximum` visible records from a stretch at most kSparseStretch times
  // as long, and only the visible ones are cached.
  constexpr int32_t kSparseStretch = 8;
  const int32_t step = direction == kReadForward ? 1 : -1;
  const int32_t last = PhysicalRecordCount();
  // Computed in 64 bits, as eight times a large maximum would overflow an int32_t.
  const int64_t stretch = int64_t{maximum} * kSparseStretch;
  int32_t count = 1;
  int32_t visible = 1;
  int32_t r = PhysicalRecord + step;
  for (int64_t n = 2; n <= stretch && visible < maximum && r >= 1 && r <= last; ++n, r += step)
    if (VisibleSet->IsRecordIncluded(r)) {
      ++visible;
      // The count grows only on a visible record, so hidden ones at the far end are not read. From
      // record 10 with a maximum of 3, where 11 is hidden and 12 and 13 are visible, the result is
      // 4, covering 10 to 13.
      count = static_cast<int32_t>(n);
    }
  return count;
}

// Answers false only in natural order, for a record that a non-empty visible set leaves out. In
// index order the answer is true for every record.
bool TDataCursor::WillVisit(int32_t recordNumber) {
  // The visible set answers for the physical order only; asked first, as it
  // mostly says yes.
  return VisibleSet->RecordCount() == 0 || VisibleSet->IsRecordIncluded(recordNumber) || !IsNaturalOrder();
}

}  // namespace storage
