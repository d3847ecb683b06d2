/*
 * Rebuilds a table from its own definitions, with new name widths or a new index list where given.
 */
#include "app/catalog_restructure.h"

#include "query/restructure_field_defs.h"
#include "query/restructure_index_defs.h"

namespace app {

void RestructureCatalogTable(query::TIsamTable& table, uint16_t userMajorVersion,
                             const std::vector<TRestructureIndex>* indexes, const TNameFieldLengths* lengths,
                             const std::function<void(int)>& progress, bool crashSafe) {
  query::TRestructureFieldDefs& fieldDefs = table.RestructureFieldDefs();
  query::TRestructureIndexDefs& indexDefs = table.RestructureIndexDefs();
  // The lists may still describe this table as it was before an earlier
  // restructure: read it as it is now.
  fieldDefs.Loaded = false;
  indexDefs.Loaded = false;
  fieldDefs.LoadFromTable();
  indexDefs.LoadFromTable();
  if (lengths != nullptr) {
    // Positions count from 0 and follow DefineCatalogTable: 0 is FileName, 2 FolderName and 3
    // ArchiveID, while VolumeLabel at 1 is left alone. Widths therefore suit a catalog table only.
    fieldDefs.DefinitionAt(0).Size = static_cast<uint16_t>(lengths->FileName);
    fieldDefs.DefinitionAt(2).Size = static_cast<uint16_t>(lengths->FolderName);
    fieldDefs.DefinitionAt(3).Size = static_cast<uint16_t>(lengths->ArchiveID);
  }
  if (indexes != nullptr) {
    indexDefs.ClearDefinitions();
    for (const TRestructureIndex& index : *indexes)
      indexDefs.AddDefinition(index.Name, index.Fields, index.Options, index.Compression);
  }
  const query::TProgressEvent previous = table.OnRestructureProgress;
  // The handler refers to this call's progress parameter, so the previous handler must be back
  // before the function returns or throws.
  if (progress) table.OnRestructureProgress = [&progress](query::TIsamTable&, uint16_t percent) { progress(percent); };
  try {
    table.RestructureTable(0, 0, userMajorVersion, 0, false, "", "", 512, -1, true, crashSafe);
  } catch (...) {
    table.OnRestructureProgress = previous;
    // The edited definitions may not match the table after a failure, so they must be loaded again
    // before use.
    fieldDefs.Loaded = false;
    indexDefs.Loaded = false;
    throw;
  }
  table.OnRestructureProgress = previous;
  fieldDefs.Loaded = false;
  indexDefs.Loaded = false;
}

}  // namespace app
