#include "cataloging/selective_catalog_form.h"

#include <QFontMetrics>
#include <QFrame>
#include <QPushButton>
#include <QRadioButton>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include "app/catalog_store.h"
#include "app/program_state.h"
#include "app/progress_form.h"
#include "cataloging/selective_catalog_tag_criteria_form.h"
#include "ui/application.h"
#include "ui/cool_gauge.h"
#include "ui/db_grid.h"
#include "ui/message_box.h"

namespace cataloging {
namespace {

constexpr const char* kCaption = "Selective Cataloging";
constexpr const char* kErrorTagging = "An Error Occurred While Tagging Records - Operation Not Completed";
constexpr const char* kCannotOpenCatalog = "Unable To Open Current Catalog File For Comparison Purposes";
constexpr int kHelpTopic = 59;
constexpr int kMinWidth = 600;
constexpr int kMinHeight = 200;
constexpr int kRowHeight = 21;
constexpr int kButtonRowHeight = 41;
constexpr int kNarrowColumnPixels = 64;
constexpr int kColumnPadPixels = 6;
// Left edges of the eight buttons, counted back from the row's right edge.
constexpr int kButtonOffsets[8] = {568, 509, 438, 359, 276, 206, 128, 58};
const QColor kNavy(0, 0, 128);

}  // namespace

TSelectiveCatalogForm::TSelectiveCatalogForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("SelectiveCatalogForm"));
  setWindowTitle(QString::fromUtf8(kCaption));
  SetHelpContext(kHelpTopic);
  SetStoreSection(QStringLiteral("TSelectiveCatalogForm"));
  SetStorePlacement(true);
  setSizeGripEnabled(true);
  setMinimumSize(kMinWidth, kMinHeight);
  resize(760, 420);
  NewDataTable.SetTableName("New");

  SelectionTable = new ui::TDBGrid(this);
  SelectionTable->setObjectName(QStringLiteral("SelectionTable"));
  SelectionTable->SetDataSource(&DataSource1);
  const auto column = [this](const char* field, const char* title, int width) -> ui::TDBGridColumn& {
    ui::TDBGridColumn& c = SelectionTable->AddColumn(field, QString::fromUtf8(title), width);
    c.TitleColor = kNavy;
    c.ReadOnly = true;
    return c;
  };
  ui::TDBGridColumn& tagged = column("Tagged", "Tagged", 46);
  tagged.ReadOnly = false;
  tagged.CheckBox = true;
  for (auto [field, title] : {std::pair{"FileName", "File Name"}, std::pair{"FolderName", "Folder Name"},
                              std::pair{"ArchiveID", "Archive ID"}})
    column(field, title, 70).MaxChars = 250;
  ui::TDBGridColumn& size = column("FileSize", "File Size", 100);
  size.Alignment = Qt::AlignRight | Qt::AlignVCenter;
  size.Picture = "###,###,###,###,###";
  column("DateModified", "File Date", 76).Picture = "dd nnn yyyy";
  // Wide enough for the time with its AM/PM in the grid's font.
  const int timeWidth = SelectionTable->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00 PM")) + 12;
  column("TimeModified", "File Time", std::max(76, timeWidth)).Picture = "hh:mm:ss tt";
  SelectionTable->ApplyColumns();
  SelectionTable->SetRowHeight(kRowHeight);
  SelectionTable->SetAlwaysEditing(true);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(kButtonRowHeight);
  const auto button = [this](const char* text, const char* name) {
    auto* b = new QPushButton(QString::fromUtf8(text), Panel1);
    b->setObjectName(QString::fromUtf8(name));
    return b;
  };
  TagAllBtn = button("&Tag All", "TagAllBtn");
  ClearTagsBtn = button("&Clear Tags", "ClearTagsBtn");
  TagSeveralBtn = button("Tag &Several", "TagSeveralBtn");
  UntagSeveralBtn = button("&Untag Several", "UntagSeveralBtn");
  InvertTagsBtn = button("&Invert Tags", "InvertTagsBtn");
  ProceedBtn = button("&Proceed", "ProceedBtn");
  CancelBtn = button("Cancel", "CancelBtn");
  HelpBtn = button("&Help", "HelpBtn");
  SetCancelButton(CancelBtn);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  connect(TagAllBtn, &QPushButton::clicked, this, [this] { TagAllBtnClick(); });
  connect(ClearTagsBtn, &QPushButton::clicked, this, [this] { ClearTagsBtnClick(); });
  connect(InvertTagsBtn, &QPushButton::clicked, this, [this] { InvertTagsBtnClick(); });
  connect(TagSeveralBtn, &QPushButton::clicked, this, [this] { TagSeveralBtnClick(); });
  connect(UntagSeveralBtn, &QPushButton::clicked, this, [this] { UntagSeveralBtnClick(); });
  connect(ProceedBtn, &QPushButton::clicked, this, [this] { ProceedBtnClick(); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(SelectionTable, 1);
  layout->addWidget(Panel1);
  FormShow();
}

TSelectiveCatalogForm::~TSelectiveCatalogForm() { SelectionTable->SetDataSource(nullptr); }

void TSelectiveCatalogForm::WidenNameColumns(int fileNamePixels, int folderNamePixels, int archiveIdPixels) {
  const int widths[3] = {fileNamePixels, folderNamePixels, archiveIdPixels};
  for (int i = 0; i < 3; ++i)
    if (widths[i] > kNarrowColumnPixels) SelectionTable->Column(i + 1).Width = widths[i] + kColumnPadPixels;
  SelectionTable->ApplyColumns();
}

void TSelectiveCatalogForm::showEvent(QShowEvent* event) {
  ui::TForm::showEvent(event);
  FormShow();
}

void TSelectiveCatalogForm::resizeEvent(QResizeEvent* event) {
  ui::TForm::resizeEvent(event);
  FormResize();
}

void TSelectiveCatalogForm::FormShow() {
  const app::TProgramState& program = app::ProgramState();
  CatalogTable.SetDatabaseName(program.CatalogFolder);
  CatalogTable.SetTableName(app::CatalogTableName(program.CurrentCatalogName));
}

void TSelectiveCatalogForm::FormResize() {
  const int width = Panel1->width();
  QPushButton* buttons[8] = {TagAllBtn,     ClearTagsBtn, TagSeveralBtn, UntagSeveralBtn,
                             InvertTagsBtn, ProceedBtn,   CancelBtn,     HelpBtn};
  for (int i = 0; i < 8; ++i) {
    const int next = i + 1 < 8 ? kButtonOffsets[i + 1] : 0;
    buttons[i]->setGeometry(width - kButtonOffsets[i], 8, kButtonOffsets[i] - next - 4, 25);
  }
}

void TSelectiveCatalogForm::BulkTag(const QString& caption, const std::function<void(TSelectiveTagger&)>& walk) {
  if (NewDataTable.IsEmpty()) return;
  auto busy = std::make_unique<ui::TBusyCursor>();
  const data::TBookmark current = NewDataTable.GetBookmark();
  NewDataTable.DisableControls();
  app::TProgressForm& progress = app::ProgressForm();
  progress.ShowForm(caption, false);
  setEnabled(false);
  TSelectiveTagger tagger(NewDataTable);
  int lastPercent = -1;
  tagger.OnRow = [&](int row, int count) {
    const int percent = count > 0 ? row * 100 / count : 100;
    if (percent > lastPercent) {
      lastPercent = percent;
      progress.ProgressBar->StoreProgress(percent);
    }
    ui::ProcessMessages();
  };
  try {
    walk(tagger);
  } catch (const std::exception&) {
    busy.reset();
    ui::WarningSound();
    ui::MessageDlg(QString::fromUtf8(kErrorTagging), ui::TMsgType::Error, ui::mbOKOnly);
  }
  try {
    if (NewDataTable.State() == data::dsEdit) NewDataTable.Cancel();
    NewDataTable.GotoBookmark(current);
  } catch (const std::exception&) {
    // The row may be gone; the grid stays where the walk ended.
  }
  NewDataTable.EnableControls();
  setEnabled(true);
  progress.HideForm();
  busy.reset();
  SelectionTable->setFocus();
}

void TSelectiveCatalogForm::TagByFileSpec(const std::string& spec, TTagAction action, const QString& caption) {
  BulkTag(caption, [&](TSelectiveTagger& tagger) { tagger.TagByFileSpec(spec, action); });
}

void TSelectiveCatalogForm::TagInCatalog(TTagAction action, const QString& caption) {
  try {
    CatalogTable.Open();
  } catch (const std::exception&) {
    ui::WarningSound();
    ui::MessageDlg(QString::fromUtf8(kCannotOpenCatalog), ui::TMsgType::Error, ui::mbOKOnly);
    return;
  }
  BulkTag(caption, [&](TSelectiveTagger& tagger) { tagger.TagInCatalog(CatalogTable, CatalogLabel, action); });
  try {
    CatalogTable.Close();
  } catch (const std::exception&) {
  }
}

void TSelectiveCatalogForm::TagAllBtnClick() {
  TagByFileSpec({}, TTagAction::Tag, QStringLiteral("Tagging All Files"));
}

void TSelectiveCatalogForm::ClearTagsBtnClick() {
  TagByFileSpec({}, TTagAction::Untag, QStringLiteral("UnTagging All Files"));
}

void TSelectiveCatalogForm::InvertTagsBtnClick() {
  TagByFileSpec({}, TTagAction::Invert, QStringLiteral("Inverting Tagged Status Of All Files"));
}

void TSelectiveCatalogForm::TagSeveralBtnClick() { TagSeveral(false); }

void TSelectiveCatalogForm::UntagSeveralBtnClick() { TagSeveral(true); }

void TSelectiveCatalogForm::TagSeveral(bool untag) {
  auto criteria = std::make_unique<TSelectiveCatalogTagCriteriaForm>(this);
  criteria->SetUntag(untag);
  if (criteria->ShowModal() != ui::mrOk) return;
  criteria->hide();
  const TTagAction action = untag ? TTagAction::Untag : TTagAction::Tag;
  if (criteria->InCatalogBtn->isChecked()) {
    criteria.reset();
    TagInCatalog(action, untag ? QStringLiteral("UnTagging Files Presently In Catalog")
                               : QStringLiteral("Tagging Files Presently In Catalog"));
    return;
  }
  const std::string spec = criteria->Filespec->text().trimmed().toStdString();
  criteria.reset();
  if (spec.empty() || spec.find(':') != std::string::npos) return;
  TagByFileSpec(spec, action, untag ? QStringLiteral("UnTagging Files According To Filespec Given")
                                    : QStringLiteral("Tagging Files According To Filespec Given"));
}

void TSelectiveCatalogForm::ProceedBtnClick() {
  SelectionTable->CommitEdit();
  if (NewDataTable.State() == data::dsEdit || NewDataTable.State() == data::dsInsert) NewDataTable.Post();
  SetModalResult(ui::mrOk);
}

}  // namespace cataloging
