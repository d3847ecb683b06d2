/*
 * Passes a dataset's events through its data sources to the links of controls and detail datasets,
 * and carries edit requests and pending values the other way. A source caches the dataset's state,
 * and its links derive their active and editing flags from that cache, so the source's state must
 * be renewed before the links are updated. Each link keeps its own window over the dataset's
 * shared record buffers and shifts it to hold the active record. The master link turns these
 * events into callbacks for a detail dataset, and the field link does so for one control.
 */
#include "data/data_source.h"

#include <algorithm>

namespace data {

// ---- TDataSource ----

TDataSource::~TDataSource() {
  // Detaching first lets the links go inactive while they can still reach this source. Clearing
  // their pointers afterwards keeps a link that lives longer from unregistering with a destroyed
  // source.
  SetDataSet(nullptr);
  for (TDataLink* link : links_) link->dataSource_ = nullptr;
}

// Climbs the master chain: from the dataset to the source it takes its master from, then to that
// source's dataset, until the chain ends or comes back here.
bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
  while (dataSet != nullptr) {
    const TDataSource* source = dataSet->GetDataSource();
    if (source == nullptr) return false;
    if (source == this) return true;
    dataSet = source->DataSet();
  }
  return false;
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  // Checked before anything is changed, so a refusal leaves the present connection intact.
  if (dataSet != nullptr && IsLinkedTo(dataSet)) DatabaseError(kCircularDataLink);
  if (dataSet_ != nullptr) dataSet_->RemoveSource(this);
  dataSet_ = dataSet;
  if (dataSet_ != nullptr) dataSet_->AddSource(this);
  NotifyState();
}

void TDataSource::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  NotifyState();
}

void TDataSource::Edit() {
  if (AutoEdit && dataSet_ != nullptr && dataSet_->State() == dsBrowse) dataSet_->Edit();
}

void TDataSource::NotifyState() {
  // A disabled source counts as inactive whatever state its dataset is in.
  const TDataSetState state = enabled_ && dataSet_ != nullptr ? dataSet_->State() : dsInactive;
  const bool changed = state != state_;
  state_ = state;
  // The new state is stored first because the links read it in UpdateState. The loop runs over a
  // copy, since a callback may add or remove links.
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->UpdateState();
  if (changed && OnStateChange) OnStateChange(*this);
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
  // Handled ahead of the inactive check below; otherwise an inactive source could never learn that
  // its dataset has opened.
  if (event == deUpdateState) {
    NotifyState();
    return;
  }
  if (state_ == dsInactive) return;
  NotifyLinks(event, info);
  switch (event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      // The info value is a field pointer just for a field change; for a scroll it is a distance,
      // so the handler then gets null.
      if (OnDataChange) OnDataChange(*this, event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

void TDataSource::NotifyLinks(TDataEvent event, intptr_t info) {
  // Detail datasets hear of a change before the controls; when the record
  // is written back, the controls go first.
  const std::vector<TDataLink*> links(links_);
  for (int pass = 0; pass < 2; ++pass) {
    // For most events pass 0 gives true == true, so details go first; for deUpdateRecord it gives
    // true == false, so the other links do.
    const bool detailsNow = (pass == 0) == (event != deUpdateRecord);
    for (TDataLink* link : links) {
      // An earlier callback may have removed or destroyed this link. The search compares pointers
      // without touching the object, and so decides whether it may still be called.
      if (std::find(links_.begin(), links_.end(), link) == links_.end()) continue;
      if ((dynamic_cast<TDetailDataLink*>(link) != nullptr) == detailsNow) link->DataEvent(event, info);
    }
  }
}

void TDataSource::AddLink(TDataLink* link) {
  links_.push_back(link);
  if (dataSet_ != nullptr) dataSet_->UpdateBufferCount();
}

void TDataSource::RemoveLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
  if (dataSet_ != nullptr) dataSet_->UpdateBufferCount();
}

// ---- TDataLink ----

TDataLink::~TDataLink() {
  // Sends no notification: the derived part is already destroyed here, so its overrides could not
  // be reached.
  if (dataSource_ != nullptr) dataSource_->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == dataSource_) return;
  if (dataSource_ != nullptr) dataSource_->RemoveLink(this);
  dataSource_ = source;
  if (dataSource_ != nullptr) dataSource_->AddLink(this);
  UpdateState();
}

void TDataLink::SetReadOnly(bool readOnly) {
  if (readOnly_ == readOnly) return;
  readOnly_ = readOnly;
  UpdateState();
}

void TDataLink::UpdateState() {
  const TDataSet* dataSet = DataSet();
  const bool active = dataSource_ != nullptr && dataSource_->state_ != dsInactive && dataSet != nullptr &&
                      dataSet->Active();
  // The window is set before ActiveChanged, so overrides see a valid range. Editing is worked out
  // afterwards from the new active flag, so a link that goes inactive also stops editing.
  if (active != active_) {
    active_ = active;
    firstRecord_ = 0;
    if (active_) UpdateRange(0);
    ActiveChanged();
  }
  const TDataSetState state = active_ ? dataSet->State() : dsInactive;
  const bool editing = !readOnly_ && (state == dsEdit || state == dsInsert || state == dsSetKey);
  if (editing != editing_) {
    editing_ = editing;
    EditingChanged();
  }
}

// Shifts the window by the scroll, then just far enough to hold the active record, and returns the
// scroll less the window's total shift. With a window of 2 at 0, active record 3 and no scroll, it
// moves to 3 - 2 + 1 = 2 and returns -2.
int TDataLink::UpdateRange(int scrolled) {
  const TDataSet* dataSet = DataSet();
  if (!active_ || dataSet == nullptr) return 0;
  const int old = firstRecord_;
  firstRecord_ += scrolled;
  const int active = dataSet->activeRecord_;
  if (active < firstRecord_) firstRecord_ = active;
  if (active >= firstRecord_ + bufferCount_) firstRecord_ = active - bufferCount_ + 1;
  // A backward scroll can overshoot: from 0 by -3 with active record 0 and a window of 2, the
  // start goes to -3, then -1, and is raised to 0 here.
  firstRecord_ = std::max(firstRecord_, 0);
  return old - firstRecord_ + scrolled;
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      // While this link writes its own value back, the field change that this causes must not
      // reload the control.
      if (!updating_) RecordChanged(reinterpret_cast<TField*>(event == deFieldChange ? info : 0));
      break;
    case deDataSetChange:
      UpdateRange(0);
      DataSetChanged();
      break;
    case deDataSetScroll:
      DataSetScrolled(UpdateRange(static_cast<int>(info)));
      break;
    case deLayoutChange:
      UpdateRange(0);
      LayoutChanged();
      break;
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      FocusControl(reinterpret_cast<TField*>(info));
      break;
    default:
      break;
  }
}

int TDataLink::ActiveRecord() const {
  const TDataSet* dataSet = DataSet();
  return active_ && dataSet != nullptr ? dataSet->activeRecord_ - firstRecord_ : 0;
}

void TDataLink::SetActiveRecord(int index) {
  TDataSet* dataSet = DataSet();
  if (active_ && dataSet != nullptr) dataSet->activeRecord_ = index + firstRecord_;
}

void TDataLink::SetBufferCount(int count) {
  count = std::max(count, 1);
  if (count == bufferCount_) return;
  bufferCount_ = count;
  // The dataset adjusts its buffers first, as that may move the active record the range is then
  // fitted to.
  if (TDataSet* dataSet = DataSet()) dataSet->UpdateBufferCount();
  UpdateRange(0);
}

int TDataLink::RecordCount() const {
  const TDataSet* dataSet = DataSet();
  if (!active_ || dataSet == nullptr) return 0;
  return std::clamp(dataSet->bufferedCount_ - firstRecord_, 0, bufferCount_);
}

// Without a dataset both ends report true, so loops over the link stop at once.
bool TDataLink::Bof() const { return DataSet() == nullptr || DataSet()->Bof(); }
bool TDataLink::Eof() const { return DataSet() == nullptr || DataSet()->Eof(); }

bool TDataLink::Edit() {
  if (!readOnly_ && dataSource_ != nullptr) dataSource_->Edit();
  // The flag is renewed by UpdateState when the dataset's change of state comes back through the
  // source, so it tells whether editing really began.
  return editing_;
}

void TDataLink::UpdateRecord() {
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    // Left set after an exception, the flag would make the link ignore later field and record
    // changes.
    updating_ = false;
    throw;
  }
  updating_ = false;
}

// ---- TMasterDataLink ----

void TMasterDataLink::SetFieldNames(std::string names) {
  fieldNames_ = std::move(names);
  UpdateFields();
}

void TMasterDataLink::UpdateFields() {
  // Emptied even when the master is inactive, so no pointers to its former field objects are kept.
  fields_.clear();
  if (Active() && !fieldNames_.empty()) fields_ = DataSet()->GetFieldList(fieldNames_);
}

void TMasterDataLink::ActiveChanged() {
  UpdateFields();
  if (!detail_.Active()) return;
  // An open master with no linked fields is treated like a closed one: the detail is told to
  // disable.
  if (Active() && !fields_.empty()) {
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (detail_.Active()) detail_.CheckBrowseMode();
}

void TMasterDataLink::LayoutChanged() { ActiveChanged(); }

void TMasterDataLink::RecordChanged(TField* field) {
  if (DataSource()->State() == dsSetKey || !detail_.Active() || fields_.empty()) return;
  // A null field means the whole record changed. A change to a field outside the linked ones does
  // not disturb the detail.
  if (field != nullptr && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  if (OnMasterChange) OnMasterChange();
}

// ---- TFieldDataLink ----

void TFieldDataLink::SetFieldName(std::string name) {
  if (name == fieldName_) return;
  fieldName_ = std::move(name);
  UpdateField();
}

void TFieldDataLink::UpdateField() {
  TField* field = Active() && !fieldName_.empty() ? DataSet()->FindField(fieldName_) : nullptr;
  if (field == field_) return;
  // Stored before the callbacks, which make the control read the new field; RecordChanged also
  // drops any pending value.
  field_ = field;
  EditingChanged();
  RecordChanged(nullptr);
}

bool TFieldDataLink::CanModify() const { return !ReadOnly() && field_ != nullptr && field_->CanModify(); }

void TFieldDataLink::Reset() { RecordChanged(nullptr); }

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange();
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::FocusControl(TField* field) {
  if (field != nullptr && field == field_ && OnFocusControl) OnFocusControl();
}

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::RecordChanged(TField* field) {
  if (field != nullptr && field != field_) return;
  if (OnDataChange) OnDataChange();
  // Cleared after the callback, so a control that marks itself modified while showing the new
  // value does not end up with a pending one.
  modified_ = false;
}

void TFieldDataLink::UpdateData() {
  if (!modified_) return;
  // If the handler throws, the flag below stays set, so the control's value is still pending for
  // another attempt.
  if (field_ != nullptr && OnUpdateData) OnUpdateData();
  modified_ = false;
}

}  // namespace data
