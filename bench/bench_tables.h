// The small "Rows" table the engine benchmarks create: Code (the unique
// primary key), Name (with the secondary index "ByName"), Amount, and
// whatever a benchmark adds after them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/cursor/data_cursor.h"
#include "storage/expressions/field_types.h"
#include "storage/index/index_file_header.h"
#include "storage/tables/data_directory.h"

namespace bench {

inline storage::TFieldDescriptor Field(int16_t number, const char* name, uint8_t type, uint8_t length = 0,
                                       uint8_t subtype = 0) {
  storage::TFieldDescriptor d;
  d.Number = number;
  d.Name = name;
  d.Type = type;
  d.Length = length;
  d.Subtype = subtype;
  return d;
}

// Creates `table` exclusively with the three fields and `more` after them.
inline void CreateRowsTable(storage::TDataDirectory* database, const std::string& table,
                            std::vector<storage::TFieldDescriptor> more = {}) {
  std::vector<storage::TFieldDescriptor> fields = {Field(1, "Code", storage::kFieldInteger),
                                                   Field(2, "Name", storage::kFieldString, 40),
                                                   Field(3, "Amount", storage::kFieldInteger)};
  fields.insert(fields.end(), more.begin(), more.end());
  std::vector<storage::TIndexDescriptor> indexes(storage::kIndexSlotCount);
  indexes[storage::kSysTextSlot] = storage::SysTextDescriptor();
  indexes[0].Unique = true;
  indexes[0].FieldCount = 1;
  indexes[0].FieldNumbers[0] = 1;
  indexes[1].Name = "ByName";
  indexes[1].FieldCount = 1;
  indexes[1].FieldNumbers[0] = 2;
  storage::TCharSet none{};
  storage::TDataCursor cursor(database);
  cursor.StoreTableName(table);
  cursor.StoreExclusive(true);
  cursor.CreateTable(0, 0, 1, 0, false, "", "", 512, static_cast<uint16_t>(fields.size()), fields, 1, indexes, false,
                     nullptr, none, none, true);
}

}  // namespace bench
