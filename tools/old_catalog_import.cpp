/*
 * Carries an old catalog over into a newly created one. ImportOldCatalog makes the configuration
 * row, stores the column widths measured from the old data file, activates the catalog, copies the
 * old options, and then adds the volumes and after them the files. The old files are read record
 * by record through TRecordFile, decoded to UTF-8 and appended one row at a time, so a record that
 * fails is counted and the rest go on. The catalog is passed between the steps through the shared
 * program state, which is why their order is fixed.
 */
#include "tools/old_catalog_import.h"

#include <QString>

#include <unicode/ucnv.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <vector>

#include "app/program_state.h"
#include "app/progress_form.h"
#include "ui/cool_gauge.h"
#include "platform/files.h"
#include "query/isam_table.h"
#include "tools/file_comment_rules.h"
#include "tools/old_catalog_format.h"
#include "ui/application.h"
#include "ui/message_box.h"

namespace tools {
namespace {

// The folder column starts from this width, the most an old folder field can hold, and grows when
// the decoded text needs more bytes.
constexpr int kMinOldFolderLength = 18;

std::string VolumeWarning(int count) {
  return "Tallory Was Unable To Import " + std::to_string(count) +
         " Summary Records Due To Conversion Errors or Database Errors.\r\n\r\n"
         "Database Errors Are Generally Caused By Duplicate Records Where The Volume Labels "
         "Are The Same For Two Or More Records.  This Usually Indicates A Problem In The Old "
         "Summary File, As There Should Never Be Two Records With The Same Volume Label.  This Is Generally A Minor "
         "Problem, As Tallory Will Have Successfully Imported The First Occurrance Of The Record Anyway.";
}

std::string FileWarning(int count) {
  return "Tallory Was Unable To Import " + std::to_string(count) +
         " Catalog Records Due To Conversion Errors or Database Errors.\r\n\r\n"
         "Database Errors Are Generally Caused By Duplicate Records Where The File Name, Volume Label, Folder Name "
         "and Archive Name Are The Same For Two Or More Records.  This Should Never Occur On A Real Disk, Unless The "
         "Disk Or An Archive Has Problems.  This Is Generally A Minor Problem, As Tallory Will Have Successfully "
         "Imported The First Occurrance Of The Record Anyway.";
}

// The error sound, then a warning box.
void Warn(const std::string& text) {
  ui::ErrorSound();
  ui::MessageDlg(QString::fromStdString(text), ui::TMsgType::Warning, ui::mbOK);
}

// Fixed-size records of an old file, read one after another.
class TRecordFile {
 public:
  // A trailing part of a record is not counted, as the division rounds down. If the file does not
  // open, the count stays 0.
  TRecordFile(const std::string& path, size_t size) : in_(path, std::ios::binary), size_(size), buffer_(size) {
    if (in_) {
      in_.seekg(0, std::ios::end);
      count_ = static_cast<int64_t>(in_.tellg()) / static_cast<int64_t>(size);
      in_.seekg(0);
    }
  }
  // Tells the state of the stream, so it also turns false after a read that failed.
  bool IsOpen() const { return static_cast<bool>(in_); }
  int64_t Count() const { return count_; }
  // The result points into the one shared buffer and is overwritten by the next read, so decode a
  // record before asking for another. Null means that no full record was left.
  const uint8_t* Next() {
    if (!in_.read(reinterpret_cast<char*>(buffer_.data()), static_cast<std::streamsize>(size_))) return nullptr;
    return buffer_.data();
  }
  // Counts from 0 and moves the position that Next reads from.
  const uint8_t* At(int64_t n) {
    if (n < 0 || n >= count_) return nullptr;
    // An earlier failed read would otherwise make the seek fail too.
    in_.clear();
    in_.seekg(n * static_cast<int64_t>(size_));
    return Next();
  }

 private:
  std::ifstream in_;
  size_t size_;
  std::vector<uint8_t> buffer_;
  int64_t count_ = 0;
};

// Archive "GAMES" with kind 252 gives "GAMES.ZIP"; a kind below 144 adds no extension.
// MeasureOldCatalog and ImportFiles both use this, so the width is measured on the text that is
// stored.
std::string ArchiveIDOf(const TOldDataRecord& r, TOldEdition edition) {
  if (r.Archive == TOldDataRecord::kNoArchive) return {};
  return TrimText(DecodeOldText(r.Archive, edition)) + OldArchiveExtension(r.Kind);
}

void SetProgress(app::TProgressForm& progress, int64_t done, int64_t count) {
  // Multiplied before dividing, in 64 bits: 50 of 200 gives 25. A count of 0 has no percentage and
  // is skipped.
  if (count > 0) progress.ProgressBar->StoreProgress(static_cast<int>(done * 100 / count));
  ui::ProcessMessages();
}

// Puts the old options into the new catalog's row.
void CopyOldOptions(const TOldCatalogFiles& files) {
  if (!CheckOldConfigFile(files.Config)) return;
  TRecordFile cfg(files.Config, TOldConfigRecord::kSize);
  const uint8_t* bytes = cfg.Next();
  // An empty file passes the length check above, so there may be no record to read.
  if (bytes == nullptr) return;
  const TOldConfigRecord r = TOldConfigRecord::DecodeFrom(bytes);
  if (!r.HasMarker()) return;
  query::TIsamTable table;
  table.SetDatabaseName(app::ProgramState().SystemFolder);
  table.SetTableName("CatalogConfigs");
  // Outside the try block, so a failure to open reaches ImportOldCatalog, which shows it and
  // carries on.
  table.Open();
  try {
    table.BeginKeyEntry();
    table.FieldByName("CatalogName").SetAsString(app::ProgramState().CurrentCatalogName);
    // Without a row for the current catalog nothing is written.
    if (table.SeekKey()) {
      table.Edit();
      static const char* const kExpand[] = {"Never", "Always", "On Demand"};
      // The check also guards the index: a byte above 2 leaves the field as the new catalog has
      // it.
      if (r.ArchiveExpansion <= 2) table.FieldByName("ExpandArchives").SetAsString(kExpand[r.ArchiveExpansion]);
      auto set = [&](const char* field, bool on) { table.FieldByName(field).SetAsBoolean(on); };
      set("HandleArjMultiDisks", r.ArjMultiDisk);
      set("DoSfxArchives", r.CatalogSfx);
      set("GetMainComment", r.GetMainComment);
      set("CopyMainComment", r.CopyMainComment);
      set("UseDiz", r.UseDiz);
      set("DizOverride", r.DizOverrides);
      set("CommentOverrideFromDisk", r.DiskCommentOverrides);
      set("AutoEditDiskComments", r.AutoEditDiskComments);
      set("AutoEditFileComments", r.AutoEditFileComments);
      set("SelectiveCataloging", r.SelectiveCataloging);
      set("TfiSelectiveCataloging", r.TfiSelectiveCataloging);
      set("SelectiveCatAutotag", r.SelectiveTagsAuto);
      set("Aliases", r.Aliases);
      set("SuggestVol", r.SuggestVolumeLabel);
      set("WarnIfExists", r.WarnIfVolumeExists);
      set("KeepActivityLog", r.KeepActivityLog);
      table.Post();
    }
  } catch (const std::exception&) {
    // Options are posted together, so an error in one field drops the whole edit. Cancel is called
    // only when an edit is still pending.
    if (table.State() != data::dsBrowse) table.Cancel();
  }
  table.Close();
}

// Sets the widths the new catalog's file table is created with.
void SetNameWidths(const app::TNameFieldLengths& lengths) {
  query::TIsamTable table;
  table.SetDatabaseName(app::ProgramState().SystemFolder);
  table.SetTableName("CatalogConfigs");
  table.Open();
  table.BeginKeyEntry();
  table.FieldByName("CatalogName").SetAsString(app::ProgramState().CurrentCatalogName);
  // Errors are not caught here; ImportOldCatalog catches them and the catalog keeps the widths it
  // has.
  if (table.SeekKey()) {
    table.Edit();
    table.FieldByName("FileNameFieldLength").SetAsInteger(lengths.FileName);
    table.FieldByName("FolderNameFieldLength").SetAsInteger(lengths.FolderName);
    table.FieldByName("ArchiveIDFieldLength").SetAsInteger(lengths.ArchiveID);
    table.Post();
  }
  table.Close();
}

// Appends one row; a failed post is cancelled before the next record.
template <class TFill>
bool AppendRow(query::TIsamTable& table, TFill fill) {
  // An exception thrown by fill, such as the one for a bad date, counts just like a failed post:
  // the row is dropped and the caller adds one to its count.
  try {
    table.Append();
    fill();
    table.Post();
    return true;
  } catch (const std::exception&) {
    // A row left pending would still be there when the next record is appended.
    if (table.State() != data::dsBrowse) table.Cancel();
    return false;
  }
}

// Opens a table of the new catalog; a table that will not open ends the
// conversion, never an empty catalog reported as converted.
void OpenNewTable(query::TIsamTable& table, app::TProgressForm& progress) {
  try {
    table.Open();
  } catch (...) {
    // The callers hide the form at their end, which this exception skips.
    progress.HideForm();
    throw;
  }
}

int ImportVolumes(const TOldCatalogFiles& files, TOldEdition edition) {
  app::TProgressForm& progress = app::ProgressForm();
  progress.ShowForm(QStringLiteral("Importing Summary Records"), false);
  int failed = 0;
  query::TIsamTable table;
  table.SetDatabaseName(app::ProgramState().CatalogFolder);
  table.SetTableName(app::SummaryTableName(app::ProgramState().CurrentCatalogName));
  OpenNewTable(table, progress);
  try {
    TRecordFile sum(files.Summary, TOldSummaryRecord::kSize);
    int64_t done = 0;
    while (sum.IsOpen() && done < sum.Count()) {
      const uint8_t* bytes = sum.Next();
      if (bytes == nullptr) break;
      const TOldSummaryRecord r = TOldSummaryRecord::DecodeFrom(bytes);
      const bool ok = AppendRow(table, [&] {
        // Decoded inside the fill, so that a date that cannot be costs this one row and not the
        // import.
        platform::TDateTime date = 0;
        if (!DecodeOldDate(r.DateCataloged, date)) throw std::runtime_error("date");
        const std::string label = TrimText(DecodeOldText(r.VolumeLabel, edition));
        auto set = [&](const char* field, const std::string& text) { table.FieldByName(field).SetAsString(text); };
        set("CatalogVolumeLabel", label);
        set("ActualVolumeLabel", label);
        table.FieldByName("SerialNumber").SetAsInteger(0);
        // The old record has a single date, so the first and the last cataloging are the same.
        table.FieldByName("DateFirstCataloged").SetAsDateTime(date);
        table.FieldByName("DateLastCataloged").SetAsDateTime(date);
        set("DiskSize", std::to_string(r.DiskSize));
        set("DiskClusterSize", "1024");
        set("DiskUsed", std::to_string(r.DiskUsed));
        set("DiskFree", std::to_string(r.DiskFree));
        table.FieldByName("FilesOnDisk").SetAsInteger(r.FilesOnDisk);
        // The old record has no such count. The drive number becomes a letter below: 3 gives D,
        // and anything above 25 gives Z.
        table.FieldByName("FilesInArchives").SetAsInteger(0);
        set("CatalogedFrom", std::string(1, static_cast<char>('A' + std::min<int>(r.Drive, 25))));
        set("Comment", DecodeOldText(r.Comment, edition));
      });
      if (!ok) ++failed;
      // Counted for failed records too, so the gauge reaches 100 when all have been read.
      SetProgress(progress, ++done, sum.Count());
    }
  } catch (const std::exception&) {
  }
  table.Close();
  progress.HideForm();
  return failed;
}

int ImportFiles(const TOldCatalogFiles& files, TOldEdition edition) {
  // Without a usable comment file the import goes on with the first comment line held in the data
  // record.
  const bool chains = CheckOldCommentFile(files.Comments);
  TOldCategories categories{};
  // When this is false, the category code is left unset in the new rows.
  const bool haveCategories = ReadOldCategoryFile(files.Categories, categories);
  app::TProgressForm& progress = app::ProgressForm();
  progress.ShowForm(QStringLiteral("Importing Catalog Records"), false);
  int failed = 0;
  query::TIsamTable table;
  table.SetDatabaseName(app::ProgramState().CatalogFolder);
  table.SetTableName(app::CatalogTableName(app::ProgramState().CurrentCatalogName));
  OpenNewTable(table, progress);
  try {
    TRecordFile dta(files.Data, TOldDataRecord::kSize);
    // With no chains to follow the path is empty and the file stays closed, which the next
    // condition allows for.
    TRecordFile cmt(chains ? files.Comments : std::string(), TOldCommentRecord::kSize);
    if (dta.IsOpen() && (!chains || cmt.IsOpen())) {
      int64_t done = 0;
      while (done < dta.Count()) {
        const uint8_t* bytes = dta.Next();
        if (bytes == nullptr) break;
        const TOldDataRecord r = TOldDataRecord::DecodeFrom(bytes);
        std::string comment = TrimText(DecodeOldText(r.Comment, edition));
        // Made anew for each data record. It stops a chain that runs in a circle: with 3 leading
        // to 5 and 5 back to 3, the second 3 is not inserted and the comment ends after two lines.
        std::set<int32_t> visited;
        // A link of 0 or less ends the chain, so record 0 is never used. Link 3 is read at byte 3
        // x 48 = 144.
        for (int32_t next = r.Next; chains && next > 0 && visited.insert(next).second;) {
          const uint8_t* line = cmt.At(next);
          // A link past the end of the file ends the comment but keeps the lines gathered so far.
          if (line == nullptr) break;
          const TOldCommentRecord c = TOldCommentRecord::DecodeFrom(line);
          comment += "\r\n" + TrimText(DecodeOldText(c.Text, edition));
          next = c.Next;
        }
        const bool ok = AppendRow(table, [&] {
          platform::TDateTime date = 0, time = 0;
          // Date and time come from the same packed value, and both must be possible for the row
          // to be added.
          if (!DecodeOldDate(r.DateTime, date) || !DecodeOldTime(r.DateTime, time))
            throw std::runtime_error("date");
          auto set = [&](const char* field, const std::string& text) { table.FieldByName(field).SetAsString(text); };
          set("FileName", ConvertedFileName(DecodeOldText(r.Name, edition)));
          set("VolumeLabel", TrimText(DecodeOldText(r.VolumeLabel, edition)));
          set("FolderName", TrimText(DecodeOldText(r.Folder, edition)));
          set("ArchiveID", ArchiveIDOf(r, edition));
          set("FileSize", std::to_string(r.Size));
          table.FieldByName("DateModified").SetAsDateTime(date);
          table.FieldByName("TimeModified").SetAsDateTime(time);
          // Kinds from 64 up, among them the archive kinds 144 to 255, are not file attributes and
          // give 0.
          table.FieldByName("Attribute").SetAsInteger(r.Kind < 64 ? r.Kind : 0);
          // Category 0 means none and would index before the table. Category 7 reads byte 6 x 17 =
          // 102, the first of its entry; 255 reads byte 4318, still inside.
          if (haveCategories && r.Category > 0)
            set("CategoryCode", std::to_string(categories[(r.Category - 1) * kOldCategoryEntrySize]));
          if (!comment.empty()) set("Comment", comment);
        });
        if (!ok) ++failed;
        SetProgress(progress, ++done, dta.Count());
      }
    }
  } catch (const std::exception&) {
  }
  table.Close();
  progress.HideForm();
  return failed;
}

}  // namespace

// Texts wholly below 0x80 are the same in both character sets and in UTF-8, so they are returned
// without a conversion.
std::string DecodeOldText(std::string_view bytes, TOldEdition edition) {
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; }))
    return std::string(bytes);
  const char* from = edition == TOldEdition::Dos ? "ibm-437" : "windows-1252";
  // A character of either set takes at most three bytes in UTF-8, so this has room for the text
  // and its terminating zero.
  std::string out(bytes.size() * 4 + 4, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ucnv_convert("UTF-8", from, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                                      static_cast<int32_t>(bytes.size()), &status);
  // One question mark for each byte keeps the record importable when the text cannot be converted.
  if (U_FAILURE(status)) return std::string(bytes.size(), '?');
  // The returned length leaves out the terminating zero; the unused rest of the buffer goes.
  out.resize(static_cast<size_t>(length));
  return out;
}

TOldCatalogFiles FindOldCatalogFiles(const std::string& dataPath) {
  TOldCatalogFiles files;
  // The path must end in a three-character extension. The period stays: "/old/GAMES.DTA" gives
  // "/old/GAMES.", to which the other extensions are added.
  const std::string base = dataPath.substr(0, dataPath.size() - 3);
  files.Data = dataPath;
  files.Summary = platform::OsResolveFileName(base + "SUM");
  files.Config = platform::OsResolveFileName(base + "CFG");
  files.Comments = platform::OsResolveFileName(base + "CMT");
  const size_t slash = dataPath.rfind('/');
  // Keeps the slash. A path without one gives an empty folder, so the bare file name is looked up.
  const std::string folder = slash == std::string::npos ? std::string() : dataPath.substr(0, slash + 1);
  files.Categories = platform::OsResolveFileName(folder + "TALLORY.CAT");
  return files;
}

// Old names are padded before the period: in "README  .TXT" the period is at 8, start moves back
// to 6, and the two blanks go, giving "README.TXT". A name without a period is just trimmed.
std::string ConvertedFileName(const std::string& name) {
  std::string out = name;
  const size_t period = out.find('.');
  if (period != std::string::npos) {
    size_t start = period;
    while (start > 0 && out[start - 1] == ' ') --start;
    out.erase(start, period - start);
  }
  return TrimText(out);
}

// Measures the texts exactly as ImportFiles will store them, converted and trimmed. Widths are in
// UTF-8 bytes, so an accented letter that was one byte in the old file counts as two. A data file
// that does not open leaves the minimums.
app::TNameFieldLengths MeasureOldCatalog(const TOldCatalogFiles& files, TOldEdition edition) {
  app::TNameFieldLengths lengths{app::kMinNameFieldLength, kMinOldFolderLength, app::kMinNameFieldLength};
  TRecordFile dta(files.Data, TOldDataRecord::kSize);
  for (int64_t n = 0; dta.IsOpen() && n < dta.Count(); ++n) {
    const uint8_t* bytes = dta.Next();
    if (bytes == nullptr) break;
    const TOldDataRecord r = TOldDataRecord::DecodeFrom(bytes);
    auto widen = [](int& width, const std::string& text) { width = std::max(width, static_cast<int>(text.size())); };
    widen(lengths.FileName, ConvertedFileName(DecodeOldText(r.Name, edition)));
    widen(lengths.FolderName, TrimText(DecodeOldText(r.Folder, edition)));
    widen(lengths.ArchiveID, ArchiveIDOf(r, edition));
  }
  // Capped last, after the longest text is known.
  lengths.FileName = std::min(lengths.FileName, app::kMaxFileNameFieldLength);
  lengths.FolderName = std::min(lengths.FolderName, app::kMaxFolderNameFieldLength);
  lengths.ArchiveID = std::min(lengths.ArchiveID, app::kMaxArchiveIDFieldLength);
  return lengths;
}

bool ImportOldCatalog(const TOldCatalogFiles& files, TOldEdition edition, TOldImportCounts* counts) {
  app::TProgramState& state = app::ProgramState();
  app::CreateCatalogConfigRecord(true);
  // No current catalog after the call above means there is nothing to import into.
  if (state.CurrentCatalogName.empty()) return false;
  try {
    // Has to come before ActivateCatalog, since the file table is created with the widths stored
    // in this row. A failure is passed over and the import goes on with the widths already there.
    SetNameWidths(MeasureOldCatalog(files, edition));
  } catch (const std::exception&) {
  }
  app::ActivateCatalog(true);
  // Asked again, because the name may be empty after activation as well.
  if (state.CurrentCatalogName.empty()) return false;
  try {
    CopyOldOptions(files);
  } catch (const std::exception& e) {
    // The catalog goes on with its default options, as without a .CFG file.
    ui::ShowError(QString::fromUtf8(e.what()));
  }

  TOldImportCounts found;
  try {
    // Rows that fail are reported in a warning and do not end the import. An exception does, for
    // example when the new table cannot be opened; the result is then false and counts is left
    // untouched.
    found.FailedVolumes = ImportVolumes(files, edition);
    if (found.FailedVolumes > 0) Warn(VolumeWarning(found.FailedVolumes));
    found.FailedFiles = ImportFiles(files, edition);
  } catch (const std::exception& e) {
    ui::ShowError(QString::fromUtf8(e.what()));
    return false;
  }
  if (found.FailedFiles > 0) Warn(FileWarning(found.FailedFiles));
  // The caller may pass null when it does not want the numbers.
  if (counts != nullptr) *counts = found;
  return true;
}

}  // namespace tools
