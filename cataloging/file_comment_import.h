// The comment import's work behind its window: reading the key and
// continuation lines of a fixed-column file and writing each comment into
// the matching rows of the current catalog, listing every changed row in
// ImportCmtPtrs. The whole import is one transaction of the catalog folder:
// an engine failure leaves the catalog as it was and ImportCmtPtrs gone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cataloging/import_profiles.h"
#include "cataloging/import_text_file.h"
#include "query/isam_query.h"
#include "query/isam_table.h"

namespace cataloging {

inline constexpr const char* kImportCmtPtrsTable = "ImportCmtPtrs";

// The profile as an import uses it. Columns in the order of
// kCommentProfileItems: file name, volume label, folder, archive, comment.
struct TCommentImportSettings {
  std::vector<TColumnSpan> Columns;
  int SkipLines = 0;
  std::string Criteria;
};

// The refusal of a profile's columns, empty when they will do.
std::string CommentColumnsRefusal(const std::vector<TColumnSpan>& columns);

// Deletes ImportCmtPtrs in the program folder when it exists; failures are ignored.
void DeleteImportCmtPtrs();

class TFileCommentImport {
 public:
  explicit TFileCommentImport(TCommentImportSettings settings);
  ~TFileCommentImport();

  enum TEnd { ieFinished, ieStopped, ieReadError };

  // Deletes and creates ImportCmtPtrs, then reads the file to its end or a
  // stop: one transaction over the catalog folder, committed also after a
  // stop or a read error (what was done stays). An engine failure rolls it
  // back, deletes ImportCmtPtrs and passes on.
  TEnd Run(TImportTextFile& file);

  // One line of the file (after the skipped ones).
  void ParseCommentLine(const std::string& line);
  // Writes the pending comment into its matching rows.
  void ApplyPendingComment();

  int64_t LineCounter = 0;
  int64_t MatchesFound = 0;
  int64_t CommentsUpdated = 0;
  bool StopRequested = false;

  // After each line and each matching row: show the counters, let
  // messages run (Stop Now is read between lines).
  std::function<void()> OnProgress;
  // The read error's box.
  std::function<void()> OnReadError;
  // After a row's comment is posted (tests inject failures here).
  std::function<void(int32_t tag)> AfterRowChanged;

  // The pending record.
  std::string PendingFileName, PendingVolumeLabel, PendingFolderName, PendingArchiveID, PendingComment;
  bool PendingHoldsText = false;

 private:
  void Progress();
  std::string MatchingSql() const;

  TCommentImportSettings settings_;
  query::TIsamQuery query_;
  query::TIsamTable pointers_;
  bool queryPrepared_ = false;
};

}  // namespace cataloging
