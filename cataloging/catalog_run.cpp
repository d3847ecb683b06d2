/*
 * Carries out what a catalog run's folder walk and archive readers ask for, passing each request
 * to the scan table, the display, the message boxes or the program-wide state. Counts gather in
 * State and reach the panels only when the counters are refreshed, through a memo that reformats
 * just what changed. The scan table and the display are optional, and calls meant for a missing
 * one do nothing. The stop flag and the include and exclude specs live in the program state, not
 * in the run.
 */
#include "cataloging/catalog_run.h"

#include <sys/stat.h>

#include <QString>

#include <algorithm>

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

// The order here decides which panel text each counter ends up in, since both users below pair
// values and texts by index. Reordering it shifts the panels without a compile error.
std::array<int64_t, 8> CounterValues(const TCatalogRunState& s) {
  return {s.ScannedFolders,        s.ScannedFolderBytes,  s.ScannedFiles,   s.ScannedFileBytes,
          s.ScannedArchiveEntries, s.ScannedArchiveBytes, s.PendingEntries, s.PendingBytes};
}

// The counters' mask "#,###,###,###,##0" groups every three digits and
// shows at least one, as the byte-count mask does: the same text, without
// reading a mask.
std::string CounterText(int64_t value) { return ui::FormatByteCount(value) + " "; }

// Plain digits without grouping: 1234 gives "1234 ". So these texts do not depend on the
// separators.
std::string LengthText(uint16_t length) { return std::to_string(length) + " "; }

}  // namespace

TProgressCounterTexts ProgressCounterTexts(const TCatalogRunState& s) {
  TProgressCounterTexts texts;
  const std::array<int64_t, 8> counters = CounterValues(s);
  for (size_t i = 0; i < 8; ++i) texts.Counters[i] = CounterText(counters[i]);
  texts.LongestFolderName = LengthText(s.LongestFolderNameLength);
  texts.LongestArchiveName = LengthText(s.LongestArchiveIDLength);
  texts.LongestFileName = LengthText(s.LongestFileNameLength);
  return texts;
}

// The returned reference points into the memo, and the next call rewrites the texts behind it.
const TProgressCounterTexts& TProgressCounterMemo::Texts(const TCatalogRunState& s) {
  const ui::TFormatSettings& formats = ui::FormatSettings();
  const std::array<int64_t, 8> counters = CounterValues(s);
  const std::array<uint16_t, 3> longest = {s.LongestFolderNameLength, s.LongestArchiveIDLength,
                                           s.LongestFileNameLength};
  // False on the first call and after a separator change. Either way all eight counters are
  // formatted again, because an unchanged value may now read differently.
  const bool same = valid_ && decimal_ == formats.DecimalSeparator && thousand_ == formats.ThousandSeparator;
  for (size_t i = 0; i < 8; ++i)
    if (!same || counters[i] != values_[i]) texts_.Counters[i] = CounterText(counters[i]);
  std::string* lengthTexts[3] = {&texts_.LongestFolderName, &texts_.LongestArchiveName, &texts_.LongestFileName};
  // Tests valid_ rather than same, as a new separator cannot alter an ungrouped length. Without
  // that test, a length of 0 on the first call would match the zeroed memo and leave its text
  // empty.
  for (size_t i = 0; i < 3; ++i)
    if (!valid_ || longest[i] != longest_[i]) *lengthTexts[i] = LengthText(longest[i]);
  valid_ = true;
  decimal_ = formats.DecimalSeparator;
  thousand_ = formats.ThousandSeparator;
  values_ = counters;
  longest_ = longest;
  return texts_;
}

TCatalogRun::TCatalogRun() {
  ConnectZipReader(ZipReader, *this);
  // A spanned ZIP asks for its next disk only on a removable drive.
  ZipReader.IsRemovableDrive = [](char letter) {
    return platform::GetDriveType(letter) == platform::TDriveType::Removable;
  };
}

// Leaves the counters, the longest-name lengths and the program-wide stop flag as they are.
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

// Only records the row; the archive totals move through CountArchiveEntry, which works without a
// scan table too.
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

// The counters are handed over on every call, but the message handling after them is paced, so
// frequent calls stay cheap.
void TCatalogRun::RefreshProgressCounters() {
  if (Display != nullptr) Display->ShowCounters(counterTexts_.Texts(State));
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
    // No, and any result not listed above, counts as No, so an unexpected answer never agrees to
    // anything.
    default: return TQuestionAnswer::No;
  }
}

bool TCatalogRun::OperationAborted() const { return app::ProgramState().OperationAborted; }

void TCatalogRun::SetOperationAborted() { app::ProgramState().OperationAborted = true; }

namespace {

// Asked for every entry: copied only when the program's specs changed.
const std::vector<std::string>& CopyOfSpecs(const app::TFileSpecs& specs, std::vector<std::string>& copy) {
  // The four-iterator form also compares lengths, so a spec added at or removed from the end is
  // noticed. A changed list rewrites the copy in place, which invalidates iterators a caller still
  // holds from an earlier call.
  if (!std::equal(specs.begin(), specs.end(), copy.begin(), copy.end())) copy.assign(specs.begin(), specs.end());
  return copy;
}

}  // namespace

const std::vector<std::string>& TCatalogRun::IncludeSpecs() const {
  return CopyOfSpecs(app::ProgramState().IncludeSpecs, includeSpecs_);
}

const std::vector<std::string>& TCatalogRun::ExcludeSpecs() const {
  return CopyOfSpecs(app::ProgramState().ExcludeSpecs, excludeSpecs_);
}

std::unique_ptr<TByteSource> TCatalogRun::OpenFileForReading(const std::string& dosPath) {
  const std::string native = platform::DosPathToNative(dosPath);
  struct stat st {};
  // The order matters: st is read only once lstat has succeeded. lstat describes a link itself, so
  // a link fails the regular-file test even when its target is a plain file. Every refusal gives a
  // null source, which callers must expect.
  if (native.empty() || ::lstat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  return OpenFileSource(native);
}

}  // namespace cataloging
