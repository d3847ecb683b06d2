/*
 * Works out anew the longest file name, folder name and archive ID among the tagged rows of a scan
 * table, for the run state and its three meters. One pass over the rows raises each figure and its
 * meter together, while a progress form follows the rows read. A failure shows a message and
 * aborts the run.
 */
#include "cataloging/longest_names.h"

#include <cmath>
#include <exception>
#include <memory>

#include "app/progress_form.h"
#include "cataloging/catalog_progress_form.h"
#include "cataloging/isam_scan_table.h"
#include "data/field.h"
#include "ui/application.h"
#include "ui/cool_gauge.h"
#include "ui/message_box.h"
#include "ui/meter.h"

namespace cataloging {
namespace {

constexpr const char* kCaption = "Re-Determining Longest Filname, Foldername and Archive ID";
constexpr const char* kError = "An Error Occurred While Performing Re-Determination - Operation Aborted";

int Percent(size_t length, int limit) {
  return static_cast<int>(std::lround(static_cast<double>(length) * 100.0 / limit));
}

}  // namespace

void RedetermineLongestNames(TCatalogProgressForm& form, query::TIsamTable& scan) {
  TCatalogRunState& state = form.Run.State;
  // Zeroed first because the pass can only raise a figure; the length of a row no longer tagged
  // would otherwise stay.
  state.LongestFileNameLength = state.LongestFolderNameLength = state.LongestArchiveIDLength = 0;
  for (ui::TMeter* meter : {form.LongestFileNameMeter, form.LongestFolderNameMeter, form.LongestArchiveNameMeter})
    meter->SetValue(0);
  std::unique_ptr<ui::TBusyCursor> busy;
  app::TProgressForm& progress = app::ProgressForm();
  try {
    scan.Refresh();
    const int count = scan.RecordCount();
    // An empty table keeps the zeros and leaves before the progress form is shown and before count
    // serves as a divisor.
    if (count == 0) return;
    busy = std::make_unique<ui::TBusyCursor>();
    progress.ShowForm(QString::fromUtf8(kCaption), false);
    // Ends with the try block, before the error message comes up.
    ui::TDisabledWindow disabled(&form);
    data::TField& tagged = scan.FieldByName("Tagged");
    data::TField& fileName = scan.FieldByName("FileName");
    data::TField& folderName = scan.FieldByName("FolderName");
    data::TField& archiveId = scan.FieldByName("ArchiveID");
    const auto raise = [](uint16_t& longest, size_t length, ui::TMeter* meter, int limit) {
      if (length <= longest) return;
      longest = static_cast<uint16_t>(length);
      meter->SetValue(Percent(length, limit));
    };
    int row = 0;
    int lastPercent = 0;
    for (scan.First(); !scan.Eof(); scan.Next()) {
      ++row;
      // Of 300 rows, row 2 gives 0 and leaves the bar alone; row 3 gives 1 and moves it.
      const int percent = row * 100 / count;
      if (percent > lastPercent) {
        lastPercent = percent;
        progress.ProgressBar->StoreProgress(percent);
      }
      ui::ProcessMessages();
      // Comes after the progress step, so untagged rows move the bar too; an empty Tagged counts
      // as untagged.
      if (tagged.IsNull() || !tagged.AsBoolean()) continue;
      raise(state.LongestFileNameLength, fileName.AsString().size(), form.LongestFileNameMeter, kScanFileNameLimit);
      raise(state.LongestFolderNameLength, folderName.AsString().size(), form.LongestFolderNameMeter,
            kScanFolderNameLimit);
      raise(state.LongestArchiveIDLength, archiveId.AsString().size(), form.LongestArchiveNameMeter,
            kScanArchiveIDLimit);
    }
  } catch (const std::exception&) {
    ui::ShowError(QString::fromUtf8(kError));
    form.Run.SetOperationAborted();
  }
  progress.HideForm();
}

}  // namespace cataloging
