/*
 * Moves a window of record buffers over a cursor that derived classes supply through virtual
 * calls, and tells the attached data sources what changed. Navigation shifts activeRecord_ inside
 * the window and calls GetRecord only at its edges; buffers_ holds one buffer beyond bufferCount_,
 * so a record can be read before another is given up. currentRecord_ remembers which buffer the
 * cursor stands on, -1 meaning unknown, and must be reset whenever the cursor or the buffers move.
 * Editing first settles pending changes, then runs the derived operation, sets the state and
 * usually ends in Resync, which rebuilds the window around the cursor.
 */
#include "data/data_set.h"

#include <algorithm>
#include <cstring>

#include "data/data_source.h"

namespace data {

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
  // A concrete dataset closes itself in its own destructor, while its
  // overrides still exist; here only what the base owns is released.
  for (TDataSource* source : std::vector<TDataSource*>(sources_)) source->SetDataSet(nullptr);
  // The field objects are destroyed with fields_ only after this body has run, so their back
  // pointers are cleared first.
  for (auto& field : fields_) field->dataSet_ = nullptr;
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError(kDataSetClosed);
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError(kDataSetOpen);
}

// ---- opening and closing ----

void TDataSet::SetActive(bool active) {
  if (active == Active()) return;
  if (active) {
    Fire(BeforeOpen);
    OpenCursor();
    SetState(dsBrowse);
    DataEvent(deDataSetChange, 0);
    Fire(AfterOpen);
    if (!IsEmpty()) DoAfterScroll();
  } else {
    Fire(BeforeClose);
    // The state changes before CloseCursor, so the sources hear of the closing while the buffers
    // still exist.
    SetState(dsInactive);
    CloseCursor();
    Fire(AfterClose);
  }
}

void TDataSet::OpenCursor() {
  // Written directly rather than through SetState, so the sources hear nothing yet. Active() is
  // already true from here on, and CheckInactive raises during InternalOpen.
  state_ = dsOpening;
  // With no field objects present at this point, those made while opening count as default ones,
  // which DestroyDefaultFields drops again.
  defaultFields_ = fields_.empty();
  try {
    InternalOpen();
    UpdateBufferCount();
    AllocateBuffers(std::max(bufferCount_, 1));
    bof_ = true;
    GetNextRecords();
    eof_ = bufferedCount_ == 0;
  } catch (...) {
    // CloseCursor asks IsCursorOpen before InternalClose, so this path works wherever in the
    // opening the failure came.
    state_ = dsInactive;
    CloseCursor();
    throw;
  }
  // Success also ends in dsInactive: SetActive makes the step to dsBrowse through SetState, which
  // announces it.
  state_ = dsInactive;
}

void TDataSet::CloseCursor() {
  blockReadSize_ = 0;
  FreeBuffers();
  if (IsCursorOpen()) InternalClose();
  // A closed dataset reports both ends, so a loop that runs until Eof() stops at once.
  bof_ = eof_ = true;
}

void TDataSet::AllocateBuffers(int count) {
  FreeBuffers();
  bufferCount_ = count;
  // A window of 10 gets 11 buffers. They start as null so that FreeBuffers can skip the unfilled
  // ones if an allocation throws halfway.
  buffers_.resize(static_cast<size_t>(count) + 1, nullptr);
  for (TRecordBuffer& b : buffers_) b = AllocRecordBuffer();
  tempBuffer_ = AllocRecordBuffer();
  ClearBuffers();
}

void TDataSet::RecreateBuffers() {
  AllocateBuffers(std::max(bufferCount_, 1));
}

void TDataSet::FreeBuffers() {
  for (TRecordBuffer& b : buffers_)
    if (b != nullptr) FreeRecordBuffer(b);
  buffers_.clear();
  if (tempBuffer_ != nullptr) FreeRecordBuffer(tempBuffer_);
  tempBuffer_ = nullptr;
  bufferedCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
}

void TDataSet::ClearBuffers() {
  bufferedCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  bof_ = eof_ = true;
}

// ---- the window of record buffers ----

TRecordBuffer TDataSet::ActiveBuffer() const {
  if (buffers_.empty()) return nullptr;
  return buffers_[static_cast<size_t>(activeRecord_)];
}

// Moves the cursor to the record of the buffer at `index`, or does nothing when it is known to be
// there already. The index must lie inside buffers_.
void TDataSet::SetCurrentRecord(int index) {
  if (currentRecord_ == index) return;
  TRecordBuffer buffer = buffers_[static_cast<size_t>(index)];
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(buffer);
      break;
    // Insert into an empty dataset and Append flag their new buffer bfBOF or bfEOF; there is no
    // stored record to go to, so the cursor goes to that end.
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  currentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (bufferedCount_ > 0) SetCurrentRecord(activeRecord_);
}

// Reads the record after the last one held. activeRecord_ is left alone: in a full window the same
// index then means the following record, and callers must allow for that.
bool TDataSet::GetNextRecord() {
  // gmNext reads relative to the cursor, which may stand on another buffer. With an empty window
  // the cursor stays where the caller put it, as First does with InternalFirst.
  if (bufferedCount_ > 0) SetCurrentRecord(bufferedCount_ - 1);
  const int slot = std::min(bufferedCount_, bufferCount_);  // the spare when full
  const TGetResult result = GetRecord(buffers_[static_cast<size_t>(slot)], gmNext, true);
  if (result != grOK) {
    // After a failed read the cursor's place is unknown, so the next SetCurrentRecord has to move
    // it for real.
    CursorPosChanged();
    return false;
  }
  if (bufferedCount_ < bufferCount_) {
    ++bufferedCount_;
  } else {
    // The first buffer drops out of the window and becomes the spare.
    std::rotate(buffers_.begin(), buffers_.begin() + 1, buffers_.end());
  }
  currentRecord_ = bufferedCount_ - 1;
  return true;
}

// Reads the record before the first one held and puts it at index 0. Every held record moves up
// one index, so a caller that wants to keep the same active record must increment activeRecord_.
bool TDataSet::GetPriorRecord() {
  if (bufferedCount_ > 0) SetCurrentRecord(0);
  const TGetResult result = GetRecord(buffers_[static_cast<size_t>(bufferCount_)], gmPrior, true);
  if (result != grOK) {
    CursorPosChanged();
    return false;
  }
  // The spare moves to the front; with a full window the last buffer
  // becomes the spare.
  std::rotate(buffers_.rbegin(), buffers_.rbegin() + 1, buffers_.rend());
  if (bufferedCount_ < bufferCount_) ++bufferedCount_;
  currentRecord_ = 0;
  return true;
}

int TDataSet::GetNextRecords() {
  int count = 0;
  while (bufferedCount_ < bufferCount_ && GetNextRecord()) ++count;
  return count;
}

int TDataSet::GetPriorRecords() {
  int count = 0;
  while (bufferedCount_ < bufferCount_ && GetPriorRecord()) ++count;
  return count;
}

// The window follows the largest request among all links of all sources, and is 1 when there are
// none: links asking for 1, 12 and 5 give 12.
void TDataSet::UpdateBufferCount() {
  int count = 1;
  for (TDataSource* source : sources_)
    for (TDataLink* link : source->links_) count = std::max(count, link->bufferCount_);
  SetBufferCount(count);
}

void TDataSet::SetBufferCount(int count) {
  count = std::max(count, 1);
  if (count == bufferCount_) return;
  // While closed the number is only noted; OpenCursor allocates the buffers from it.
  if (buffers_.empty()) {
    bufferCount_ = count;
    return;
  }
  // The spare is set aside so that growing and shrinking touch only the window, then goes back to
  // the end.
  TRecordBuffer spare = buffers_.back();
  buffers_.pop_back();
  if (count > bufferCount_) {
    while (static_cast<int>(buffers_.size()) < count) buffers_.push_back(AllocRecordBuffer());
    buffers_.push_back(spare);
    bufferCount_ = count;
    // The new room is filled from below first, then from above. Each record added above pushes the
    // active one down an index, hence the increment. In other states the added buffers stay
    // unfilled.
    if (state_ == dsBrowse && bufferedCount_ > 0) {
      GetNextRecords();
      while (bufferedCount_ < bufferCount_ && GetPriorRecord()) ++activeRecord_;
    }
  } else {
    // Keep the active record inside the smaller window.
    const int shift = std::max(0, activeRecord_ - (count - 1));
    // With record 4 active and a new size of 3 the shift is 2: the first two buffers rotate to the
    // end to be freed, the active index becomes 2, and a cursor index of 1 becomes -1 because its
    // buffer goes.
    if (shift > 0) {
      std::rotate(buffers_.begin(), buffers_.begin() + shift, buffers_.end());
      activeRecord_ -= shift;
      bufferedCount_ -= shift;
      currentRecord_ = currentRecord_ >= shift ? currentRecord_ - shift : -1;
    }
    bufferedCount_ = std::min(bufferedCount_, count);
    if (currentRecord_ >= count) currentRecord_ = -1;
    while (static_cast<int>(buffers_.size()) > count) {
      FreeRecordBuffer(buffers_.back());
      buffers_.pop_back();
    }
    buffers_.push_back(spare);
    bufferCount_ = count;
  }
  // Runs last, so that a link asking for the buffer count or the active record finds values that
  // match the buffers.
  for (TDataSource* source : sources_)
    for (TDataLink* link : source->links_) link->UpdateRange(0);
}

// ---- navigation ----

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  // With bufferedCount_ at 0, GetNextRecord does not reposition the cursor and reads on from where
  // InternalFirst left it.
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecords();
  } catch (...) {
    // A failed read can leave a partly filled window. The flags are made to fit it and the
    // controls are told before the exception goes on; AfterScroll does not run.
    bof_ = true;
    eof_ = bufferedCount_ == 0;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  bof_ = true;
  eof_ = bufferedCount_ == 0;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    // Fills the window backwards from the end, so the last record ends up at the highest index
    // held.
    GetPriorRecords();
  } catch (...) {
    activeRecord_ = std::max(bufferedCount_ - 1, 0);
    eof_ = true;
    bof_ = bufferedCount_ == 0;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  // Four records in a window of ten make index 3 active; an empty dataset gives 0 rather than -1.
  activeRecord_ = std::max(bufferedCount_ - 1, 0);
  eof_ = true;
  bof_ = bufferedCount_ == 0;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

// Outside block read, returns how many steps were made, as a positive number in both directions;
// it is less than asked when an end was met.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  if ((distance > 0 && eof_) || (distance < 0 && bof_) || distance == 0) return 0;
  if (state_ == dsBlockRead) {
    for (; distance > 0 && !eof_; --distance, ++moved) BlockReadNext();
    return moved;
  }
  DoBeforeScroll();
  // Reaching the last record does not set eof_; only a failed step beyond it does. A loop of
  // Next() until Eof() therefore still visits the last record.
  bof_ = eof_ = false;
  const int oldCount = bufferedCount_;
  int scrolled = 0;
  // A changed record count calls for a full deDataSetChange, otherwise the scroll distance is
  // enough. In a full window of 3 with index 2 active, two steps forward send -2; moves inside the
  // window send 0.
  auto finish = [&] {
    if (bufferedCount_ != oldCount)
      DataEvent(deDataSetChange, 0);
    else
      DataEvent(deDataSetScroll, scrolled);
  };
  try {
    for (; distance > 0; --distance, ++moved) {
      if (activeRecord_ < bufferedCount_ - 1) {
        ++activeRecord_;
        continue;
      }
      // Taken before the read, which may fill the window. If it was full, the rotation has already
      // brought the next record under activeRecord_; if not, the index has to advance.
      const bool full = bufferedCount_ == bufferCount_;
      if (!GetNextRecord()) {
        eof_ = true;
        break;
      }
      if (full) {
        --scrolled;
      } else {
        ++activeRecord_;
      }
    }
    for (; distance < 0; ++distance, ++moved) {
      if (activeRecord_ > 0) {
        --activeRecord_;
        continue;
      }
      if (!GetPriorRecord()) {
        bof_ = true;
        break;
      }
      ++scrolled;
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  DoAfterScroll();
  return moved;
}

// Rebuilds the window around the cursor's record. Without rmExact a missing record is replaced by
// the next one, then the prior one, and if neither exists the window is emptied.
void TDataSet::Resync(int mode) {
  // The slot lies outside the records held, so when an exact read fails and raises, the old window
  // is still intact.
  const int slot = std::min(bufferedCount_, bufferCount_);
  TRecordBuffer spare = buffers_[static_cast<size_t>(slot)];
  if (mode & rmExact) {
    CursorPosChanged();
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(kRecordNotFound);
  } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
             GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // The number of records wanted above the current one, worked out before activeRecord_ is reset.
  // Centred in a window of 10 it is 4; otherwise the record keeps its row.
  const int want = (mode & rmCenter) ? (bufferCount_ - 1) / 2 : std::min(activeRecord_, bufferCount_ - 1);
  std::swap(buffers_[static_cast<size_t>(slot)], buffers_[0]);
  bufferedCount_ = 1;
  activeRecord_ = 0;
  currentRecord_ = 0;
  bof_ = eof_ = false;
  int got = 0;
  while (got < want && GetPriorRecord()) ++got;
  activeRecord_ = got;
  // Near the end of the data the rows below cannot be filled, so more are taken from above. In a
  // window of 5 with 2 above and none below, two more are fetched and the active index goes from 2
  // to 4.
  GetNextRecords();
  while (bufferedCount_ < bufferCount_ && GetPriorRecord()) ++activeRecord_;
  DataEvent(deDataSetChange, 0);
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  Fire(BeforeRefresh);
  // The cursor may stand on whichever record was read last; the refresh has to start from the
  // active one.
  UpdateCursorPos();
  InternalRefresh();
  Resync(rmNone);
  Fire(AfterRefresh);
}

void TDataSet::SetBlockReadSize(int size) {
  if (size > 0) {
    CheckActive();
    // SetTempState also raises disableCount_, which keeps the controls silent. The state test
    // keeps a second call from raising it again.
    if (state_ == dsBrowse) SetTempState(dsBlockRead);
  } else if (state_ == dsBlockRead) {
    // The count drops before Resync, so its deDataSetChange can reach the controls again.
    RestoreState(dsBrowse);
    Resync(rmNone);
  }
  blockReadSize_ = std::max(size, 0);
}

void TDataSet::BlockReadNext() {
  // Plain stepping without telling the controls; concrete datasets may read
  // whole blocks instead.
  const bool full = bufferedCount_ == bufferCount_;
  if (activeRecord_ < bufferedCount_ - 1) {
    ++activeRecord_;
  } else if (GetNextRecord()) {
    if (!full) ++activeRecord_;
  } else {
    eof_ = true;
  }
}

// ---- editing ----

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (state_) {
    case dsEdit:
    case dsInsert:
      // Controls write back first, since a value still held in one can be what makes the record
      // modified. An untouched new record is cancelled, not stored.
      UpdateRecord();
      if (modified_)
        Post();
      else
        Cancel();
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::UpdateRecord() {
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey) DatabaseError(kNotEditing);
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::CheckOperation(const std::function<void()>& operation, const TErrorEvent& errorEvent) {
  for (;;) {
    try {
      // Repeated for each attempt, because the error handler may have moved the cursor.
      UpdateCursorPos();
      operation();
      return;
    } catch (const EAbort&) {
      // A silent abort is not offered to the error event.
      throw;
    } catch (const std::exception& error) {
      // Starts as daFail, so without a handler, or with one that leaves it alone, the original
      // exception goes on. daRetry falls through to another round.
      TDataAction action = daFail;
      if (errorEvent) errorEvent(*this, error, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
    }
  }
}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  // There is no record to edit in an empty dataset, so editing starts a new one.
  if (bufferedCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  if (!GetCanModify()) DatabaseError(kDataSetReadOnly);
  Fire(BeforeEdit);
  // Runs before the state changes: if InternalEdit fails for good, the dataset is still in browse
  // state.
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  Fire(AfterEdit);
}

// Runs before Insert or Append touches the window, since settling a pending edit may rebuild it,
// and a read-only error must leave it without a half-made record.
void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  if (!GetCanModify()) DatabaseError(kDataSetReadOnly);
  Fire(BeforeInsert);
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // The unfinished record is given up: the cursor goes to the place noted in its buffer, and
    // Resync rebuilds the window without it.
    UpdateCursorPos();
    SetState(dsBrowse);
    Resync(rmNone);
    throw;
  }
  // Defaults set by OnNewRecord do not count as changes, so leaving the record untouched cancels
  // it.
  modified_ = false;
  DataEvent(deDataSetChange, 0);
  Fire(AfterInsert);
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // Names the record the new one goes in front of. Stored in the new buffer, it gives the cursor a
  // place to return to on cancel.
  TBookmark before;
  if (bufferedCount_ > 0) {
    UpdateCursorPos();
    GetBookmarkData(ActiveBuffer(), before);
  }
  // The new buffer enters the window at the active record.
  const int slot = std::min(bufferedCount_, bufferCount_);
  // With A, B, C in a full window, spare S and index 1 active, the order becomes A, S, B, C: C
  // drops out and its buffer is the new spare.
  std::rotate(buffers_.begin() + activeRecord_, buffers_.begin() + slot, buffers_.begin() + slot + 1);
  CursorPosChanged();
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (bufferedCount_ == 0)
    SetBookmarkFlag(buffer, bfBOF);
  else
    SetBookmarkData(buffer, before);
  if (bufferedCount_ < bufferCount_) ++bufferedCount_;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer buffer = buffers_[0];
  InitRecord(buffer);
  // Makes GetPriorRecord start from InternalLast, so the rows above the new record are the last
  // ones of the dataset.
  SetBookmarkFlag(buffer, bfEOF);
  bufferedCount_ = 1;
  bof_ = eof_ = false;
  // The last records fill the window above the new one.
  GetPriorRecords();
  // Each record fetched went in at the front and pushed the new one down, so it is now the last
  // held.
  activeRecord_ = bufferedCount_ - 1;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::DoOnNewRecord() { Fire(OnNewRecord); }

void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::CheckRequiredFields() {
  for (auto& field : fields_)
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData && field->IsNull()) {
      // The focus moves before the exception is raised, and the check stops at the first empty
      // field.
      field->FocusControl();
      DatabaseErrorFmt(kFieldRequired, field->DisplayName());
    }
}

void TDataSet::Post() {
  UpdateRecord();
  // For key entry the base only collects the control values; finishing it is left to overrides.
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  // Fires before the required fields are checked, so a handler can still fill them in.
  Fire(BeforePost);
  // A failure that is not retried leaves here by exception, with the dataset still in edit or
  // insert state and the values in place.
  CheckOperation([this] { InternalPost(); }, OnPostError);
  for (auto& field : fields_)
    if (field->IsBlob()) static_cast<TBlobField&>(*field).SetModified(false);
  SetState(dsBrowse);
  Resync(rmNone);
  Fire(AfterPost);
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforeCancel);
  // Remembered because SetState overwrites it. Only a cancelled insert changes the active record,
  // so only then do the scroll events run.
  const bool inserting = state_ == dsInsert;
  if (inserting) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  for (auto& field : fields_)
    if (field->IsBlob()) static_cast<TBlobField&>(*field).SetModified(false);
  SetState(dsBrowse);
  Resync(rmNone);
  Fire(AfterCancel);
  if (inserting) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  // A record that was never stored is discarded through Cancel instead of deleted.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (bufferedCount_ == 0) DatabaseError(kDataSetEmpty);
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforeDelete);
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  SetState(dsBrowse);
  // When the deleted record can no longer be read, the next one becomes active, or the prior one
  // if it was the last.
  Resync(rmNone);
  Fire(AfterDelete);
  DoAfterScroll();
}

// ---- bookmarks ----

TBookmark TDataSet::GetBookmark() {
  TBookmark bookmark;
  if (Active() && bufferedCount_ > 0 && GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
    GetBookmarkData(ActiveBuffer(), bookmark);
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  // An empty bookmark is ignored entirely; a pending edit is not even posted.
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  // An exact match is demanded, so a vanished record raises instead of landing on a neighbour.
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  // Compares byte by byte from the front, so {1, 255} sorts before {2}. A dataset whose bookmarks
  // do not order that way has to override this.
  return a < b ? -1 : a == b ? 0 : 1;
}

// ---- states and events ----

void TDataSet::SetState(TDataSetState state) {
  if (state_ == state) return;
  state_ = state;
  modified_ = false;
  DataEvent(deUpdateState, 0);
}

// Switches state without any event and mutes the controls. Each call needs a matching
// RestoreState, on exceptions too, or they stay mute.
TDataSetState TDataSet::SetTempState(TDataSetState state) {
  const TDataSetState old = state_;
  state_ = state;
  ++disableCount_;
  modified_ = false;
  return old;
}

void TDataSet::RestoreState(TDataSetState state) {
  state_ = state;
  --disableCount_;
}

void TDataSet::DisableControls() {
  // Only the outermost call records the state; nested calls just count.
  if (disableCount_ == 0) {
    disableState_ = state_;
    enableEvent_ = deDataSetChange;
  }
  ++disableCount_;
}

void TDataSet::EnableControls() {
  if (disableCount_ == 0) return;
  if (--disableCount_ != 0) return;
  // After closing and reopening while disabled, the states match and no deUpdateState is sent, but
  // the closing has turned enableEvent_ into deLayoutChange, so the controls still rebuild.
  if (disableState_ != state_) NotifySources(deUpdateState, 0);
  if (disableState_ != dsInactive && state_ != dsInactive) NotifySources(enableEvent_, 0);
}

void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
  switch (event) {
    case deFieldChange: {
      // For deFieldChange `info` must be a TField pointer; it is used without a check.
      auto* field = reinterpret_cast<TField*>(info);
      if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) modified_ = true;
      // Calculated fields may depend on the changed one, so they are computed before the field and
      // the sources react.
      if (state_ != dsSetKey && AutoCalcFields && calcFieldsSize_ > 0) GetCalcFields(ActiveBuffer());
      field->Change();
      break;
    }
    case dePropertyChange:
      fieldDefs_.Updated = false;
      break;
    default:
      break;
  }
  if (disableCount_ == 0) {
    NotifySources(event, info);
  } else if ((event == deUpdateState && state_ == dsInactive) || event == deLayoutChange) {
    enableEvent_ = deLayoutChange;
  }
}

void TDataSet::NotifySources(TDataEvent event, intptr_t info) {
  // Loops over a copy, since a handler that attaches or detaches a source changes sources_ itself.
  for (TDataSource* source : std::vector<TDataSource*>(sources_)) source->DataEvent(event, info);
}

void TDataSet::AddSource(TDataSource* source) {
  sources_.push_back(source);
  UpdateBufferCount();
}

void TDataSet::RemoveSource(TDataSource* source) {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
  UpdateBufferCount();
}

// Climbs from the source to its dataset, then to that dataset's master source, and so on. If A is
// a detail of B, a source on A leads back to B, so B may not take it as its master.
bool TDataSet::IsLinkedTo(const TDataSource* source) const {
  while (source != nullptr) {
    const TDataSet* dataSet = source->DataSet();
    if (dataSet == nullptr) return false;
    if (dataSet == this) return true;
    source = dataSet->GetDataSource();
  }
  return false;
}

void TDataSet::CheckNotCircular(const TDataSource* source) const {
  if (IsLinkedTo(source)) DatabaseError(kCircularDataLink);
}

// ---- fields ----

TField* TDataSet::FindField(std::string_view name) const {
  // Found by name for every row by calculations and writers: names of
  // another length are passed over without a call.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const auto& field : fields_) {
    const std::string& held = field->FieldName();
    if (held.size() != name.size()) continue;
    // Comparing the first letter without regard to ASCII case rules out most names cheaply;
    // SameName decides the rest.
    if (!name.empty() && lower(held[0]) != lower(name[0])) continue;
    if (SameName(held, name)) return field.get();
  }
  return nullptr;
}

TField& TDataSet::FieldByName(std::string_view name) const {
  TField* field = FindField(name);
  if (field == nullptr) DatabaseErrorFmt(kFieldNotFound, name);
  return *field;
}

TField* TDataSet::FieldByNumber(int fieldNo) const {
  for (const auto& field : fields_)
    if (field->FieldNo() == fieldNo) return field.get();
  return nullptr;
}

std::vector<std::string> TDataSet::FieldNames() const {
  std::vector<std::string> names;
  for (const auto& field : fields_) names.push_back(field->FieldName());
  return names;
}

std::vector<TField*> TDataSet::GetFieldList(std::string_view names) const {
  std::vector<TField*> list;
  for (const std::string& name : SplitFieldNames(names)) list.push_back(&FieldByName(name));
  return list;
}

TField& TDataSet::AddField(std::unique_ptr<TField> field, std::string name, TFieldKind kind) {
  if (FindField(name) != nullptr) DatabaseErrorFmt(kDuplicateFieldName, name);
  field->SetFieldName(std::move(name));
  field->SetFieldKind(kind);
  field->dataSet_ = this;
  fields_.push_back(std::move(field));
  // Both caches depend on the field list and hold raw field pointers, so they go whenever it
  // changes.
  lookupKeys_.clear();
  lookupResults_.clear();
  DataEvent(deFieldListChange, 0);
  return *fields_.back();
}

void TDataSet::ClearFields() {
  CheckInactive();
  lookupKeys_.clear();
  lookupResults_.clear();
  fields_.clear();
}

void TDataSet::UpdateFieldDefs() {
  if (fieldDefs_.Updated) return;
  InternalInitFieldDefs();
  // Set only after success, so a failed attempt is repeated on the next call.
  fieldDefs_.Updated = true;
}

void TDataSet::CreateFields() {
  for (int i = 0; i < fieldDefs_.Count(); ++i) {
    const TFieldDef& def = fieldDefs_[i];
    // A field object that already exists under this name is kept as it is.
    if (FindField(def.Name) != nullptr) continue;
    std::unique_ptr<TField> field = NewFieldOfType(def.DataType, def.Size);
    if (field == nullptr) continue;
    field->SetRequired(def.Required);
    field->SetFieldNo(def.FieldNo);
    AddField(std::move(field), def.Name, def.InternalCalcField ? fkInternalCalc : fkData);
  }
}

void TDataSet::BindFields(bool binding) {
  lookupKeys_.clear();
  lookupResults_.clear();
  calcFieldsSize_ = 0;
  for (auto& field : fields_) {
    // Unbinding resets only the caches and calcFieldsSize_, which stops GetCalcFields; numbers and
    // offsets stay in the fields.
    if (!binding) continue;
    if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
      field->SetFieldNo(-1);
      field->SetOffset(calcFieldsSize_);
      // Each such field takes its data size plus one byte: sizes 4 and 8 get offsets 0 and 5, 14
      // bytes in all.
      calcFieldsSize_ += field->DataSize() + 1;
    } else {
      const int index = fieldDefs_.IndexOf(field->FieldName());
      // A data field without a definition makes the binding fail rather than stay unbound.
      if (index < 0) DatabaseErrorFmt(kFieldNotFound, field->FieldName());
      field->SetFieldNo(fieldDefs_[index].FieldNo);
    }
  }
}

void TDataSet::DestroyDefaultFields() {
  lookupKeys_.clear();
  lookupResults_.clear();
  if (defaultFields_) fields_.clear();
  defaultFields_ = false;
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (calcFieldsSize_ == 0 || state_ == dsSetKey || buffer == nullptr) return;
  const TDataSetState saved = SetTempState(dsCalcFields);
  // The former buffer is put back on both ways out, so a calculation started inside another one
  // returns to the outer buffer.
  TRecordBuffer savedBuffer = calcBuffer_;
  calcBuffer_ = buffer;
  try {
    ClearCalcFields(buffer);
    CalculateFields(buffer);
  } catch (...) {
    calcBuffer_ = savedBuffer;
    RestoreState(saved);
    throw;
  }
  calcBuffer_ = savedBuffer;
  RestoreState(saved);
}

void TDataSet::CalculateFields(TRecordBuffer) {
  for (auto& field : fields_) {
    if (field->FieldKind() != fkLookup || field->LookupDataSet == nullptr || !field->LookupDataSet->Active())
      continue;
    std::vector<TVariant> keys;
    for (TField* key : LookupKeysOf(*field)) keys.push_back(key->Value());
    field->SetValue(LookupResultOf(*field, std::move(keys)));
  }
  // Runs after the lookup fields are filled, so the handler can use their values.
  if (OnCalcFields) OnCalcFields(*this);
}

TVariant TDataSet::LookupResultOf(TField& field, std::vector<TVariant>&& keys) {
  // Without a hold nothing is kept, since the looked-up dataset may change between two calls.
  if (lookupHolds_ == 0) return field.LookupDataSet->Lookup(field.LookupKeyFields, keys, field.LookupResultField);
  auto held = std::find_if(lookupResults_.begin(), lookupResults_.end(),
                           [&](const TLookupResults& results) { return results.Field == &field; });
  if (held == lookupResults_.end()) held = lookupResults_.insert(lookupResults_.end(), TLookupResults{&field});
  if (held->From != field.LookupDataSet || held->KeyFields != field.KeyFields ||
      held->LookupKeyFields != field.LookupKeyFields || held->ResultField != field.LookupResultField) {
    held->ByKey.clear();
    held->From = field.LookupDataSet;
    held->KeyFields = field.KeyFields;
    held->LookupKeyFields = field.LookupKeyFields;
    held->ResultField = field.LookupResultField;
  }
  const auto found = held->ByKey.find(keys);
  if (found != held->ByKey.end()) return found->second;
  TVariant result = field.LookupDataSet->Lookup(field.LookupKeyFields, keys, field.LookupResultField);
  // A null result is kept too, so a key without a match is also looked up only once.
  held->ByKey.emplace(std::move(keys), result);
  return result;
}

void TDataSet::ReleaseLookupResults() {
  // Holds nest, and a release without a hold is ignored.
  if (lookupHolds_ == 0) return;
  if (--lookupHolds_ == 0) lookupResults_.clear();
}

// The result refers into lookupKeys_ and is good only until that list changes, as when another
// field's keys are found or a field is added.
const std::vector<TField*>& TDataSet::LookupKeysOf(const TField& field) {
  for (const TLookupKeys& held : lookupKeys_)
    if (held.Field == &field && held.Names == field.KeyFields) return held.Keys;
  // Found anew (a missing name raises as before); the names may have changed.
  std::vector<TField*> keys = GetFieldList(field.KeyFields);
  std::erase_if(lookupKeys_, [&](const TLookupKeys& held) { return held.Field == &field; });
  lookupKeys_.push_back({&field, field.KeyFields, std::move(keys)});
  return lookupKeys_.back().Keys;
}

bool TDataSet::Locate(std::string_view, const std::vector<TVariant>&, uint8_t) { return false; }

TVariant TDataSet::Lookup(std::string_view, const std::vector<TVariant>&, std::string_view) { return {}; }

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField&, TBlobStreamMode) { return nullptr; }

int64_t TDataSet::GetBlobFieldData(int fieldNo, std::vector<uint8_t>& value) {
  TField* field = FieldByNumber(fieldNo);
  if (field == nullptr) return 0;
  std::unique_ptr<TStream> stream = CreateBlobStream(*field, bmRead);
  if (stream == nullptr) return 0;
  const int64_t size = stream->Size();
  // Grows with room to spare, 100 bytes giving 126, so a buffer reused for similar values is
  // seldom resized. The length of the value is therefore the return value, not value.size().
  if (static_cast<int64_t>(value.size()) <= size) value.resize(static_cast<size_t>(size + size / 4 + 1));
  stream->Seek(0, soBeginning);
  return stream->Read(value.data(), size);
}

}  // namespace data
