/*
 * Lists the catalog rows whose names match a mask, keeps tags and totals over that list, and
 * deletes the tagged rows from the table. Load fills the list and starts with no tags; the tagging
 * methods then work on list positions but store row tags, which EraseTagged seeks before loading
 * again.
 */
#include "tools/file_entry_eraser.h"

#include "app/catalog_store.h"
#include "platform/wildcard.h"
#include "query/isam_table.h"
#include "reports/file_report_selection.h"
#include "tools/bulk_tagging.h"
#include "tools/table_closing.h"

namespace tools {

int64_t TFileEntry::Size() const { return reports::SizeOfText(FileSize); }

void TFileEntryEraser::Load(const std::string& pattern, const std::function<bool(int percent)>& onRow) {
  Pattern = reports::TrimBlanks(pattern).empty() ? "*" : pattern;
  Entries.clear();
  Tagged.clear();
  FilesInList = TaggedFiles = 0;
  BytesInList = TaggedBytes = 0;
  query::TIsamTable table;
  table.SetDatabaseName(CatalogFolder);
  table.SetTableName(app::CatalogTableName(Catalog));
  table.Open();
  // Declared after the table, so it is destroyed before it on every way out, including the break
  // and an exception.
  TTableClosing closing{table};
  const int64_t total = table.RecordCount();
  int64_t done = 0;
  for (table.First(); !table.Eof(); table.Next()) {
    ++done;
    // Adding half the total rounds to the nearest percent: row 2 of 3 gives (200 + 1) / 3 = 67. A
    // false answer stops before the current row is read, so that row is not listed.
    if (onRow && total > 0 && !onRow(static_cast<int>((done * 100 + total / 2) / total))) break;
    TFileEntry e;
    e.FileName = table.FieldByName("FileName").AsString();
    if (!platform::MatchesMask(e.FileName, Pattern)) continue;
    e.Tag = table.FieldByName("Tag").AsInteger();
    e.VolumeLabel = table.FieldByName("VolumeLabel").AsString();
    e.FolderName = table.FieldByName("FolderName").AsString();
    e.ArchiveID = table.FieldByName("ArchiveID").AsString();
    e.FileSize = table.FieldByName("FileSize").AsString();
    e.HasDate = !table.FieldByName("DateModified").IsNull();
    e.DateModified = table.FieldByName("DateModified").AsDateTime();
    e.TimeModified = table.FieldByName("TimeModified").AsDateTime();
    e.Attribute = table.FieldByName("Attribute").AsInteger();
    e.CategoryCode = table.FieldByName("CategoryCode").AsString();
    e.Comment = table.FieldByName("Comment").AsString();
    ++FilesInList;
    // Size reads the entry's text, so it must be added before the entry is moved away.
    BytesInList += e.Size();
    Entries.push_back(std::move(e));
  }
}

void TFileEntryEraser::TagEntry(size_t entry) {
  // A tag already in the set changes nothing, which keeps the totals from counting it twice.
  if (!Tagged.insert(Entries.at(entry).Tag).second) return;
  ++TaggedFiles;
  TaggedBytes += Entries[entry].Size();
}

void TFileEntryEraser::UntagEntry(size_t entry) {
  if (Tagged.erase(Entries.at(entry).Tag) == 0) return;
  --TaggedFiles;
  TaggedBytes -= Entries[entry].Size();
}

void TFileEntryEraser::ToggleEntryTag(size_t entry) {
  if (IsTagged(entry))
    UntagEntry(entry);
  else
    TagEntry(entry);
}

void TFileEntryEraser::TagEntriesBulk(const std::string& mask, int code) {
  for (size_t i = 0; i < Entries.size(); ++i) {
    switch (BulkTagAction(code, mask, Entries[i].FileName)) {
      case TBulkTagAction::Tag: TagEntry(i); break;
      case TBulkTagAction::Untag: UntagEntry(i); break;
      case TBulkTagAction::Toggle: ToggleEntryTag(i); break;
      case TBulkTagAction::None: break;
    }
  }
}

int TFileEntryEraser::EraseTagged() {
  int deleted = 0;
  {
    // This inner scope ends the table's life before Load opens the same table again.
    query::TIsamTable table;
    table.SetDatabaseName(CatalogFolder);
    table.SetTableName(app::CatalogTableName(Catalog));
    table.SetIndexName("ByTag");
    table.Open();
    TTableClosing closing{table};
    for (const int32_t tag : Tagged) {
      table.BeginKeyEntry();
      table.FieldByName("Tag").SetAsInteger(tag);
      // A tag with no row left is skipped and not counted.
      if (table.SeekKey()) {
        table.Delete();
        ++deleted;
      }
    }
  }
  Load(Pattern);
  return deleted;
}

}  // namespace tools
