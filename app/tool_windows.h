#pragma once

// What the main window sets and reads on the windows of the tools and
// cataloging layers, made through ToolWindows() and CatalogingWindows()
// (window_factory.h) by their class name.

#include <cstdint>
#include <string>
#include <vector>

class QAbstractButton;
class QWidget;

namespace app {

// TDupCleanForm; the caller sets the mode and adjusts the parts it names
// before showing it.
class TDupCleanWindow {
 public:
  virtual ~TDupCleanWindow() = default;
  int CleanupMode = 0;  // 0 duplicate cleanup, 1 general cleanup, 2 retrieve
  virtual QAbstractButton* UseVersions() = 0;
  virtual QAbstractButton* IgnoreSquelched() = 0;
  virtual QAbstractButton* SquelchManagementBtn() = 0;
  virtual QWidget* VersionsPanel() = 0;
};

// TEditDiskCommentForm: opening or positioning its table raises on failure.
class TEditDiskCommentWindow {
 public:
  virtual ~TEditDiskCommentWindow() = default;
  virtual void OpenSummaryTable(const std::string& folder, const std::string& tableName) = 0;
  // After a catalog run: stands on the volume's row of the opened table.
  virtual void LocateVolume(const std::string& catalogVolumeLabel) { (void)catalogVolumeLabel; }
};

// The selection of the file comment editor.
struct TFileCommentFilter {
  uint8_t FilterMode = 0;  // 1..11
  std::vector<std::string> FilterSpecs;
  int64_t FilterSize = 0;
  bool HasFilterDate = false;
  double FilterDate = 0;
  uint8_t FilterOperator = 0;
  int32_t FilterMatchesRequired = 0;

  bool operator==(const TFileCommentFilter&) const = default;
};

// TEditFileCommentForm. SetUp opens the category table in the program
// folder, points the catalog table and takes the filter; OpenCatalogTable
// opens it. Both raise on failure.
class TEditFileCommentWindow {
 public:
  virtual ~TEditFileCommentWindow() = default;
  virtual void SetUp(const std::string& systemFolder, const std::string& catalogFolder,
                     const std::string& catalogTable, const TFileCommentFilter& filter) = 0;
  virtual void OpenCatalogTable() = 0;
  virtual void CalculateColumnWidths() = 0;
  // After a catalog run: the grid's FileName, FolderName and ArchiveID
  // columns take these widths in pixels (0 keeps a column as it is).
  virtual void WidenNameColumns(int fileNamePixels, int folderNamePixels, int archiveIdPixels) {
    (void)fileNamePixels;
    (void)folderNamePixels;
    (void)archiveIdPixels;
  }
};

// TSelectVolumeIDForm of the cataloging layer.
class TSelectVolumeIDWindow {
 public:
  virtual ~TSelectVolumeIDWindow() = default;
  bool ForCommentEditor = false;
};

// TDiskLabelForm of the cataloging layer.
class TDiskLabelWindow {
 public:
  virtual ~TDiskLabelWindow() = default;
  bool FromCatalogRun = false;
};

}  // namespace app
