// The volume's row of <catalog>_SUM: created on its first catalog, refreshed
// on every later one, with the figures of the whole drive.
#pragma once

#include "cataloging/catalog_run_state.h"
#include "query/isam_table.h"

namespace cataloging {

class TCatalogProgressForm;

// Finds the volume's row by its label and edits it, or inserts it; sets
// VolumeRecataloged. `today` is a date value. Storage failures pass on.
void WriteSummaryRow(query::TIsamTable& summary, TCatalogRunState& state, double today);

// The run window's summary update on its SummaryTable, with today's date.
void UpdateSummaryTable(TCatalogProgressForm& form);

// After the update is committed: the disk comment editor on the volume's
// row, when the catalog asks for it and the run is not silent.
void OpenDiskCommentEditorAfterUpdate(TCatalogProgressForm& form);

// Today as a date value.
double TodayDate();

}  // namespace cataloging
