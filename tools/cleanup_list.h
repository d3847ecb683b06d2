#pragma once

// The list of the cleanup window: plain files of a catalog picked by a
// pattern or as duplicates, their tags and totals, and the squelch test.
// The window shows it; the erase and retrieve runs work through it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/date_time.h"

namespace tools {

struct TCleanupRow {
  bool Tagged = false;
  int64_t AutoInc = 0;
  std::string FileName;
  std::string VolumeLabel;
  std::string FolderName;
  std::string FileSize;  // as the catalog's text
  platform::TDateTime DateModified = 0;
  platform::TDateTime TimeModified = 0;
  bool HasDate = false;
  std::string AttributeStr;
  std::string CategoryCode;
  std::string CatalogedFrom;
  int32_t FTag = 0;
  std::string Comment;  // shown under the list

  // The size as a 64-bit number; a text that does not convert is 0.
  int64_t Size() const;
};

// What the catalog's summary row says of a volume.
struct TCleanupVolume {
  std::string CatalogVolumeLabel;
  std::string ActualVolumeLabel;
  uint32_t SerialNumber = 0;
  std::string CatalogedFrom;
};

class TCleanupList {
 public:
  // 0 duplicate cleanup, 1 general cleanup, 2 retrieve.
  uint8_t Mode = 0;
  bool UseVersions = false;
  bool IgnoreSquelched = false;
  std::string CurrentPattern;
  std::vector<TCleanupRow> Rows;  // in the order they were listed
  std::vector<TCleanupVolume> Volumes;
  int64_t FilesInList = 0;
  int64_t BytesInList = 0;
  int64_t TaggedFiles = 0;
  int64_t TaggedBytes = 0;

  // Called with the percentage of catalog rows read; false cancels (the
  // rows found so far stay). Set by the window.
  std::function<bool(int percent)> Progress;

  // Rebuilds the list from <catalog>_CAT and <catalog>_SUM in the folder;
  // false when the scan was cancelled. Raises when the tables cannot be read.
  bool Build(const std::string& catalogFolder, const std::string& catalog, const std::string& pattern);

  bool IsRowSquelched(size_t row) const;
  void TagRow(size_t row);
  void UntagRow(size_t row);
  void ToggleRowTag(size_t row);
  // 1 tag all, 2 untag all, 3 tag by mask, 4 untag by mask, 5 invert; rows
  // that are squelched are passed over.
  void TagRowsBulk(const std::string& mask, int code);

  // The rows in the order of the list's ByVolumeLabel index: label (with
  // regard to case), then insertion order.
  std::vector<size_t> ByVolumeLabel() const;
  const TCleanupVolume* VolumeOf(const std::string& catalogVolumeLabel) const;

  // The duplicate scan's key test: two names are one when equal character
  // for character, or with the versions feature when their versions keys are.
  static bool CleanupSameKeyAsPrevious(const std::string& previous, const std::string& current, bool useVersions);

 private:
  void List(const TCleanupRow& row);
};

}  // namespace tools
