// The index definitions of the structure a table is to have; their fields
// name definitions of the table's TRestructureFieldDefs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace query {

class TIsamTable;
class TRestructureIndexDefs;

inline constexpr std::string_view kDuplicateIndexName = "Duplicate index name '%s'";

struct TRestructureIndexDef {
  TRestructureIndexDefs* Owner = nullptr;
  std::string Name;
  std::string Fields;       // field names separated by ';'
  uint8_t Options = 0;      // data::TIndexOption bits
  uint8_t Compression = 0;  // 0 none, 1 duplicate bytes, 2 trailing bytes, 3 full
};

class TRestructureIndexDefs {
 public:
  explicit TRestructureIndexDefs(TIsamTable& table) : table_(table) {}
  TRestructureIndexDefs(const TRestructureIndexDefs&) = delete;
  TRestructureIndexDefs& operator=(const TRestructureIndexDefs&) = delete;

  TRestructureIndexDef& AddDefinition(const std::string& name, const std::string& fields, uint8_t options,
                                      uint8_t compression);
  void Delete(int position);
  void ClearDefinitions();
  // Reads the table's indexes; the field definitions are loaded first.
  void LoadFromTable();
  // Replaces the list with copies of another one's definitions.
  void AssignDefinitions(const TRestructureIndexDefs& other);
  TRestructureIndexDef& DefinitionAt(int position) { return *items_[static_cast<size_t>(position)]; }
  const TRestructureIndexDef& DefinitionAt(int position) const { return *items_[static_cast<size_t>(position)]; }
  int Count() const { return static_cast<int>(items_.size()); }
  int IndexOfName(std::string_view name) const;

  bool Loaded = false;

 private:
  TIsamTable& table_;
  std::vector<std::unique_ptr<TRestructureIndexDef>> items_;
};

}  // namespace query
