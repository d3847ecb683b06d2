#include "cataloging/folder_walk.h"

#include <QString>

#include <algorithm>
#include <string_view>
#include <vector>

#include "app/program_state.h"
#include "app/short_strings.h"
#include "cataloging/archives/archive_common.h"
#include "cataloging/archives/archive_readers.h"
#include "cataloging/archives/entry_scope.h"
#include "cataloging/archives/technical_info.h"
#include "cataloging/archives/zip_listing.h"
#include "cataloging/confirm_expand_archive_form.h"
#include "cataloging/run_omissions.h"
#include "platform/files.h"
#include "platform/volumes.h"
#include "ui/ellipsis_panel.h"
#include "ui/message_box.h"

namespace cataloging {
namespace {

constexpr int kTypeArj = 2;
constexpr int kTypeZip = 12;
constexpr int kLastArchiveType = 13;
constexpr int kFirstMediaType = 14;
constexpr int kLastMediaType = 20;

constexpr const char* kScanningArchive = "Scanning Archive";
constexpr const char* kReadingMainComment = "Reading Main Archive Comment In";
constexpr const char* kCopyingMainComment = "Copying Main Archive Comment To \"Sibblings\"";

// The switches of the archive kinds 1 to 13, in type order.
constexpr bool TArchiveSwitches::*kKindSwitches[kLastArchiveType] = {
    &TArchiveSwitches::DoARC, &TArchiveSwitches::DoARJ, &TArchiveSwitches::DoCAB,
    &TArchiveSwitches::DoDWC, &TArchiveSwitches::DoHYP, &TArchiveSwitches::DoLBR,
    &TArchiveSwitches::DoLZH, &TArchiveSwitches::DoLZS, &TArchiveSwitches::DoPAK,
    &TArchiveSwitches::DoRAR, &TArchiveSwitches::DoSQZ, &TArchiveSwitches::DoZIP,
    &TArchiveSwitches::DoZOO};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Asked of every file: compared in place, nothing copied.
bool IsExeName(const std::string& name) {
  if (name.size() <= 4) return false;
  const char* tail = name.data() + name.size() - 4;
  return tail[0] == '.' && UpperAscii(tail[1]) == 'E' && UpperAscii(tail[2]) == 'X' && UpperAscii(tail[3]) == 'E';
}

constexpr size_t kLongestExtension = [] {
  size_t longest = 0;
  for (const std::string_view ext : app::ArchiveTypeExtensions) longest = std::max(longest, ext.size());
  return longest;
}();

void ReadArchive(TCatalogRun& run, int type, const TArchiveLocation& where) {
  const bool s = where.InScope;
  const std::string& n = where.FolderName;
  const std::string& p = where.FolderPath;
  const std::string& a = where.ArchiveName;
  switch (type) {
    case 1: case 9: ReadArcDirectory(run, s, n, p, a); break;
    case 2: ReadArjDirectory(run, s, n, p, a, 0, false); break;
    case 3: ReadCabDirectory(run, s, n, p, a); break;
    case 4: ReadDwcDirectory(run, s, n, p, a); break;
    case 5: ReadHypDirectory(run, s, n, p, a); break;
    case 6: ReadLbrDirectory(run, s, n, p, a); break;
    case 7: case 8: ReadLzhDirectory(run, s, n, p, a, 0); break;
    case 10: ReadRarDirectory(run, s, n, p, a, 0); break;
    case 11: ReadSqzDirectory(run, s, n, p, a); break;
    case 12: ReadZipDirectory(run, run.ZipReader, where); break;
    case 13: ReadZooDirectory(run, s, n, p, a); break;
    default: break;
  }
}

void ClearArchiveTexts(TCatalogRun& run) {
  run.SetArchiveOperationLabel("");
  run.SetArchiveNamePanel("");
  run.ProcessMessages();
}

void HandleEntry(TCatalogRun& run, const std::string& folderPath,
                 const platform::TSearchRec& entry) {
  TCatalogRunState& s = run.State;
  const TArchiveSwitches& sw = s.ArchiveSwitches;
  const bool inScope = IsInStartFolder(run, folderPath);
  s.CurrentComment.clear();
  run.ProcessMessages();
  const std::string folderName = FolderNameOf(folderPath);
  const std::string& name = entry.Name;

  if (entry.Attr & platform::kAttrDirectory) {
    // The whole walked tree is counted, in the start folder or not.
    ++s.ScannedFolders;
    s.ScannedFolderBytes += entry.Size;
    WalkFolder(run, folderPath + name + "\\", s.WalkMask);
    run.ShowMainOperation(" " + folderPath);
    run.ProcessMessages();
    return;
  }

  ++s.ScannedFiles;
  s.ScannedFileBytes += entry.Size;
  const int type = ArchiveTypeOfFile(name, sw);
  const TArchiveLocation where{inScope, folderName, folderPath, name};
  const bool exe = IsExeName(name);
  if (type >= 1 && type <= kLastArchiveType) {
    if (ConfirmExpandArchive(run, inScope, folderPath + name)) {
      run.SetArchiveOperationLabel(kScanningArchive);
      run.SetArchiveNamePanel(" " + name);
      run.ProcessMessages();
      ReadArchive(run, type, where);
      run.RefreshProgressCounters();
      ClearArchiveTexts(run);
    } else if (inScope && sw.GetMainComment && (type == kTypeArj || type == kTypeZip)) {
      run.SetArchiveOperationLabel(kReadingMainComment);
      run.SetArchiveNamePanel(name);
      run.ProcessMessages();
      if (type == kTypeArj)
        ReadArjDirectory(run, inScope, folderName, folderPath, name, 0, true);
      else
        ReadZipComment(run, run.ZipReader, folderPath, name);
      ClearArchiveTexts(run);
    }
  } else if (sw.DoSFXArchives && exe) {
    HandleSfxExe(run, run.ZipReader, where);
  }

  if (!inScope) return;

  if ((type == kTypeZip || (exe && sw.DoSFXArchives)) &&
      (sw.DIZOverride || (sw.UseDIZ && s.CurrentComment.empty()))) {
    ReadFileIdDiz(run, run.ZipReader, folderPath, name);
    run.ProcessMessages();
  }

  const bool media = type >= kFirstMediaType && type <= kLastMediaType;
  // The folder name goes to the spec test as the readers give it, so a
  // spec for the root folder ("\*.TXT") sees "\NAME" here as in archives.
  if (PassesFileSpecs(run, folderName, name)) {
    if (media) {
      ExtractTechnicalInfo(run, folderName, folderPath, name, type);
      ClearArchiveTexts(run);
    }
    const double when = platform::FileDateToDateTime(entry.Time);
    run.AddScanEntry(name, folderName, "", entry.Size, when, when, entry.Attr, s.CurrentComment);
  }

  if (sw.CopyMainComment && !media && !s.CurrentComment.empty()) {
    run.SetArchiveOperationLabel(kCopyingMainComment);
    run.SetArchiveNamePanel(name);
    run.ProcessMessages();
    if (run.ScanTable != nullptr)
      run.ScanTable->CopyCommentToArchiveEntries(folderName, name, s.CurrentComment);
    ClearArchiveTexts(run);
  }
}

}  // namespace

std::string FolderNameOf(const std::string& folderPath) {
  std::string name = folderPath.size() > 2 ? folderPath.substr(2) : std::string();
  if (name.size() > 1 && name.back() == '\\') name.pop_back();
  return name.empty() ? "\\" : name;
}

int ArchiveTypeOfFile(const std::string& name, const TArchiveSwitches& switches) {
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return 0;
  // No known extension is longer, nor is an ARJ volume's ("A" + 2 digits).
  const size_t length = name.size() - dot - 1;
  if (length > kLongestExtension) return 0;
  char upper[kLongestExtension];
  for (size_t i = 0; i < length; ++i) upper[i] = UpperAscii(name[dot + 1 + i]);
  const std::string_view ext(upper, length);
  for (size_t k = 0; k < app::ArchiveTypeExtensions.size(); ++k) {
    if (ext != app::ArchiveTypeExtensions[k]) continue;
    const int type = static_cast<int>(k) + 1;
    if (type > kLastArchiveType) return type;
    return switches.*kKindSwitches[k] ? type : 0;
  }
  if (switches.HandleArjMultiDisks && ext.size() == 3 && ext[0] == 'A' && IsDigit(ext[1]) &&
      IsDigit(ext[2]))
    return switches.DoARJ ? kTypeArj : 0;
  return 0;
}

bool ConfirmExpandArchive(TCatalogRun& run, bool inScope, const std::string& archivePath) {
  TCatalogRunState& s = run.State;
  // Archives outside the start folder are then read too, and only counted.
  if (s.ConfiguredExpandMode == kExpandAlways) return true;
  if (inScope && s.CurrentExpandMode == kExpandAlways) return true;
  if (s.CurrentExpandMode == kExpandNever || !inScope) return false;
  TConfirmExpandArchiveForm form;
  form.ArchiveNamePanel->StoreCaption(QString::fromStdString(archivePath));
  switch (form.ShowModal()) {
    case ui::mrYes:
      return true;
    case ui::mrYesToAll:
      s.CurrentExpandMode = kExpandAlways;
      return true;
    case ui::mrNoToAll:
      s.CurrentExpandMode = kExpandNever;
      return false;
    case ui::mrAbort:
      s.CurrentExpandMode = kExpandNever;
      run.SetOperationAborted();
      return false;
    default:
      return false;
  }
}

void WalkFolder(TCatalogRun& run, const std::string& folderPath, const std::string& mask) {
  run.State.WalkMask = mask;
  if (run.OperationAborted()) return;
  if (run.State.SkipRecycleBin &&
      app::UpperCopy(FolderNameOf(folderPath)).rfind("\\RECYCLED", 0) == 0)
    return;
  run.ShowMainOperation(" " + folderPath);
  run.ProcessMessages();

  // The folder is read whole and closed before anything below it is
  // walked, and its entries are handled in byte order of their names, so
  // of two names that differ only in case the same one comes first in
  // every run.
  std::vector<platform::TSearchRec> entries;
  int result = 0;
  {
    platform::TFileSearch search;
    platform::TSearchRec entry;
    for (result = search.FindFirst(folderPath + "*.*", entry); result == 0; result = search.FindNext(entry)) {
      // Only regular files and folders are cataloged: a link is never
      // followed, and pipes, sockets and devices hold no file to keep.
      if (!entry.Special && !platform::IsVolumeMarkerEntry(folderPath, entry.Name)) entries.push_back(entry);
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const platform::TSearchRec& a, const platform::TSearchRec& b) { return a.Name < b.Name; });
  for (const platform::TSearchRec& entry : entries) {
    try {
      HandleEntry(run, folderPath, entry);
    } catch (const std::exception&) {
      // One entry never stops the run; it is named when the run ends.
      NoteFailedEntry(run.State.Omissions, EntryPlace(FolderNameOf(folderPath), "", entry.Name));
    }
    if (run.OperationAborted()) break;
  }
  // A folder that cannot be read (or read to its end) is missing from the
  // catalog: the run goes on and names it at its end.
  if (result != platform::kNoMoreFiles && !run.OperationAborted())
    NoteUnreadableFolder(run.State.Omissions, FolderNameOf(folderPath));
  run.RefreshProgressCounters();
}

void WalkVolume(TCatalogRun& run) {
  TCatalogRunState& s = run.State;
  s.Omissions = {};
  // With a start folder only its own tree is walked and counted.
  const std::string root = std::string(1, s.ScanDrive) + ":\\";
  const bool startFolder = s.StartFolder.size() > root.size() && s.StartFolder.back() == '\\';
  WalkFolder(run, startFolder ? s.StartFolder : root, "*.*");
}

void ProcessDirectoryEntry(TCatalogRun& run, const std::string& folderPath,
                           const platform::TSearchRec& entry) {
  try {
    HandleEntry(run, folderPath, entry);
  } catch (const std::exception&) {
    NoteFailedEntry(run.State.Omissions, EntryPlace(FolderNameOf(folderPath), "", entry.Name));
  }
}

}  // namespace cataloging
