#include "cataloging/resize_warning_form.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "app/catalog_restructure.h"
#include "app/program_state.h"
#include "app/progress_form.h"
#include "ui/application.h"
#include "ui/cool_gauge.h"
#include "ui/message_box.h"

namespace cataloging {
namespace {

constexpr const char* kCaption = "Catalog Item Size Re-Adjustment(s) Required";
constexpr const char* kMemo1 =
    "Some of the information that Tallory has been instructed to catalog from this disk \n"
    "will not fit into your catalog based on the current length settings for filename, folder \n"
    "name and archive id.\n"
    "\n"
    "The details are shown below.";
constexpr const char* kMemo2 =
    "If you would like, Tallory can re-adjust your catalog settings so that they will \n"
    "accommodate the information being cataloged from this disk.\n"
    "\n"
    "Indicate your choice by selecting the appropriate option below.";
constexpr const char* kNoConfigRecord = "Cannot Find This Catalog's Configuration Record To Modify";
constexpr const char* kErrorRetrieving = "Error Retrieving Catalog Configuration";
constexpr const char* kAdjusting = "Adjusting Catalog Table To Accommodate New Settings";
constexpr const char* kErrorRestructuring = "Error Restructuring Catalog File - You May Need To Restore A Backup Copy";
constexpr const char* kErrorUpdatingConfig = "Error Updating Catalog Configuration";
constexpr int kHelpTopic = 57;

QLabel* BoldText(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

QLabel* ValuePanel(const char* name, QWidget* parent) {
  auto* panel = new QLabel(QStringLiteral("0"), parent);
  panel->setObjectName(QString::fromUtf8(name));
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Sunken);
  panel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  panel->setMinimumWidth(80);
  return panel;
}

int PanelNumber(const QLabel* panel) { return panel->text().trimmed().toInt(); }

void CloseQuietly(query::TIsamTable& table) {
  try {
    if (table.State() == data::dsEdit || table.State() == data::dsInsert) table.Cancel();
    table.Close();
  } catch (const std::exception&) {
    // Leaving after a failure already reported.
  }
}

}  // namespace

app::TNameFieldLengths ResizedLengths(const app::TNameFieldLengths& table, const app::TNameFieldLengths& configured,
                                      const app::TNameFieldLengths& found) {
  return {std::max({table.FileName, configured.FileName, found.FileName}),
          std::max({table.FolderName, configured.FolderName, found.FolderName}),
          std::max({table.ArchiveID, configured.ArchiveID, found.ArchiveID})};
}

TResizeWarningForm::TResizeWarningForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("ResizeWarningForm"));
  setWindowTitle(QString::fromUtf8(kCaption));
  SetHelpContext(kHelpTopic);
  Memo1 = BoldText(kMemo1, this);
  Memo2 = BoldText(kMemo2, this);

  CatalogFileNameLengthPanel = ValuePanel("CatalogFileNameLengthPanel", this);
  FoundFileNameLengthPanel = ValuePanel("FoundFileNameLengthPanel", this);
  CatalogFolderNameLengthPanel = ValuePanel("CatalogFolderNameLengthPanel", this);
  FoundFolderNameLengthPanel = ValuePanel("FoundFolderNameLengthPanel", this);
  CatalogArchiveIDLengthPanel = ValuePanel("CatalogArchiveIDLengthPanel", this);
  FoundArchiveIDLengthPanel = ValuePanel("FoundArchiveIDLengthPanel", this);
  Panel3 = new QLabel(QStringLiteral("To Be Cataloged"), this);
  Panel3->setAlignment(Qt::AlignCenter);
  auto* yourCatalog = new QLabel(QStringLiteral("Your Catalog"), this);
  yourCatalog->setAlignment(Qt::AlignCenter | Qt::AlignBottom);
  auto* longest = new QLabel(QStringLiteral("Longest"), this);
  longest->setAlignment(Qt::AlignCenter);
  auto* table = new QGridLayout;
  table->setHorizontalSpacing(16);
  table->addWidget(yourCatalog, 0, 1, 2, 1);
  table->addWidget(Panel3, 0, 2);
  table->addWidget(longest, 1, 2);
  const char* rows[] = {"Filename", "Folder Name", "Archive ID"};
  QLabel* panels[3][2] = {{CatalogFileNameLengthPanel, FoundFileNameLengthPanel},
                          {CatalogFolderNameLengthPanel, FoundFolderNameLengthPanel},
                          {CatalogArchiveIDLengthPanel, FoundArchiveIDLengthPanel}};
  for (int r = 0; r < 3; ++r) {
    table->addWidget(new QLabel(QString::fromUtf8(rows[r]), this), r + 2, 0);
    table->addWidget(panels[r][0], r + 2, 1);
    table->addWidget(panels[r][1], r + 2, 2);
  }
  auto* centred = new QHBoxLayout;
  centred->addStretch(1);
  centred->addLayout(table);
  centred->addStretch(1);

  BitBtn1 = new QPushButton(QStringLiteral("&Adjust Settings"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  SetDefaultButton(BitBtn1);
  SetCancelButton(CancelBtn);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {BitBtn1, CancelBtn, HelpBtn}) buttons->addWidget(b);
  buttons->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 12, 16, 12);
  layout->setSpacing(10);
  layout->addWidget(Memo1);
  layout->addLayout(centred);
  layout->addWidget(Memo2);
  layout->addLayout(buttons);
  setFixedSize(sizeHint());
}

void TResizeWarningForm::ShowLengths(const app::TNameFieldLengths& configured, const app::TNameFieldLengths& found) {
  CatalogFileNameLengthPanel->setText(QString::number(configured.FileName));
  CatalogFolderNameLengthPanel->setText(QString::number(configured.FolderName));
  CatalogArchiveIDLengthPanel->setText(QString::number(configured.ArchiveID));
  FoundFileNameLengthPanel->setText(QString::number(found.FileName));
  FoundFolderNameLengthPanel->setText(QString::number(found.FolderName));
  FoundArchiveIDLengthPanel->setText(QString::number(found.ArchiveID));
}

app::TNameFieldLengths TResizeWarningForm::PanelLengths(bool found) const {
  if (found)
    return {PanelNumber(FoundFileNameLengthPanel), PanelNumber(FoundFolderNameLengthPanel),
            PanelNumber(FoundArchiveIDLengthPanel)};
  return {PanelNumber(CatalogFileNameLengthPanel), PanelNumber(CatalogFolderNameLengthPanel),
          PanelNumber(CatalogArchiveIDLengthPanel)};
}

app::TNameFieldLengths TResizeWarningForm::TableLengths() {
  Table.UpdateFieldDefs();
  const data::TFieldDefs& defs = Table.FieldDefs();
  const auto size = [&defs](const char* name) {
    const int i = defs.IndexOf(name);
    return i < 0 ? 0 : defs[i].Size;
  };
  return {size("FileName"), size("FolderName"), size("ArchiveID")};
}

void TResizeWarningForm::TableRestructureProgress(int percentDone) {
  app::ProgressForm().ProgressBar->StoreProgress(percentDone);
  ui::ProcessMessages();
}

void TResizeWarningForm::BitBtn1Click() {
  const app::TProgramState& program = app::ProgramState();
  try {
    ConfigTable.Close();
    ConfigTable.SetDatabaseName(program.SystemFolder);
    ConfigTable.SetTableName("CatalogConfigs");
    ConfigTable.Open();
    ConfigTable.BeginKeyEntry();
    ConfigTable.FieldByName("CatalogName").SetAsString(program.CurrentCatalogName);
    if (!ConfigTable.SeekKey()) {
      CloseQuietly(ConfigTable);
      ui::ShowError(QString::fromUtf8(kNoConfigRecord));
      SetModalResult(ui::mrCancel);
      return;
    }
  } catch (const std::exception&) {
    CloseQuietly(ConfigTable);
    ui::ShowError(QString::fromUtf8(kErrorRetrieving));
    SetModalResult(ui::mrCancel);
    return;
  }
  app::TProgressForm& progress = app::ProgressForm();
  bool restructured = false;
  try {
    Table.Close();
    const app::TNameFieldLengths lengths = ResizedLengths(TableLengths(), PanelLengths(false), PanelLengths(true));
    ConfigTable.Edit();
    ConfigTable.FieldByName("FileNameFieldLength").SetAsInteger(lengths.FileName);
    ConfigTable.FieldByName("FolderNameFieldLength").SetAsInteger(lengths.FolderName);
    ConfigTable.FieldByName("ArchiveIDFieldLength").SetAsInteger(lengths.ArchiveID);
    progress.ShowForm(QString::fromUtf8(kAdjusting), false);
    app::RestructureCatalogTable(Table, 0, nullptr, &lengths, [this](int percent) { TableRestructureProgress(percent); });
    progress.HideForm();
    restructured = true;
  } catch (const std::exception&) {
    progress.HideForm();
    CloseQuietly(ConfigTable);
    ui::ShowError(QString::fromUtf8(kErrorRestructuring));
  }
  // The record was closed unsaved: nothing is left to store.
  if (!restructured) {
    ui::ShowError(QString::fromUtf8(kErrorUpdatingConfig));
    SetModalResult(ui::mrCancel);
    return;
  }
  try {
    ConfigTable.Post();
    ConfigTable.Close();
  } catch (const std::exception&) {
    CloseQuietly(ConfigTable);
    ui::ShowError(QString::fromUtf8(kErrorUpdatingConfig));
    SetModalResult(ui::mrCancel);
    return;
  }
  SetModalResult(ui::mrOk);
}

}  // namespace cataloging
