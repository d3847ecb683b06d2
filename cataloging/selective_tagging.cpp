/*
 * Sets the Tagged field of New in one pass, for the rows that a condition picks. TagByFileSpec and
 * TagInCatalog supply the condition; Walk moves the cursor, works out the new value and posts it.
 * The conditions read New's fields at the current row, so New must stay open throughout.
 */
#include "cataloging/selective_tagging.h"

#include "data/field.h"
#include "platform/wildcard.h"

namespace cataloging {

std::string AddTrailingBackslash(const std::string& folder) {
  if (folder.empty() || folder.back() == '\\') return folder;
  return folder + '\\';
}

bool MatchesTagSpec(const std::string& spec, const std::string& folderName, const std::string& fileName) {
  // The root folder and a.tmp join to \a.tmp with a single backslash, so \*.TMP finds files in the
  // root.
  if (spec.find('\\') != std::string::npos)
    return platform::MatchesMask(AddTrailingBackslash(folderName) + fileName, spec);
  return platform::MatchesMask(fileName, spec);
}

void TSelectiveTagger::Walk(const std::function<bool()>& matches, TTagAction action) {
  const int count = scan_.RecordCount();
  // An empty table ends here without a call to OnRow, so a progress handler is not given a count
  // of zero to divide by.
  if (count == 0) return;
  data::TField& tagged = scan_.FieldByName("Tagged");
  int row = 0;
  for (scan_.First(); !scan_.Eof(); scan_.Next()) {
    ++row;
    if (matches()) {
      // A null tag counts as untagged, so Invert turns it into true.
      const bool was = !tagged.IsNull() && tagged.AsBoolean();
      const bool now = action == TTagAction::Tag ? true : action == TTagAction::Untag ? false : !was;
      // Rows that already hold the value are not rewritten. A null tag is written even when the
      // result is false, which leaves a definite value behind.
      if (now != was || tagged.IsNull()) {
        scan_.Edit();
        tagged.SetAsBoolean(now);
        scan_.Post();
      }
    }
    // Rows that did not match are reported too, so progress runs evenly.
    if (OnRow) OnRow(row, count);
  }
}

void TSelectiveTagger::TagByFileSpec(const std::string& spec, TTagAction action) {
  data::TField& fileName = scan_.FieldByName("FileName");
  data::TField& folderName = scan_.FieldByName("FolderName");
  Walk([&]() { return spec.empty() || MatchesTagSpec(spec, folderName.AsString(), fileName.AsString()); }, action);
}

void TSelectiveTagger::TagInCatalog(query::TIsamTable& catalog, const std::string& catalogLabel, TTagAction action) {
  data::TField& fileName = scan_.FieldByName("FileName");
  data::TField& folderName = scan_.FieldByName("FolderName");
  data::TField& archiveId = scan_.FieldByName("ArchiveID");
  Walk(
      [&]() {
        return IsInCatalog(catalog, catalogLabel, fileName.AsString(), folderName.AsString(), archiveId.AsString());
      },
      action);
}

bool TSelectiveTagger::IsInCatalog(query::TIsamTable& catalog, const std::string& catalogLabel,
                                   const std::string& fileName, const std::string& folderName,
                                   const std::string& archiveId) {
  // The entry is a search key, not an edit of a row. All four parts count: the same file name
  // under another label or in another archive is no hit.
  catalog.BeginKeyEntry();
  catalog.FieldByName("FileName").SetAsString(fileName);
  catalog.FieldByName("VolumeLabel").SetAsString(catalogLabel);
  catalog.FieldByName("FolderName").SetAsString(folderName);
  catalog.FieldByName("ArchiveID").SetAsString(archiveId);
  return catalog.SeekKey();
}

}  // namespace cataloging
