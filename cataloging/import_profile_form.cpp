/*
 * Builds the controls the import windows share and ties them to one profile table through a single
 * data source. The grid and navigator choose the record, the edit fields change it, and the
 * table's handlers check it when it is posted. A derived window places the prepared parts in its
 * own layout, connects the import button, and calls OpenProfiles and CloseProfiles around its use.
 * It then takes the input path and column spans through accessors that include edits not yet
 * posted.
 */
#include "cataloging/import_profile_form.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

#include "cataloging/import_text_file.h"
#include "cataloging/text_file_viewer_form.h"
#include "data/database_error.h"
#include "ui/common_dialogs.h"
#include "ui/db_edit.h"
#include "ui/db_grid.h"
#include "ui/db_navigator.h"
#include "ui/db_spin_edit.h"
#include "ui/message_box.h"

namespace cataloging {

// Only a reference to items is kept, so the vector must outlive the form. The profile item lists
// are namespace-level constants and do; a temporary would leave items_ dangling.
TImportProfileForm::TImportProfileForm(const std::vector<TProfileItem>& items, const QString& importCaption,
                                       QWidget* parent)
    : ui::TForm(parent), items_(items) {
  ProfileSource.SetDataSet(&ProfileTable);
  ProfileTable.BeforePost = [this](data::TDataSet&) { ProfileTableBeforePost(); };
  ProfileTable.OnPostError = [this](data::TDataSet&, const std::exception& e, data::TDataAction& action) {
    ProfileTablePostError(e, action);
  };

  profilesPanel_ = new QFrame(this);
  auto* left = new QVBoxLayout(profilesPanel_);
  left->setContentsMargins(0, 0, 0, 0);
  auto* title = new QLabel(QStringLiteral("Profiles Available"), profilesPanel_);
  title->setAlignment(Qt::AlignCenter);
  title->setStyleSheet(QStringLiteral("font-weight: bold;"));
  left->addWidget(title);
  ProfileGrid = new ui::TDBGrid(profilesPanel_);
  ProfileGrid->SetDataSource(&ProfileSource);
  ProfileGrid->AddColumn("ProfileName", QStringLiteral("Profile Name"), 150);
  ProfileGrid->ApplyColumns();
  // The grid serves to pick a profile; changes go through the edit fields beside it.
  ProfileGrid->SetReadOnly(true);
  ProfileGrid->SetRowSelect(true);
  ProfileGrid->setMinimumWidth(ProfileGrid->ColumnsWidth() + 24);
  left->addWidget(ProfileGrid, 1);
  Navigator = new ui::TDBNavigator(profilesPanel_);
  Navigator->SetDataSource(&ProfileSource);
  left->addWidget(Navigator);

  generalFields_ = new QWidget(this);
  auto* general = new QGridLayout(generalFields_);
  general->setContentsMargins(0, 0, 0, 0);
  general->addWidget(new QLabel(QStringLiteral("Profile Name")), 0, 0);
  ProfileName = new ui::TDBEdit(generalFields_);
  ProfileName->SetDataSource(&ProfileSource);
  ProfileName->SetDataField("ProfileName");
  ProfileName->SetCharCase(ui::ecUpperCase);
  // Matches the 20 characters that the profile tables define for ProfileName.
  ProfileName->setMaxLength(20);
  general->addWidget(ProfileName, 0, 1);
  general->addWidget(new QLabel(QStringLiteral("File From Which To Import")), 1, 0);
  auto* fileRow = new QHBoxLayout;
  ImportFrom = new ui::TDBEdit(generalFields_);
  ImportFrom->SetDataSource(&ProfileSource);
  ImportFrom->SetDataField("ImportFrom");
  ImportFrom->setMinimumWidth(260);
  fileRow->addWidget(ImportFrom, 1);
  BrowseBtn = new QPushButton(QStringLiteral("..."), generalFields_);
  BrowseBtn->setFixedWidth(28);
  connect(BrowseBtn, &QPushButton::clicked, this, [this] { OvcAttachedButton2Click(); });
  fileRow->addWidget(BrowseBtn);
  general->addLayout(fileRow, 1, 1);
  general->addWidget(new QLabel(QStringLiteral("Lines To Skip")), 2, 0);
  SkipLines = new ui::TDBSpinEdit(generalFields_);
  SkipLines->SetDataSource(&ProfileSource);
  SkipLines->SetDataField("SkipLines");
  SkipLines->SetRange(0, kMaxProfileColumn);
  general->addWidget(SkipLines, 2, 1, Qt::AlignLeft);

  // Created without a parent: the layout and its labels get one when the derived window adds
  // ColumnTable() to a page.
  columnTable_ = new QGridLayout;
  const auto heading = [](const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text));
    label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    return label;
  };
  columnTable_->addWidget(heading("Item"), 0, 0);
  columnTable_->addWidget(heading("Starting Column"), 0, 1);
  columnTable_->addWidget(heading("Ending Column"), 0, 2);
  // Row 0 holds the headings, so the item at index 2 lands in row 3, with its start in column 1
  // and its end in column 2. StartCols and EndCols grow in step, so one index serves both and
  // items_.
  int row = 1;
  for (const TProfileItem& item : items_) {
    columnTable_->addWidget(new QLabel(QString::fromUtf8(item.Caption)), row, 0);
    for (int side = 0; side < 2; ++side) {
      auto* spin = new ui::TDBSpinEdit(this);
      spin->SetDataSource(&ProfileSource);
      spin->SetDataField(side == 0 ? item.StartField : item.EndField);
      spin->SetRange(0, kMaxProfileColumn);
      columnTable_->addWidget(spin, row, 1 + side);
      (side == 0 ? StartCols : EndCols).push_back(spin);
    }
    ++row;
  }

  BitBtn1 = new QPushButton(QStringLiteral("&View Sample"), this);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  BitBtn3 = new QPushButton(importCaption, this);
  CloseBtn = new QPushButton(QStringLiteral("Close"), this);
  SetButtonResult(CloseBtn, ui::mrCancel);
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  SetHelpButton(HelpBtn);
}

QWidget* TImportProfileForm::ProfilesPanel() { return profilesPanel_; }
QWidget* TImportProfileForm::GeneralFields() { return generalFields_; }
QGridLayout* TImportProfileForm::ColumnTable() { return columnTable_; }

// The new-record handler is set before the table opens, so a record added later starts with the
// profile defaults. The prepare function leaves the table closed, hence the separate Open. The
// downcast holds because the handler is attached to ProfileTable, which is a TIsamTable.
void TImportProfileForm::OpenProfiles(void (*prepare)(query::TIsamTable&), void (*defaults)(query::TIsamTable&)) {
  ProfileTable.OnNewRecord = [defaults](data::TDataSet& ds) { defaults(static_cast<query::TIsamTable&>(ds)); };
  try {
    prepare(ProfileTable);
    ProfileTable.Open();
  } catch (const std::exception& e) {
    ui::ShowError(QString::fromUtf8(e.what()));
  }
}

void TImportProfileForm::CloseProfiles() {
  try {
    ProfileTable.Close();
  } catch (const std::exception&) {
    // Closing on the way out.
  }
}

// Runs before a record is saved. For a name that is empty after trimming it shows the message,
// puts the focus on the name field and calls data::Abort() to keep the record from being posted.
void TImportProfileForm::ProfileTableBeforePost() {
  if (TrimControls(ProfileTable.FieldByName("ProfileName").AsString()).empty()) {
    ui::ShowError(QString::fromUtf8(kProfileNameBlank));
    ProfileName->setFocus();
    data::Abort();
  }
}

// Recognises a duplicate profile name by the code 9729 in the error text. Other errors return with
// action untouched, leaving them to the table's own handling. For a duplicate, daAbort ends the
// post after this message.
void TImportProfileForm::ProfileTablePostError(const std::exception& error, data::TDataAction& action) {
  if (std::string(error.what()).find("9729") == std::string::npos) return;
  ui::ShowError(QString::fromUtf8(kProfileExists));
  ProfileName->setFocus();
  action = data::daAbort;
}

void TImportProfileForm::OvcAttachedButton2Click() {
  ui::TOpenDialog dialog;
  dialog.Filter = QStringLiteral("Text Files (*.txt);;All Files (*)");
  if (!dialog.Execute()) return;
  try {
    // The record must be in edit mode before a field can be set. The new path is not posted here,
    // so it remains an unsaved edit.
    ProfileTable.Edit();
    ProfileTable.FieldByName("ImportFrom").SetAsString(dialog.FileName.toStdString());
  } catch (const std::exception& e) {
    ui::ShowError(QString::fromUtf8(e.what()));
  }
}

void TImportProfileForm::BitBtn1Click() {
  const std::string path = ImportPath();
  TImportTextFile file;
  // Opened just to test the path, so a bad one gives the same message as the import does. It is
  // closed again before the viewer opens the file by its path.
  if (!file.Open(path)) {
    ui::ShowError(QString::fromUtf8(kErrorOpeningInput));
    return;
  }
  file.Close();
  TTextFileViewerForm viewer(this);
  viewer.OpenFile(QString::fromStdString(path));
  viewer.ShowModal();
}

std::string TImportProfileForm::ImportPath() {
  // Text still being typed is not in the record yet; UpdateRecord moves it there without posting.
  // That applies while editing or inserting, so the state is tested first. A closed table gives an
  // empty path, which callers treat as no file.
  if (ProfileTable.State() == data::dsEdit || ProfileTable.State() == data::dsInsert) ProfileTable.UpdateRecord();
  if (!ProfileTable.Active()) return {};
  return TrimControls(ProfileTable.FieldByName("ImportFrom").AsString());
}

// Takes in unsaved edits as ImportPath() does. With the table closed it returns one 0 to 0 span
// per item, so callers can still index the result by item.
std::vector<TColumnSpan> TImportProfileForm::Columns() {
  if (ProfileTable.State() == data::dsEdit || ProfileTable.State() == data::dsInsert) ProfileTable.UpdateRecord();
  if (!ProfileTable.Active()) return std::vector<TColumnSpan>(items_.size());
  return ReadColumns(ProfileTable, items_);
}

}  // namespace cataloging
