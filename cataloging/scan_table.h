// What the catalog run asks of the temporary scan table New: take one entry
// under the table's rules, and give an archive's entries its main comment.
// The run window implements it over its table object.
#pragma once

#include <cstdint>
#include <string>

namespace cataloging {

class TScanTable {
 public:
  virtual ~TScanTable() = default;

  // Offers one entry: length limits, duplicates, tagging and the pending
  // counters are the table's. The date is taken from dateValue and the
  // time of day from timeValue.
  virtual void AddScanEntry(const std::string& fileName, const std::string& folderName,
                            const std::string& archiveId, int64_t size, double dateValue,
                            double timeValue, int32_t attribute, const std::string& comment) = 0;
  // Sets the comment of every row of the archive (its folder name and
  // file name) whose comment is empty.
  virtual void CopyCommentToArchiveEntries(const std::string& folderName,
                                           const std::string& archiveId,
                                           const std::string& comment) = 0;
};

}  // namespace cataloging
