/*
 * Merges two sorted catalogs in one pass, holding one current row per side. Each step compares the
 * two keys, books the smaller one as unique or an equal pair as common, then skips the rest of
 * that key's run. This works only if the inputs arrive in the order of TComparisonKey, which is
 * why the query's sort and the key depend on the same size option.
 */
#include "tools/catalog_comparison.h"

#include <cmath>

#include "app/short_strings.h"
#include "platform/number_text.h"
#include "reports/file_report_selection.h"

namespace tools {

TComparisonKey MakeComparisonKey(std::string_view fileName, int64_t fileSize, bool useFileSize) {
  // With the option off each size becomes 0, so equal names tie whatever their sizes.
  return {reports::UpperText(fileName), useFileSize ? fileSize : 0};
}

int64_t ComparisonSizeValue(std::string_view text) {
  int64_t value = 0;
  return platform::TryStrToInt64(text, value) ? value : 0;
}

std::vector<std::string> ComparisonQuerySql(const std::string& catalogName, bool includeArchives,
                                            bool useFileSize) {
  // The suffix is added before quoting, so it lands inside the quotes: My "Disks" gives "My
  // ""Disks""_CAT".
  std::vector<std::string> lines{"Select FileName, VolumeLabel, FolderName, ArchiveID, FileSize, Tag From \"" +
                                 app::QuoteSqlText(catalogName + "_CAT") + "\""};
  if (!includeArchives) lines.push_back(std::string("Where ArchiveID = :") + kNoArchiveParam);
  // NOCASE sorts every text term by its language-0 upper case, as the key
  // compares names; without the size the order is the catalog's own.
  lines.push_back(useFileSize ? "Order By FileName, FileSize, VolumeLabel, FolderName, ArchiveID NOCASE"
                              : "Order By FileName, VolumeLabel, FolderName, ArchiveID NOCASE");
  return lines;
}

struct TCatalogComparison::TSide {
  TComparisonInput& Input;
  int64_t& RowsRead;
  bool AtEnd = false;
  TComparisonKey Key;
  TComparisonKey PreviousKey;
  TComparisonRow Row;
};

void TCatalogComparison::Add(TComparisonKind kind, TSide& side, const TAddRow& addRow) {
  TComparisonTotals& totals = Totals[kind];
  ++totals.Files;
  totals.Bytes += side.Row.FileSize;
  if (addRow) addRow(kind, side.Row);
}

// On entry Key equals PreviousKey, so at least one row is consumed per call; that is what brings
// the merge to an end.
void TCatalogComparison::SkipRun(TSide& side) {
  while (!side.AtEnd && side.Key == side.PreviousKey) {
    side.Input.Next();
    if (side.Input.AtEnd()) {
      side.AtEnd = true;
    } else {
      ++side.RowsRead;
      side.Row = side.Input.Current();
      side.Key = MakeComparisonKey(side.Row.FileName, side.Row.FileSize, useFileSize_);
    }
  }
}

bool TCatalogComparison::Merge(TComparisonInput& one, TComparisonInput& two, int64_t totalRows,
                               const TAddRow& addRow, const TStep& step) {
  Totals = {};
  RowsRead = {};
  // Also keeps the percent calculation below from dividing by zero.
  if (totalRows <= 0) return true;
  TSide sides[2] = {{one, RowsRead[0]}, {two, RowsRead[1]}};
  for (TSide& side : sides) {
    side.AtEnd = side.Input.AtEnd();
    if (side.AtEnd) continue;
    ++side.RowsRead;
    side.Row = side.Input.Current();
    side.Key = MakeComparisonKey(side.Row.FileName, side.Row.FileSize, useFileSize_);
  }
  TSide& first = sides[0];
  TSide& second = sides[1];
  bool goOn = true;
  while (!first.AtEnd || !second.AtEnd) {
    // Tested only while rows remain, so a stop requested on the very last step still returns true.
    if (!goOn) return false;
    first.PreviousKey = first.Key;
    second.PreviousKey = second.Key;
    if (!first.AtEnd && !second.AtEnd) {
      const std::strong_ordering order = first.Key <=> second.Key;
      if (order == 0) {
        Add(ckCommon, first, addRow);
        SkipRun(first);
        SkipRun(second);
      } else if (order < 0) {
        Add(ckUnique1, first, addRow);
        SkipRun(first);
      } else {
        Add(ckUnique2, second, addRow);
        SkipRun(second);
      }
    } else if (first.AtEnd) {
      Add(ckUnique2, second, addRow);
      SkipRun(second);
    } else {
      Add(ckUnique1, first, addRow);
      SkipRun(first);
    }
    // RowsRead includes the row already loaded for the next step. With 7 of 8 rows read, 87.5
    // rounds to 88.
    const int percent =
        static_cast<int>(std::lround(static_cast<double>(RowsRead[0] + RowsRead[1]) * 100.0 / totalRows));
    if (step) goOn = step(percent);
  }
  return true;
}

}  // namespace tools
