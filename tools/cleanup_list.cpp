/*
 * Builds the in-memory list of files that a cleanup tool offers for tagging, from one catalog's
 * summary and file tables. Build reads the volumes first, because each row takes CatalogedFrom
 * from its volume, then walks the file table once. In Mode 0 it lists only runs of files with
 * equal names; in other modes it lists each plain file that matches the pattern. The tag methods
 * address rows by index and keep the file and byte totals in step. Squelched rows are held back by
 * the toggle and bulk methods, not by TagRow itself.
 */
#include "tools/cleanup_list.h"

#include <algorithm>
#include <cmath>

#include "app/catalog_store.h"
#include "app/program_state.h"
#include "app/short_strings.h"
#include "platform/wildcard.h"
#include "query/isam_table.h"
#include "reports/file_report_selection.h"
#include "tools/bulk_tagging.h"
#include "tools/table_closing.h"

namespace tools {

int64_t TCleanupRow::Size() const { return reports::SizeOfText(FileSize); }

bool TCleanupList::CleanupSameKeyAsPrevious(const std::string& previous, const std::string& current,
                                            bool useVersions) {
  // Without versions the names must be equal byte for byte. With them, two names that give the
  // same versions key count as equal.
  if (!useVersions) return previous == current;
  return reports::VersionsKey(previous, reports::kDuplicateVersionChars) ==
         reports::VersionsKey(current, reports::kDuplicateVersionChars);
}

void TCleanupList::List(const TCleanupRow& row) {
  Rows.push_back(row);
  // Numbers the rows from 1 in list order. The copy starts untagged, in line with the totals that
  // Build sets to zero.
  Rows.back().AutoInc = static_cast<int64_t>(Rows.size());
  Rows.back().Tagged = false;
  ++FilesInList;
  BytesInList += row.Size();
}

// Returns false as soon as Progress asks to stop; the rows and totals gathered so far then remain.
bool TCleanupList::Build(const std::string& catalogFolder, const std::string& catalog, const std::string& pattern) {
  CurrentPattern = pattern;
  Rows.clear();
  Volumes.clear();
  FilesInList = BytesInList = TaggedFiles = TaggedBytes = 0;

  query::TIsamTable summary;
  summary.SetDatabaseName(catalogFolder);
  summary.SetTableName(app::SummaryTableName(catalog));
  summary.Open();
  {
    // The inner block ends this guard before the file table is opened.
    TTableClosing closing{summary};
    for (summary.First(); !summary.Eof(); summary.Next()) {
      TCleanupVolume volume;
      volume.CatalogVolumeLabel = summary.FieldByName("CatalogVolumeLabel").AsString();
      volume.ActualVolumeLabel = summary.FieldByName("ActualVolumeLabel").AsString();
      // The field is signed, so a stored -1 becomes 4294967295.
      volume.SerialNumber = static_cast<uint32_t>(summary.FieldByName("SerialNumber").AsInteger());
      volume.CatalogedFrom = summary.FieldByName("CatalogedFrom").AsString();
      Volumes.push_back(std::move(volume));
    }
  }

  query::TIsamTable files;
  files.SetDatabaseName(catalogFolder);
  files.SetTableName(app::CatalogTableName(catalog));
  files.Open();
  TTableClosing closing{files};
  const int total = files.RecordCount();
  int read = 0;
  // No percentage equals -1, so the first one is reported even when it is 0.
  int shown = -1;
  bool havePrevious = false;
  bool previousListed = false;
  std::string previousKeyName;
  TCleanupRow previous;
  for (files.First(); !files.Eof(); files.Next()) {
    // Asked for every row with -1, meaning no new percentage, so that a stop takes effect between
    // two percent steps.
    if (Progress && !Progress(-1)) return false;
    const std::string archive = files.FieldByName("ArchiveID").AsString();
    const std::string name = files.FieldByName("FileName").AsString();
    // Entries inside archives are never listed, and do not break a run of
    // equal names either: the tools act on plain files only.
    if (reports::TrimBlanks(archive).empty() && platform::MatchesMask(name, pattern)) {
      TCleanupRow row;
      row.FileName = name;
      row.VolumeLabel = files.FieldByName("VolumeLabel").AsString();
      row.FolderName = files.FieldByName("FolderName").AsString();
      row.FileSize = files.FieldByName("FileSize").AsString();
      row.HasDate = !files.FieldByName("DateModified").IsNull();
      row.DateModified = files.FieldByName("DateModified").AsDateTime();
      row.TimeModified = files.FieldByName("TimeModified").AsDateTime();
      row.AttributeStr = app::AttributeLetters(files.FieldByName("Attribute").AsInteger());
      row.CategoryCode = files.FieldByName("CategoryCode").AsString();
      row.FTag = files.FieldByName("Tag").AsInteger();
      row.Comment = files.FieldByName("Comment").AsString();
      // A label missing from the summary leaves CatalogedFrom unset.
      if (const TCleanupVolume* volume = VolumeOf(row.VolumeLabel)) row.CatalogedFrom = volume->CatalogedFrom;
      if (Mode != 0) {
        List(row);
      } else {
        // Only neighbours are compared, so equal names must follow each other in table order. For
        // A, A, A, B the second A lists the first and itself, the third lists only itself, and B
        // lists nothing.
        const bool same = havePrevious && CleanupSameKeyAsPrevious(previousKeyName, name, UseVersions);
        bool listed = false;
        if (same) {
          if (!previousListed) List(previous);
          List(row);
          listed = true;
        }
        havePrevious = true;
        previousListed = listed;
        previousKeyName = name;
        previous = row;
      }
    }
    ++read;
    // Reported only when the rounded value changes: of 1,000 rows, the fourth gives 0 and the
    // fifth gives 1.
    const int percent = total > 0 ? static_cast<int>(std::lround(100.0 * read / total)) : 100;
    if (percent != shown) {
      shown = percent;
      if (Progress && !Progress(percent)) return false;
    }
  }
  return true;
}

// Ignores case and outer blanks, and returns nullptr for an unknown label. The pointer leads into
// Volumes, so the next Build makes it invalid.
const TCleanupVolume* TCleanupList::VolumeOf(const std::string& catalogVolumeLabel) const {
  const std::string wanted = reports::UpperText(reports::TrimBlanks(catalogVolumeLabel));
  for (const TCleanupVolume& volume : Volumes)
    if (reports::UpperText(reports::TrimBlanks(volume.CatalogVolumeLabel)) == wanted) return &volume;
  return nullptr;
}

// Tells whether a row is shielded from tagging, by its volume label or by where it was cataloged
// from. Mode 2, IgnoreSquelched and an index past the end give false.
bool TCleanupList::IsRowSquelched(size_t row) const {
  if (Mode == 2 || IgnoreSquelched || row >= Rows.size()) return false;
  const app::TProgramState& state = app::ProgramState();
  const TCleanupRow& r = Rows[row];
  // Blank masks are skipped, so an empty entry squelches nothing.
  for (const std::string& mask : state.CleanupSquelchSpecs)
    if (!reports::TrimBlanks(mask).empty() && platform::MatchesMask(r.VolumeLabel, reports::TrimBlanks(mask)))
      return true;
  const std::string from = reports::TrimBlanks(r.CatalogedFrom);
  if (from == "*") return true;
  // A single capital letter picks the drive's switch: C reads index 2.
  if (from.size() == 1 && from[0] >= 'A' && from[0] <= 'Z') return state.CleanupSquelchDrives[from[0] - 'A'];
  return false;
}

void TCleanupList::TagRow(size_t row) {
  TCleanupRow& r = Rows.at(row);
  // A second call must not count the row twice. An index past the end throws from at().
  if (r.Tagged) return;
  ++TaggedFiles;
  TaggedBytes += r.Size();
  r.Tagged = true;
}

void TCleanupList::UntagRow(size_t row) {
  TCleanupRow& r = Rows.at(row);
  if (!r.Tagged) return;
  --TaggedFiles;
  TaggedBytes -= r.Size();
  r.Tagged = false;
}

// A squelched row can lose its tag here but cannot gain one.
void TCleanupList::ToggleRowTag(size_t row) {
  if (Rows.at(row).Tagged)
    UntagRow(row);
  else if (!IsRowSquelched(row))
    TagRow(row);
}

void TCleanupList::TagRowsBulk(const std::string& mask, int code) {
  for (size_t i = 0; i < Rows.size(); ++i) {
    // Skipped for every action, so unlike the toggle, a bulk untag leaves a squelched row's tag in
    // place.
    if (IsRowSquelched(i)) continue;
    switch (BulkTagAction(code, mask, Rows[i].FileName)) {
      case TBulkTagAction::Tag: TagRow(i); break;
      case TBulkTagAction::Untag: UntagRow(i); break;
      case TBulkTagAction::Toggle: ToggleRowTag(i); break;
      case TBulkTagAction::None: break;
    }
  }
}

// Sorts indices and leaves Rows alone, so row numbers stay valid. Equal labels keep list order:
// labels B, A, B give 1, 0, 2.
std::vector<size_t> TCleanupList::ByVolumeLabel() const {
  std::vector<size_t> order(Rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return Rows[a].VolumeLabel < Rows[b].VolumeLabel; });
  return order;
}

}  // namespace tools
