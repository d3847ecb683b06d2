// The tagging of selective cataloging: which rows of New go into the
// catalog, set in bulk, by file spec, or by whether an entry is already in
// the catalog under the volume's label.
#pragma once

#include <functional>
#include <string>

#include "query/isam_table.h"

namespace cataloging {

enum class TTagAction { Tag, Untag, Invert };

// A folder with one trailing backslash; an empty folder stays empty.
std::string AddTrailingBackslash(const std::string& folder);

// Whether a row of New matches a spec: a spec with a backslash is matched
// against the folder and file name, any other against the file name alone.
bool MatchesTagSpec(const std::string& spec, const std::string& folderName, const std::string& fileName);

class TSelectiveTagger {
 public:
  // scan: New, open.
  explicit TSelectiveTagger(query::TIsamTable& scan) : scan_(scan) {}

  // Given the row number and the row count after each row.
  std::function<void(int row, int count)> OnRow;

  // Every row; an empty spec means every row.
  void TagByFileSpec(const std::string& spec, TTagAction action);
  // Rows whose entry the catalog table (open, on its primary index) holds
  // under this label, folder and archive.
  void TagInCatalog(query::TIsamTable& catalog, const std::string& catalogLabel, TTagAction action);

  static bool IsInCatalog(query::TIsamTable& catalog, const std::string& catalogLabel, const std::string& fileName,
                          const std::string& folderName, const std::string& archiveId);

 private:
  void Walk(const std::function<bool()>& matches, TTagAction action);

  query::TIsamTable& scan_;
};

}  // namespace cataloging
