/*
 * Builds the list of index definitions from the table's cursor, from another list or one call at a
 * time, all through AddDefinition, which refuses a repeated name. Loading turns the field numbers
 * of each key into names through the table's field definitions. Adding, deleting and assigning
 * leave Loaded untouched; a completed load sets it.
 */
#include "query/restructure_index_defs.h"

#include "data/database_error.h"
#include "data/field.h"
#include "query/isam_data_set.h"
#include "query/isam_table.h"
#include "query/restructure_field_defs.h"
#include "storage/cursor/data_cursor.h"

namespace query {

TRestructureIndexDef& TRestructureIndexDefs::AddDefinition(const std::string& name, const std::string& fields,
                                                           uint8_t options, uint8_t compression) {
  if (IndexOfName(name) >= 0) data::DatabaseErrorFmt(kDuplicateIndexName, name);
  auto def = std::make_unique<TRestructureIndexDef>();
  def->Owner = this;
  def->Name = name;
  def->Fields = fields;
  def->Options = options;
  def->Compression = compression;
  items_.push_back(std::move(def));
  return *items_.back();
}

void TRestructureIndexDefs::Delete(int position) { items_.erase(items_.begin() + position); }

void TRestructureIndexDefs::ClearDefinitions() {
  while (!items_.empty()) Delete(Count() - 1);
}

void TRestructureIndexDefs::LoadFromTable() {
  if (Loaded) return;
  TRestructureFieldDefs& fields = table_.RestructureFieldDefs();
  table_.ReadDefinitions(duIndexDefs, [&](storage::TDataCursor& cursor) {
    ClearDefinitions();
    const int count = cursor.GetIndexCount();
    // Index 0 is the primary one and the last index has the number count itself: with a count of 2
    // this visits 0, 1 and 2, or 1 and 2 when the primary index is internal.
    for (int n = cursor.IsPrimaryIndexInternal() ? 1 : 0; n <= count; ++n) {
      storage::TIndexDescriptor desc;
      cursor.GetIndexDesc(static_cast<uint8_t>(n), desc);
      std::string names;
      for (int k = 0; k < desc.FieldCount && k < storage::kMaxKeyFields; ++k) {
        const int position = desc.FieldNumbers[static_cast<size_t>(k)] - 1;
        if (position < 0 || position >= fields.Count()) continue;
        if (!names.empty()) names += ';';
        names += fields.DefinitionAt(position).Name;
      }
      uint8_t options = n == 0 ? data::ixPrimary : 0;
      if (desc.Descending) options |= data::ixDescending;
      if (desc.CaseInsensitive) options |= data::ixCaseInsensitive;
      if (desc.Unique) options |= data::ixUnique;
      AddDefinition(desc.Name, names, options, desc.Compression);
    }
  });
  Loaded = true;
}

void TRestructureIndexDefs::AssignDefinitions(const TRestructureIndexDefs& other) {
  // Without this the clearing below would empty the source before it is copied.
  if (&other == this) return;
  ClearDefinitions();
  for (int i = 0; i < other.Count(); ++i) {
    const TRestructureIndexDef& def = other.DefinitionAt(i);
    // Makes a new definition owned by this list, so later changes to either list leave the other
    // alone.
    AddDefinition(def.Name, def.Fields, def.Options, def.Compression);
  }
}

int TRestructureIndexDefs::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (data::SameName(items_[i]->Name, name)) return static_cast<int>(i);
  return -1;
}

}  // namespace query
