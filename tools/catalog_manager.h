// The table work of the catalog manager: two catalogs side by side, the
// tags of the source's volumes, and the changes made to whole volumes
// (delete, relabel, resequence, copy and move). Kept apart from its window
// so it runs without a screen; the window asks the questions and shows the
// progress and the messages.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/catalog_store.h"
#include "app/catalog_transaction.h"
#include "data/data_source.h"
#include "query/isam_query.h"
#include "query/isam_table.h"

namespace tools {

// Which table a failed resequencing was working on, and whether it was
// restructuring it or renumbering its rows. The tables are back as they
// were when this is raised.
class EResequenceFailed : public std::runtime_error {
 public:
  enum TStep { SummaryRestructure, SummaryRenumber, CatalogRestructure, CatalogRenumber };
  EResequenceFailed(TStep step, const std::string& cause) : std::runtime_error(cause), Step(step) {}
  TStep Step;
};

class TCatalogManager {
 public:
  using TPercent = std::function<void(int percent)>;

  TCatalogManager();
  ~TCatalogManager();
  TCatalogManager(const TCatalogManager&) = delete;
  TCatalogManager& operator=(const TCatalogManager&) = delete;

  // The two lists.
  query::TIsamTable SSummaryTable;
  query::TIsamTable DSummaryTable;
  // Key searches and volume work on the source without moving its list.
  query::TIsamTable SSummaryTable2;
  data::TDataSource SSummarySource2;
  // Resequencing of the source's file table.
  query::TIsamTable SCatalogTable;
  // The source's file rows of SSummaryTable2's volume (a detail of it).
  query::TIsamTable SCatalogTable2;
  query::TIsamTable DSummaryTable2;
  query::TIsamTable DCatalogTable2;
  query::TIsamTable STagTable;
  query::TIsamTable CCTable;
  query::TIsamTable LogTable;
  query::TIsamQuery Query;

  // Empty while none is loaded.
  std::string SourceName;
  std::string DestName;

  // Points the list at the catalog's summary table, starts with no tags and
  // opens it; raises (and leaves no source) on failure.
  void OpenSource(const std::string& catalog);
  void OpenDestination(const std::string& catalog);
  void CloseSource();
  void CloseDestination();
  int SourceCount();
  int DestinationCount();

  // The tag table of this window: a name of its own in the catalog folder,
  // so that two running programs never drop each other's tags.
  const std::string& TagTableName() const { return tagTableName_; }
  void RecreateTagTable();
  // Closes and deletes the tag table, when there is one.
  void DropTagTable();
  void TagVolume(int32_t tag);
  void UntagVolume(int32_t tag);
  void ToggleVolumeTag(int32_t tag);
  bool IsTagged(int32_t tag);
  int TagCount();
  // The "Sel" mark of a row: "<>" tagged, two blanks not, "??" without a
  // tag table.
  std::string TaggedMark(int32_t tag);

  enum TTagAction { TagMatching, UntagMatching, ToggleMatching };
  // Every source row whose label matches the wildcard spec; afterStep runs
  // after each row.
  void TagByMask(TTagAction action, const std::string& spec, const std::function<void()>& afterStep = {});

  // The source's KeepActivityLog option; the line goes into its log when on.
  void WriteActivityLine(const std::string& operation);

  // True when the source holds a volume of that label (any case).
  bool SourceHasLabel(const std::string& label);

  // Each volume's summary row and file rows change in one transaction: a
  // failure puts that volume back whole and raises; volumes finished before
  // it stay done.
  void DeleteVolume(const std::string& label);
  // Deletes the volume of every tag (a tag of no volume is only dropped).
  void DeleteTaggedVolumes(const TPercent& progress = {});
  void RelabelVolume(const std::string& oldLabel, const std::string& newLabel);

  // Renumbers Tag 1..n in label order in both tables of the source, widths
  // and texts kept, the next insert taking n+1. The tables are copied first
  // and put back when any step fails (EResequenceFailed). The tag table is
  // made empty afterwards: its numbers now name other volumes.
  void Resequence(const std::function<void(const char* caption)>& stage = {}, const TPercent& progress = {});

  // What a copy would write: labels that already exist in the destination
  // and the longest name texts (bytes) of the volumes' file rows. The
  // volumes are the tagged ones, else the one of highlightedLabel.
  struct TCopyCheck {
    std::vector<std::string> ExistingLabels;
    app::TNameFieldLengths Longest{0, 0, 0};
  };
  TCopyCheck VerifyCopy(const std::string& highlightedLabel, const TPercent& progress = {});
  // The widths of the destination's FileName, FolderName and ArchiveID.
  app::TNameFieldLengths DestinationLengths();
  // Copies (and for a move then deletes) each volume, one transaction per
  // volume; the tag of a handled volume is dropped. Writes the activity
  // line at the end.
  void CopyVolumes(bool move, const std::string& highlightedLabel, const TPercent& progress = {});

  // Test seam: runs inside a volume's transaction once its file rows have
  // been changed (copied, moved, deleted or relabelled).
  std::function<void(const std::string& label)> AfterFileRows;
  // Test seam: runs after each resequencing step (0 to 3, as in
  // EResequenceFailed::TStep) has finished.
  std::function<void(int step)> AfterResequenceStep;

 private:
  void PointAt(query::TIsamTable& table, const std::string& name);
  // The work tables and the query on a database of their own for one
  // command (each volume one transaction on it).
  class TWorkDatabase;
  template <class Fn>
  void InVolumeTransaction(const Fn& work);
  void CloseWorkTables();
  int64_t ExecuteWithLabel(const std::string& sql, const std::string& label, const std::string& newLabel = {});
  void DeleteLocatedVolume();
  void CopyLocatedVolume(bool move, const std::function<void(int64_t done, int64_t total)>& rowDone);
  void RestructureForResequence(query::TIsamTable& table, bool summary, bool autoIncrement, int32_t lastValue);

  std::string tagTableName_;
  app::TCatalogTransaction* update_ = nullptr;
};

}  // namespace tools
