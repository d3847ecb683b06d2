#include "cataloging/catalog_run.h"

#include <sys/stat.h>

#include <QString>

#include "app/program_state.h"
#include "cataloging/archives/zip_listing.h"
#include "platform/find_files.h"
#include "platform/volumes.h"
#include "ui/application.h"
#include "ui/display_format.h"
#include "ui/event_pacer.h"
#include "ui/message_box.h"

namespace cataloging {
namespace {

constexpr std::string_view kCounterMask = "#,###,###,###,##0";

}  // namespace

TProgressCounterTexts ProgressCounterTexts(const TCatalogRunState& s) {
  TProgressCounterTexts texts;
  const int64_t counters[8] = {s.ScannedFolders,        s.ScannedFolderBytes, s.ScannedFiles,
                               s.ScannedFileBytes,      s.ScannedArchiveEntries,
                               s.ScannedArchiveBytes,   s.PendingEntries,     s.PendingBytes};
  for (size_t i = 0; i < 8; ++i) texts.Counters[i] = ui::FormatInteger(kCounterMask, counters[i]) + " ";
  texts.LongestFolderName = std::to_string(s.LongestFolderNameLength) + " ";
  texts.LongestArchiveName = std::to_string(s.LongestArchiveIDLength) + " ";
  texts.LongestFileName = std::to_string(s.LongestFileNameLength) + " ";
  return texts;
}

TCatalogRun::TCatalogRun() {
  ConnectZipReader(ZipReader, *this);
  // A spanned ZIP asks for its next disk only on a removable drive.
  ZipReader.IsRemovableDrive = [](char letter) {
    return platform::GetDriveType(letter) == platform::TDriveType::Removable;
  };
}

void TCatalogRun::ClearRunFlags() {
  State.ShowDirectoryMode = false;
  State.DuplicateWarned = false;
  State.SkipAllOverlong = false;
  State.SilentRun = false;
  State.DiskFillRun = false;
  State.SkipExistsWarning = false;
  State.RefreshDue = false;
  State.LastRawFolderName.clear();
  State.LastRawArchiveID.clear();
  State.LastFolderName.clear();
  State.LastArchiveID.clear();
}

void TCatalogRun::RequestAbort() { SetOperationAborted(); }

void TCatalogRun::ShowMainOperation(const std::string& text) {
  if (Display != nullptr) Display->ShowMainOperation(text);
}

void TCatalogRun::AddScanEntry(const std::string& fileName, const std::string& folderName,
                               const std::string& archiveId, int64_t size, double dateValue,
                               double timeValue, int32_t attribute, const std::string& comment) {
  if (ScanTable != nullptr)
    ScanTable->AddScanEntry(fileName, folderName, archiveId, size, dateValue, timeValue, attribute,
                            comment);
}

void TCatalogRun::CountArchiveEntry(int64_t size) {
  ++State.ScannedArchiveEntries;
  State.ScannedArchiveBytes += size;
}

void ProcessMessagesNowAndThen() {
  static ui::TEventPacer pacer;  // one pace for the walk and the merge
  pacer.Answer();
}

void TCatalogRun::ProcessMessages() { ProcessMessagesNowAndThen(); }

void TCatalogRun::RefreshProgressCounters() {
  if (Display != nullptr) Display->ShowCounters(ProgressCounterTexts(State));
  ProcessMessages();
}

void TCatalogRun::SetArchiveOperationLabel(const std::string& text) {
  if (Display != nullptr) Display->ShowArchiveOperation(text);
}

void TCatalogRun::SetArchiveNamePanel(const std::string& text) {
  if (Display != nullptr) Display->ShowArchiveName(text);
}

void TCatalogRun::ShowArchiveError(const std::string& message) {
  ui::ShowError(QString::fromStdString(message));
}

TQuestionAnswer TCatalogRun::AskArchiveQuestion(const std::string& question) {
  switch (ui::MessageDlg(QString::fromStdString(question), ui::TMsgType::Confirmation,
                         ui::mbYesNoCancelAll)) {
    case ui::mrYes: return TQuestionAnswer::Yes;
    case ui::mrCancel: return TQuestionAnswer::Cancel;
    case ui::mrYesToAll: return TQuestionAnswer::YesToAll;
    case ui::mrNoToAll: return TQuestionAnswer::NoToAll;
    default: return TQuestionAnswer::No;
  }
}

bool TCatalogRun::OperationAborted() const { return app::ProgramState().OperationAborted; }

void TCatalogRun::SetOperationAborted() { app::ProgramState().OperationAborted = true; }

const std::vector<std::string>& TCatalogRun::IncludeSpecs() const {
  const app::TFileSpecs& specs = app::ProgramState().IncludeSpecs;
  includeSpecs_.assign(specs.begin(), specs.end());
  return includeSpecs_;
}

const std::vector<std::string>& TCatalogRun::ExcludeSpecs() const {
  const app::TFileSpecs& specs = app::ProgramState().ExcludeSpecs;
  excludeSpecs_.assign(specs.begin(), specs.end());
  return excludeSpecs_;
}

std::unique_ptr<TByteSource> TCatalogRun::OpenFileForReading(const std::string& dosPath) {
  const std::string native = platform::DosPathToNative(dosPath);
  struct stat st {};
  if (native.empty() || ::lstat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  return OpenFileSource(native);
}

}  // namespace cataloging
