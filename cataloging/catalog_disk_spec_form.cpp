/*
 * Lets the user choose a drive, a start folder and options, then runs a cataloging pass with them.
 * BitBtn1Click copies the controls into the run state of a new progress form and hands that form
 * to StartCatalogRun. The chosen drive is remembered through a hidden label: FormCloseQuery writes
 * the letter there and FormShow reads it back. A second path opens the options dialog on the
 * current catalog's configuration record, and a registration function makes the form available by
 * name.
 */
#include "cataloging/catalog_disk_spec_form.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <memory>

#include "app/catalog_options_form.h"
#include "app/main_form.h"
#include "app/program_state.h"
#include "app/select_directory_form.h"
#include "app/window_factory.h"
#include "cataloging/catalog_driver.h"
#include "cataloging/catalog_progress_form.h"
#include "ui/drive_combo.h"
#include "ui/message_box.h"

namespace cataloging {
namespace {

constexpr const char* kNoConfigData = "Cannot Find Configuration Data For This Catalog";
constexpr const char* kErrorRetrievingConfig = "Error Retrieving Configuration Data For This Catalog";

QString Root(char drive) { return QString(QChar(drive)) + QStringLiteral(":\\"); }

template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// The live run window reference never outlives the window.
struct TLiveRunWindow {
  explicit TLiveRunWindow(TCatalogProgressForm& form) { CurrentCatalogProgressForm() = &form; }
  ~TLiveRunWindow() { CurrentCatalogProgressForm() = nullptr; }
};

}  // namespace

TCatalogDiskSpecForm::TCatalogDiskSpecForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("CatalogDiskSpecForm"));
  setWindowTitle(QStringLiteral("Catalog Disk- Criteria"));
  SetStorePlacement(false);
  SetHelpContext(25);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Catalog From Drive:")));
  DriveComboBox = Named(new ui::TDriveCombo, "DriveComboBox");
  layout->addWidget(DriveComboBox);
  layout->addWidget(new QLabel(QStringLiteral("Start Cataloging From This Folder")));
  auto* folderRow = new QHBoxLayout;
  StartDir = Named(new QLineEdit, "StartDir");
  StartDir->setReadOnly(true);
  StartDir->setMinimumWidth(300);
  SpeedButton1 = Named(new QToolButton, "SpeedButton1");
  SpeedButton1->setText(QStringLiteral("..."));
  SpeedButton1->setToolTip(QStringLiteral("Select Directory From List"));
  folderRow->addWidget(StartDir, 1);
  folderRow->addWidget(SpeedButton1);
  layout->addLayout(folderRow);
  Recurse = Named(new QCheckBox(QStringLiteral("Catalog All Sub-Folders Within This Folder")), "Recurse");
  // Default for a first use; RestoreState at the end of the constructor can replace it, so
  // defaults must be set before that call.
  Recurse->setChecked(true);
  layout->addWidget(Recurse);
  auto* group = new QGroupBox(QStringLiteral("Catalog"));
  auto* groupRow = new QHBoxLayout(group);
  // The doubled ampersand shows as a single one; one alone would mark a shortcut key.
  StatsFiles = Named(new QRadioButton(QStringLiteral("Disk Stats && Files")), "StatsFiles");
  StatsOnly = Named(new QRadioButton(QStringLiteral("Disk Stats Only")), "StatsOnly");
  StatsFiles->setChecked(true);
  groupRow->addWidget(StatsFiles);
  groupRow->addWidget(StatsOnly);
  layout->addWidget(group);
  IgnoreRecycle = Named(new QCheckBox(QStringLiteral("Skip Files In The Windows Recycle Bin")), "IgnoreRecycle");
  IgnoreRecycle->setChecked(true);
  layout->addWidget(IgnoreRecycle);
  KeepInMemory = Named(new QCheckBox(QStringLiteral("Keep Temporary Database(s) In Memory")), "KeepInMemory");
  layout->addWidget(KeepInMemory);
  // Never shown: the label only stores the last drive letter, so that it can be remembered as a
  // property like the check boxes.
  LastDriveLabel = Named(new QLabel, "LastDriveLabel");
  LastDriveLabel->hide();

  auto* buttons = new QHBoxLayout;
  BitBtn1 = Named(new QPushButton(QStringLiteral("Catalog &Now")), "BitBtn1");
  CloseBtn = Named(new QPushButton(QStringLiteral("Close")), "CloseBtn");
  HelpBtn = Named(new QPushButton(QStringLiteral("&Help")), "HelpBtn");
  OptionsBtn = Named(new QPushButton(QStringLiteral("&Catalog &Options")), "OptionsBtn");
  OptionsBtn->setToolTip(QStringLiteral("Set Cataloging And Reporting Options For The Highlighted Catalog"));
  SetDefaultButton(BitBtn1);
  SetButtonResult(CloseBtn, ui::mrCancel);
  SetCancelButton(CloseBtn);
  SetHelpButton(HelpBtn);
  for (QPushButton* b : {BitBtn1, CloseBtn, HelpBtn, OptionsBtn}) buttons->addWidget(b);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(DriveComboBox, &ui::TDriveCombo::DriveChanged, this, [this] { DriveComboBoxChange(); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(OptionsBtn, &QPushButton::clicked, this, [this] { OptionsBtnClick(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });

  // Properties have to be registered before RestoreState, which can only restore what it has been
  // told about.
  RememberProperty(LastDriveLabel, "text");
  RememberProperty(IgnoreRecycle, "checked");
  RememberProperty(KeepInMemory, "checked");
  RememberProperty(Recurse, "checked");
  RememberProperty(StatsFiles, "checked");
  RememberProperty(StatsOnly, "checked");
  RestoreState();
}

// Stores the drive letter even when the form is destroyed without being asked to close. The child
// controls still exist here, because Qt deletes them later, in the base class destructor.
TCatalogDiskSpecForm::~TCatalogDiskSpecForm() { FormCloseQuery(); }

void TCatalogDiskSpecForm::showEvent(QShowEvent* event) {
  FormShow();
  ui::TForm::showEvent(event);
}

// Closing is never refused; the call is used only as the moment to store the drive letter.
bool TCatalogDiskSpecForm::CanClose() {
  FormCloseQuery();
  return true;
}

// Puts the start folder back to the root of the drive, so a folder picked earlier does not survive
// showing the form again.
void TCatalogDiskSpecForm::FormShow() {
  const QString last = LastDriveLabel->text().trimmed();
  // With nothing stored, the combo box keeps the drive it already has.
  if (!last.isEmpty()) DriveComboBox->SetDrive(last.at(0).toUpper().toLatin1());
  StartDir->setText(Root(DriveComboBox->Drive()));
}

// A folder picked on the previous drive would not fit the new one, so the path starts again at the
// root.
void TCatalogDiskSpecForm::DriveComboBoxChange() { StartDir->setText(Root(DriveComboBox->Drive())); }

void TCatalogDiskSpecForm::SpeedButton1Click() {
  const char drive = DriveComboBox->Drive();
  auto picker = std::make_unique<app::TSelectDirectoryForm>(this);
  // Both steps read the drive, so an unreadable one is reported here before the picker is ever
  // shown.
  if (!picker->SetDrive(drive) || !picker->SetFolder(QStringLiteral("\\"))) {
    picker.reset();
    ui::WarningSound();
    ui::MessageDlg(QStringLiteral("Error Reading Structure Of Drive ") + QChar(drive) + QLatin1Char(':'),
                   ui::TMsgType::Error, ui::mbOK);
    return;
  }
  if (picker->ShowModal() == ui::mrOk) StartDir->setText(picker->Folder());
}

// Finds the configuration record by catalog name and puts it in edit mode before the dialog
// appears. When the record is missing or the table fails, the user sees an error and no dialog.
void TCatalogDiskSpecForm::OptionsBtnClick() {
  const std::string name = QString::fromStdString(app::ProgramState().CurrentCatalogName).trimmed().toStdString();
  auto dialog = std::make_unique<app::TCatalogOptionsForm>(this);
  // The table belongs to the dialog, so this reference is dead once the dialog is reset; closing
  // the table must come first.
  query::TIsamTable& table = dialog->Table;
  try {
    table.SetDatabaseName(app::ProgramState().SystemFolder);
    table.SetTableName("CatalogConfigs");
    table.Open();
    // The key is built between BeginKeyEntry and SeekKey, so the field assignment here sets the
    // value to look for and does not change a record.
    table.BeginKeyEntry();
    table.FieldByName("CatalogName").SetAsString(name);
    if (!table.SeekKey()) {
      table.Close();
      dialog.reset();
      ui::ShowError(QString::fromUtf8(kNoConfigData));
      return;
    }
    table.Edit();
  } catch (const std::exception&) {
    // Closing may fail again after the first error; that second exception is swallowed so that the
    // message below still appears.
    try {
      table.Close();
    } catch (const std::exception&) {
    }
    dialog.reset();
    ui::ShowError(QString::fromUtf8(kErrorRetrievingConfig));
    return;
  }
  dialog->CatalogPanel->setText(QStringLiteral("Current Catalog = \"") + QString::fromStdString(name) +
                                QLatin1Char('"'));
  dialog->ShowModal();
  try {
    // A table still in edit mode means that the dialog ended without saving, so the pending
    // changes are dropped before closing.
    if (table.State() == data::dsEdit) table.Cancel();
    table.Close();
  } catch (const std::exception&) {
  }
}

void TCatalogDiskSpecForm::FormCloseQuery() {
  const char drive = DriveComboBox->Drive();
  // With no drive selected, the letter stored earlier is kept.
  if (drive != 0) LastDriveLabel->setText(QString(QChar(drive)));
}

// Runs one cataloging pass. The run state must be complete before StartCatalogRun, and the form is
// owned here, so it lives until the run has returned or thrown.
void TCatalogDiskSpecForm::BitBtn1Click() {
  const char drive = DriveComboBox->Drive();
  if (drive == 0) return;
  auto form = std::make_unique<TCatalogProgressForm>();
  form->setWindowTitle(QStringLiteral("Cataloging Disk In Drive ") + QChar(drive));
  TCatalogRunState& s = form->Run.State;
  s.ScanDrive = drive;
  s.StartFolder = StartDir->text().toStdString();
  s.RecurseSubFolders = Recurse->isChecked();
  s.SkipRecycleBin = IgnoreRecycle->isChecked();
  s.TempTableInMemory = KeepInMemory->isChecked();
  s.DiskStatsOnly = StatsOnly->isChecked();
  bool finished = false;
  try {
    // Declared inside the try block, so the global reference is cleared before the error box opens
    // and before the form is destroyed.
    TLiveRunWindow live(*form);
    StartCatalogRun(this, *form);
    finished = true;
  } catch (const std::exception& e) {
    ui::ShowError(QString::fromUtf8(e.what()));
  }
  form.reset();
  // The main window's panels are refreshed only after a run that returned normally, and only if
  // there is a main window.
  if (finished)
    if (app::TMainForm* main = app::MainForm()) main->SetStatPanels();
}

// Must be called before the form can be created by its name; the owner passed to the factory
// becomes the form's parent.
void RegisterCatalogDiskSpecForm() {
  app::CatalogingWindows().Register(QStringLiteral("TCatalogDiskSpecForm"),
                                    [](QWidget* owner) { return new TCatalogDiskSpecForm(owner); });
}

}  // namespace cataloging
