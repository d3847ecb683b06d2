#pragma once

// The list of the window that erases chosen file entries from a catalog:
// the catalog's rows whose names match a pattern, the tags the user set on
// them and the totals. Erasing removes the tagged rows of <catalog>_CAT and
// touches no disk and no volume row.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/date_time.h"

namespace tools {

struct TFileEntry {
  int32_t Tag = 0;
  std::string FileName;
  std::string VolumeLabel;
  std::string FolderName;
  std::string ArchiveID;
  std::string FileSize;
  bool HasDate = false;
  platform::TDateTime DateModified = 0;
  platform::TDateTime TimeModified = 0;
  int32_t Attribute = 0;
  std::string CategoryCode;
  std::string Comment;

  int64_t Size() const;
};

class TFileEntryEraser {
 public:
  std::string CatalogFolder;
  std::string Catalog;
  std::string Pattern = "*";
  std::vector<TFileEntry> Entries;  // the filtered list, in catalog order
  std::set<int32_t> Tagged;
  int32_t FilesInList = 0;
  int64_t BytesInList = 0;
  int32_t TaggedFiles = 0;
  int64_t TaggedBytes = 0;

  // Reads the rows the pattern lets through (a blank pattern is "*") and
  // drops every tag. Raises when the catalog cannot be read. After each row
  // of the catalog `onRow` gets the rows done as a whole percent of the
  // table's rows; false stops the pass, keeping the rows and totals so far.
  void Load(const std::string& pattern, const std::function<bool(int percent)>& onRow = {});
  bool IsTagged(size_t entry) const { return Tagged.count(Entries.at(entry).Tag) != 0; }
  void TagEntry(size_t entry);
  void UntagEntry(size_t entry);
  void ToggleEntryTag(size_t entry);
  // 1 tag all, 2 untag all, 3 tag by mask, 4 untag by mask, 5 invert.
  void TagEntriesBulk(const std::string& mask, int code);
  // Deletes the tagged rows from <catalog>_CAT, then lists again; the
  // number deleted.
  int EraseTagged();
};

}  // namespace tools
