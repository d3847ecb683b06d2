/*
 * Opens one stored table through an engine cursor and keeps the dataset's index, key search,
 * master range and definitions in step with it. While the table is closed, property setters only
 * store values. Opening turns them into a cursor, resolves the index choice to an index name and
 * then applies the master's range. Work on a closed table runs on a short-lived cursor or on the
 * database handle, under a use guard. An index is named by an empty string when it is the primary
 * one, and both the main and the search cursor follow that convention.
 */
#include "query/isam_table.h"

#include <algorithm>

#include "data/database_error.h"
#include "query/isam_database.h"
#include "query/isam_session.h"
#include "storage/index/index_file_header.h"
#include "storage/runtime/engine_error.h"
#include "storage/runtime/path_utils.h"
#include "storage/tables/data_directory.h"

namespace query {

namespace {

// Decides whether an index's case option matters in FindIndexForFieldList; for other field types
// it is ignored.
bool IsText(data::TFieldType type) { return type == data::ftString || type == data::ftFixedChar; }

std::string Cut255(const std::string& text) { return text.substr(0, std::min<size_t>(text.size(), 255)); }

// The directory calls report failure as a negated error code: -5 raises engine error 5, while zero
// and positive results pass. The table name goes into the error for its message.
void CheckCode(int32_t code, const std::string& table) {
  if (code < 0) storage::RaiseEngineError(static_cast<uint16_t>(-code), {.table = table});
}

}  // namespace

// The link's callbacks capture this object's address. The link is a member, so they live no longer
// than the table does.
TIsamTable::TIsamTable(void* owner) : TIsamDBDataSet(owner), masterLink_(*this) {
  masterLink_.OnMasterChange = [this] { MasterChanged(); };
  masterLink_.OnMasterDisable = [this] { MasterDisabled(); };
}

TIsamTable::~TIsamTable() {
  // An exception leaving a destructor would end the program, so a failing Close is swallowed and
  // the master link is still detached below.
  try {
    Close();
  } catch (...) {
  }
  masterLink_.SetDataSource(nullptr);
}

// ---- properties ----

void TIsamTable::SetExclusive(bool on) {
  if (on == exclusive_) return;
  CheckInactive();
  exclusive_ = on;
}

void TIsamTable::SetReadOnly(bool on) {
  if (on == readOnly_) return;
  CheckInactive();
  readOnly_ = on;
}

// Compares before splitting, so setting the stored name again does nothing, even on an open table.
// A real change needs the table closed.
void TIsamTable::StoreTableName(const std::string& name) {
  const std::string text = Cut255(storage::SlashesToBackslashes(name));
  if (text == tableName_) return;
  CheckInactive();
  if (!text.empty() && storage::HasPathOrDrive(text) && !inMemory_) {
    // The cut falls after the last separator or colon. "C:\Data\orders" has it at position 7,
    // giving the folder "C:\Data\" and the table "orders"; "C:orders" gives "C:" and "orders".
    const size_t cut = text.find_last_of(std::string(1, storage::kPathDelimiter) + ":");
    StoreDatabaseName(text.substr(0, cut + 1));
    tableName_ = text.substr(cut + 1);
  } else {
    tableName_ = text;
  }
  DataEvent(data::dePropertyChange, 0);
}

void TIsamTable::DatabaseNameChanged() { inMemory_ = data::SameName(DatabaseName(), kMemoryDatabaseName); }

void TIsamTable::DataEvent(data::TDataEvent event, intptr_t info) {
  // A property change may point this object at another table, so definitions read earlier are
  // marked stale before the base class passes the event on.
  if (event == data::dePropertyChange) {
    IndexDefs().Updated = false;
    restructureFieldDefs_.Loaded = false;
    restructureIndexDefs_.Loaded = false;
  }
  TIsamDBDataSet::DataEvent(event, info);
}

void TIsamTable::SetMasterFields(const std::string& names) { masterLink_.SetFieldNames(names); }

void TIsamTable::SetMasterSource(data::TDataSource* source) {
  CheckNotCircular(source);
  masterLink_.SetDataSource(source);
}

// ---- cursors ----

std::unique_ptr<storage::TDataCursor> TIsamTable::OpenTempCursor(bool open, bool exclusive) {
  auto cursor = std::make_unique<storage::TDataCursor>(DBHandle());
  cursor->StoreTableName(tableName_);
  cursor->StoreExclusive(exclusive);
  cursor->StoreReadOnly(readOnly_);
  cursor->StoreInMemory(inMemory_);
  cursor->SetPasswordCallback(&DBSession(), TIsamSession::PasswordProcedure);
  if (open) cursor->OpenCursor();
  return cursor;
}

storage::TDataCursor* TIsamTable::OpenEngineCursor() {
  if (tableName_.empty()) data::DatabaseError(kMissingTableName);
  IndexDefs().Updated = false;
  std::unique_ptr<storage::TDataCursor> cursor = OpenTempCursor(false, exclusive_);
  cursor->OpenCursor();
  // Takes over the mode the cursor really opened in, which GetCanModify then relies on.
  readOnly_ = cursor->ReadOnly;
  // The index definitions are read through the new cursor; a name that
  // resolves to nothing raises once the dataset is open.
  std::string name;
  // Lent to the dataset only while the name is resolved, so that UpdateIndexDefs reads through
  // this cursor instead of opening a temporary one. The unique_ptr still owns it, hence the reset
  // to null afterwards.
  cursor_ = cursor.get();
  try {
    name = ResolveIndexName(indexText_, byFieldNames_);
  } catch (...) {
  }
  cursor_ = nullptr;
  if (!name.empty()) cursor->SelectIndex(name);
  return cursor.release();
}

// The search cursor is a clone of the main one, so it goes first.
void TIsamTable::CloseEngineCursor() {
  DropSearchCursor();
  TIsamDBDataSet::CloseEngineCursor();
}

// Resolves the index again, this time without a catch, so that a failure held back in
// OpenEngineCursor reaches the caller. The range comes after, since it is set on the fields of the
// chosen index.
void TIsamTable::AfterEngineCursorOpen() {
  ResolveIndexName(indexText_, byFieldNames_);
  ApplyMasterRange();
}

void TIsamTable::DropSearchCursor() {
  searchCursor_.reset();
  searchFields_.clear();
  searchCached_ = false;
}

// Returns a second cursor on an index that fits the fields, or null when there is none. This
// object keeps ownership. The outcome is cached for one combination of fields and case option,
// including the null one, so repeated searches don't look for an index again.
storage::TDataCursor* TIsamTable::SearchCursorFor(const std::string& fieldNames, bool caseInsensitive) {
  if (searchCached_ && fieldNames == searchFields_ && caseInsensitive == searchCaseInsensitive_)
    return searchCursor_.get();
  DropSearchCursor();
  // A clone is not used while a range is set. This null is not cached, so the next call after the
  // range is gone tries afresh.
  if (KeyBuffer(kiCurRangeStart).Modified || KeyBuffer(kiCurRangeEnd).Modified) return nullptr;
  const data::TIndexDef* index = FindIndexForFieldList(fieldNames, caseInsensitive);
  if (index != nullptr && cursor_ != nullptr) {
    searchCursor_ = cursor_->CloneCursor();
    searchCursor_->SelectIndex((index->Options & data::ixPrimary) != 0 ? std::string() : index->Name);
  }
  searchFields_ = fieldNames;
  searchCaseInsensitive_ = caseInsensitive;
  searchCached_ = true;
  return searchCursor_.get();
}

void TIsamTable::InternalRefresh() {
  TIsamDBDataSet::InternalRefresh();
  if (searchCursor_ != nullptr) searchCursor_->Refresh();
}

// ---- definitions ----

void TIsamTable::InternalInitFieldDefs() {
  // With a cursor at hand the definitions come from it; otherwise a temporary, non-exclusive one
  // is opened under a guard that holds the database meanwhile.
  if (cursor_ != nullptr) {
    BuildFieldDefs(*cursor_);
    return;
  }
  TUseGuard use(*this, duFieldDefs);
  if (tableName_.empty()) data::DatabaseError(kMissingTableName);
  std::unique_ptr<storage::TDataCursor> temp = OpenTempCursor(true, false);
  BuildFieldDefs(*temp);
}

void TIsamTable::UpdateIndexDefs() {
  if (IndexDefs().Updated) return;
  TUseGuard use(*this, duIndexDefs);
  // Field definitions must be current first, because the loop below turns field numbers into their
  // names.
  UpdateFieldDefs();
  std::unique_ptr<storage::TDataCursor> temp;
  storage::TDataCursor* cursor = cursor_;
  if (cursor == nullptr) {
    temp = OpenTempCursor(true, false);
    cursor = temp.get();
  }
  data::TIndexDefs& defs = IndexDefs();
  defs.Clear();
  const int count = cursor->GetIndexCount();
  // Number 0 is the primary index and the count covers the others, hence the inclusive end: a
  // count of 2 visits 0, 1 and 2, or just 1 and 2 when the primary index is internal.
  for (int n = cursor->IsPrimaryIndexInternal() ? 1 : 0; n <= count; ++n) {
    storage::TIndexDescriptor desc;
    cursor->GetIndexDesc(static_cast<uint8_t>(n), desc);
    std::string fields;
    // Joins the names in key order, not in table order: key fields 3 and 1 become the name of
    // field 3, a semicolon, then the name of field 1.
    for (int k = 0; k < desc.FieldCount && k < storage::kMaxKeyFields; ++k) {
      for (int f = 0; f < FieldDefs().Count(); ++f) {
        if (FieldDefs()[f].FieldNo != desc.FieldNumbers[static_cast<size_t>(k)]) continue;
        if (!fields.empty()) fields += ';';
        fields += FieldDefs()[f].Name;
        break;
      }
    }
    uint8_t options = n == 0 ? data::ixPrimary : 0;
    if (desc.Descending) options |= data::ixDescending;
    if (desc.CaseInsensitive) options |= data::ixCaseInsensitive;
    if (desc.Unique) options |= data::ixUnique;
    defs.Add(desc.Name, fields, options);
  }
  defs.Updated = true;
}

// The result points into IndexDefs, so don't keep it across a rebuild of the definitions.
const data::TIndexDef* TIsamTable::FindIndexForFieldList(const std::string& names, bool caseInsensitive) {
  UpdateIndexDefs();
  bool text = false;
  for (const std::string& name : data::SplitFieldNames(names))
    text = IsText(FieldDefs().Find(name).DataType) || text;
  const data::TIndexDefs& defs = IndexDefs();
  auto fits = [&](const data::TIndexDef& def) {
    if ((def.Options & (data::ixDescending | data::ixExpression)) != 0) return false;
    return !text || ((def.Options & data::ixCaseInsensitive) != 0) == caseInsensitive;
  };
  // Exact matches are tried over the whole list first, so a longer index listed earlier cannot win
  // over one with just these fields.
  for (int i = 0; i < defs.Count(); ++i)
    if (fits(defs[i]) && data::SameName(defs[i].Fields, names)) return &defs[i];
  // The semicolon test keeps the match on whole names: "Cust" fits "Cust;Date", but not
  // "CustNo;Date", where position 4 holds an "N".
  for (int i = 0; i < defs.Count(); ++i)
    if (fits(defs[i]) && defs[i].Fields.size() > names.size() && data::SameName(defs[i].Fields.substr(0, names.size()), names) &&
        defs[i].Fields[names.size()] == ';')
      return &defs[i];
  return nullptr;
}

// An empty text or a plain index name comes back unchecked. Field names are looked up and raise an
// error when no index has them; the primary index yields an empty string.
std::string TIsamTable::ResolveIndexName(const std::string& text, bool byFieldNames) {
  if (text.empty() || !byFieldNames) return text;
  UpdateIndexDefs();
  const data::TIndexDef* def = IndexDefs().GetIndexForFields(text);
  if (def == nullptr) data::DatabaseErrorFmt(kNoIndexForFields, text);
  return (def->Options & data::ixPrimary) != 0 ? std::string() : def->Name;
}

// On an open table the new choice is stored only after the switch and the master range have
// succeeded, so an exception leaves the stored properties as they were. On a closed table it is
// just stored and gets resolved at the next open.
void TIsamTable::SwitchIndex(const std::string& text, bool byFieldNames) {
  if (Active()) CheckBrowseMode();
  if (text == indexText_ && byFieldNames == byFieldNames_) return;
  if (Active()) {
    const std::string name = ResolveIndexName(text, byFieldNames);
    SwitchToIndex(name);
    ApplyMasterRange();
  }
  indexText_ = text;
  byFieldNames_ = byFieldNames;
  if (Active()) Resync(data::rmNone);
}

// ---- key search ----

void TIsamTable::BeginKeyEntry() { BeginKeyEntryOn(kiSearch, true); }

// Encodes the entered values as a key of the current index and looks for an exact match on the
// number of fields in the search buffer. On a miss it returns false before the resync and the
// after-scroll step.
bool TIsamTable::SeekKey() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  TKeyBuffer& search = KeyBuffer(kiSearch);
  storage::TDataCursor::TKeyBuffer key{};
  cursor_->BuildKey(search.Record.data(), key.data());
  if (!cursor_->Find(true, key.data(), search.FieldCount, false, 0, nullptr)) return false;
  Resync(data::rmExact | data::rmCenter);
  DoAfterScroll();
  return true;
}

data::TBookmark TIsamTable::EnteredKey() {
  CheckBrowseMode();
  storage::TDataCursor::TKeyBuffer key{};
  cursor_->BuildKey(KeyBuffer(kiSearch).Record.data(), key.data());
  // The buffer has a fixed size; only the current index's key length is copied.
  return data::TBookmark(key.begin(), key.begin() + cursor_->GetKeyLength());
}

void TIsamTable::SeekNearestKey() {
  CheckBrowseMode();
  CursorPosChanged();
  TKeyBuffer& search = KeyBuffer(kiSearch);
  storage::TDataCursor::TKeyBuffer key{};
  cursor_->BuildKey(search.Record.data(), key.data());
  // The result is not needed: with the nearest option on, the rows are read again from wherever
  // the cursor stands, and so without rmExact.
  cursor_->Find(true, key.data(), search.FieldCount, true, 0, nullptr);
  Resync(data::rmCenter);
  DoAfterScroll();
}

// ---- master-detail ----

void TIsamTable::ApplyMasterRange() {
  if (!masterLink_.Active() || masterLink_.Fields().empty()) return;
  SetRangeFromFields(masterLink_.Fields());
  ApplyRange();
}

void TIsamTable::MasterChanged() {
  if (!Active() || !masterLink_.Active() || masterLink_.Fields().empty()) return;
  CheckBrowseMode();
  SetRangeFromFields(masterLink_.Fields());
  // Goes to the first detail row only if ApplyRange reports true, so an unchanged result does not
  // move the position.
  if (ApplyRange()) First();
}

void TIsamTable::MasterDisabled() {
  if (Active()) CancelRangeAndResync();
}

void TIsamTable::CancelRangeAndResync() {
  CheckBrowseMode();
  // Brings the engine cursor to the dataset's current record before the range goes, so the resync
  // starts from there.
  UpdateCursorPos();
  if (CancelRange()) Resync(data::rmNone);
}

void TIsamTable::DoOnNewRecord() {
  if (masterLink_.Active() && !masterLink_.Fields().empty()) {
    const std::vector<data::TField*>& master = masterLink_.Fields();
    // Pairs by position: the first master field fills the first field of the current index, and so
    // on. This comes before the base class's handling, which thus finds the link values already
    // set.
    for (size_t i = 0; i < master.size(); ++i) IndexField(static_cast<int>(i)).SetValue(master[i]->Value());
  }
  TIsamDBDataSet::DoOnNewRecord();
}

void TIsamTable::SyncToTable(TIsamTable& other) {
  CheckActive();
  CheckBrowseMode();
  other.CheckBrowseMode();
  if (!data::SameName(DatabaseName(), other.DatabaseName()) || !data::SameName(tableName_, other.tableName_))
    data::DatabaseError(kIncompatibleTables);
  // The other cursor must stand on that table's current record before its position is taken over.
  other.UpdateCursorPos();
  cursor_->CheckFieldResult(cursor_->SetToCursor(*other.cursor_), {});
  DoBeforeScroll();
  Resync(data::rmExact | data::rmCenter);
  DoAfterScroll();
}

// ---- table operations ----

bool TIsamTable::TableExists() {
  if (Active()) return true;
  if (tableName_.empty()) return false;
  TUseGuard use(*this, duTableOperation);
  storage::TDataDirectory* handle = DBHandle();
  return handle != nullptr && handle->TableExists(tableName_, inMemory_);
}

void TIsamTable::CreateTable() {
  CheckInactive();
  TUseGuard use(*this, duTableOperation);
  data::TFieldDefs& defs = FieldDefs();
  // Without definitions the field objects serve instead, but only those of kind fkData, which are
  // the ones stored in the table.
  if (defs.Count() == 0)
    for (int i = 0; i < FieldCount(); ++i) {
      data::TField& field = Fields(i);
      if (field.FieldKind() == data::fkData) defs.Add(field.FieldName(), field.DataType(), field.Size(), field.Required());
    }
  std::vector<storage::TFieldDescriptor> fields(static_cast<size_t>(defs.Count()));
  for (int i = 0; i < defs.Count(); ++i) {
    const data::TFieldDef& def = defs[i];
    storage::TFieldDescriptor& desc = fields[static_cast<size_t>(i)];
    // Field numbers start at 1; the index descriptors below use the same position plus one to
    // refer to them.
    desc.Number = static_cast<int16_t>(i + 1);
    desc.Name = def.Name.substr(0, std::min<size_t>(def.Name.size(), 30));
    EngineTypeOf(def.DataType, desc.Type, desc.Subtype);
    if (def.DataType == data::ftString || def.DataType == data::ftBytes || def.DataType == data::ftVarBytes ||
        def.DataType == data::ftFixedChar)
      desc.Length = static_cast<uint8_t>(def.Size);
    // For BCD fields the size holds the number of decimals, not a length.
    if (def.DataType == data::ftBCD) desc.Decimals = static_cast<uint8_t>(def.Size);
    desc.Required = def.Required;
  }
  // A primary definition after the first moves to the front.
  std::vector<data::TIndexDef> list;
  for (int i = 0; i < IndexDefs().Count(); ++i) list.push_back(IndexDefs()[i]);
  for (size_t i = 1; i < list.size(); ++i)
    if ((list[i].Options & data::ixPrimary) != 0) {
      // Rotating keeps the order of the rest: A, B, P, C with P primary becomes P, A, B, C.
      std::rotate(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(i), list.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      break;
    }
  std::vector<storage::TIndexDescriptor> indexes(storage::kIndexSlotCount);
  indexes[storage::kIndexSlotCount - 1] = storage::SysTextDescriptor();
  const bool primary = !list.empty() && (list[0].Options & data::ixPrimary) != 0;
  // Slot 0 belongs to the primary index and stays at its defaults when there is none; the last
  // slot is taken by the system text index.
  size_t slot = primary ? 0 : 1;
  // Definitions beyond the slots are still counted, so the engine refuses
  // them with its index limit instead of their being dropped.
  storage::TIndexDescriptor beyond;
  for (const data::TIndexDef& def : list) {
    beyond = {};
    storage::TIndexDescriptor& desc = slot < storage::kIndexSlotCount - 1 ? indexes[slot] : beyond;
    ++slot;
    desc.Name = def.Name.substr(0, std::min<size_t>(def.Name.size(), 30));
    desc.Descending = (def.Options & data::ixDescending) != 0;
    desc.CaseInsensitive = (def.Options & data::ixCaseInsensitive) != 0;
    desc.Unique = (def.Options & data::ixUnique) != 0;
    desc.Compression = 0;
    for (const std::string& name : data::SplitFieldNames(def.Fields)) {
      const int index = defs.IndexOf(name);
      if (index < 0) data::DatabaseErrorFmt(data::kFieldNotFound, name);
      // Stops before the descriptor's fixed arrays overflow. The name was checked above, so an
      // unknown field beyond the limit raises an error too, if it is the first one there.
      if (desc.FieldCount >= storage::kMaxKeyFields) break;
      desc.FieldDescending[desc.FieldCount] = desc.Descending ? 1 : 0;
      desc.FieldNumbers[desc.FieldCount++] = static_cast<uint16_t>(index + 1);
    }
  }
  // Capped before the narrowing: 300 secondary indexes become 255, where a bare cast would wrap to
  // 44 and slip under the limit.
  const auto secondary = static_cast<uint8_t>(std::min<size_t>(primary ? list.size() - 1 : list.size(), 255));
  std::unique_ptr<storage::TDataCursor> cursor = OpenTempCursor(false, true);
  // Overrides the ReadOnly setting that OpenTempCursor copied in, as creating a table has to
  // write.
  cursor->StoreReadOnly(false);
  cursor->CreateTable(0, 0, 1, 0, false, "", "", 512, static_cast<uint16_t>(fields.size()), fields, secondary,
                      indexes, true, nullptr, {}, {}, false);
}

void TIsamTable::DeleteTable() {
  CheckInactive();
  TUseGuard use(*this, duTableOperation);
  CheckCode(DBHandle()->DeleteTable(tableName_, inMemory_), tableName_);
}

void TIsamTable::RenameTable(const std::string& newName) {
  CheckInactive();
  TUseGuard use(*this, duTableOperation);
  const std::string name = Cut255(newName);
  // A failure raises here, so the object keeps its old name unless the rename went through.
  CheckCode(DBHandle()->RenameTable(tableName_, name, false, inMemory_), tableName_);
  tableName_ = storage::CursorTableName(name);
  DataEvent(data::dePropertyChange, 0);
}

// An open table answers from its own cursor; a closed one uses a temporary cursor that is
// configured but not opened beforehand.
uint16_t TIsamTable::ReadUserMajorVersion() {
  if (cursor_ != nullptr) return static_cast<uint16_t>(cursor_->GetUserMajorVersion());
  TUseGuard use(*this, duTableOperation);
  return static_cast<uint16_t>(OpenTempCursor(false, false)->GetUserMajorVersion());
}

uint16_t TIsamTable::ReadUserMinorVersion() {
  if (cursor_ != nullptr) return static_cast<uint16_t>(cursor_->GetUserMinorVersion());
  TUseGuard use(*this, duTableOperation);
  return static_cast<uint16_t>(OpenTempCursor(false, false)->GetUserMinorVersion());
}

}  // namespace query
