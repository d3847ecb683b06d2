/*
 * Imports file comments from a text file with fixed columns into the current catalog. Run reads
 * line by line; ParseCommentLine gathers a key line and its continuation lines into the Pending
 * fields, and ApplyPendingComment writes the result to the matching rows once the next key line or
 * the end arrives. The catalog changes form one transaction. The tag of each changed row is also
 * recorded in a pointer table, which is rebuilt at the start of a run and remains after one that
 * succeeds.
 */
#include "cataloging/file_comment_import.h"

#include <exception>
#include <optional>
#include <utility>

#include "app/catalog_store.h"
#include "app/catalog_transaction.h"
#include "app/program_state.h"
#include "app/short_strings.h"
#include "data/field.h"

namespace cataloging {
namespace {

// These values index settings_.Columns, kCommentProfileItems and the texts of a line, so their
// order must match those lists.
enum { kFileName, kVolumeLabel, kFolderName, kArchiveID, kComment };

// A table name cannot be a query parameter, so it is quoted into the SQL text.
std::string QuotedName(const std::string& name) { return "\"" + app::QuoteSqlText(name) + "\""; }

void PointAtPointers(query::TIsamTable& table) {
  // Closed first, so a table still open from an earlier run can be pointed again.
  table.Close();
  table.SetDatabaseName(app::ProgramState().SystemFolder);
  table.SetTableName(kImportCmtPtrsTable);
}

}  // namespace

std::string CommentColumnsRefusal(const std::vector<TColumnSpan>& c) {
  // Returns the first complaint found, or an empty text when the columns can be used. The file
  // name and the comment are required; a volume, folder or archive left at 0 to 0 passes, since 0
  // is not less than 0. A span from 20 to 12 is refused.
  if (c[kFileName].Start == 0 && c[kFileName].End == 0) return kFileNameColumnsZero;
  for (int item : {kFileName, kFolderName, kVolumeLabel, kArchiveID})
    if (c[item].End < c[item].Start) return EndBeforeStartMessage(kCommentProfileItems[item].Caption);
  if (c[kComment].Start == 0 && c[kComment].End == 0)
    return "The Starting And Ending Columns For The Comment Cannot Be Zero";
  if (c[kComment].End < c[kComment].Start) return EndBeforeStartMessage(kCommentProfileItems[kComment].Caption);
  return {};
}

void DeleteImportCmtPtrs() {
  query::TIsamTable table;
  try {
    PointAtPointers(table);
    if (table.TableExists()) table.DeleteTable();
  } catch (const std::exception&) {
    // Left behind; the next import deletes it first.
  }
}

TFileCommentImport::TFileCommentImport(TCommentImportSettings settings) : settings_(std::move(settings)) {}

TFileCommentImport::~TFileCommentImport() {
  try {
    query_.Close();
    // An exception leaving a destructor would end the program, so it is swallowed here.
    pointers_.Close();
  } catch (const std::exception&) {
    // Closing on the way out; nothing left to tell.
  }
}

void TFileCommentImport::Progress() {
  if (OnProgress) OnProgress();
}

TFileCommentImport::TEnd TFileCommentImport::Run(TImportTextFile& file) {
  const app::TProgramState& state = app::ProgramState();
  // RecreateImportCmtPtrs.
  PointAtPointers(pointers_);
  if (pointers_.TableExists()) pointers_.DeleteTable();
  pointers_.FieldDefs().Clear();
  pointers_.FieldDefs().Add("FTag", data::ftInteger, 0, true);
  pointers_.IndexDefs().Clear();
  // The unique key allows one pointer per catalog row; ApplyPendingComment looks a tag up before
  // adding it.
  pointers_.IndexDefs().Add("", "FTag", data::ixPrimary | data::ixUnique);
  pointers_.CreateTable();
  pointers_.Open();

  StopRequested = false;
  // Counts up to zero through the lines to skip: with SkipLines 2 it starts at -2, two lines pass
  // unread by the parser, and the third is handled at 0.
  LineCounter = -settings_.SkipLines;
  MatchesFound = 0;
  CommentsUpdated = 0;
  queryPrepared_ = false;
  PendingFileName.clear();
  PendingHoldsText = false;
  query_.Close();
  query_.UnprepareSql();
  // The matching rows are edited through the query itself, which needs a live result.
  query_.SetRequestLive(true);

  // The whole import as one transaction: the comments it wrote stay
  // together, and a failure takes all of them back.
  app::TCatalogTransaction update(state.CatalogFolder);
  // The pointer table is not joined, so the failure path below deletes it separately.
  update.Join(query_);
  TEnd end = ieFinished;
  try {
    while (!StopRequested) {
      std::string line;
      const TImportTextFile::TRead read = file.ReadLine(line);
      if (read == TImportTextFile::rdEnd) break;
      if (read == TImportTextFile::rdError) {
        file.Close();
        if (OnReadError) OnReadError();
        // The comment being gathered may be incomplete, so it is dropped. Those applied earlier
        // are still committed, and the end is reported as a read error even if a stop was
        // requested.
        PendingFileName.clear();
        StopRequested = false;
        end = ieReadError;
        break;
      }
      if (LineCounter >= 0) ParseCommentLine(line);
      ++LineCounter;
      Progress();
    }
    if (end == ieFinished && StopRequested) end = ieStopped;
    // No further key line will come to trigger the last comment. After a stop, too, what was
    // gathered so far is written.
    if (!PendingFileName.empty() && PendingHoldsText) ApplyPendingComment();
    pointers_.Close();
    file.Close();
    query_.Close();
    query_.UnprepareSql();
    queryPrepared_ = false;
    update.Commit();
  } catch (...) {
    query_.Close();
    query_.UnprepareSql();
    queryPrepared_ = false;
    update.Rollback();
    // Closed before DeleteImportCmtPtrs, which deletes the same table through an object of its
    // own.
    pointers_.Close();
    file.Close();
    DeleteImportCmtPtrs();
    throw;
  }
  return end;
}

void TFileCommentImport::ParseCommentLine(const std::string& line) {
  std::string texts[5];
  for (int item = kFileName; item <= kComment; ++item) {
    const TColumnSpan& span = settings_.Columns[static_cast<size_t>(item)];
    const bool optional = item == kVolumeLabel || item == kFolderName || item == kArchiveID;
    // Start 0 means the item is not in the file; its text stays empty and MatchingSql leaves it
    // out.
    if (optional && span.Start == 0) continue;
    texts[item] = TrimControls(LineColumns(line, span.Start, span.End));
  }
  // A text in any of the four key columns starts a new entry; a line without one continues the
  // comment before it.
  const bool keyLine = !texts[kFileName].empty() || !texts[kVolumeLabel].empty() ||
                       !texts[kFolderName].empty() || !texts[kArchiveID].empty();
  if (keyLine) {
    if (!PendingFileName.empty() && PendingHoldsText) ApplyPendingComment();
    PendingFileName = texts[kFileName];
    PendingVolumeLabel = texts[kVolumeLabel];
    PendingFolderName = texts[kFolderName];
    PendingArchiveID = texts[kArchiveID];
    PendingComment = texts[kComment];
    // Noted separately because continuation lines add line breaks: a comment made of blank lines
    // is not empty text, yet must not be applied.
    PendingHoldsText = !texts[kComment].empty();
    return;
  }
  if (!texts[kComment].empty()) PendingHoldsText = true;
  // A key line with "first" followed by a line with "second" gives the two words on separate
  // lines. A blank line in between is kept as an empty one.
  PendingComment += "\r\n" + texts[kComment];
}

std::string TFileCommentImport::MatchingSql() const {
  const std::vector<TColumnSpan>& c = settings_.Columns;
  std::string sql = "SELECT * FROM " + QuotedName(app::CatalogTableName(app::ProgramState().CurrentCatalogName)) +
                    " WHERE (FileName = :FileName)";
  // Each condition here must have its parameter set under the same test in ApplyPendingComment.
  if (c[kVolumeLabel].Start > 0) sql += " AND (VolumeLabel = :VolumeLabel)";
  if (c[kFolderName].Start > 0) sql += " AND (FolderName = :FolderName)";
  if (c[kArchiveID].Start > 0) sql += " AND (ArchiveID = :ArchiveID)";
  return sql;
}

void TFileCommentImport::ApplyPendingComment() {
  const std::vector<TColumnSpan>& c = settings_.Columns;
  query_.Close();
  // The SQL depends on the column settings and the catalog, not on the entry, so it is prepared
  // once per run and just the parameters change.
  if (!queryPrepared_) {
    query_.SetSQL(MatchingSql());
    query_.PrepareSql();
    queryPrepared_ = true;
  }
  // Values from the file are parameters, never SQL text.
  query_.ParamByName("FileName").SetAsString(PendingFileName);
  if (c[kVolumeLabel].Start > 0) query_.ParamByName("VolumeLabel").SetAsString(PendingVolumeLabel);
  if (c[kFolderName].Start > 0) query_.ParamByName("FolderName").SetAsString(PendingFolderName);
  if (c[kArchiveID].Start > 0) query_.ParamByName("ArchiveID").SetAsString(PendingArchiveID);
  query_.Open();
  for (query_.First(); !query_.Eof(); query_.Next()) {
    ++MatchesFound;
    data::TField& comment = query_.FieldByName("Comment");
    const std::string old = comment.AsString();
    const bool blank = TrimControls(old).empty();
    std::optional<std::string> changed;
    // A blank comment is filled under every criterion. An existing one is replaced or extended if
    // the settings say so, and otherwise left alone, though the row still counts as a match.
    if (blank || settings_.Criteria == kOverwriteExisting)
      changed = PendingComment;
    else if (settings_.Criteria == kAppendToExisting)
      changed = old + "\r\n" + PendingComment;
    if (changed) {
      query_.Edit();
      comment.SetAsString(*changed);
      query_.Post();
      const int32_t tag = query_.FieldByName("Tag").AsInteger();
      pointers_.BeginKeyEntry();
      pointers_.FieldByName("FTag").SetAsInteger(tag);
      // Two entries of the file can change the same row. It then counts twice in CommentsUpdated
      // but gets one pointer, as a second would break the unique key.
      if (!pointers_.SeekKey()) {
        pointers_.Append();
        pointers_.FieldByName("FTag").SetAsInteger(tag);
        pointers_.Post();
      }
      ++CommentsUpdated;
      if (AfterRowChanged) AfterRowChanged(tag);
    }
    Progress();
  }
  query_.Close();
}

}  // namespace cataloging
