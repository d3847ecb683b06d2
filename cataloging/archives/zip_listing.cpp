/*
 * Carries what a ZIP reader finds over to a catalog run: entries, the archive comment and the
 * description file. Each operation hands the reader the archive's name anew, so one connected
 * reader can serve many archives in turn. For self-extracting programs the run's expand mode and
 * the user's answer decide between a full listing through ReadZipDirectory and taking the comment
 * alone. Exceptions from reading end here; the listing reports them, and the other operations
 * carry on without a message of their own.
 */
#include "cataloging/archives/zip_listing.h"

#include <exception>

namespace cataloging {
namespace {

constexpr const char* kDizName = "FILE_ID.DIZ";
constexpr const char* kScanningDiz = "Scanning For FILE_ID.DIZ Comment In";
constexpr const char* kCheckingSfx = "Checking For SFX In ";
constexpr const char* kCheckingSfxComment = "Checking For Main SFX Comment In ";
constexpr const char* kExpandSfx = "Expand SFX ZIP Archive ";

// Strips spaces only, so a tab counts as content; text of nothing but spaces becomes empty.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// Whitespace and control characters, as a trim of a text line removes.
std::string TrimLine(const std::string& s) {
  // The unsigned comparison keeps bytes above 127, such as DOS letters, from counting as control
  // characters.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

}  // namespace

void ConnectZipReader(TZipReader& reader, TArchiveSink& run) {
  // The callbacks hold a reference to `run`, which must therefore outlive the reader's use of
  // them.
  reader.OpenFile = [&run](const std::string& path) { return run.OpenFileForReading(path); };
  reader.OnProcessMessages = [&run] { run.ProcessMessages(); };
  reader.OnMessageBox = [&run](const std::string& text, const std::string&) {
    run.ShowArchiveError(text);
  };
}

void ReadZipDirectory(TArchiveSink& run, TZipReader& reader, const TArchiveLocation& where) {
  try {
    reader.StoreZipName(where.FolderPath + where.ArchiveName);
    reader.LoadCentralDirectory();
    // Done before the loop, so the comment is taken even if the listing is aborted or fails at an
    // entry.
    if (Trim(run.CurrentComment()).empty()) run.SetCurrentComment(Trim(reader.FetchArchiveComment()));
    for (int i = 0; i < reader.Count(); ++i) {
      // An abort raised while messages are processed takes effect at the next entry; the current
      // one is still handled.
      if (run.OperationAborted()) return;
      run.ProcessMessages();
      // Counted ahead of the filters, so folders and excluded entries are part of the totals.
      run.CountArchiveEntry(reader.EntryUncompressedSize(i));
      std::string path = reader.EntryPathName(i);
      // Splits "docs\a.txt" into "docs\" and "a.txt", recorded as "a.txt <docs\>". A folder entry
      // ends in a separator, leaves an empty name and is skipped.
      size_t cut = path.find_last_of("/:\\");
      std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
      std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
      if (Trim(name).empty() || !ShouldRecordEntry(run, where, name, false)) continue;
      std::string recorded = folder.empty() ? name : name + " <" + folder + ">";
      double when = reader.EntryDateTime(i);
      // The entry's one date is passed for both time arguments.
      RecordEntry(run, where, recorded, reader.EntryUncompressedSize(i), when, when,
                  static_cast<int32_t>(reader.EntryAttributes(i)), reader.EntryComment(i));
    }
  } catch (const std::exception&) {
    ReportArchiveReadError(run, where.ArchiveName);
  }
}

void ReadZipComment(TArchiveSink& run, TZipReader& reader, const std::string& folderPath,
                    const std::string& archiveName) {
  try {
    reader.StoreZipName(folderPath + archiveName);
    reader.LoadCentralDirectory();
    run.SetCurrentComment(reader.FetchArchiveComment());
  } catch (const std::exception&) {
  }
}

void HandleSfxExe(TArchiveSink& run, TZipReader& reader, const TArchiveLocation& where) {
  const std::string mode = run.CurrentExpandMode();
  // "Always" goes on to the full check even out of scope, "On Demand" only in scope. Otherwise a
  // program in scope just gives its comment, and one out of scope is left unopened.
  if (!(mode == kExpandAlways || (mode == kExpandOnDemand && where.InScope))) {
    if (!where.InScope) return;
    run.SetArchiveNamePanel(kCheckingSfxComment + where.ArchiveName);
    run.ProcessMessages();
    std::string comment;
    try {
      reader.StoreZipName(where.FolderPath + where.ArchiveName);
      reader.LoadCentralDirectory();
      comment = reader.FetchArchiveComment();
    } catch (const std::exception&) {
      comment.clear();
    }
    // Also runs after a failure, so an unreadable program replaces the current comment with an
    // empty one.
    run.SetCurrentComment(comment);
    run.SetArchiveNamePanel("");
    run.ProcessMessages();
    return;
  }

  run.SetArchiveNamePanel(kCheckingSfx + where.ArchiveName);
  run.ProcessMessages();
  std::string comment;
  bool isSfx = false;
  try {
    reader.StoreZipName(where.FolderPath + where.ArchiveName);
    reader.LoadCentralDirectory();
    comment = reader.FetchArchiveComment();
    // Loading can succeed on a plain program without any archive, so the end record is what
    // decides. Without one the function returns with the current comment untouched.
    isSfx = reader.FoundEndRecord();
  } catch (const std::exception&) {
    isSfx = false;
  }
  if (!isSfx) comment.clear();
  run.SetArchiveNamePanel("");
  run.ProcessMessages();
  if (!isSfx) return;

  bool expand = run.CurrentExpandMode() == kExpandAlways;
  if (!expand) {
    // The two "to all" answers change the run's mode, so later programs are handled without a
    // question. No, Cancel and No To All leave `expand` false and still take the comment below.
    switch (run.AskArchiveQuestion(kExpandSfx + where.ArchiveName + "?")) {
      case TQuestionAnswer::Yes: expand = true; break;
      case TQuestionAnswer::No: break;
      case TQuestionAnswer::Cancel: run.SetOperationAborted(); break;
      case TQuestionAnswer::NoToAll: run.SetCurrentExpandMode(kExpandNever); break;
      case TQuestionAnswer::YesToAll:
        run.SetCurrentExpandMode(kExpandAlways);
        expand = true;
        break;
    }
  }
  if (expand) {
    run.SetArchiveNamePanel(" " + where.ArchiveName);
    run.ProcessMessages();
    ReadZipDirectory(run, reader, where);
    run.RefreshProgressCounters();
    run.SetArchiveNamePanel("");
    run.ProcessMessages();
  } else {
    // Replaces whatever comment was there, whereas ReadZipDirectory takes the archive's comment
    // only over a blank one.
    run.SetCurrentComment(comment);
  }
}

std::string DizText(const std::string& bytes) {
  // Lines end at CR LF, LF or a lone CR, as a text file is read.
  std::string text;
  bool started = false;
  size_t pos = 0;
  // A line end closes its line and opens no further one at the end of the text: "A\n" gives "A",
  // while "A\n\n" gives "A" and one empty line.
  while (pos < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", pos);
    std::string line = bytes.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (end == std::string::npos) {
      pos = bytes.size();
    } else {
      pos = end + 1;
      if (bytes[end] == '\r' && pos < bytes.size() && bytes[pos] == '\n') ++pos;
    }
    if (!started) {
      // Trimming only decides whether the line is blank; the first line kept retains its
      // indentation.
      if (TrimLine(line).empty()) continue;
      started = true;
      text = line;
    } else {
      text += "\r\n" + line;
    }
  }
  return text;
}

void ReadFileIdDiz(TArchiveSink& run, TZipReader& reader, const std::string& folderPath,
                   const std::string& archiveName) {
  run.SetArchiveOperationLabel(kScanningDiz);
  run.SetArchiveNamePanel(archiveName);
  run.ProcessMessages();
  try {
    reader.StoreZipName(folderPath + archiveName);
    // The reader may still hold names from an earlier use; the description file must be the only
    // one asked for.
    reader.FilesList.clear();
    reader.FilesList.push_back(kDizName);
    if (reader.ExtractListedFiles() > 0) {
      const auto& file = reader.ExtractedFiles().front();
      // A file of blank lines only gives an empty text, which still replaces the current comment.
      run.SetCurrentComment(
          Utf8OrDosText(DizText(std::string(file.Bytes.begin(), file.Bytes.end()))));
    }
  } catch (const std::exception&) {
  }
  // Placed after the handler so that the label and panel are cleared on failure too.
  run.SetArchiveOperationLabel("");
  run.SetArchiveNamePanel("");
  run.ProcessMessages();
}

}  // namespace cataloging
