// A scan table for tests: every entry offered becomes a row of texts, and
// the comment copy works on those rows.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "cataloging/archives/archive_common.h"
#include "cataloging/scan_table.h"

namespace cataloging {

struct TScanRow {
  std::string FileName;
  std::string FolderName;
  std::string ArchiveId;
  int64_t Size = 0;
  std::string When;  // "YYYY-MM-DD HH:MM:SS" of the date and the time value
  int32_t Attribute = 0;
  std::string Comment;

  bool operator==(const TScanRow&) const = default;
  friend void PrintTo(const TScanRow& r, std::ostream* os) {
    *os << "{'" << r.FileName << "', '" << r.FolderName << "', '" << r.ArchiveId << "', "
        << r.Size << ", " << r.When << ", " << r.Attribute << ", '" << r.Comment << "'}";
  }
};

inline std::string WhenText(double dateValue, double timeValue) {
  int y, m, d;
  DecodeDateValue(dateValue, y, m, d);
  const long seconds = std::lround((timeValue - std::floor(timeValue)) * 86400.0) % 86400;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02ld:%02ld:%02ld", y, m, d, seconds / 3600,
                seconds / 60 % 60, seconds % 60);
  return buf;
}

class TFakeScanTable : public TScanTable {
 public:
  std::vector<TScanRow> Rows;
  // Fails the entry with this file name, as a full disk would.
  std::string FailOn;

  void AddScanEntry(const std::string& fileName, const std::string& folderName,
                    const std::string& archiveId, int64_t size, double dateValue,
                    double timeValue, int32_t attribute, const std::string& comment) override {
    if (fileName == FailOn) throw std::runtime_error("disk full");
    Rows.push_back({fileName, folderName, archiveId, size, WhenText(dateValue, timeValue),
                    attribute, comment});
  }
  void CopyCommentToArchiveEntries(const std::string& folderName, const std::string& archiveId,
                                   const std::string& comment) override {
    for (TScanRow& row : Rows)
      if (row.FolderName == folderName && row.ArchiveId == archiveId && row.Comment.empty())
        row.Comment = comment;
  }
  // The rows sorted by folder, archive and name, for comparing with a table.
  std::vector<TScanRow> Sorted() const {
    std::vector<TScanRow> rows = Rows;
    std::sort(rows.begin(), rows.end(), [](const TScanRow& a, const TScanRow& b) {
      return std::tie(a.FolderName, a.ArchiveId, a.FileName) <
             std::tie(b.FolderName, b.ArchiveId, b.FileName);
    });
    return rows;
  }
};

}  // namespace cataloging
