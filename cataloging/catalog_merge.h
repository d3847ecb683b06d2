// The merge of a scanned volume into the catalog table: one pass over the
// tagged rows of New and the volume's rows of <catalog>_CAT (its range of
// the index by volume label), both in key order, adding what is new, rewriting what was found again and removing
// what is gone. Categories and stored comments of the entries that stay are
// kept.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "query/isam_table.h"

namespace cataloging {

class TCatalogProgressForm;

struct TMergeCounts {
  int64_t Added = 0;
  int64_t Updated = 0;
  int64_t Removed = 0;
};

class TCatalogMerge {
 public:
  // catalog: <catalog>_CAT, closed; scan: New, open.
  TCatalogMerge(query::TIsamTable& catalog, query::TIsamTable& scan);

  std::string CatalogLabel;
  bool CommentOverrideFromDisk = false;
  // After the catalog is opened and counted, and after every step.
  std::function<void()> OnPrepared;
  std::function<void(const TMergeCounts&)> OnStep;
  // Whole percent of the rows passed; called only when it changes.
  std::function<void(int)> OnPercent;

  // Opens the catalog table on the volume's range, merges, closes it and
  // puts its index back, also when a step fails. Storage failures pass on.
  void Run();
  const TMergeCounts& Counts() const { return counts_; }

 private:
  void Merge();
  bool ScanTagged();
  void MoveScanToTagged();
  void NextScanRow();
  data::TBookmark ScanKey();
  data::TBookmark CatalogKey();
  bool OfThisVolume();
  void AddRow();
  void UpdateRow();
  bool NameCaseChanged() const;
  void CopyNamesWhenCaseChanged();
  void RemoveRow();
  void CountProcessed();

  query::TIsamTable& catalog_;
  query::TIsamTable& scan_;
  TMergeCounts counts_;
  bool catalogDone_ = false;
  int64_t total_ = 0;
  int64_t processed_ = 0;
  int lastPercent_ = 0;

  struct TRowFields {
    data::TField* FileName = nullptr;
    data::TField* FolderName = nullptr;
    data::TField* ArchiveID = nullptr;
    data::TField* FileSize = nullptr;
    data::TField* DateModified = nullptr;
    data::TField* TimeModified = nullptr;
    data::TField* Attribute = nullptr;
    data::TField* Comment = nullptr;
  };
  TRowFields cat_;
  TRowFields new_;
  data::TField* catVolumeLabel_ = nullptr;
  data::TField* catCategoryCode_ = nullptr;
  data::TField* newTagged_ = nullptr;
};

// The run window's merge: the gauge and the update block show its progress,
// on the run window's CatalogTable and the scan table New.
TMergeCounts MergeCatalogTable(TCatalogProgressForm& form, query::TIsamTable& scan);

// After the update is committed: the file comment editor over the volume's
// entries, when the catalog asks for it and the run is not silent.
// A text import opens it even when no entry was written (evenWithoutEntries).
void OpenFileCommentEditorAfterMerge(TCatalogProgressForm& form, bool evenWithoutEntries = false);

}  // namespace cataloging
