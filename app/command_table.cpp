/*
 * Holds the main window's commands as one constant table and answers questions about it. Lookups
 * by id or by handler name scan the rows and hand back the row itself, not a copy. That row can
 * then go to CommandAvailable, which asks the window factories whether the needed windows are
 * registered, and to DecideDispatch, which works out the frame to show and the check that stops
 * the command. Nothing here opens a window or changes a frame; the answers rest on the row, the
 * arguments and the registrations at the time of the call.
 */
#include "app/command_table.h"

#include "app/window_factory.h"

namespace app {
namespace {

using C = TCommand;
using R = TReportRule;
using A = TRefresh;
using L = TWindowLayer;

// The ampersand marks the Alt letter of a menu. The seven letters differ: C, R, T, S, O, D and H.
// Convert marks its O because Cataloging already has the C. A new top-level menu needs a letter
// outside this set, or the key becomes ambiguous.
constexpr const char* kCataloging = "&Cataloging";
constexpr const char* kReports = "&Reports";
constexpr const char* kTools = "&Tools";
constexpr const char* kSettings = "&Settings";
constexpr const char* kConvert = "C&onvert";
constexpr const char* kDiagnose = "&Diagnose";
constexpr const char* kHelp = "&Help";
// Submenu captions go in the second caption column, and a row that uses one still names its parent
// menu in the first: kComments rows stand under kCataloging, kSorted rows under kReports. The N of
// kSorted fills the gap in the Reports lettering between the M and O items, so its rows also stand
// between those two.
constexpr const char* kComments = "&Add/Change File Comments";
constexpr const char* kSorted = "&N. Sorted Listings Of All Files";

// Fills an unused window slot. Its null WindowClass is what marks the slot as empty, and
// CommandAvailable skips it on that ground; the Shell layer it gets by default plays no part. A
// row with two kNone slots is therefore available whatever has been registered.
constexpr TNeededWindow kNone{};
// These helpers pair a window class with the layer whose factory makes it, which need not match
// the menu of the command: Directory Of A Disk stands under Cataloging, yet its window comes from
// the Reports layer. Only the pointer is stored, so the argument has to outlive the table, as a
// string literal does. The text must equal the name under which the window is registered, since a
// misspelled one makes the command look unavailable.
constexpr TNeededWindow Cat(const char* w) { return {L::Cataloging, w}; }
constexpr TNeededWindow Rep(const char* w) { return {L::Reports, w}; }
constexpr TNeededWindow Tool(const char* w) { return {L::Tools, w}; }

// Shared by the file listings. It stands alone in a row that needs no other window, and second
// where a window that gathers the criteria is listed first, as in Files By Category.
constexpr TNeededWindow kFileReport = Rep("TFileReportScreenForm");
// Needed by all the Add/Change File Comments rows. It belongs to the Tools layer although those
// rows stand in the Cataloging menu.
constexpr TNeededWindow kCommentEditor = Tool("TEditFileCommentForm");

// Menu order; a row inside a submenu names it.
const TCommandRow kRows[] = {
    {C::CatalogDisks, kCataloging, nullptr, "&Catalog / Re-Catalog Disk(s)", "F2", false, "CatalogDisks1Click", 1, true, R::Refused, A::Panels, {Cat("TCatalogDiskSpecForm"), kNone}},
    {C::UnCatalogDisks, kCataloging, nullptr, "&UnCatalog Disk(s)", "F3", false, "UnCatalogDisks1Click", 1, true, R::Refused, A::Panels, {Cat("TSelectVolumeIDForm"), kNone}},
    {C::TextFileImport, kCataloging, nullptr, "&Text File Import", "", false, "TextFileImport1Click", 1, true, R::Refused, A::None, {Cat("TImportFilesForm"), kNone}},
    {C::CommentByFileSpec, kCataloging, kComments, "&A. By FileSpec", "", true, "AByFileSpec1Click", 1, true, R::Refused, A::None, {kCommentEditor, kNone}},
    {C::CommentByVolumeID, kCataloging, kComments, "&B. By Volume ID", "", false, "BByVolumeID1Click", 1, true, R::Refused, A::None, {Cat("TSelectVolumeIDForm"), kCommentEditor}},
    {C::CommentByFolderName, kCataloging, kComments, "&C. By FolderName", "", false, "CByFolderName1Click", 1, true, R::Refused, A::None, {kCommentEditor, kNone}},
    {C::CommentByArchiveID, kCataloging, kComments, "&D. By Archive ID", "", false, "DByArchiveID1Click", 1, true, R::Refused, A::None, {kCommentEditor, kNone}},
    {C::CommentByFileSize, kCataloging, kComments, "&E. By File Size", "", false, "EByFileSize1Click", 1, true, R::Refused, A::None, {Rep("TGetFileSizeDateForm"), kCommentEditor}},
    {C::CommentByFileDate, kCataloging, kComments, "&F. By File Date", "", false, "FByFileDate1Click", 1, true, R::Refused, A::None, {Rep("TGetFileSizeDateForm"), kCommentEditor}},
    {C::CommentByCategory, kCataloging, kComments, "&G. By Category", "", false, "GByCategory1Click", 1, true, R::Refused, A::None, {Rep("TCategoryForm"), kCommentEditor}},
    {C::CommentByEmptyCategory, kCataloging, kComments, "&H. By Empty Category", "", false, "HByEmptyCategory1Click", 1, true, R::Refused, A::None, {kCommentEditor, kNone}},
    {C::CommentByFileComment, kCataloging, kComments, " &I. By File Comment", "", false, "IByFileComment1Click", 1, true, R::Refused, A::None, {Rep("TGetCommentForm"), kCommentEditor}},
    {C::CommentByEmptyComment, kCataloging, kComments, "&J. By Empty File Comment", "", false, "JByEmptyFileComment1Click", 1, true, R::Refused, A::None, {kCommentEditor, kNone}},
    {C::ModifyDiskComments, kCataloging, nullptr, "&Modify Disk Comments", "", false, "ModifyDiskComments1Click", 1, true, R::Refused, A::None, {Tool("TEditDiskCommentForm"), kNone}},
    {C::ImportFileComments, kCataloging, nullptr, "&Import File Comments", "", false, "ImportFileComments1Click", 1, true, R::Refused, A::None, {Cat("TImportFileCommentForm"), kNone}},
    {C::LabelADisk, kCataloging, nullptr, "&Label A Disk", "", true, "LabelADisk1Click", 1, false, R::Refused, A::None, {Cat("TDiskLabelForm"), kNone}},
    {C::DirectoryOfADisk, kCataloging, nullptr, "&Directory Of A Disk", "", false, "DirectoryOfADisk1Click", 1, false, R::Refused, A::None, {Rep("TShowDirectoryForm"), kNone}},
    {C::FileCategories, kCataloging, nullptr, "&File Category Maintenance", "", false, "FileCategories1Click", 1, false, R::Refused, A::None, {Rep("TCategoryForm"), kNone}},
    {C::ViewPurgeLog, kCataloging, nullptr, "&View/Purge Catalog Activity Log", "", true, "ViewPurgeCatalogActivityLog1Click", 1, true, R::Refused, A::None, {Rep("TViewCatalogActivityLogForm"), kNone}},
    {C::EraseFileEntries, kCataloging, nullptr, "&Erase Specific File Entries In This Catalog", "", false, "KillSpecificFileEntriesInThisCatalog1Click", 1, true, R::Refused, A::Panels, {Tool("TEraseSpecificFileEntriesForm"), kNone}},
    {C::ExitProgram, kCataloging, nullptr, "&Exit Program", "", true, "ExitProgram1Click", kNoFrame, false, R::Asks, A::None, {kNone, kNone}},

    {C::SummaryByVolumeID, kReports, nullptr, "&A. Disk Summary - All Disks Sorted By Volume ID", "F4", false, "ADiskSummaryAllDisksSortedByVolumeID1Click", 2, true, R::Allowed, A::None, {Rep("TSummaryReportScreenForm"), kNone}},
    {C::SummaryByFreeSpace, kReports, nullptr, "&B. Disk Summary - All Disks Sorted By Free Space", "", false, "BDiskSummaryAllDisksSortedByHighestFreeSpace1Click", 2, true, R::Allowed, A::None, {Rep("TSummaryReportScreenForm"), kNone}},
    {C::CustomSummaryReports, kReports, nullptr, "&C. Custom Summary Reports", "F5", true, "CCustomSummaryReports1Click", 2, true, R::Allowed, A::None, {Rep("TCustomSummaryReportForm"), kNone}},
    {C::FilesForFileSpec, kReports, nullptr, "&D. Files For Wildcard Filespec", "F6", true, "DFilesForWildcardFilespec1Click", 2, true, R::Allowed, A::None, {kFileReport, kNone}},
    {C::FilesForVolumeLabel, kReports, nullptr, "&E. Files For Wildcard Volume Label", "", false, "EFilesForWildcardVolumeLabel1Click", 2, true, R::Allowed, A::None, {kFileReport, kNone}},
    {C::FilesForFolderName, kReports, nullptr, "&F. Files For Wildcard Folder Name", "", false, "FFilesForWildcardFolderName1Click", 2, true, R::Allowed, A::None, {kFileReport, kNone}},
    {C::FilesForArchiveID, kReports, nullptr, "&G. Files For Wildcard Archive ID", "", false, "GFilesForWildcardArchiveID1Click", 2, true, R::Allowed, A::None, {kFileReport, kNone}},
    {C::FilesByCategory, kReports, nullptr, "&H. Files By Category", "", false, "HFilesForACategory1Click", kNoFrame, true, R::Allowed, A::None, {Rep("TGetCategoryForm"), kFileReport}},
    {C::FilesByComment, kReports, nullptr, " &I. Files By Comment Text / Keywords", "", false, "IFilesByComment1Click", 2, true, R::Allowed, A::None, {Rep("TGetCommentForm"), kFileReport}},
    {C::FilesByNameOrComment, kReports, nullptr, "&J. Files By Filename / Comment Text", "", false, "JFilesByFilenameCommentText1Click", 2, true, R::Allowed, A::None, {kFileReport, kNone}},
    // K, L and M read the current catalog too, so they need one like the others.
    {C::DuplicateFiles, kReports, nullptr, "&K. Duplicate Files In Catalog", "", false, "KDuplicateFilesInCatalog1Click", 2, true, R::Allowed, A::None, {Rep("TGetDupUniqueFileReportSpecsForm"), kFileReport}},
    {C::UniqueFiles, kReports, nullptr, "&L. Unique Files In Catalog", "", false, "LUniqueFilesInCatalog1Click", 2, true, R::Allowed, A::None, {Rep("TGetDupUniqueFileReportSpecsForm"), kFileReport}},
    {C::VolumeSummaryFileContents, kReports, nullptr, "&M. Volume Summary/File Contents", "", false, "MVolumeSummaryFileContents1Click", 2, true, R::Allowed, A::None, {Rep("TVolSummaryFileContentsScreenForm"), kNone}},
    {C::SortByFileName, kReports, kSorted, "&A. Sort By FileName", "", false, "ASortByFileName1Click", 2, true, R::Allowed, A::None, {kFileReport, kNone}},
    {C::SortByExtension, kReports, kSorted, "&B. Sort By File Extension", "", false, "BSortByFileExtension1Click", 2, true, R::Allowed, A::None, {kFileReport, kNone}},
    {C::SortByVolumeLabel, kReports, kSorted, "&C. Sort By Volume Label", "", false, "CSortByVolumeLabel1Click", 2, true, R::Allowed, A::None, {kFileReport, kNone}},
    {C::SortByFolderName, kReports, kSorted, "&D. Sort By Folder Name", "", false, "DSortByFolderName1Click", 2, true, R::Allowed, A::None, {kFileReport, kNone}},
    {C::SortByArchiveID, kReports, kSorted, "&E. Sort By Archive ID", "", false, "ESortByArchiveID1Click", 2, true, R::Allowed, A::None, {kFileReport, kNone}},
    {C::SortByFileSize, kReports, kSorted, "&F. Sort By File Size", "", false, "FSortByFileSize1Click", 2, true, R::Allowed, A::None, {kFileReport, kNone}},
    {C::SortByDateTime, kReports, kSorted, "&G. Sort By File Date/Time", "", false, "GSortByFileDateTime1Click", 2, true, R::Allowed, A::None, {kFileReport, kNone}},
    {C::SortByCategoryCode, kReports, kSorted, "&H. Sort By Category Code", "", false, "HSortByCategoryCode1Click", 2, true, R::Allowed, A::None, {kFileReport, kNone}},
    {C::CustomFileReports, kReports, nullptr, "&O. Custom File Reports", "F7", true, "OCustomFileReports1Click", 2, true, R::Allowed, A::None, {Rep("TCustomFileReportForm"), kNone}},

    {C::ManageCatalogs, kTools, nullptr, "&Manage Catalogs", "F8", false, "ManageCatalogs1Click", 3, false, R::Refused, A::Panels, {Tool("TCatalogManagerForm"), kNone}},
    {C::CompareCatalogs, kTools, nullptr, "&Compare Catalogs ", "", false, "CompareCatalogs1Click", 3, true, R::Refused, A::None, {Tool("TCompareCatalogsForm"), kNone}},
    {C::OffloadFiles, kTools, nullptr, "&Offload Files To Removable Disks", "F9", true, "OffloadFilesToOfflineMedia1Click", 3, true, R::Refused, A::NameAndPanels, {Tool("TDiskFillForm"), kNone}},
    {C::DuplicateCleanup, kTools, nullptr, "&Duplicate/Redundant File Cleanup", "F10", false, "DuplicateRedundantFileCleanup1Click", 3, true, R::Refused, A::NameAndPanels, {Tool("TDupCleanForm"), kNone}},
    {C::GeneralCleanup, kTools, nullptr, "&General File Cleanup", "", false, "GeneralFileCleanup1Click", 3, true, R::Refused, A::NameAndPanels, {Tool("TDupCleanForm"), kNone}},
    {C::RetrieveFiles, kTools, nullptr, "&Retrieve Cataloged Files", "F11", false, "RetrieveCatalogedFiles1Click", 3, true, R::Refused, A::NameAndPanels, {Tool("TDupCleanForm"), kNone}},

    {C::SelectCreateCatalog, kSettings, nullptr, "&Select/Create/Configure Catalog", "F12", false, "SelectCreateCatalog1Click", 4, false, R::Refused, A::NameAndPanels, {kNone, kNone}},
    {C::FolderForCatalogs, kSettings, nullptr, "&Folder For Catalogs", "", false, "FolderForCatalogs1Click", 4, false, R::Refused, A::PanelsOnOk, {kNone, kNone}},
    {C::AppearanceOptions, kSettings, nullptr, "&Main Window Appearance Options", "", true, "MainWindowAppearanceOptions1Click", 4, false, R::Refused, A::None, {kNone, kNone}},
    {C::IncludeExcludeSpecs, kSettings, nullptr, "&Include/Exclude Specs", "", false, "IncludeExcludeSpecs1Click", 4, false, R::Refused, A::None, {kNone, kNone}},
    {C::ToolsSettings, kSettings, nullptr, "&Offload && Cleanup Tools Settings", "", false, "ToolsSettings1Click", 4, false, R::Refused, A::None, {kNone, kNone}},

    {C::ConvertOldCatalogs, kConvert, nullptr, "&Convert Tallory For DOS/Win16 Catalogs", "", false, "ConvertTalloryForDosWin16Catalogs1Click", kNoFrame, false, R::Refused, A::Panels, {Tool("TConvertForm"), kNone}},
    {C::DiagnoseRepair, kDiagnose, nullptr, "&Diagnose/Repair Tallory's Tables", "", false, "DiagnoseRepairTallorysTables1Click", kNoFrame, false, R::Refused, A::None, {Tool("TRepairForm"), kNone}},

    {C::HelpContents, kHelp, nullptr, "&Contents", "", false, "Contents1Click", 5, false, R::Allowed, A::None, {kNone, kNone}},
    {C::HelpIndex, kHelp, nullptr, "&Index", "", false, "Index1Click", 5, false, R::Allowed, A::None, {kNone, kNone}},
    {C::HowToUseHelp, kHelp, nullptr, "&How To Use Help", "", false, "HowToUseHelp1Click", 5, false, R::Allowed, A::None, {kNone, kNone}},
    {C::TipsTricks, kHelp, nullptr, "&Tips && Tricks", "", true, "TipsTricks1Click", kNoFrame, false, R::Allowed, A::None, {kNone, kNone}},
    {C::AboutWindows, kHelp, nullptr, "&About Windows", "", true, "AboutWindows1Click", kNoFrame, false, R::Allowed, A::None, {kNone, kNone}},
    {C::About, kHelp, nullptr, "&About", "", false, "About1Click", 5, false, R::Allowed, A::None, {kNone, kNone}},
};

// Turns a layer into the registry that is asked for its windows. Shell has no registry here and
// gives nullptr, so callers must test the result before using it. The switch has no default, which
// lets a compiler that warns about unhandled enumerators point out a layer added later.
const TWindowFactory* FactoryOf(TWindowLayer layer) {
  switch (layer) {
    case L::Cataloging: return &CatalogingWindows();
    case L::Reports: return &ReportWindows();
    case L::Tools: return &ToolWindows();
    case L::Shell: break;
  }
  return nullptr;
}

}  // namespace

// The span looks straight into the static array, so it and the addresses of its rows stay valid
// for the whole run. The order is menu order, which anything that builds a menu from it can rely
// on.
std::span<const TCommandRow> CommandTable() { return kRows; }

// Finds the row by a linear scan on Id, not by using the enumerator as an index, so rows may be
// moved to reorder the menu without touching TCommand.
const TCommandRow& CommandRow(TCommand id) {
  for (const TCommandRow& row : kRows)
    if (row.Id == id) return row;
  return kRows[0];  // every command has a row; the table test holds it so
}

// Matches the whole handler name, case included, and returns the first row that has it, so handler
// names have to be unique. An unknown or empty name gives nullptr, which the caller must handle.
const TCommandRow* FindCommandByHandler(const QString& handler) {
  for (const TCommandRow& row : kRows)
    if (handler == QLatin1String(row.Handler)) return &row;
  return nullptr;
}

// Every filled slot has to pass, and the first miss ends the search. Files By Category needs
// TGetCategoryForm and TFileReportScreenForm, both from Reports: with only the first registered,
// the loop gets past slot one and returns false at slot two. The registries are asked anew at each
// call, so the answer changes as windows are registered or unregistered.
bool CommandAvailable(const TCommandRow& row) {
  for (const TNeededWindow& w : row.Windows) {
    if (w.WindowClass == nullptr) continue;
    const TWindowFactory* factory = FactoryOf(w.Layer);
    // A layer without a factory cannot be asked, so a window named for it counts as present and
    // does not block the command.
    if (factory != nullptr && !factory->Has(QLatin1String(w.WindowClass))) return false;
  }
  return true;
}

// Works out both parts of the decision without acting on them. The frame is settled first and is
// kept even when a check stops the command. For Compare Catalogs with active kind 0, an empty
// catalog name and one open report, frame 3 differs from 0, so ShowFrame becomes 3; the blank name
// then gives NoCatalog, and the report is not looked at.
TDispatchDecision DecideDispatch(const TCommandRow& row, int activeOptionKind,
                                 const std::string& currentCatalogName, uint32_t openReportCount) {
  TDispatchDecision d;
  // ShowFrame keeps its default 0, meaning no change, when the wanted frame is already active.
  // Label A Disk wants frame 1: with kind 4 active the result is 1, with kind 1 active it is 0.
  // kNoFrame needs its own test because -1 differs from every real kind and would otherwise be
  // handed out as a frame.
  if (row.Frame != kNoFrame && row.Frame != activeOptionKind) d.ShowFrame = row.Frame;
  // A name made only of spaces and tabs counts as no catalog, just like an empty one, because the
  // search then finds no other character and returns npos.
  const bool blank = currentCatalogName.find_first_not_of(" \t") == std::string::npos;
  // Only one reason is reported, and the missing catalog comes before the open reports. Just the
  // Refused rule stops a command here: Allowed passes with any number of reports, and so does
  // Asks, so Exit Program with three reports open still yields None and its question is left to
  // the caller.
  if (row.NeedsCatalog && blank)
    d.Stop = TDispatchStop::NoCatalog;
  else if (row.Reports == TReportRule::Refused && openReportCount > 0)
    d.Stop = TDispatchStop::OpenReports;
  return d;
}

}  // namespace app
