// The table component's maintenance operations: verify, repair and
// restructure of its closed table through a temporary engine cursor, with
// the engine's progress, log and data-lost reports passed on as events.
#include <algorithm>

#include "data/database_error.h"
#include "query/isam_session.h"
#include "query/isam_table.h"
#include "storage/cursor/data_cursor.h"
#include "storage/index/index_file_header.h"

namespace query {

namespace {

std::string Cut(const std::string& text, size_t n) { return text.substr(0, std::min(text.size(), n)); }

// These types carry a length in their descriptor. For the others the definition's size is not
// taken as one.
bool HasLength(data::TFieldType type) {
  return type == data::ftString || type == data::ftBytes || type == data::ftVarBytes || type == data::ftFixedChar;
}

// Texts are cut to the descriptor's limits instead of being refused. The number comes from the
// definition's own FieldNo, not from its place in the list as in CreateTable.
storage::TFieldDescriptor FieldDescFromRestructureDef(const TRestructureFieldDef& def) {
  storage::TFieldDescriptor desc;
  desc.Number = static_cast<int16_t>(def.FieldNo);
  desc.Name = Cut(def.Name, storage::TFieldDescriptor::kNameLength);
  EngineTypeOf(def.DataType, desc.Type, desc.Subtype);
  if (HasLength(def.DataType)) desc.Length = static_cast<uint8_t>(def.Size);
  if (def.DataType == data::ftBCD) desc.Decimals = static_cast<uint8_t>(def.Size);
  desc.Required = def.Required;
  desc.CharCase = def.CharCase;
  desc.DefaultValue = Cut(def.DefaultValue, storage::TFieldDescriptor::kValueTextLength);
  desc.MinValue = Cut(def.MinValue, storage::TFieldDescriptor::kValueTextLength);
  desc.MaxValue = Cut(def.MaxValue, storage::TFieldDescriptor::kValueTextLength);
  desc.Description = Cut(def.Description, storage::TFieldDescriptor::kDescriptionLength);
  return desc;
}

// Turns field names into the numbers of the new structure, so the index follows a field by its
// definition. The descending option applies to the index as a whole and is copied to each key
// field.
storage::TIndexDescriptor IndexDescFromRestructureDef(const TRestructureIndexDef& def,
                                                      TRestructureFieldDefs& fields) {
  storage::TIndexDescriptor desc;
  desc.Name = Cut(def.Name, storage::TIndexDescriptor::kMaxNameLength);
  desc.Descending = (def.Options & data::ixDescending) != 0;
  desc.CaseInsensitive = (def.Options & data::ixCaseInsensitive) != 0;
  desc.Unique = (def.Options & data::ixUnique) != 0;
  desc.Compression = def.Compression;
  for (const std::string& name : data::SplitFieldNames(def.Fields)) {
    const TRestructureFieldDef& field = fields.FindDefinition(name);
    // Fields past the limit are left out, which keeps the writes below inside the descriptor's
    // fixed arrays.
    if (desc.FieldCount >= storage::kMaxKeyFields) break;
    desc.FieldDescending[desc.FieldCount] = desc.Descending ? 1 : 0;
    desc.FieldNumbers[desc.FieldCount++] = static_cast<uint16_t>(field.FieldNo);
  }
  return desc;
}

}  // namespace

// The guard covers both paths and outlasts the callback. The cursor passed in may be a temporary
// one that is destroyed on return, so the callback must not keep a reference to it.
void TIsamTable::ReadDefinitions(TDatabaseUse reason, const std::function<void(storage::TDataCursor&)>& read) {
  TUseGuard use(*this, reason);
  if (cursor_ != nullptr) {
    read(*cursor_);
    return;
  }
  if (tableName_.empty()) data::DatabaseError(kMissingTableName);
  std::unique_ptr<storage::TDataCursor> temp = OpenTempCursor(true, false);
  read(*temp);
}

// Verify and repair share this path and differ in the flags and in which events they pass. The
// table must be closed, and the cursor is set up as exclusive.
bool TIsamTable::RunRepair(bool verifyOnly, bool rebuildIndexes, const TSteppedProgressEvent& progress,
                           const TLogEvent& log) {
  CheckInactive();
  TUseGuard use(*this, duTableOperation);
  std::unique_ptr<storage::TDataCursor> cursor = OpenTempCursor(false, true);
  // The callbacks take a plain owner pointer and capture nothing, so what they need is bundled
  // here. The bundle lives on the stack and stays valid because RepairTable runs before this
  // method returns.
  struct TOwners {
    TIsamTable* Table;
    const TSteppedProgressEvent* Progress;
    const TLogEvent* Log;
  } owners{this, &progress, &log};
  // A callback is set only for an assigned event, and the flags given to RepairTable follow the
  // same test. Calling an empty std::function would throw.
  if (progress)
    cursor->SetSteppedProgressCallback(&owners, [](void* owner, storage::TDataCursor*, const std::string& step,
                                                   int32_t percent) {
      auto* o = static_cast<TOwners*>(owner);
      (*o->Progress)(*o->Table, step, static_cast<uint16_t>(percent));
      return true;
    });
  if (log)
    cursor->SetLogCallback(&owners, [](void* owner, storage::TDataCursor*, const std::string& message) {
      auto* o = static_cast<TOwners*>(owner);
      (*o->Log)(*o->Table, message);
      return true;
    });
  return cursor->RepairTable(verifyOnly, false, static_cast<bool>(progress), static_cast<bool>(log), rebuildIndexes);
}

bool TIsamTable::VerifyTable() { return RunRepair(true, false, OnVerifyProgress, OnVerifyLog); }

bool TIsamTable::RepairTable(bool forceIndexRebuild) {
  return RunRepair(false, forceIndexRebuild, OnRepairProgress, OnRepairLog);
}

// Converts the new definitions into engine descriptors, connects the events and lets the engine
// rebuild the table in a single call. The table must be closed throughout, and the structure read
// earlier is dropped afterwards.
void TIsamTable::RestructureTable(uint16_t localeId, uint16_t sortId, uint16_t userMajorVersion,
                                  uint16_t userMinorVersion, bool encrypted, const std::string& password,
                                  const std::string& description, uint16_t blobBlockSize, int32_t lastAutoIncValue,
                                  bool noBackup, bool crashSafe) {
  CheckInactive();
  TUseGuard use(*this, duTableOperation);
  std::unique_ptr<storage::TDataCursor> cursor = OpenTempCursor(false, true);
  // The rebuild writes, so the ReadOnly setting copied from the table is overridden for this
  // cursor alone.
  cursor->StoreReadOnly(false);

  TRestructureFieldDefs& fieldDefs = restructureFieldDefs_;
  std::vector<storage::TFieldDescriptor> fields;
  for (int i = 0; i < fieldDefs.Count(); ++i) fields.push_back(FieldDescFromRestructureDef(fieldDefs.DefinitionAt(i)));
  // A primary definition after the first moves to the front.
  std::vector<const TRestructureIndexDef*> list;
  // Holds pointers into the definitions, so that list must not change until the descriptors are
  // built. Reordering the pointers leaves the caller's own order alone.
  for (int i = 0; i < restructureIndexDefs_.Count(); ++i) list.push_back(&restructureIndexDefs_.DefinitionAt(i));
  for (size_t i = 1; i < list.size(); ++i)
    if ((list[i]->Options & data::ixPrimary) != 0) {
      // Moves one entry and shifts those before it: with the primary third in A, B, P, the result
      // is P, A, B.
      std::rotate(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(i),
                  list.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      break;
    }
  std::vector<storage::TIndexDescriptor> indexes(storage::kIndexSlotCount);
  indexes[storage::kSysTextSlot] = storage::SysTextDescriptor();
  const bool primary = !list.empty() && (list[0]->Options & data::ixPrimary) != 0;
  // Secondary indexes start at slot 1 even without a primary one, so slot 0 is then passed on with
  // its default contents.
  size_t slot = primary ? 0 : 1;
  // Definitions beyond the slots are still counted, so the engine refuses
  // them with its index limit instead of their being dropped.
  for (const TRestructureIndexDef* def : list) {
    // A definition without a slot is not converted, so its field names are not looked up here; it
    // still adds to the count below.
    if (slot < storage::kSysTextSlot) indexes[slot] = IndexDescFromRestructureDef(*def, fieldDefs);
    ++slot;
  }
  // The cap keeps the count from wrapping in eight bits: 256 would turn into 0 and look like a
  // table without secondary indexes.
  const auto secondary = static_cast<uint8_t>(std::min<size_t>(primary ? list.size() - 1 : list.size(), 255));

  // The callback reads the event from the table at each call, so a handler must not clear it while
  // the rebuild runs.
  if (OnRestructureProgress)
    cursor->SetRestructureProgressCallback(this, [](void* owner, storage::TDataCursor*, int32_t percent) {
      auto* table = static_cast<TIsamTable*>(owner);
      table->OnRestructureProgress(*table, static_cast<uint16_t>(percent));
      return true;
    });
  if (OnDataLost)
    cursor->SetDataLostCallback(this, [](void* owner, storage::TDataCursor*, int32_t cause,
                                         const std::string& context, bool& proceed, bool& stopAsking) -> int32_t {
      auto* table = static_cast<TIsamTable*>(owner);
      // The number is cast straight to TDataLossCause, so the engine's causes and that enum must
      // keep the same order. The handler answers through the two references; the returned 1 is the
      // same whatever it decides.
      table->OnDataLost(*table, static_cast<TDataLossCause>(cause), context, proceed, stopAsking);
      return 1;
    });
  // The table's own text-index settings stay: none are passed.
  cursor->RestructureTable(localeId, sortId, userMajorVersion, userMinorVersion, encrypted, password, description,
                           blobBlockSize, static_cast<uint16_t>(fields.size()), fields, secondary, indexes, true,
                           lastAutoIncValue, nullptr, {}, {}, noBackup, static_cast<bool>(OnRestructureProgress),
                           static_cast<bool>(OnDataLost), crashSafe);
  // What was read of the old structure is out of date now.
  FieldDefs().Updated = false;
  // Reached only when the rebuild returned normally; after an exception all these flags keep their
  // former values.
  IndexDefs().Updated = false;
  restructureFieldDefs_.Loaded = false;
  restructureIndexDefs_.Loaded = false;
}

}  // namespace query
