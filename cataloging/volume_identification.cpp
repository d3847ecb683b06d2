/*
 * Works out which disk is in the run's drive and under which label it is cataloged, writing the
 * results to the run state and then to the window's panels. Identify settles the disk's own label
 * first, then loops over the alias window and the already-cataloged question until a label stands,
 * and reads the sizes last. IdentifyVolume wraps it and turns a standard exception into a message
 * and false. SuggestNextAlias supplies the alias window's proposal and shares
 * CurrentLastVolumeLabel with Identify, which stores the chosen alias there.
 */
#include "cataloging/volume_identification.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QString>

#include <cstdio>
#include <exception>

#include "app/catalog_store.h"
#include "app/program_state.h"
#include "app/short_strings.h"
#include "cataloging/archives/entry_scope.h"
#include "cataloging/catalog_progress_form.h"
#include "cataloging/disk_alias_form.h"
#include "cataloging/disk_already_cataloged_form.h"
#include "cataloging/disk_label_form.h"
#include "platform/volumes.h"
#include "query/isam_table.h"
#include "ui/display_format.h"
#include "ui/message_box.h"

namespace cataloging {
namespace {

constexpr const char* kErrorReadingSummary = "An Error Occurred While Reading Disk Summary Information";
constexpr const char* kErrorDiskSize = "Error Determining Disk Size";
constexpr const char* kErrorDiskFree = "Error Determining Disk Free Space";
constexpr const char* kErrorClusterSize = "Error Determining Disk Cluster Size";
constexpr std::string_view kFigureMask = "#,###,###,###,##0";

std::string Trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

bool Blank(const std::string& text) { return Trimmed(text).empty(); }

// Takes -1 as the mark for a size that could not be read; 0 is still formatted as a number.
std::string FigureText(int64_t value) {
  return value == -1 ? std::string("Undetermined ") : ui::FormatInteger(kFigureMask, value) + " ";
}

// Searches the summary table's primary key for a label.
bool SummaryHasLabel(query::TIsamTable& summary, const std::string& label) {
  // The value assigned between BeginKeyEntry and SeekKey is the key to look for, so the table must
  // be open and the three calls must stay in this order.
  summary.BeginKeyEntry();
  summary.FieldByName("CatalogVolumeLabel").SetAsString(label);
  return summary.SeekKey();
}

// Label means the window supplied a label, Alias goes on with a blank one so that the alias window
// opens, and Stop ends the run.
enum class TLabelStep { Label, Alias, Stop };

// The disk label window for a disk without label, its drive locked to the
// scanned one.
TLabelStep AskForDiskLabel(char drive, std::string& label) {
  TDiskLabelForm window;
  window.FromCatalogRun = true;
  const int at = window.DriveComboBox->findText(QString(QChar(drive)) + QLatin1Char(':'));
  // findText gives -1 when the drive is not in the list, and the window then keeps its own
  // selection.
  if (at >= 0) window.DriveComboBox->setCurrentIndex(at);
  switch (window.ShowModal()) {
    case ui::mrOk:
      label = window.NewLabel->text().toStdString();
      return TLabelStep::Label;
    case ui::mrIgnore: return TLabelStep::Alias;
    default: return TLabelStep::Stop;
  }
}

bool Identify(TCatalogProgressForm& form) {
  TCatalogRunState& s = form.Run.State;
  app::TProgramState& program = app::ProgramState();
  const char drive = s.ScanDrive;

  // Cleared first so that a failed read leaves 0, shown as 0000-0000, and not the serial of an
  // earlier disk. A missing serial does not end the run.
  s.VolumeSerial = 0;
  uint32_t serial = 0;
  if (platform::ReadVolumeSerial(drive, serial)) s.VolumeSerial = serial;

  std::string label;
  const int error = platform::ReadVolumeLabel(drive, label);
  if (error != 0) {
    // The label matters here only if the run has to name the disk itself, so a preset label or
    // show-directory mode passes over the error.
    if (!s.ShowDirectoryMode && s.PresetCatalogLabel.empty()) {
      ui::ErrorSound();
      const QString question =
          QStringLiteral("Error %1 Was Encountered While Determining The Disk Volume ID\r\n\r\n"
                         "Would You Like To Continue By Using Tallory's \"Alias\" Feature To Assign A Volume Label?")
              .arg(error);
      if (ui::MessageDlg(question, ui::TMsgType::Error, ui::mbYesNo) != ui::mrYes) return false;
    }
    // The blank label makes the loop below open the alias window; in show-directory mode it simply
    // becomes an empty catalog label.
    s.DisplayVolumeLabel.clear();
  } else {
    s.DisplayVolumeLabel = TextBeforeNul(label);
    if (!s.ShowDirectoryMode && s.PresetCatalogLabel.empty() && Blank(s.DisplayVolumeLabel)) {
      std::string written;
      switch (AskForDiskLabel(drive, written)) {
        case TLabelStep::Label: s.DisplayVolumeLabel = written; break;
        case TLabelStep::Alias: break;
        case TLabelStep::Stop: return false;
      }
    }
  }

  const QString driveText = QString(QChar(drive));
  bool askAlias = false;
  // Repeats only after a Retry answer, which sets askAlias so that the next pass opens the alias
  // window even for a labelled disk with Aliases off. A preset label leaves the loop before the
  // already-cataloged check.
  for (;;) {
    if (!s.PresetCatalogLabel.empty()) {
      // A re-catalog of a disk whose volume the caller has checked: its rows
      // keep the label they carry, an alias included.
      s.CatalogLabel = s.PresetCatalogLabel;
      break;
    }
    if (!s.ShowDirectoryMode && (Blank(s.DisplayVolumeLabel) || s.Aliases || askAlias)) {
      TDiskAliasForm alias;
      if (!Blank(s.DisplayVolumeLabel)) {
        const QString shown = QString::fromStdString(Trimmed(s.DisplayVolumeLabel));
        alias.VlabelLine->setText(QStringLiteral("Disk In Drive ") + driveText + QStringLiteral(": Is \"") + shown +
                                  QLatin1Char('"'));
        alias.AliasLine->setText(shown);
      } else {
        alias.VlabelLine->setText(QStringLiteral("Disk In Drive ") + driveText + QStringLiteral(": Has No Volume Label"));
        // A number is suggested only when the run uses aliases; otherwise an unlabelled disk
        // starts with an empty field.
        alias.AliasLine->setText(s.Aliases ? QString::fromStdString(SuggestNextAlias()) : QString());
      }
      if (alias.ShowModal() != ui::mrOk) return false;
      const std::string chosen = alias.AliasLine->text().trimmed().toStdString();
      // The remembered label is upper-cased and cut, while the catalog label keeps the alias as
      // entered, less outer blanks: "Disk09" is cataloged as "Disk09" and remembered as "DISK09".
      program.CurrentLastVolumeLabel = platform::CutLabel(app::UpperCopy(chosen));
      s.CatalogLabel = chosen;
    } else {
      s.CatalogLabel = app::UpperCopy(s.DisplayVolumeLabel);
    }

    // The seek comes last because it needs an open summary table; with the table inactive the
    // question is skipped.
    if (!s.ShowDirectoryMode && !s.SilentRun && !s.SkipExistsWarning && s.WarnIfExists &&
        form.SummaryTable.Active() && SummaryHasLabel(form.SummaryTable, Trimmed(s.CatalogLabel))) {
      ui::ErrorSound();
      TDiskAlreadyCatalogedForm exists;
      exists.Message->setText(QStringLiteral("A Disk With This Name (\"") +
                              QString::fromStdString(Trimmed(s.CatalogLabel)) +
                              QStringLiteral("\") Already Exists In The Catalog."));
      const ui::TModalResult answer = exists.ShowModal();
      if (answer == ui::mrRetry) {
        askAlias = true;
        continue;
      }
      // Ignore keeps the label despite the existing entry. An answer other than Retry or Ignore,
      // closing the window included, ends the run.
      if (answer != ui::mrIgnore) return false;
    }
    break;
  }

  // Drives are numbered from 1 for A, so 'X' gives 24. The letter must be upper case: 'c' would
  // give 35.
  s.DiskSizeBytes = platform::DiskSize(drive - 'A' + 1);
  // Show-directory mode carries on with -1, which the panel shows as "Undetermined".
  if (s.DiskSizeBytes == -1 && !s.ShowDirectoryMode) {
    ui::ShowError(QString::fromUtf8(kErrorDiskSize));
    return false;
  }
  s.DiskFreeBytes = platform::DiskFree(drive - 'A' + 1);
  if (s.DiskFreeBytes == -1 && !s.ShowDirectoryMode) {
    ui::ShowError(QString::fromUtf8(kErrorDiskFree));
    return false;
  }
  uint32_t sectorsPerCluster = 0;
  uint32_t bytesPerSector = 0;
  if (platform::GetDiskGeometry(drive, sectorsPerCluster, bytesPerSector)) {
    // Widened before the multiplication, which would otherwise wrap in 32 bits. With 8 sectors of
    // 512 bytes the cluster is 4096 bytes.
    s.DiskClusterBytes = static_cast<int64_t>(sectorsPerCluster) * bytesPerSector;
  } else {
    s.DiskClusterBytes = -1;
    if (!s.ShowDirectoryMode) {
      ui::ShowError(QString::fromUtf8(kErrorClusterSize));
      return false;
    }
  }

  form.VolumeIDPanel->setText(QLatin1Char(' ') + QString::fromStdString(s.CatalogLabel));
  form.SerialNoPanel->setText(QLatin1Char(' ') + QString::fromStdString(SerialNumberText(s.VolumeSerial)));
  form.DiskSizePanel->setText(QString::fromStdString(FigureText(s.DiskSizeBytes)));
  form.DiskFreePanel->setText(QString::fromStdString(FigureText(s.DiskFreeBytes)));
  form.DiskClusterSizePanel->setText(QString::fromStdString(FigureText(s.DiskClusterBytes)));
  form.Run.ProcessMessages();
  return true;
}

}  // namespace

// Prints the high and low 16 bits as four hex digits each, padded with zeros: 0x1F becomes
// "0000-001F". The nine characters and the terminator fit the buffer.
std::string SerialNumberText(uint32_t serial) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X-%04X", serial >> 16, serial & 0xFFFF);
  return text;
}

bool IdentifyVolume(TCatalogProgressForm& form) {
  try {
    return Identify(form);
  } catch (const std::exception&) {
    ui::ShowError(QString::fromUtf8(kErrorReadingSummary));
    return false;
  }
}

std::string SuggestNextAlias() {
  app::TProgramState& program = app::ProgramState();
  const std::string catalog = Trimmed(program.CurrentCatalogName);
  if (catalog.empty()) return {};
  {
    query::TIsamTable configs;
    configs.SetDatabaseName(program.SystemFolder);
    configs.SetTableName("CatalogConfigs");
    configs.Open();
    configs.BeginKeyEntry();
    configs.FieldByName("CatalogName").SetAsString(catalog);
    // A found row replaces the remembered label, even with an empty one; without a row the label
    // already in the program state is used.
    if (configs.SeekKey())
      program.CurrentLastVolumeLabel = platform::CutLabel(Trimmed(configs.FieldByName("LastVolumeLabel").AsString()));
    configs.Close();
  }
  std::string base = app::TrimTrailing(program.CurrentLastVolumeLabel);
  size_t digits = 0;
  // Counts trailing digits, nine at most, which keeps the number and the limit well inside 64
  // bits. "DISK07" gives 2 digits, start position 4, number 7 and limit 100.
  while (digits < base.size() && digits < 9 && base[base.size() - 1 - digits] >= '0' &&
         base[base.size() - 1 - digits] <= '9')
    ++digits;
  // A label without a trailing number comes back unchanged and is not checked against the catalog.
  if (digits == 0) return base;
  const size_t at = base.size() - digits;
  int64_t number = std::stoll(base.substr(at));
  int64_t limit = 1;
  for (size_t i = 0; i < digits; ++i) limit *= 10;

  query::TIsamTable summary;
  bool open = false;
  try {
    summary.SetDatabaseName(program.CatalogFolder);
    summary.SetTableName(app::SummaryTableName(catalog));
    summary.Open();
    open = true;
  } catch (const std::exception&) {
    // Every candidate then counts as taken.
  }
  std::string candidate = base;
  bool taken = true;
  do {
    ++number;
    std::string text = std::to_string(number);
    // At the limit the number is one digit too long: 100 becomes "00" for two digits. The cut also
    // keeps the padding count below from going negative; 8 is padded to "08".
    if (text.size() > digits) text.erase(0, 1);
    text.insert(0, digits - text.size(), '0');
    candidate.replace(at, digits, text);
    // Without an open table the count runs on to the limit and the result is empty.
    taken = !open || SummaryHasLabel(summary, candidate);
  } while (taken && number <= limit - 1);
  if (open) summary.Close();
  // Tested apart from taken, because the wrapped candidate, such as "DISK00" after "DISK99", may
  // be free and still must not be offered.
  if (number > limit - 1) return {};
  return candidate;
}

}  // namespace cataloging
