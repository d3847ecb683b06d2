// A copy of a catalog's table files taken before a volume is written, put
// back when the update fails. One transaction would hold every changed
// page of a large volume in memory; the copy holds nothing in memory. The
// copy lives in a hidden folder beside the tables while the update runs.
#pragma once

#include <string>
#include <vector>

namespace cataloging {

class TCatalogSnapshot {
 public:
  // The files of these tables (any extension, names without case) in the
  // folder.
  TCatalogSnapshot(std::string folder, std::vector<std::string> tables);
  ~TCatalogSnapshot();
  TCatalogSnapshot(const TCatalogSnapshot&) = delete;
  TCatalogSnapshot& operator=(const TCatalogSnapshot&) = delete;

  // The tables must be closed for both.
  void Take();
  // Every file of the tables as it was; files made since are removed.
  void Restore();

 private:
  std::vector<std::string> TableFiles() const;

  std::string folder_;
  std::vector<std::string> tables_;
  std::string copy_;
  std::vector<std::string> taken_;
};

}  // namespace cataloging
