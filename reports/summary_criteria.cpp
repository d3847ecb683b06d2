/*
 * Tests a summary row against the criteria of one report specification. Accepts walks the items
 * from number 1 up and stops at the first one that fails, so the criteria combine as a logical
 * AND. ItemPasses takes codes 10 to 13 as comment tests whatever the item, and sends the other
 * codes to a mask, a text search or Compare. The specification is held by reference and must
 * outlive the object. The keyword list is built once, so a later change of CommentText does not
 * reach it.
 */
#include "reports/summary_criteria.h"

#include <cmath>
#include <cstdio>

#include "platform/locale.h"
#include "platform/wildcard.h"

namespace reports {
namespace {

// A code outside 1 to 6 passes the row, so an unknown comparison filters nothing.
template <class T>
bool Compare(uint8_t code, T row, T value) {
  switch (code) {
    case 1: return row == value;
    case 2: return row != value;
    case 3: return row < value;
    case 4: return row <= value;
    case 5: return row > value;
    case 6: return row >= value;
    default: return true;
  }
}

// Drops the time of day, so 37631.75 and 37631 compare as the same day.
int64_t WholeDay(double date) { return static_cast<int64_t>(std::trunc(date)); }

}  // namespace

// The unsigned casts matter: where char is signed, accented letters above 127 would be negative
// and be trimmed as blanks. Text of blanks only gives an empty string.
std::string TrimBlanks(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

std::string UpperText(std::string text) {
  platform::MapWesternCase(text.data(), text.size(), true);
  return text;
}

// Trimming comes first, so a trailing line break leaves no blank behind. "Weekly backup\r\nof the
// office PCs" becomes "WEEKLY BACKUP OF THE OFFICE PCS".
std::string CommentForSearch(const std::string& comment) {
  std::string out;
  for (char c : TrimBlanks(comment)) {
    if (c == '\n') continue;
    out += c == '\r' ? ' ' : c;
  }
  return UpperText(out);
}

// The free >= size test also keeps the divisor above zero. Size 1000, free 200 and used 600 give
// (800 - 600) / 800 * 100 = 25.
double SlackPercent(double size, double free, double used) {
  if (free >= size || used > size) return 0;
  return ((size - free) - used) / (size - free) * 100;
}

std::string SerialNumberText(std::optional<int32_t> serial) {
  if (!serial) return {};
  // Unsigned, so that the shift brings in zeros for a negative serial; 0xCAFEF00D gives
  // "CAFE-F00D".
  const auto v = static_cast<uint32_t>(*serial);
  char text[16];
  std::snprintf(text, sizeof text, "%04X-%04X", v >> 16, v & 0xFFFF);
  return text;
}

void TSummaryCriteria::SplitKeywords() {
  keywords_.clear();
  const std::string text = TrimBlanks(spec_.CommentText);
  size_t at = 0;
  while (at < text.size() && static_cast<int>(keywords_.size()) < kMaxKeywords) {
    const size_t blank = text.find(' ', at);
    const size_t end = blank == std::string::npos ? text.size() : blank;
    // A run of blanks gives end == at, which adds no empty word. After the last word, at becomes
    // size + 1 and ends the loop.
    if (end > at) keywords_.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  keywordCount_ = static_cast<int>(keywords_.size());
}

bool TSummaryCriteria::ItemPasses(int item, uint8_t code, const TSummaryRow& row) {
  using namespace app;
  if (code >= 10 && code <= 13) {
    if (code == 10) return TrimBlanks(row.Comment).empty();
    if (code == 11) return !TrimBlanks(row.Comment).empty();
    if (keywordCount_ < 0) SplitKeywords();
    // Without keywords, codes 12 and 13 both let the row through.
    if (keywords_.empty()) return true;
    const std::string comment = CommentForSearch(row.Comment);
    int found = 0;
    for (const std::string& word : keywords_) {
      const bool has = comment.find(word) != std::string::npos;
      if (code == 13 && !has) return false;
      // Code 12 passes as soon as enough list entries are found; a word typed twice counts twice.
      // The test runs only after a hit, so MatchesRequired of 0 still needs one.
      if (code == 12 && has && ++found >= spec_.MatchesRequired) return true;
    }
    return code == 13;
  }
  switch (item) {
    case siCatalogVolumeLabel:
      if (code == 1) return platform::MatchesMask(row.CatalogVolumeLabel, spec_.VolumeLabelMask);
      if (code == 2) return !platform::MatchesMask(row.CatalogVolumeLabel, spec_.VolumeLabelMask);
      return true;
    case siDateFirstCataloged:
      return Compare(code, WholeDay(row.DateFirstCataloged), WholeDay(spec_.FirstCatalogedValue));
    case siDateLastCataloged:
      return Compare(code, WholeDay(row.DateLastCataloged), WholeDay(spec_.LastCatalogedValue));
    case siDiskSize: return Compare(code, row.DiskSize, spec_.DiskSizeValue);
    case siDiskClusterSize: return Compare(code, row.DiskClusterSize, spec_.ClusterSizeValue);
    case siDiskUsed: return Compare(code, row.DiskUsed, spec_.DiskUsedValue);
    case siDiskFree: return Compare(code, row.DiskFree, spec_.DiskFreeValue);
    case siFilesOnDisk: return Compare(code, row.FilesOnDisk, spec_.FilesOnDiskValue);
    case siFilesInArchives: return Compare(code, row.FilesInArchives, spec_.FilesInArchivesValue);
    case siCatalogedFrom: return Compare(code, row.CatalogedFrom, spec_.CatalogedFromValue);
    case siComment: {
      if (code != 1 && code != 2) return true;
      // find would report an empty text at position 0 of every comment. With this test, an empty
      // CommentText fails code 1 and passes code 2.
      const bool has = !spec_.CommentText.empty() &&
                       CommentForSearch(row.Comment).find(spec_.CommentText) != std::string::npos;
      return code == 1 ? has : !has;
    }
    default: return true;
  }
}

bool TSummaryCriteria::Accepts(const TSummaryRow& row) {
  for (int item = 1; item <= app::kSummaryItemCount; ++item) {
    const uint8_t code = spec_.Item(item).CriterionCode;
    if (code != 0 && !ItemPasses(item, code, row)) return false;
  }
  return true;
}

}  // namespace reports
