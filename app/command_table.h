#pragma once

// Every command of the main window: where it stands in the menu, which
// option frame it brings into view, which checks it passes, which windows
// it needs and what it refreshes afterwards. The menu, the frames and the
// dispatch read this one table.

#include <QString>

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace app {

enum class TCommand {
  // Cataloging
  CatalogDisks, UnCatalogDisks, TextFileImport,
  CommentByFileSpec, CommentByVolumeID, CommentByFolderName, CommentByArchiveID,
  CommentByFileSize, CommentByFileDate, CommentByCategory, CommentByEmptyCategory,
  CommentByFileComment, CommentByEmptyComment,
  ModifyDiskComments, ImportFileComments, LabelADisk, DirectoryOfADisk, FileCategories,
  ViewPurgeLog, EraseFileEntries, ExitProgram,
  // Reports
  SummaryByVolumeID, SummaryByFreeSpace, CustomSummaryReports,
  FilesForFileSpec, FilesForVolumeLabel, FilesForFolderName, FilesForArchiveID,
  FilesByCategory, FilesByComment, FilesByNameOrComment, DuplicateFiles, UniqueFiles,
  VolumeSummaryFileContents,
  SortByFileName, SortByExtension, SortByVolumeLabel, SortByFolderName, SortByArchiveID,
  SortByFileSize, SortByDateTime, SortByCategoryCode,
  CustomFileReports,
  // Tools
  ManageCatalogs, CompareCatalogs, OffloadFiles, DuplicateCleanup, GeneralCleanup, RetrieveFiles,
  // Settings
  SelectCreateCatalog, FolderForCatalogs, AppearanceOptions, IncludeExcludeSpecs, ToolsSettings,
  // Convert, Diagnose
  ConvertOldCatalogs, DiagnoseRepair,
  // Help
  HelpContents, HelpIndex, HowToUseHelp, TipsTricks, AboutWindows, About,
};

constexpr int kNoFrame = -1;

enum class TReportRule { Allowed, Refused, Asks };
enum class TRefresh { None, Panels, NameAndPanels, PanelsOnOk };
// Which layer makes the windows a command needs.
enum class TWindowLayer { Shell, Cataloging, Reports, Tools };

struct TNeededWindow {
  TWindowLayer Layer = TWindowLayer::Shell;
  const char* WindowClass = nullptr;
};

struct TCommandRow {
  TCommand Id;
  const char* Menu;       // top-level menu caption
  const char* Submenu;    // nullptr: directly in the menu
  const char* Caption;    // menu item text
  const char* Shortcut;   // "" for none
  bool SeparatorBefore;
  const char* Handler;
  int Frame;              // 1..5, or kNoFrame: the frame stays as it is
  bool NeedsCatalog;
  TReportRule Reports;
  TRefresh After;
  std::array<TNeededWindow, 2> Windows;  // windows of other layers it opens
};

std::span<const TCommandRow> CommandTable();
const TCommandRow& CommandRow(TCommand id);
const TCommandRow* FindCommandByHandler(const QString& handler);

// True when every window the command opens has been registered.
bool CommandAvailable(const TCommandRow& row);

// The dispatch of a command before its window opens: which frame to bring
// into view (0: leave it), then whether a check stops the command.
enum class TDispatchStop { None, NoCatalog, OpenReports };
struct TDispatchDecision {
  int ShowFrame = 0;
  TDispatchStop Stop = TDispatchStop::None;
  bool operator==(const TDispatchDecision&) const = default;
};
TDispatchDecision DecideDispatch(const TCommandRow& row, int activeOptionKind,
                                 const std::string& currentCatalogName, uint32_t openReportCount);

}  // namespace app
