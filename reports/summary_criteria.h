// What the disk summary report decides for one volume, apart from its
// window: whether a <catalog>_SUM row passes the report's criteria, its
// slack percentage and the texts of its calculated columns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/report_windows.h"

namespace reports {

// The fields of one <catalog>_SUM row the criteria read. Empty numeric text
// reads as 0.
struct TSummaryRow {
  std::string CatalogVolumeLabel;
  double DateFirstCataloged = 0;
  double DateLastCataloged = 0;
  int64_t DiskSize = 0;
  int64_t DiskClusterSize = 0;
  int64_t DiskUsed = 0;
  int64_t DiskFree = 0;
  int32_t FilesOnDisk = 0;
  int32_t FilesInArchives = 0;
  std::string CatalogedFrom;
  std::string Comment;
};

// The criteria test of one report: keywords are split from CommentText on
// first use and kept for the report's life.
class TSummaryCriteria {
 public:
  static constexpr int kMaxKeywords = 100;

  explicit TSummaryCriteria(const app::TSummaryReportSpec& spec) : spec_(spec) {}
  bool Accepts(const TSummaryRow& row);
  // -1 until split.
  int KeywordCount() const { return keywordCount_; }
  const std::vector<std::string>& Keywords() const { return keywords_; }

 private:
  bool ItemPasses(int item, uint8_t code, const TSummaryRow& row);
  void SplitKeywords();

  const app::TSummaryReportSpec& spec_;
  std::vector<std::string> keywords_;
  int keywordCount_ = -1;
};

// 0 when free >= size or used > size, else the share of the occupied space
// not taken by files; negative when used + free exceed the size.
double SlackPercent(double size, double free, double used);
// Eight upper-case hex digits with "-" after the fourth; empty for null.
std::string SerialNumberText(std::optional<int32_t> serial);
// Trimmed, line feeds dropped, carriage returns made blanks, upper-cased.
std::string CommentForSearch(const std::string& comment);
// Blanks trimmed on both sides.
std::string TrimBlanks(const std::string& text);
// Upper case by the catalog's case mapping.
std::string UpperText(std::string text);

}  // namespace reports
