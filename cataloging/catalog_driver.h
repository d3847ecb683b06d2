// A catalog run from start to end: RunCatalog scans a volume into the
// current catalog, ScanDirectoryOnly only fills the scan table New for the
// directory of a disk. Both work on the live run window, which the starter
// creates, configures and hands over through CurrentCatalogProgressForm.
#pragma once

class QWidget;

namespace cataloging {

class TCatalogProgressForm;

// The one live run window; the starter sets it when it creates the window
// and clears it when it releases it.
TCatalogProgressForm*& CurrentCatalogProgressForm();

// True when the run finished and the catalog was updated; false when it
// was refused, failed or was stopped (OperationAborted set).
bool RunCatalog();
// True when New holds the listing (the caller deletes it); false when the
// scan was stopped or the volume or the table could not be had.
bool ScanDirectoryOnly();

// What every starter does with its configured window: clears the stop
// flag, shows the window, disables the starter, runs, and after a finished
// RunCatalog offers Close and waits for it. The starter is enabled again
// however the run ends; the window is hidden but not released.
bool StartCatalogRun(QWidget* starter, TCatalogProgressForm& form);
bool StartDirectoryScan(QWidget* starter, TCatalogProgressForm& form);

}  // namespace cataloging
