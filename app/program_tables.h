#pragma once

// The five program-wide tables in SystemFolder: Categories, TalloryOptions,
// CatalogConfigs, CustomSummaryReportDefs and CustomFileReportDefs.

#include "query/isam_table.h"

namespace app {

// Their layouts, put into a table object's FieldDefs and IndexDefs.
void DefineCategoriesTable(query::TIsamTable& table);
void DefineTalloryOptionsTable(query::TIsamTable& table);
void DefineCatalogConfigsTable(query::TIsamTable& table);
void DefineCustomSummaryReportDefsTable(query::TIsamTable& table);
void DefineCustomFileReportDefsTable(query::TIsamTable& table);

// The start-up's step: through the one table object given (closed between
// tables), creates each missing table in SystemFolder, gives a new
// TalloryOptions its one record, and loads the options record into the
// program-wide state. Existing tables are used as they are. An engine
// failure is not caught here: it ends the caller's step.
void CreateProgramTables(query::TIsamTable& table);

}  // namespace app
