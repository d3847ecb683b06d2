/*
 * Turns a cataloged row into a DOS path, hands it to the desktop's opener and watches the
 * processes that start. OpenCatalogedFile refuses archive entries, looks the volume up for a drive
 * and a label, and passes both to OpenCatalogedFileOnDrive, which prompts until the file exists or
 * the user stops. Execute keeps the pid of a started child, and a timer polls these pids so that a
 * late failure still reaches SpawnSpawnError. Pids left by a destroyed starter go to one list for
 * the whole process, which the next Execute of any starter works through.
 */
#include "reports/cataloged_file_opener.h"

#include <QTimer>

#include <cctype>
#include <cerrno>
#include <exception>

#include "app/file_not_found_form.h"
#include "app/program_state.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/volumes.h"
#include "query/isam_table.h"
#include "reports/file_report_screen_form.h"
#include "ui/message_box.h"

namespace reports {
namespace {

// Openers whose starter went away before they ended: still reaped, no
// longer reported.
std::vector<pid_t>& Orphans() {
  static std::vector<pid_t> orphans;
  return orphans;
}

void ReapOrphans() {
  std::vector<pid_t>& orphans = Orphans();
  for (auto it = orphans.begin(); it != orphans.end();) {
    int code = 0;
    // The exit code is dropped: the starter that would have reported it is gone.
    it = platform::ChildEnded(*it, code) ? orphans.erase(it) : it + 1;
  }
}

bool IsBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// A path without a Linux counterpart counts as missing, so the user gets the prompt and can pick
// another drive.
bool FileExists(const std::string& dosPath) {
  const std::optional<std::string> linuxPath = platform::DosToLinuxPath(dosPath);
  return linuxPath.has_value() && platform::OsFileExists(*linuxPath);
}

}  // namespace

std::string CatalogedFilePath(char drive, const std::string& folderName, const std::string& fileName) {
  std::string path = std::string(1, drive) + ":" + folderName;
  // The path holds at least "D:" here, so back() has a character to read even when the folder is
  // empty; 'D' with no folder gives "D:\" plus the name.
  if (path.back() != '\\') path += '\\';
  return path + fileName;
}

TFileStarter::TFileStarter(QObject* parent) : QObject(parent), poll_(new QTimer(this)) {
  // Not started yet: the timer runs only while children are outstanding. Execute starts it and
  // Poll stops it.
  poll_->setInterval(250);
  connect(poll_, &QTimer::timeout, this, [this] { Poll(); });
}

TFileStarter::~TFileStarter() {
  for (pid_t pid : children_) Orphans().push_back(pid);
}

void TFileStarter::Execute(const std::string& dosPath) {
  ReapOrphans();
  const std::optional<std::string> linuxPath = platform::DosToLinuxPath(dosPath);
  // Cleared so that a failure which sets no errno is not reported with an older call's value.
  errno = 0;
  const pid_t pid = linuxPath ? platform::ShellOpen(*linuxPath) : -1;
  if (pid < 0) {
    SpawnSpawnError(linuxPath ? errno : ENOENT);
    return;
  }
  if (pid == 0) return;  // a test's opener: nothing to reap
  children_.push_back(pid);
  poll_->start();
}

void TFileStarter::SpawnSpawnError(int errorNumber) {
  if (OnSpawnError) {
    OnSpawnError(errorNumber);
    return;
  }
  ui::ShowError(QString::fromUtf8(kOpenFailedMessage));
}

void TFileStarter::Poll() {
  int failure = 0;
  for (auto it = children_.begin(); it != children_.end();) {
    int code = 0;
    if (!platform::ChildEnded(*it, code)) {
      ++it;
      continue;
    }
    // One pass reports one failure, the first: exit codes 0, 3 and 4 give a single report with 3.
    if (code != 0 && failure == 0) failure = code;
    it = children_.erase(it);
  }
  if (children_.empty()) poll_->stop();
  // Reported after the loop because a handler or message box may run the event loop, and an
  // Execute or Poll from there would change children_ under the iterator.
  if (failure != 0) SpawnSpawnError(failure);
}

void TCatalogedFileOpener::OpenFile(const TCatalogedFileRow& row, const std::string& catalogName) {
  OpenCatalogedFile(row, catalogName, Starter);
}

void TCatalogedFileOpener::OpenFileOnDrive(const TCatalogedFileRow& row, char drive, const std::string& labelText) {
  OpenCatalogedFileOnDrive(row, drive, labelText, Starter);
}

void OpenCatalogedFile(const TCatalogedFileRow& row, const std::string& catalogName, TFileStarter& starter) {
  if (!IsBlank(row.ArchiveID)) {
    ui::ShowError(QString::fromUtf8(kArchiveOpenRefusal));
    return;
  }
  char drive = 'A';
  std::string label = kUnknownVolumeLabel;
  query::TIsamTable summary;
  try {
    summary.SetDatabaseName(app::ProgramState().CatalogFolder);
    summary.SetTableName(catalogName + "_SUM");
    summary.Open();
    summary.BeginKeyEntry();
    summary.FieldByName("CatalogVolumeLabel").SetAsString(row.VolumeLabel);
    if (summary.SeekKey()) {
      const std::string from = summary.FieldByName("CatalogedFrom").AsString();
      // An empty CatalogedFrom names no drive: the first try stays on A.
      if (!from.empty()) drive = from[0];
      // The table's spelling of the label is shown, since the key can match a row that writes it
      // in another case.
      label = summary.FieldByName("CatalogVolumeLabel").AsString();
    }
    summary.Close();
  } catch (const std::exception&) {
    // The start values stay; the prompt lets the user pick the drive.
  }
  OpenCatalogedFileOnDrive(row, drive, label, starter);
}

void OpenCatalogedFileOnDrive(const TCatalogedFileRow& row, char drive, const std::string& labelText,
                              TFileStarter& starter) {
  // Checked again because windows that know the drive come here directly.
  if (!IsBlank(row.ArchiveID)) {
    ui::ShowError(QString::fromUtf8(kArchiveOpenRefusal));
    return;
  }
  for (;;) {
    const std::string path = CatalogedFilePath(drive, row.FolderName, row.FileName);
    if (FileExists(path)) {
      starter.Execute(path);
      return;
    }
    app::TFileNotFoundForm prompt;
    prompt.SetDrive(drive);
    // Drops the drive, which the prompt shows separately: "D:\DOCS\A.DOC" becomes "\DOCS\A.DOC".
    prompt.SetFileName(QString::fromStdString(path.substr(2)));
    prompt.SetVolumeLabel(QString::fromStdString(labelText));
    ui::ErrorSound();
    const ui::TModalResult result = prompt.ShowModal();
    // The cast keeps toupper's argument out of the negative range, where it is undefined. A drive
    // of 0 ends the loop even on Retry.
    drive = static_cast<char>(std::toupper(static_cast<unsigned char>(prompt.Drive())));
    if (result != ui::mrRetry || drive == 0) return;
  }
}

void InstallFileReportOpener() {
  TFileReportScreenForm::FileOpener() = [](TFileReportScreenForm& window) {
    auto* starter = window.findChild<TFileStarter*>();
    // Owned by the window, so later calls find the same starter and it goes away with the window.
    if (starter == nullptr) starter = new TFileStarter(&window);
    const auto text = [&window](const char* field) { return window.Query.FieldByName(field).AsString(); };
    // A comparison report lists the rows of a catalog that need not be the
    // current one.
    const std::string& catalog = window.ReportSpec.ReportCatalogName.empty()
                                     ? app::ProgramState().CurrentCatalogName
                                     : window.ReportSpec.ReportCatalogName;
    OpenCatalogedFile({text("FileName"), text("VolumeLabel"), text("FolderName"), text("ArchiveID")}, catalog,
                      *starter);
  };
}

}  // namespace reports
