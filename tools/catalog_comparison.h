#pragma once

// The decisions of the catalog comparison that need no window: the key two
// catalogs' file rows are merged by, the SQL that reads each side in that
// key's order, and the merge that sorts every distinct key into unique to
// catalog #1, common to both, or unique to catalog #2.

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// A file row's place in the merge. The name is upper-cased with the
// language-0 mapping, the same as the NOCASE order the queries sort by, so
// names that differ only in case are one file and a name that begins
// another (README, README.TXT) sorts before it on both sides. With the size
// option the size stands beside the name as a number, so no size is too
// long for the key and no size runs into the name.
struct TComparisonKey {
  std::string Name;
  int64_t Size = 0;

  // Names byte by byte (a name before every longer name that begins with
  // it), then sizes.
  std::strong_ordering operator<=>(const TComparisonKey&) const = default;
  bool operator==(const TComparisonKey&) const = default;
};

TComparisonKey MakeComparisonKey(std::string_view fileName, int64_t fileSize, bool useFileSize);

// A size or used-space text as a 64-bit integer; 0 when it does not convert.
int64_t ComparisonSizeValue(std::string_view text);

// The lines of the query that reads one side: its file rows in key order,
// archive entries only when asked for. The archive test's empty text is the
// query's parameter kNoArchiveParam.
inline constexpr const char* kNoArchiveParam = "NoArchive";
std::vector<std::string> ComparisonQuerySql(const std::string& catalogName, bool includeArchives,
                                            bool useFileSize);

enum TComparisonKind { ckUnique1 = 0, ckCommon = 1, ckUnique2 = 2 };
constexpr size_t kComparisonKinds = 3;

// A catalog row as a result table needs it.
struct TComparisonRow {
  int32_t Tag = 0;
  std::string FileName;
  std::string ArchiveID;
  int64_t FileSize = 0;
};

// One side of the merge: its rows in ascending key order.
class TComparisonInput {
 public:
  virtual ~TComparisonInput() = default;
  virtual bool AtEnd() = 0;
  virtual void Next() = 0;
  virtual TComparisonRow Current() = 0;
};

struct TComparisonTotals {
  int32_t Files = 0;
  int64_t Bytes = 0;
};

// The sorted merge of two sides. Of a run of rows with one key on one side
// only the first takes part, so a kind counts distinct keys; a key both
// sides hold is listed once, with catalog #1's row.
class TCatalogComparison {
 public:
  explicit TCatalogComparison(bool useFileSize) : useFileSize_(useFileSize) {}

  // Receives each row that enters a kind, after the kind's totals grew.
  using TAddRow = std::function<void(TComparisonKind kind, const TComparisonRow& row)>;
  // Called after every step with the percent of rows read; false asks the
  // merge to stop before its next step.
  using TStep = std::function<bool(int percent)>;

  // True when both sides were read to their ends; false when stopped.
  // Errors of the inputs and of addRow pass through.
  bool Merge(TComparisonInput& one, TComparisonInput& two, int64_t totalRows, const TAddRow& addRow,
             const TStep& step);

  std::array<TComparisonTotals, kComparisonKinds> Totals{};
  std::array<int64_t, 2> RowsRead{};

 private:
  struct TSide;
  void Add(TComparisonKind kind, TSide& side, const TAddRow& addRow);
  void SkipRun(TSide& side);

  bool useFileSize_;
};

}  // namespace tools
