#pragma once

// The catalog store: a catalog's three tables (<catalog>_SUM, _CAT, _LOG in
// CatalogFolder) and its configuration record in CatalogConfigs. Every
// operation works on the program-wide state (CurrentCatalogName,
// CatalogFolder, SystemFolder) and reports failures in the user's message
// boxes; no table stays open after an operation ends.

#include <string>

#include "query/isam_table.h"

namespace app {

// The widths of FileName, FolderName and ArchiveID in <catalog>_CAT.
struct TNameFieldLengths {
  int FileName = 16;
  int FolderName = 16;
  int ArchiveID = 16;
};

constexpr int kMinNameFieldLength = 16;
constexpr int kMaxFileNameFieldLength = 200;
constexpr int kMaxFolderNameFieldLength = 200;
constexpr int kMaxArchiveIDFieldLength = 90;

// Layouts of the catalog's tables, put into a table object's FieldDefs and
// IndexDefs as they are created (before the restructure sets the final
// indexes).
void DefineSummaryTable(query::TIsamTable& table);
void DefineCatalogTable(query::TIsamTable& table, const TNameFieldLengths& lengths);
void DefineLogTable(query::TIsamTable& table);

class TCatalogStore {
 public:
  TCatalogStore();
  ~TCatalogStore();

  // Makes CurrentCatalogName usable: finds its CatalogConfigs record and
  // creates, checks or upgrades its three tables. Afterwards
  // CurrentCatalogName is unchanged (success, or CatalogConfigs could not be
  // opened) or empty. quiet only keeps back the boxes announcing a missing
  // table; error boxes always show. Nothing at all with no current catalog.
  void ActivateCatalog(bool quiet);
  void EnsureSummaryTable(bool quiet);
  void EnsureCatalogTable(bool quiet);
  void EnsureLogTable(bool quiet);

  // Inserts the CatalogConfigs record of CurrentCatalogName with the default
  // options; a converted catalog gets the widths 16, 16, 16, a new one the
  // widths given. On failure CurrentCatalogName becomes empty.
  void CreateCatalogConfigRecord(bool converted, const TNameFieldLengths& lengths = {});

  // On CatalogConfigs in SystemFolder; stands on the current catalog's
  // record while the table checks run.
  query::TIsamTable CfgTable;
  // Pointed at each catalog table in turn.
  query::TIsamTable WorkTable;

 private:
  void CloseTables();
};

// ActivateCatalog and CreateCatalogConfigRecord through a store of their own,
// for callers that hold none.
void ActivateCatalog(bool quiet);
void CreateCatalogConfigRecord(bool converted, const TNameFieldLengths& lengths = {});

// The table names of a catalog.
// True when CatalogConfigs in the program folder holds a row of this name.
bool CatalogExists(const std::string& name);

std::string SummaryTableName(const std::string& catalog);
std::string CatalogTableName(const std::string& catalog);
std::string LogTableName(const std::string& catalog);

}  // namespace app
