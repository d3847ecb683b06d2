/*
 * Builds the dialog that edits one catalog's options directly in its CatalogConfigs record. Each
 * check box and the combo box are tied to a field of Table through Source, so the form copies no
 * values itself. The two archive buttons write to the same fields, and SaveBtnClick posts the
 * record. Table must already be open on the record and in edit state when the buttons are used.
 */
#include "app/catalog_options_form.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

#include "ui/db_check_box.h"
#include "ui/db_combo_box.h"
#include "ui/message_box.h"

namespace app {
namespace {

constexpr const char* kErrorSaving = "Error Saving Options To Disk";

// Pairs the text shown beside a check box with the CatalogConfigs field it edits; the field name
// also becomes the widget's object name.
struct TOption {
  const char* Caption;
  const char* Field;
};

constexpr TOption kCatalogingOptions[] = {
    {"Warn If Disk Exists", "WarnIfExists"},
    {"Suggest Volume Label", "SuggestVol"},
    {"Volume Label Aliases", "Aliases"},
    {"Comment Override From Disk", "CommentOverrideFromDisk"},
    {"Auto Edit Disk Comments", "AutoEditDiskComments"},
    {"Auto Edit File Comments", "AutoEditFileComments"},
    {"Selective Cataloging", "SelectiveCataloging"},
    {"TFI Selective Cataloging", "TfiSelectiveCataloging"},
    {"Selective Cataloging Autotag", "SelectiveCatAutotag"},
    {"Maintain Activity Log", "KeepActivityLog"},
};

constexpr TOption kArchiveOptions[] = {
    {"Handle ARJ Multi-Disks", "HandleArjMultiDisks"},
    {"Handle SFX Archives", "DoSfxArchives"},
    {"Get Main Archive Comment", "GetMainComment"},
    {"Copy Main Archive Comment", "CopyMainComment"},
    {"Handle FILE_ID.DIZ Comments", "UseDiz"},
    {"Override With FILE_ID.DIZ", "DizOverride"},
};

// Runs parallel to kArchiveFields, and the constructor pairs the two by index: "Hyper" goes with
// DoHYP, "LHArc" with DoLZH and "LARC" with DoLZS. A new format must go at the same position in
// both lists, and the array sizes in the header must grow with them.
constexpr const char* kArchiveCaptions[] = {"ARC", "ARJ", "DWC", "Hyper", "LBR", "LHArc", "LARC",
                                            "PAK", "RAR", "SQZ", "ZIP", "ZOO", "Windows CAB"};

}  // namespace

const std::array<const char*, 13> TCatalogOptionsForm::kArchiveFields = {
    "DoARC", "DoARJ", "DoDWC", "DoHYP", "DoLBR", "DoLZH", "DoLZS", "DoPAK", "DoRAR", "DoSQZ", "DoZIP", "DoZOO", "DoCAB"};

TCatalogOptionsForm::TCatalogOptionsForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("CatalogOptionsForm"));
  setWindowTitle(QStringLiteral("Catalog Options"));
  SetHelpContext(15);
  // Source is connected to the table before any control is attached to it. The table itself may
  // still be closed here, since the opener opens it later.
  Source.SetDataSet(&Table);

  CatalogPanel = new QLabel(this);
  CatalogPanel->setObjectName(QStringLiteral("CatalogPanel"));
  CatalogPanel->setAlignment(Qt::AlignCenter);
  CatalogPanel->setFrameShape(QFrame::Panel);
  CatalogPanel->setFrameShadow(QFrame::Sunken);

  // Builds one bound check box. The group box is passed as parent so that it owns the box, and the
  // option is only read during the call, which lets the format loop pass a temporary.
  auto checkBox = [this](const TOption& option, QWidget* parent) {
    auto* box = new ui::TDBCheckBox(QString::fromUtf8(option.Caption), parent);
    box->setObjectName(QString::fromUtf8(option.Field));
    box->SetDataSource(&Source);
    box->SetDataField(option.Field);
    return box;
  };

  auto* cataloging = new QGroupBox(QStringLiteral("Cataloging Options"), this);
  auto* catalogingLayout = new QVBoxLayout(cataloging);
  for (const TOption& option : kCatalogingOptions) catalogingLayout->addWidget(checkBox(option, cataloging));
  catalogingLayout->addStretch(1);

  auto* archives = new QGroupBox(QStringLiteral("Archive Processing Options"), this);
  auto* archivesLayout = new QVBoxLayout(archives);
  archivesLayout->addWidget(new QLabel(QStringLiteral("Expand Archives"), archives));
  ExpandArchives = new ui::TDBComboBox(archives);
  ExpandArchives->setObjectName(QStringLiteral("ExpandArchives"));
  // These texts are also the values used for the field: CreateCatalogConfigRecord stores "Never"
  // for a new catalog, so rewording an item would part it from records already saved.
  ExpandArchives->addItems({QStringLiteral("Always"), QStringLiteral("Never"), QStringLiteral("On Demand")});
  ExpandArchives->SetDataSource(&Source);
  ExpandArchives->SetDataField("ExpandArchives");
  archivesLayout->addWidget(ExpandArchives);
  for (const TOption& option : kArchiveOptions) archivesLayout->addWidget(checkBox(option, archives));
  archivesLayout->addStretch(1);

  auto* formats = new QGroupBox(QStringLiteral("Archive Formats To Process If Necessary"), this);
  auto* formatsLayout = new QGridLayout(formats);
  for (size_t i = 0; i < kArchiveFields.size(); ++i) {
    ArchiveBoxes[i] = checkBox({kArchiveCaptions[i], kArchiveFields[i]}, formats);
    // Fills two columns row by row: i = 5 lands in row 2, column 1, and the thirteenth box (i =
    // 12) in row 6, column 0.
    formatsLayout->addWidget(ArchiveBoxes[i], static_cast<int>(i / 2), static_cast<int>(i % 2));
  }
  SelectAllBtn = new QPushButton(QStringLiteral("Select &All Archive Formats"), formats);
  ClearAllBtn = new QPushButton(QStringLiteral("&Clear All Archive Formats"), formats);
  // Rows 0 to 6 are taken by the 13 boxes, so the buttons start at row 7 and span both columns. A
  // fifteenth format would need row 7 and push them down.
  formatsLayout->addWidget(SelectAllBtn, 7, 0, 1, 2);
  formatsLayout->addWidget(ClearAllBtn, 8, 0, 1, 2);
  connect(SelectAllBtn, &QPushButton::clicked, this, [this] { SelectAllBtnClick(); });
  connect(ClearAllBtn, &QPushButton::clicked, this, [this] { ClearAllBtnClick(); });

  SaveBtn = new QPushButton(QStringLiteral("&Save Options"), this);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  SetDefaultButton(SaveBtn);
  SetCancelButton(CancelBtn);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  connect(SaveBtn, &QPushButton::clicked, this, [this] { SaveBtnClick(); });

  auto* groups = new QHBoxLayout;
  groups->addWidget(cataloging);
  groups->addWidget(archives);
  groups->addWidget(formats);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(SaveBtn);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(HelpBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(CatalogPanel);
  layout->addLayout(groups);
  layout->addLayout(buttons);
}

TCatalogOptionsForm::~TCatalogOptionsForm() {
  // The controls go first, so none of them follows the table as it closes.
  Source.SetDataSet(nullptr);
  // An exception leaving a destructor would end the program, so a failed close is dropped.
  try {
    Table.Close();
  } catch (const std::exception&) {
  }
}

// A failed post leaves the dialog open with no result set, so the user can try again or cancel.
// Only a successful post closes it with mrOk.
void TCatalogOptionsForm::SaveBtnClick() {
  try {
    Table.Post();
  } catch (const std::exception&) {
    ui::ShowError(QString::fromUtf8(kErrorSaving));
    return;
  }
  SetModalResult(ui::mrOk);
}

// Writes to the record's fields, not to the check boxes, so the record must be in edit state.
// Nothing is posted until SaveBtnClick.
void TCatalogOptionsForm::SelectAllBtnClick() {
  for (const char* field : kArchiveFields) Table.FieldByName(field).SetAsString("True");
}

void TCatalogOptionsForm::ClearAllBtnClick() {
  for (const char* field : kArchiveFields) Table.FieldByName(field).SetAsString("False");
}

}  // namespace app
