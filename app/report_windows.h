#pragma once

// What the main window sets and reads on the windows of the reports layer.
// Those windows derive from ui::TForm and from the matching class here, and
// are made through ReportWindows() (window_factory.h) by their class name.

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <string>

namespace app {

// Criterion codes the shell's commands use.
constexpr uint8_t kCriterionNone = 0;
constexpr uint8_t kCriterionMatch = 1;
constexpr uint8_t kCriterionBlank = 10;
constexpr uint8_t kCriterionSomeKeywords = 12;
constexpr uint8_t kCriterionAllKeywords = 13;
constexpr uint8_t kCriterionNameOrComment = 14;

constexpr uint8_t kSortAscending = 1;
constexpr uint8_t kSortDescending = 2;

struct TReportItemSpec {
  uint8_t CriterionCode = 0;
  uint8_t ColumnPosition = 0;  // 0: hidden
  uint8_t SortPriority = 0;    // 0: not a sort key
  uint8_t SortDirection = 0;

  bool operator==(const TReportItemSpec&) const = default;
};

// File items 1..12 (FileName .. the extension); Items[0] is item 1.
constexpr int kFileItemCount = 12;
enum TFileItem {
  fiFileName = 1, fiVolumeLabel, fiFolderName, fiArchiveID, fiFileSize, fiDateModified,
  fiTimeModified, fiAttribute, fiCategoryCode, fiCategoryDescription, fiComment, fiExtension
};

struct TFileReportSpec {
  std::string ReportTitle;
  // Empty: the current catalog, taken when the report is made.
  std::string ReportCatalogName;
  // Item 1 holds a wildcard mask, or with code 14 a text in upper case.
  std::string FileNameMask;
  std::string VolumeLabelMask;
  std::string FolderNameMask;
  std::string ArchiveIDMask;
  int64_t FileSizeValue = 0;
  // A date-time value; only its whole days count.
  double DateModifiedValue = 0;
  std::string CategoryCodeValue;  // at most 6 characters
  // A phrase or blank-separated keywords, in upper case.
  std::string CommentText;
  bool OnlyDuplicate = false;
  bool OnlyUnique = false;
  bool UseFileSize = false;
  bool UseVersions = false;
  int32_t MatchesRequired = 0;
  std::array<TReportItemSpec, kFileItemCount> Items{};

  TReportItemSpec& Item(int item) { return Items[item - 1]; }
  const TReportItemSpec& Item(int item) const { return Items[item - 1]; }
  bool operator==(const TFileReportSpec&) const = default;
};

// Summary items 1..14 (CatalogVolumeLabel .. Comment).
constexpr int kSummaryItemCount = 14;
enum TSummaryItem {
  siCatalogVolumeLabel = 1, siActualVolumeLabel, siSerialNumber, siDateFirstCataloged,
  siDateLastCataloged, siDiskSize, siDiskClusterSize, siDiskUsed, siDiskFree, siSlackSpace,
  siFilesOnDisk, siFilesInArchives, siCatalogedFrom, siComment
};

struct TSummaryReportSpec {
  std::string ReportTitle;
  std::string VolumeLabelMask;  // at most 11 characters
  // Values of the items' criteria; dates count whole days.
  double FirstCatalogedValue = 0;
  double LastCatalogedValue = 0;
  int64_t DiskSizeValue = 0;
  int64_t ClusterSizeValue = 0;
  int64_t DiskUsedValue = 0;
  int64_t DiskFreeValue = 0;
  int32_t FilesOnDiskValue = 0;
  int32_t FilesInArchivesValue = 0;
  std::string CatalogedFromValue;  // at most 1 character
  std::string CommentText;         // upper case
  int32_t MatchesRequired = 0;
  std::array<TReportItemSpec, kSummaryItemCount> Items{};

  TReportItemSpec& Item(int item) { return Items[item - 1]; }
  const TReportItemSpec& Item(int item) const { return Items[item - 1]; }
  bool operator==(const TSummaryReportSpec&) const = default;
};

// TFileReportScreenForm. CreateReport builds the report over the current
// catalog and counts the window in OpenReportCount; true: the caller shows
// it modeless (it frees itself on close); false: the caller releases it.
class TFileReportWindow {
 public:
  virtual ~TFileReportWindow() = default;
  TFileReportSpec ReportSpec;
  virtual bool CreateReport() = 0;
};

// TSummaryReportScreenForm, with the same contract.
class TSummaryReportWindow {
 public:
  virtual ~TSummaryReportWindow() = default;
  TSummaryReportSpec ReportSpec;
  virtual bool CreateReport() = 0;
};

// TCategoryForm: category maintenance, or a picker closed with modal
// result OK on the chosen category.
class TCategoryWindow {
 public:
  virtual ~TCategoryWindow() = default;
  virtual void HideSelectButton() = 0;
  // Code of the category row now current.
  virtual QString CurrentCode() const = 0;
};

// TGetCategoryForm: a blank code stands for files without a category.
class TGetCategoryWindow {
 public:
  virtual ~TGetCategoryWindow() = default;
  virtual QString Code() const = 0;
  virtual QString Description() const = 0;
};

// TGetCommentForm.
class TGetCommentWindow {
 public:
  virtual ~TGetCommentWindow() = default;
  virtual QStringList MemoLines() const = 0;
  virtual bool MatchText() const = 0;
  virtual bool KeywordSome() const = 0;
  virtual bool KeywordAll() const = 0;
  virtual int32_t MatchesRequired() const = 0;
};

// TGetDupUniqueFileReportSpecsForm.
class TGetDupUniqueWindow {
 public:
  virtual ~TGetDupUniqueWindow() = default;
  virtual bool UseVersions() const = 0;
  virtual bool UseFileSize() const = 0;
};

// TGetFileSizeDateForm. Without a radio button checked the test is
// "equal".
class TGetFileSizeDateWindow {
 public:
  virtual ~TGetFileSizeDateWindow() = default;
  struct TChoices {
    bool NE = false, LT = false, LE = false, GT = false, GE = false;
  };
  // Turns the size prompt into a date prompt: the texts given, the date
  // entry shown and set to the date, the size entry hidden.
  virtual void PrepareForDate(const QString& prompt, const QString& groupCaption, double date) = 0;
  virtual int32_t FileSize() const = 0;
  virtual double FileDate() const = 0;
  virtual TChoices Choices() const = 0;
};

}  // namespace app
