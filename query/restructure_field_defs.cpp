/*
 * Builds the list of field definitions, from the table's cursor or one call at a time, with both
 * ways going through AddDefinition so that names and sizes meet the same checks. Adding or
 * deleting a definition clears Loaded and a completed load sets it, so LoadFromTable after such a
 * change reads the table again and replaces the list.
 */
#include "query/restructure_field_defs.h"

#include "data/database_error.h"
#include "query/isam_data_set.h"
#include "query/isam_table.h"
#include "storage/cursor/data_cursor.h"

namespace query {

void CheckFieldDefSize(data::TFieldType type, int size) {
  // Types without a case below keep this answer, so for them 0 passes and 4 fails; a string of
  // size 0 fails because its case overwrites it.
  bool fits = size == 0;
  switch (type) {
    case data::ftString:
    case data::ftFixedChar:
    case data::ftBytes:
    case data::ftVarBytes: fits = size >= 1 && size <= 250; break;
    case data::ftBCD: fits = size >= 0 && size <= 32; break;
    default: break;
  }
  if (!fits) data::DatabaseError(kInvalidFieldSize);
}

TRestructureFieldDef& TRestructureFieldDefs::AddDefinition(int32_t fieldNo, const std::string& name,
                                                           data::TFieldType dataType, int size, bool required,
                                                           const std::string& defaultValue,
                                                           const std::string& minValue, const std::string& maxValue,
                                                           const std::string& description, uint8_t charCase) {
  // The checks come before the allocation, so a refused definition leaves the list and Loaded as
  // they were.
  if (name.empty()) data::DatabaseError(kFieldNameMissing);
  if (IndexOfName(name) >= 0) data::DatabaseErrorFmt(data::kDuplicateFieldName, name);
  CheckFieldDefSize(dataType, size);
  // Each definition has its own heap block, so the returned reference outlives growth of the list
  // and ends with the definition's deletion.
  auto def = std::make_unique<TRestructureFieldDef>();
  def->Owner = this;
  def->Name = name;
  def->DataType = dataType;
  def->Required = required;
  def->Size = static_cast<uint16_t>(size);
  def->FieldNo = fieldNo;
  def->DefaultValue = defaultValue;
  def->MinValue = minValue;
  def->MaxValue = maxValue;
  def->Description = description;
  def->CharCase = charCase;
  items_.push_back(std::move(def));
  Loaded = false;
  return *items_.back();
}

void TRestructureFieldDefs::Delete(int position) {
  items_.erase(items_.begin() + position);
  Loaded = false;
}

void TRestructureFieldDefs::ClearDefinitions() {
  while (!items_.empty()) Delete(Count() - 1);
}

void TRestructureFieldDefs::LoadFromTable() {
  if (Loaded) return;
  table_.ReadDefinitions(duFieldDefs, [this](storage::TDataCursor& cursor) {
    ClearDefinitions();
    for (int n = 1; n <= cursor.TableFieldCount(); ++n) {
      storage::TFieldDescriptor desc;
      cursor.CopyTableFieldDesc(static_cast<uint16_t>(n), desc);
      data::TFieldType type = data::ftUnknown;
      int size = 0;
      if (!FieldTypeFromEngine(desc.Type, desc.Subtype, desc.Length, desc.Decimals, type, size)) continue;
      AddDefinition(desc.Number, desc.Name, type, size, desc.Required, desc.DefaultValue, desc.MinValue,
                    desc.MaxValue, desc.Description, desc.CharCase);
    }
  });
  // Set after the read, because each AddDefinition clears it; if the read throws, it stays false
  // and the next call starts over.
  Loaded = true;
}

int TRestructureFieldDefs::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (data::SameName(items_[i]->Name, name)) return static_cast<int>(i);
  return -1;
}

TRestructureFieldDef& TRestructureFieldDefs::FindDefinition(std::string_view name) {
  const int i = IndexOfName(name);
  if (i < 0) data::DatabaseErrorFmt(data::kFieldNotFound, name);
  return DefinitionAt(i);
}

}  // namespace query
