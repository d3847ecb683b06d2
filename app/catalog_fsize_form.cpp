/*
 * Lets the user change the widths of a catalog's three name fields and rebuilds its table to
 * match. ShowCurrent fills in the present widths, FindMinimumSizes scans Table and raises the
 * lower bounds to what the stored data needs, and AdjustBtnClick passes the chosen widths to
 * RestructureCatalogTable. Minimums carries the scan's result to the "Use Minimums" button. Table
 * has to be pointed at the catalog's file table before the scan or the adjustment runs.
 */
#include "app/catalog_fsize_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "app/catalog_restructure.h"
#include "app/msg_form.h"
#include "app/progress_form.h"
#include "ui/application.h"
#include "ui/cool_gauge.h"
#include "ui/message_box.h"
#include "ui/spin_edit.h"

namespace app {
namespace {

constexpr const char* kDetermining = "Determining Minimum Settings";
constexpr const char* kErrorDetermining = "Error Determining Minimum Settings";
constexpr const char* kAdjusting = "Adjusting Catalog Table To Accommodate New Settings";
constexpr const char* kErrorRestructuring = "Error Restructuring Catalog File - You May Need To Restore A Backup Copy";

constexpr const char* kExplanation =
    "Tallory has scanned this catalog and found, for each setting below,\n"
    "the smallest size that loses no data already cataloged.\n"
    "\n"
    "These settings control how the catalog's data is stored: larger\n"
    "numbers make the catalog file bigger.\n"
    "\n"
    "When cataloging meets a name that does not fit, Tallory offers to\n"
    "resize these settings for you.\n"
    "\n"
    "We recommend making only the minimum adjustments needed, which keeps\n"
    "the data files small and fast.";

// The parent owns the field. Its range is left to the constructor and later to FindMinimumSizes.
ui::TSpinEdit* LengthField(QWidget* parent, const char* name) {
  auto* field = new ui::TSpinEdit(parent);
  field->setObjectName(QString::fromUtf8(name));
  field->setSingleStep(1);
  return field;
}

}  // namespace

TCatalogFSizeForm::TCatalogFSizeForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("CatalogFSizeForm"));
  setWindowTitle(QStringLiteral("Adjust Sizes"));
  SetHelpContext(14);
  resize(609, 379);
  StatPanel = new QLabel(this);
  StatPanel->setObjectName(QStringLiteral("StatPanel"));
  StatPanel->setAlignment(Qt::AlignCenter);
  StatPanel->setFrameShape(QFrame::Panel);
  StatPanel->setFrameShadow(QFrame::Sunken);
  Explanation = new QPlainTextEdit(QString::fromUtf8(kExplanation), this);
  Explanation->setReadOnly(true);
  // These three captions stop inside an open parenthesis; ShowCurrent completes them, for example
  // to "Maximum Filename Length (Currently 60):".
  FileNameLengthLabel = new QLabel(QStringLiteral("Maximum Filename Length (Currently"), this);
  FolderNameLengthLabel = new QLabel(QStringLiteral("Maximum Foldername Length (Currently"), this);
  ArcIDLengthLabel = new QLabel(QStringLiteral("Maximum Archive ID Length (Currently"), this);
  FileNameLength = LengthField(this, "FileNameLength");
  FolderNameLength = LengthField(this, "FolderNameLength");
  ArchiveIDLength = LengthField(this, "ArchiveIDLength");
  FileNameRangeLabel = new QLabel(this);
  FolderNameRangeLabel = new QLabel(this);
  ArchiveIDRangeLabel = new QLabel(this);
  auto* grid = new QGridLayout;
  grid->addWidget(FileNameLengthLabel, 0, 0);
  grid->addWidget(FileNameLength, 0, 1);
  grid->addWidget(FileNameRangeLabel, 0, 2);
  grid->addWidget(FolderNameLengthLabel, 1, 0);
  grid->addWidget(FolderNameLength, 1, 1);
  grid->addWidget(FolderNameRangeLabel, 1, 2);
  grid->addWidget(ArcIDLengthLabel, 2, 0);
  grid->addWidget(ArchiveIDLength, 2, 1);
  grid->addWidget(ArchiveIDRangeLabel, 2, 2);

  UseMinimumsBtn = new QPushButton(QStringLiteral("&Use Minimums"), this);
  AdjustBtn = new QPushButton(QStringLiteral("&Adjust"), this);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  SetDefaultButton(AdjustBtn);
  SetCancelButton(CancelBtn);
  // Cancel closes with a fixed result. Adjust gets none here, because AdjustBtnClick may fail and
  // sets its result only after the table is rebuilt.
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  connect(UseMinimumsBtn, &QPushButton::clicked, this, [this] { UseMinimumsBtnClick(); });
  connect(AdjustBtn, &QPushButton::clicked, this, [this] { AdjustBtnClick(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {UseMinimumsBtn, AdjustBtn, CancelBtn, HelpBtn}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(StatPanel);
  layout->addWidget(Explanation, 1);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  // General limits that hold until a scan succeeds; FindMinimumSizes then replaces the lower
  // bounds.
  FileNameLength->SetRange(kMinNameFieldLength, kMaxFileNameFieldLength);
  FolderNameLength->SetRange(kMinNameFieldLength, kMaxFolderNameFieldLength);
  ArchiveIDLength->SetRange(kMinNameFieldLength, kMaxArchiveIDFieldLength);
}

// Appends to the captions instead of replacing them, so it is meant to be called once per form: a
// second call would add a second number after the first.
void TCatalogFSizeForm::ShowCurrent(const TNameFieldLengths& current) {
  const auto show = [](QLabel* label, ui::TSpinEdit* field, int value) {
    label->setText(label->text() + " " + QString::number(value) + "):");
    field->SetValue(value);
  };
  show(FileNameLengthLabel, FileNameLength, current.FileName);
  show(FolderNameLengthLabel, FolderNameLength, current.FolderName);
  show(ArcIDLengthLabel, ArchiveIDLength, current.ArchiveID);
}

bool TCatalogFSizeForm::FindMinimumSizes() {
  // A repeated scan must not inherit the maxima of an earlier one. An empty table leaves these
  // starting values in place.
  Minimums = {};
  try {
    ui::TBusyCursor busy;
    Table.Open();
    if (!Table.IsEmpty()) {
      Msg().show_msg(QString::fromUtf8(kDetermining));
      // The field references are fetched once and read the current record as the loop moves on.
      data::TField& fileName = Table.FieldByName("FileName");
      data::TField& folderName = Table.FieldByName("FolderName");
      data::TField& archiveID = Table.FieldByName("ArchiveID");
      // Widths count bytes, as the fields store them.
      for (Table.First(); !Table.Eof(); Table.Next()) {
        // Keeps a running maximum: lengths of 8, 12 and 5 bytes raise a smaller starting value to
        // 12. In UTF-8 an accented letter such as é adds two.
        Minimums.FileName = std::max(Minimums.FileName, static_cast<int>(fileName.AsString().size()));
        Minimums.FolderName = std::max(Minimums.FolderName, static_cast<int>(folderName.AsString().size()));
        Minimums.ArchiveID = std::max(Minimums.ArchiveID, static_cast<int>(archiveID.AsString().size()));
        // Handles pending window events between records, so the message stays painted during a
        // long scan.
        ui::ProcessMessages();
      }
      Msg().remove_msg();
    }
    // RestructureCatalogTable needs a closed table, so the scan does not leave it open.
    Table.Close();
  } catch (const std::exception&) {
    Msg().remove_msg();
    // This close has its own handler so that a second failure cannot escape and the error box
    // still appears.
    try {
      Table.Close();
    } catch (const std::exception&) {
    }
    ui::ShowError(QString::fromUtf8(kErrorDetermining));
    return false;
  }
  // Reached only after a complete scan; on failure the earlier ranges and range labels stay as
  // they were.
  FileNameLength->SetRange(Minimums.FileName, kMaxFileNameFieldLength);
  FolderNameLength->SetRange(Minimums.FolderName, kMaxFolderNameFieldLength);
  ArchiveIDLength->SetRange(Minimums.ArchiveID, kMaxArchiveIDFieldLength);
  // The upper limits in these texts are written out, separately from the constants used for the
  // ranges, so a change to one needs the other.
  FileNameRangeLabel->setText(QStringLiteral("(%1 to 200)").arg(Minimums.FileName));
  FolderNameRangeLabel->setText(QStringLiteral("(%1 to 200)").arg(Minimums.FolderName));
  ArchiveIDRangeLabel->setText(QStringLiteral("(%1 to 90)").arg(Minimums.ArchiveID));
  return true;
}

// Only fills the fields; the table is untouched until Adjust is clicked.
void TCatalogFSizeForm::UseMinimumsBtnClick() {
  FileNameLength->SetValue(Minimums.FileName);
  FolderNameLength->SetValue(Minimums.FolderName);
  ArchiveIDLength->SetValue(Minimums.ArchiveID);
}

TNameFieldLengths TCatalogFSizeForm::Lengths() const {
  return {FileNameLength->Value(), FolderNameLength->Value(), ArchiveIDLength->Value()};
}

void TCatalogFSizeForm::AdjustBtnClick() {
  TProgressForm& progress = ProgressForm();
  try {
    Table.Close();
    // Kept in a local because the restructure takes the widths by pointer.
    const TNameFieldLengths lengths = Lengths();
    progress.ShowForm(QString::fromUtf8(kAdjusting), false);
    // The null index list keeps the table's own indexes, and user version 0 is the one
    // EnsureCatalogTable gives a new catalog table.
    RestructureCatalogTable(Table, 0, nullptr, &lengths, [&progress](int percent) {
      progress.ProgressBar->StoreProgress(percent);
      ui::ProcessMessages();
    });
    progress.HideForm();
  } catch (const std::exception&) {
    // The progress window goes before the error box opens. The return then leaves this dialog up
    // with no result set.
    progress.HideForm();
    ui::ShowError(QString::fromUtf8(kErrorRestructuring));
    return;
  }
  // Only the table has changed by now. The widths in CatalogConfigs are brought into line by
  // EnsureCatalogTable at the next activation.
  SetModalResult(ui::mrOk);
}

}  // namespace app
