#pragma once

// The program-wide variables every window and routine reads and writes, the
// constant tables beside them, and the program's random generator. One
// instance for the whole program, used on the user-interface thread only,
// so nothing here is locked.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace app {

constexpr size_t kFileSpecCount = 20;        // IncludeSpec01..20, ExcludeSpec01..20
constexpr size_t kFileSpecMaxLength = 250;
constexpr size_t kSquelchSpecCount = 40;     // SquelchSpec01..40, DCSquelchSpec01..40
constexpr size_t kSquelchSpecMaxLength = 11;
constexpr size_t kDriveCount = 26;           // A..Z
constexpr size_t kCatalogNameMaxLength = 20;
constexpr size_t kVolumeLabelMaxLength = 11;

using TFileSpecs = std::array<std::string, kFileSpecCount>;
using TSquelchSpecs = std::array<std::string, kSquelchSpecCount>;
// Index 0 is drive A:.
using TDriveFlags = std::array<bool, kDriveCount>;

struct TProgramState {
  // The program folder, with a trailing "/": program-wide tables and, on
  // request, the temporary scan table.
  std::string SystemFolder;
  // The folder of every catalog's tables; their database name.
  std::string CatalogFolder;
  // Empty: no catalog is selected.
  std::string CurrentCatalogName;
  // Entry 1 of each list (the options field ...01) is index 0; a blank
  // entry holds no spec.
  TFileSpecs IncludeSpecs;
  TFileSpecs ExcludeSpecs;
  TSquelchSpecs OffloadSquelchSpecs;
  TDriveFlags OffloadSquelchDrives{};
  TSquelchSpecs CleanupSquelchSpecs;
  TDriveFlags CleanupSquelchDrives{};
  // The running catalog run is to stop; its loops poll it between steps.
  bool OperationAborted = false;
  // LastVolumeLabel of the current catalog, without surrounding blanks.
  std::string CurrentLastVolumeLabel;
  // Open report windows; a report window numbers its result tables with the
  // value just after its own increment.
  uint32_t OpenReportCount = 0;
  bool CustomSummaryDefsOpen = false;
  bool CustomFileDefsOpen = false;
};

// The one instance.
TProgramState& ProgramState();

// A report window's share of OpenReportCount: raised at most once, lowered
// only after it was raised, and never below zero; a window that ends
// without lowering it lowers it as it goes.
class TOpenReportShare {
 public:
  TOpenReportShare() = default;
  ~TOpenReportShare() { Lower(); }
  TOpenReportShare(const TOpenReportShare&) = delete;
  TOpenReportShare& operator=(const TOpenReportShare&) = delete;

  // The count after this window's increment, which numbers its result
  // tables; a second call gives the same number without counting again.
  uint32_t Raise();
  void Lower();
  bool Raised() const { return raised_; }

 private:
  bool raised_ = false;
  uint32_t number_ = 0;
};

// "2003(1.04A)": characters 1-4 are the year shown after the program's name,
// characters 6-10 the version shown after "Version ".
constexpr std::string_view ProgramVersionText = "2003(1.04A)";
constexpr std::string_view ProgramYearText = ProgramVersionText.substr(0, 4);
constexpr std::string_view ProgramVersionNumberText = ProgramVersionText.substr(5, 5);

// Archive and picture types; the type number is the position from 1.
constexpr std::array<std::string_view, 20> ArchiveTypeExtensions = {
    "ARC", "ARJ", "CAB", "DWC", "HYP", "LBR", "LZH", "LZS", "PAK", "RAR",
    "SQZ", "ZIP", "ZOO", "GIF", "TGA", "PCX", "BMP", "JPG", "JPEG", "MP3"};

// Volume-summary report items; the item number is the position from 1.
constexpr std::array<std::string_view, 15> SummaryItemFieldNames = {
    "CatalogVolumeLabel", "ActualVolumeLabel", "SerialNumber", "DateFirstCataloged",
    "DateLastCataloged",  "DiskSize",          "DiskClusterSize", "DiskUsed",
    "DiskFree",           "SlackSpace",        "FilesOnDisk",  "FilesInArchives",
    "CatalogedFrom",      "Comment",           "Tag"};

// File report items; the item number is the position from 1.
constexpr std::array<std::string_view, 12> FileItemFieldNames = {
    "FileName",     "VolumeLabel",         "FolderName", "ArchiveID",
    "FileSize",     "DateModified",        "TimeModified", "Attribute",
    "CategoryCode", "CategoryDescription", "Comment",    "Tag"};

// Where the program keeps its own files on Linux: $XDG_DATA_HOME/Tallory/
// (~/.local/share/Tallory/ when unset), with a trailing "/". Not created here.
std::string ProgramFolderPath();
// The default folder of text report files: the user's documents folder
// ($XDG_DOCUMENTS_DIR, as the environment or user-dirs.dirs names it, else
// ~/Documents), with a trailing "/".
std::string DefaultReportFolder();

// The program's random generator: a fixed start until Randomize seeds it
// from the clock; RandSeed makes a run repeatable.
void Randomize();
void RandSeed(uint32_t seed);
// 0 <= result < range; 0 when range <= 0.
int Random(int range);

}  // namespace app
