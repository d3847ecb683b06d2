#pragma once

// The one way the catalog store restructures a table: the table's own
// fields and indexes are loaded as restructure definitions, the indexes are
// replaced or the three name widths changed as asked, and the table is
// rebuilt with locale 0, sort 0, the given user version (minor 0), no
// encryption, password or description, BLOB blocks of 512 bytes, the last
// auto-increment value kept and no backup left behind.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/catalog_store.h"
#include "query/isam_table.h"

namespace app {

struct TRestructureIndex {
  std::string Name;    // empty for the primary index
  std::string Fields;  // ';'-separated
  uint8_t Options = 0;
  uint8_t Compression = 0;
};

// The table must be closed. indexes: the new index list, or null to keep
// the table's own; lengths: new widths of FileName, FolderName and
// ArchiveID (fields 1, 3 and 4), or null to keep them. progress, when set,
// is given the percent done. crashSafe off only for a throwaway table (see
// query::TIsamTable::RestructureTable).
void RestructureCatalogTable(query::TIsamTable& table, uint16_t userMajorVersion,
                             const std::vector<TRestructureIndex>* indexes,
                             const TNameFieldLengths* lengths,
                             const std::function<void(int)>& progress = {}, bool crashSafe = true);

}  // namespace app
