/*
 * Works the tagged rows of a cleanup list through the erase or retrieve panel, one disk per Start.
 * OpenPanel puts the rows in label order and stands on the first tagged one; each Start enters
 * RunDisk, which runs the one-file step on tagged rows until the label changes, a request stops it
 * or the rows end. A step answers 0 for done, 1 for left and 2 for try again, and only 0 removes
 * the tag. Dialogs and buttons reach the loop through shared request flags, which are read between
 * files and during a copy.
 */
#include "tools/cleanup_run.h"

#include <QString>
#include <QThread>

#include <cmath>
#include <ctime>

#include "platform/date_time.h"
#include "platform/volumes.h"
#include "reports/file_report_selection.h"
#include "tools/source_file_not_found_form.h"
#include "tools/target_folder_doesnt_exist_form.h"
#include "ui/application.h"
#include "ui/display_format.h"
#include "ui/message_box.h"

namespace tools {

namespace {

constexpr char kNoneTaggedErase[] = "No Files Were Tagged For Deletion";
constexpr char kNoneTaggedRetrieve[] = "No Files Were Tagged For Retrieval";
constexpr char kNoTaggedItem[] = "Could Not Locate A Tagged Item In The List";
constexpr char kUnableToErase[] = "Unable To Erase The File:\r\n\r\n";
constexpr char kOverwrite[] = "This File Already Exists In The Target Folder.  Overwrite (Even If Marked As \"Read Only\")?";
constexpr char kErrorOpeningSource[] = "Error Opening Source File For Input";
constexpr char kErrorOpeningTarget[] = "Error Opening Destination File For Output";
constexpr char kErrorReading[] = "Error Reading Source File";
constexpr char kErrorWriting[] = "Error Writing To Destination File";
constexpr char kUnsafePath[] = "This Cataloged Path Cannot Be Used Safely And Was Skipped:\r\n\r\n";
constexpr char kNotRegular[] = "This Is Not A Regular File And Was Skipped:\r\n\r\n";
constexpr char kChanged[] = "This File Has Changed Since It Was Cataloged And Was Skipped:\r\n\r\n";
constexpr char kAmbiguous[] = "Several Files Match This Name Without Regard To Case - Skipped:\r\n\r\n";
constexpr char kSameFile[] = "The Source And The Target Are The Same File - Skipped:\r\n\r\n";
constexpr char kWrittenThisRun[] =
    "A File Of This Name Was Already Retrieved In This Run And Was Not Overwritten:\r\n\r\n";

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Gives 0 unless the trimmed text is exactly one letter. Clearing bit 0x20 turns lower case into
// upper, so "c" gives 'C', while '1' falls outside A to Z and gives 0.
char DriveOf(const std::string& catalogedFrom) {
  const std::string from = reports::TrimBlanks(catalogedFrom);
  if (from.size() != 1) return 0;
  const char c = static_cast<char>(from[0] & ~0x20);
  return c >= 'A' && c <= 'Z' ? c : 0;
}

bool UsableLabel(const std::string& trimmedUpper) { return !trimmedUpper.empty() && trimmedUpper != "<NONE>"; }

// A failed copy's own text, the file it failed on and the system's reason.
QString CopyFailureMessage(const TDiskResult& failed, const std::string& source, const std::string& target) {
  const char* text = kErrorWriting;
  const std::string* path = &target;
  switch (CopyFailureOf(failed)) {
    case TCopyFailure::OpenSource: text = kErrorOpeningSource; path = &source; break;
    case TCopyFailure::OpenTarget: text = kErrorOpeningTarget; break;
    case TCopyFailure::Read: text = kErrorReading; path = &source; break;
    case TCopyFailure::Write: break;
  }
  return QString::fromUtf8(text) + QStringLiteral("\r\n\r\n") + Q(*path) + QStringLiteral("\r\n\r\n") +
         Q(SystemReason(failed.Error));
}

// Shows an error without the error sound.
void QuietError(const QString& text) { ui::MessageDlg(text, ui::TMsgType::Error, ui::mbOKOnly); }

}  // namespace

// position_ counts places in order_, not rows of the list. Null past the end is how the run learns
// that no rows remain.
TCleanupRow* TCleanupRun::CurrentRow() {
  return position_ < order_.size() ? &List.Rows[order_[position_]] : nullptr;
}

// Gives the folder a backslash at both ends: "DOCS" becomes "\DOCS\" and an empty folder becomes
// "\". The parts stay separate for the file layer; PathOf joins them for messages.
TDiskPlace TCleanupRun::PlaceOf(const TCleanupRow& row, char drive) const {
  TDiskPlace place;
  place.Drive = drive;
  place.Folder = row.FolderName;
  if (place.Folder.empty() || place.Folder.front() != '\\') place.Folder.insert(place.Folder.begin(), '\\');
  if (place.Folder.back() != '\\') place.Folder += '\\';
  place.Name = row.FileName;
  return place;
}

// A root folder already ends in a backslash and gets no second one: "\" and A.TXT on E give
// "E:\A.TXT".
std::string TCleanupRun::PathOf(const TCleanupRow& row, char drive) const {
  std::string path(1, drive);
  path += ':';
  path += row.FolderName;
  if (path.back() != '\\') path += '\\';
  return path + row.FileName;
}

bool TCleanupRun::OpenPanel(TPanel panel) {
  if (List.TaggedFiles == 0) {
    ui::ShowError(QString::fromUtf8(panel == TPanel::Erase ? kNoneTaggedErase : kNoneTaggedRetrieve));
    return false;
  }
  // Asked before Panel is set, so a No leaves the panel and the run state as they were.
  if (panel == TPanel::Erase && !ConfirmWholeGroups()) return false;
  Panel = panel;
  Running = false;
  FilesErased = false;
  // Label order puts the rows of one disk together; RunDisk and PassOverDisk rely on that to see
  // the end of a disk by a change of label.
  order_ = List.ByVolumeLabel();
  position_ = 0;
  while (CurrentRow() != nullptr && !CurrentRow()->Tagged) ++position_;
  if (CurrentRow() == nullptr) {
    position_ = 0;
    BackToList();
    QuietError(QString::fromUtf8(kNoTaggedItem));
    return false;
  }
  AskForDisk();
  return true;
}

// A group is a stretch of neighbours, each name compared with the one before it. With rows A, A,
// B, B and all but the last tagged, the first group counts and the second does not, giving 1.
// Single rows never count.
int TCleanupRun::WholeGroupsTagged() const {
  if (List.Mode != 0) return 0;
  int whole = 0;
  size_t start = 0;
  const std::vector<TCleanupRow>& rows = List.Rows;
  while (start < rows.size()) {
    size_t end = start + 1;
    while (end < rows.size() &&
           TCleanupList::CleanupSameKeyAsPrevious(rows[end - 1].FileName, rows[end].FileName, List.UseVersions))
      ++end;
    bool all = true;
    for (size_t i = start; i < end; ++i) all = all && rows[i].Tagged;
    if (all && end - start > 1) ++whole;
    start = end;
  }
  return whole;
}

bool TCleanupRun::ConfirmWholeGroups() {
  const int whole = WholeGroupsTagged();
  if (whole == 0) return true;
  const QString question =
      QStringLiteral("Every Copy Of %1 File Name(s) In The List Is Tagged - Erasing Them Leaves No Copy Of Those Files\r\n\r\n"
                     "Erase %2 Tagged Files (%3 Bytes)?")
          .arg(whole)
          .arg(QString::fromStdString(ui::FormatFileCount(List.TaggedFiles)),
               QString::fromStdString(ui::FormatByteCount(List.TaggedBytes)));
  return ui::MessageDlg(question, ui::TMsgType::Warning, ui::mbYesNo) == ui::mrYes;
}

void TCleanupRun::AskForDisk() {
  const TCleanupRow* row = CurrentRow();
  if (row == nullptr) return;
  // A reference to the panel's own drive: a letter in the row replaces it, and a row without one
  // keeps the drive used last.
  char& drive = Panel == TPanel::Retrieve ? RetrieveDrive : EraseDrive;
  if (const char from = DriveOf(row->CatalogedFrom)) drive = from;
  DriveChanged(drive);
}

void TCleanupRun::DriveChanged(char drive) {
  (Panel == TPanel::Retrieve ? RetrieveDrive : EraseDrive) = drive;
  const TCleanupRow* row = CurrentRow();
  if (row != nullptr)
    InfoLine = "Insert Disk Cataloged Under \"" + row->VolumeLabel + "\" In Drive " + std::string(1, drive) + ":";
  Notify();
}

// The run's own callers set position_ to 0 beforehand. The hook comes last, when Panel and Running
// already show that nothing is going on.
void TCleanupRun::BackToList() {
  Panel = TPanel::None;
  Running = false;
  InfoLine.clear();
  if (ReturnToList) ReturnToList();
}

// Serial numbers decide when both sides have one; otherwise the labels do, trimmed and without
// regard to case, so a recorded " disk" is the same as "DISK". Both labels must be usable, because
// two missing ones would be equal as text.
TCleanupRun::TVolumeCheck TCleanupRun::CompareVolume(char drive, const std::string& volumeLabel) const {
  const TCleanupVolume* volume = List.VolumeOf(volumeLabel);
  // Without a summary row nothing is known to compare, so this is a refusal and not the Unknown
  // that the user could confirm.
  if (volume == nullptr) return TVolumeCheck::Different;
  const std::string recorded = reports::UpperText(reports::TrimBlanks(volume->ActualVolumeLabel));
  // A volume cataloged without serial and label (a folder drive without its
  // identity files, a converted old catalog) can be known only by the
  // folder its drive stands for.
  if (volume->SerialNumber == 0 && !UsableLabel(recorded)) return TVolumeCheck::Unknown;
  const TVolumeFacts facts = DiskFileOps().VolumeFacts(drive);
  // Two serial numbers decide alone: equal labels cannot make two different
  // disks one.
  if (volume->SerialNumber != 0 && facts.Serial != 0)
    return volume->SerialNumber == facts.Serial ? TVolumeCheck::Same : TVolumeCheck::Different;
  const std::string actual = reports::UpperText(reports::TrimBlanks(facts.Label));
  return UsableLabel(recorded) && UsableLabel(actual) && recorded == actual ? TVolumeCheck::Same
                                                                            : TVolumeCheck::Different;
}

// The check without dialogs, needed again before a re-catalog. Unknown passes only for the very
// drive and label confirmed since Start.
bool TCleanupRun::VolumeMatches(char drive, const std::string& volumeLabel) const {
  switch (CompareVolume(drive, volumeLabel)) {
    case TVolumeCheck::Same: return true;
    case TVolumeCheck::Unknown: return confirmedDrive_ == drive && confirmedDisk_ == volumeLabel;
    case TVolumeCheck::Different: return false;
  }
  return false;
}

// A Yes is kept in confirmedDrive_ and confirmedDisk_, so a retry on the same drive and the later
// re-catalog do not ask again, while a change of drive does. An Unknown volume whose drive has no
// folder is refused, since the question would have nothing to name.
bool TCleanupRun::CheckVolume(char drive, const std::string& volumeLabel) {
  const TVolumeCheck check = CompareVolume(drive, volumeLabel);
  if (check == TVolumeCheck::Same) return true;
  const std::string folder = platform::DriveFolder(drive);
  if (check == TVolumeCheck::Unknown && !folder.empty()) {
    if (VolumeMatches(drive, volumeLabel)) return true;
    const QString question =
        QStringLiteral("The Disk Cataloged Under \"%1\" Has No Serial Number Or Volume Label To Check.\r\n\r\n"
                       "Drive %2: Is The Folder %3\r\n\r\n"
                       "Erase The Tagged Files Of This Disk In That Folder?")
            .arg(Q(reports::TrimBlanks(volumeLabel)), QChar(drive), QString::fromStdString(folder));
    if (!ui::AskYesNo(question)) return false;
    confirmedDrive_ = drive;
    confirmedDisk_ = volumeLabel;
    return true;
  }
  ui::ShowError(QStringLiteral("The Disk In Drive %1: Is Not The Disk Cataloged Under \"%2\" - Nothing Was Done On It")
                    .arg(QChar(drive), Q(reports::TrimBlanks(volumeLabel))));
  return false;
}

// Builds the size and time the file must still have. False means the row gives no usable time; the
// callers then report the file as changed and leave it alone.
bool TCleanupRun::Expected(const TCleanupRow& row, TExpectedFile& expect) const {
  if (!row.HasDate) return false;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  platform::DecodeDate(row.DateModified, year, month, day);
  platform::DecodeTime(row.TimeModified, hour, minute, second, msec);
  struct tm local {};
  // struct tm counts years from 1900 and months from 0, so 15 March 2023 becomes 123, 2 and 15.
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // Lets mktime find out whether summer time held on that date; a fixed 0 could put the result an
  // hour off.
  local.tm_isdst = -1;
  const time_t when = mktime(&local);
  if (when == static_cast<time_t>(-1)) return false;
  expect.Size = row.Size();
  expect.ModTime = when;
  return true;
}

// Every path answers 1, so the run moves on and the row keeps its tag. A status without its own
// text gets a general message: quiet and with the path when erasing, with the error sound when
// retrieving.
int TCleanupRun::Refuse(const TDiskResult& result, const std::string& path) {
  const char* text = nullptr;
  switch (result.Status) {
    case TDiskStatus::BadName: text = kUnsafePath; break;
    case TDiskStatus::NotRegular: text = kNotRegular; break;
    case TDiskStatus::Changed: text = kChanged; break;
    case TDiskStatus::Ambiguous: text = kAmbiguous; break;
    case TDiskStatus::SameFile: text = kSameFile; break;
    case TDiskStatus::WrittenThisRun:
    case TDiskStatus::Exists: text = kWrittenThisRun; break;
    default: break;
  }
  if (text != nullptr)
    ui::ShowError(QString::fromUtf8(text) + Q(path));
  else if (Panel == TPanel::Erase)
    QuietError(QString::fromUtf8(kUnableToErase) + Q(path));
  else
    ui::ShowError(QString::fromUtf8(kErrorWriting));
  return 1;
}

// Turns the dialog's answer into a step result. Abort gives up the disk, not the run; an answer
// not listed stops the run. Retry sets the drive before returning 2, so the next try builds its
// path from the new letter.
int TCleanupRun::NotFound(bool erase, const std::string& path) {
  TSourceFileNotFoundForm form;
  form.setWindowTitle(erase ? QStringLiteral("File Not Found") : QStringLiteral("Source File Not Found"));
  form.SetPath(Q(path));
  form.SetDrive(erase ? EraseDrive : RetrieveDrive);
  ui::ErrorSound();
  switch (form.ShowModal()) {
    case ui::mrAbort: SkipDiskRequested = true; return 1;
    case ui::mrRetry:
      if (form.Drive() != 0) DriveChanged(form.Drive());
      return 2;
    case ui::mrIgnore: return 1;
    default: AbortRequested = true; return 1;
  }
}

// Stat comes first so that a missing file, folder or drive can be answered in the dialog. The
// place is built anew on each call, which lets a retry follow a changed drive.
int TCleanupRun::EraseOneFile() {
  const TCleanupRow& row = *CurrentRow();
  const TDiskPlace place = PlaceOf(row, EraseDrive);
  const std::string path = PathOf(row, EraseDrive);
  TDiskFileInfo info;
  const TDiskResult found = DiskFileOps().Stat(place, info);
  if (found.Status == TDiskStatus::NotFound || found.Status == TDiskStatus::FolderNotFound ||
      found.Status == TDiskStatus::NoDrive)
    return NotFound(true, path);
  if (!found.Ok()) return Refuse(found, path);
  TExpectedFile expect;
  if (!Expected(row, expect)) return Refuse({TDiskStatus::Changed, 0}, path);
  // The Stat above compared neither size nor time; Erase gets the expected values for that.
  const TDiskResult erased = DiskFileOps().Erase(place, expect);
  if (erased.Ok()) return 0;
  if (erased.Status == TDiskStatus::NotFound) return NotFound(true, path);
  return Refuse(erased, path);
}

int TCleanupRun::RetrieveOneFile() {
  const TCleanupRow& row = *CurrentRow();
  const TDiskPlace source = PlaceOf(row, RetrieveDrive);
  const std::string path = PathOf(row, RetrieveDrive);
  TDiskFileInfo info;
  const TDiskResult found = DiskFileOps().Stat(source, info);
  if (found.Status == TDiskStatus::NotFound || found.Status == TDiskStatus::FolderNotFound ||
      found.Status == TDiskStatus::NoDrive)
    return NotFound(false, path);
  if (!found.Ok()) return Refuse(found, path);
  if (info.Kind != TDiskFileInfo::TKind::Regular) return Refuse({TDiskStatus::NotRegular, 0}, path);

  // Looked up for each file, since the folder can be changed in the dialog or disappear during the
  // run.
  TDiskPlace target = TDiskPlace::FolderOf(reports::TrimBlanks(Destination));
  if (target.Drive == 0 || !DiskFileOps().FolderExists(target)) {
    TTargetFolderDoesntExistForm form;
    form.SetFolder(Q(Destination));
    ui::ErrorSound();
    switch (form.ShowModal()) {
      case ui::mrAbort: SkipDiskRequested = true; return 1;
      case ui::mrRetry:
        Destination = form.Folder().toStdString();
        Notify();
        return 2;
      case ui::mrIgnore: return 1;
      default: AbortRequested = true; return 1;
    }
  }
  target.Name = row.FileName;
  const std::string targetPath = target.DosPath();

  bool replace = false;
  TDiskFileInfo existing;
  const TDiskResult there = DiskFileOps().Stat(target, existing);
  if (there.Ok()) {
    // A standing No leaves the file without any message, even one written in this run.
    if (OverwriteNone) return 1;
    // Compared by device and inode, not by name, because same.txt and SAME.TXT can be one file on
    // a case-blind disk. It stands before the OverwriteAll test, so Yes To All never covers files
    // the run itself wrote.
    if (written_.Contains(existing.Device, existing.Inode)) return Refuse({TDiskStatus::WrittenThisRun, 0}, targetPath);
    if (!OverwriteAll) {
      ui::ErrorSound();
      switch (ui::MessageDlg(QString::fromUtf8(kOverwrite), ui::TMsgType::Confirmation,
                             ui::mbYes | ui::mbNo | ui::mbNoToAll | ui::mbYesToAll)) {
        case ui::mrYes: break;
        case ui::mrYesToAll: OverwriteAll = true; break;
        case ui::mrNoToAll: OverwriteNone = true; return 1;
        default: return 1;
      }
    }
    replace = true;
  } else if (there.Status != TDiskStatus::NotFound) {
    // Only a plain "not found" leaves the name free; any other status is refused before a copy
    // begins.
    return Refuse(there, targetPath);
  }
  if (SkipFileRequested || SkipDiskRequested || AbortRequested) return 1;

  TCopyOptions options;
  options.ReplaceExisting = replace;
  options.Written = &written_;
  TExpectedFile expect;
  if (!Expected(row, expect)) return Refuse({TDiskStatus::Changed, 0}, path);
  options.Expect = expect;
  const int64_t size = info.Size;
  // The count is taken as a running total: 65536 of 196608 bytes shows 33. The size test keeps an
  // empty file from dividing by zero. Handling messages here lets the skip and stop buttons work
  // during a long copy, and a request turns the answer false.
  options.OnBlock = [this, size](int64_t copied) {
    if (copied > 0 && size > 0 && Gauge)
      Gauge(static_cast<int>(std::lround(100.0 * static_cast<double>(copied) / static_cast<double>(size))));
    ui::ProcessMessages();
    return !(SkipFileRequested || SkipDiskRequested || AbortRequested);
  };
  TCopyResult copied;
  const TDiskResult result = DiskFileOps().Copy(source, target, options, copied);
  switch (result.Status) {
    case TDiskStatus::Ok:
      // Gives the window a chance to repaint before the sleep blocks this thread.
      ui::ProcessMessages();
      if (PauseAfterCopyMs > 0) QThread::msleep(static_cast<unsigned long>(PauseAfterCopyMs));
      return 0;
    case TDiskStatus::Stopped: return 1;
    case TDiskStatus::NotFound: return NotFound(false, path);
    case TDiskStatus::Failed:
      ui::ShowError(CopyFailureMessage(result, path, targetPath));
      return 1;
    // Changed concerns the source; the other refusals name the target.
    default: return Refuse(result, result.Status == TDiskStatus::Changed ? path : targetPath);
  }
}

// The index comes from the row's address, so the row must be an element of List.Rows and not a
// copy. UntagRow keeps the totals in step.
void TCleanupRun::Untag(TCleanupRow& row) {
  const size_t index = static_cast<size_t>(&row - List.Rows.data());
  List.UntagRow(index);
  Notify();
}

// Steps over tagged and untagged rows alike and leaves their tags. AbortRequested is its signal
// that no other disk follows, so callers must test it afterwards.
void TCleanupRun::PassOverDisk() {
  while (CurrentRow() != nullptr && CurrentRow()->VolumeLabel == currentDisk_) ++position_;
  if (CurrentRow() == nullptr) AbortRequested = true;
}

void TCleanupRun::SkipThisDisk() {
  if (Running) {
    SkipDiskRequested = true;
    return;
  }
  ui::TBusyCursor busy;
  // Cleared so that after PassOverDisk it can only mean that the rows ran out.
  AbortRequested = false;
  if (CurrentRow() != nullptr) currentDisk_ = CurrentRow()->VolumeLabel;
  PassOverDisk();
  if (AbortRequested) {
    position_ = 0;
    BackToList();
  } else {
    DriveChanged(Panel == TPanel::Retrieve ? RetrieveDrive : EraseDrive);
  }
}

void TCleanupRun::StartErasing() {
  if (CurrentRow() == nullptr) return;
  SkipDiskRequested = AbortRequested = false;
  // A confirmed folder holds for one Start only, as the disk may be changed while the panel waits.
  confirmedDrive_ = 0;
  confirmedDisk_.clear();
  RunDisk(true);
}

void TCleanupRun::StartRetrieving() {
  if (CurrentRow() == nullptr) return;
  if (!CheckRetrieveDestination(Q(Destination))) return;
  SkipDiskRequested = AbortRequested = OverwriteAll = OverwriteNone = false;
  // Files written under an earlier Start count as ordinary existing files from here on.
  written_.Clear();
  RunDisk(false);
}

// Needs a current row, which both Start methods make sure of.
void TCleanupRun::RunDisk(bool erase) {
  currentDisk_ = CurrentRow()->VolumeLabel;
  erasedOnDisk_ = false;
  volumeChecked_ = false;
  Running = true;
  Notify();
  ui::ProcessMessages();
  char& drive = erase ? EraseDrive : RetrieveDrive;
  // The disk where files went is re-cataloged into its rows' label, and
  // only while that drive still holds the volume.
  const auto recatalog = [&] {
    // The volume is compared again because the disk may have been exchanged since the last erase;
    // its contents would then be stored under the wrong label.
    if (erase && erasedOnDisk_ && EraseReCatalog && Recatalog && VolumeMatches(erasedDrive_, currentDisk_))
      Recatalog(erasedDrive_, currentDisk_);
    erasedOnDisk_ = false;
  };

  for (;;) {
    TCleanupRow* row = CurrentRow();
    if (row == nullptr) {
      recatalog();
      Running = false;
      position_ = 0;
      BackToList();
      return;
    }
    if (!row->Tagged) {
      ++position_;
      continue;
    }
    const bool otherDisk = row->VolumeLabel != currentDisk_;
    // A different label means this disk is finished. The run then waits on the new row for the
    // next Start.
    if (otherDisk || SkipDiskRequested || AbortRequested) {
      if (SkipDiskRequested || (otherDisk && !AbortRequested)) recatalog();
      // May set AbortRequested when no other disk is left, which the test below takes as the end
      // of the run.
      if (SkipDiskRequested) PassOverDisk();
      Running = false;
      if (AbortRequested) {
        position_ = 0;
        BackToList();
      } else {
        AskForDisk();
      }
      return;
    }

    InfoLine = (erase ? "Erasing \"" : "Copying \"") + row->FileName + (erase ? "\"" : "\" To Destination");
    if (!erase && Gauge) Gauge(0);
    Notify();
    ui::ProcessMessages();
    // Cleared after the pending messages are handled, so a late click meant for the previous file
    // does not skip this one.
    SkipFileRequested = false;
    while (!SkipFileRequested) {
      // Retrieving only reads, and each file must still match its row;
      // erasing must first know the disk is the cataloged one.
      if (erase && !volumeChecked_) {
        if (!CheckVolume(drive, currentDisk_)) {
          // Waiting again for the right disk; what was erased is re-cataloged.
          recatalog();
          Running = false;
          if (Gauge) Gauge(-1);
          DriveChanged(drive);
          return;
        }
        volumeChecked_ = true;
      }
      const int result = erase ? EraseOneFile() : RetrieveOneFile();
      if (result == 2) {
        // The dialog may have chosen another drive, and the volume there must be checked before
        // the next try.
        volumeChecked_ = false;
        continue;
      }
      // Any other result keeps the tag, so the file can be taken up by a later run.
      if (result == 0) {
        Untag(*row);
        if (erase) {
          FilesErased = true;
          erasedOnDisk_ = true;
          erasedDrive_ = drive;
        }
      }
      break;
    }
    if (!erase && Gauge) Gauge(-1);
    InfoLine.clear();
    ++position_;
    Notify();
    ui::ProcessMessages();
  }
}

}  // namespace tools
