/*
 * Lists a catalog's volume labels by walking its summary table from first to last row, through a
 * table object that lives only for the call.
 */
#include "app/cataloged_volumes.h"

#include "query/isam_table.h"

namespace app {

std::vector<std::string> TCatalogSummaryVolumes::ReadCatalogVolumeLabels(const std::string& databaseName,
                                                                         const std::string& tableName) {
  query::TIsamTable table;
  table.SetDatabaseName(databaseName);
  table.SetTableName(tableName);
  table.Open();
  std::vector<std::string> labels;
  // An empty table is at Eof straight after First, so the result is an empty list.
  for (table.First(); !table.Eof(); table.Next()) labels.push_back(table.FieldByName("CatalogVolumeLabel").AsString());
  table.Close();
  return labels;
}

}  // namespace app
