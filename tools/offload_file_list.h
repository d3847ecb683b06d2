// The offload tool's list of the files of one folder: the entries as the
// listing gave them, two permutations over them (the grid's display order
// and the planner's fill order, largest first), the tags and the four
// running totals, which every tag change keeps in step.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// One file of the list.
struct TDiskFillFileRec {
  std::string Name;  // as the listing gives it, letter case kept
  int64_t Size = 0;
  int32_t Time = 0;  // packed DOS date (high word) and time, local
  int32_t Attr = 0;
  int64_t ModTime = 0;  // seconds since 1970, to check the file is unchanged
  uint16_t DisplayOrder = 0;  // grid row k shows entry DisplayOrder of entry k
  uint16_t FillOrder = 0;     // fill position k is entry FillOrder of entry k
  bool Tagged = false;
};

// A regular file as a folder listing reports it.
struct TListedFile {
  std::string Name;
  int64_t Size = 0;
  int32_t Time = 0;
  int32_t Attr = 0;
  int64_t ModTime = 0;  // seconds since 1970
};

enum class TDiskFillSortKey { None, Name, Extension, Size, Date };

class TOffloadFileList {
 public:
  static constexpr int kMaxFiles = 10000;

  // Starts a new reading: no entries, totals 0, the fill order stale.
  void Clear();
  // Appends a listed file; false (and nothing added) once the list is full.
  bool Add(const TListedFile& file, bool tagged);

  int FileCount() const { return static_cast<int>(entries_.size()); }
  const TDiskFillFileRec& Entry(int index) const { return entries_[static_cast<size_t>(index)]; }
  // The entry shown in grid row `row` (0-based).
  const TDiskFillFileRec& Shown(int row) const { return Entry(entries_[static_cast<size_t>(row)].DisplayOrder); }
  int ShownIndex(int row) const { return entries_[static_cast<size_t>(row)].DisplayOrder; }
  // The entry at fill position `position` (0-based).
  int FillIndex(int position) const { return entries_[static_cast<size_t>(position)].FillOrder; }

  int64_t FilesInListCount = 0;
  int64_t BytesInListTotal = 0;
  int64_t TaggedFileCount = 0;
  int64_t TaggedByteTotal = 0;
  bool FillOrderStale = true;

  // Tag changes, totals in step.
  void SetTagged(int index, bool tagged);
  void FlipTag(int index) { SetTagged(index, !entries_[static_cast<size_t>(index)].Tagged); }
  void TagAll();
  void ClearTags();
  void InvertTags();
  // Tags (or untags) every entry whose name matches the trimmed spec.
  void TagMatching(std::string_view spec, bool tagged);
  // A file that left its folder (a moved source): out of the list totals,
  // still shown until the list is read again.
  void DropFromListTotals(int index);

  // Rebuilds the display order for a key and direction.
  void Sort(TDiskFillSortKey key, bool reverse);
  // Rebuilds the fill order (every file, largest first) and clears
  // FillOrderStale.
  void BuildFillOrder();

  // Comparators of two entry indexes: -1, 0 or 1 as the first sorts
  // before, equal to or after the second in ascending order.
  int CompareByName(int a, int b) const;
  int CompareByExt(int a, int b) const;
  int CompareBySize(int a, int b) const;
  int CompareByDate(int a, int b) const;

 private:
  std::vector<TDiskFillFileRec> entries_;
};

// The text after the last period of a name; empty when there is none.
std::string_view FileExtension(std::string_view name);

}  // namespace tools
