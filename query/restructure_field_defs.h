// The field definitions of the structure a table is to have: loaded from the
// table, changed, added to or replaced by the caller, and handed whole to
// the engine by TIsamTable::RestructureTable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/field.h"

namespace query {

class TIsamTable;
class TRestructureFieldDefs;

inline constexpr std::string_view kFieldNameMissing = "Field name missing";
inline constexpr std::string_view kInvalidFieldSize = "Invalid field size";

// Raises "Invalid field size" unless the size suits the type: 1 to 250 for
// strings, fixed characters, bytes and varbytes, 0 to 32 decimals for BCD,
// 0 for every other type.
void CheckFieldDefSize(data::TFieldType type, int size);

struct TRestructureFieldDef {
  TRestructureFieldDefs* Owner = nullptr;
  std::string Name;
  data::TFieldType DataType = data::ftUnknown;
  bool Required = false;
  uint16_t Size = 0;  // length, or decimals of BCD
  int32_t FieldNo = 0;
  std::string DefaultValue;
  std::string MinValue;
  std::string MaxValue;
  std::string Description;
  uint8_t CharCase = 0;  // 0 as entered, 1 lower, 2 upper
};

class TRestructureFieldDefs {
 public:
  explicit TRestructureFieldDefs(TIsamTable& table) : table_(table) {}
  TRestructureFieldDefs(const TRestructureFieldDefs&) = delete;
  TRestructureFieldDefs& operator=(const TRestructureFieldDefs&) = delete;

  TRestructureFieldDef& AddDefinition(int32_t fieldNo, const std::string& name, data::TFieldType dataType, int size,
                                      bool required, const std::string& defaultValue = {},
                                      const std::string& minValue = {}, const std::string& maxValue = {},
                                      const std::string& description = {}, uint8_t charCase = 0);
  // Frees the definition at a position (0-based).
  void Delete(int position);
  void ClearDefinitions();
  // Reads the table's fields, once until the list is marked not loaded.
  void LoadFromTable();
  TRestructureFieldDef& DefinitionAt(int position) { return *items_[static_cast<size_t>(position)]; }
  int Count() const { return static_cast<int>(items_.size()); }
  int IndexOfName(std::string_view name) const;
  // Raises "Field '%s' not found".
  TRestructureFieldDef& FindDefinition(std::string_view name);

  bool Loaded = false;

 private:
  TIsamTable& table_;
  std::vector<std::unique_ptr<TRestructureFieldDef>> items_;
};

}  // namespace query
