/*
 * Lets the user pick an old catalog's data file from a folder, name the new catalog and import it.
 * The folder tree and the file list are kept together by SetFolder, and the Convert button takes
 * the list's current item through file checks and a naming loop before anything is imported. The
 * import works on the program's current catalog, so the new name is made current first and the
 * previous one comes back if the import does not succeed.
 */
#include "tools/convert_form.h"

#include <QDir>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <memory>

#include "app/catalog_name.h"
#include "app/catalog_store.h"
#include "app/get_string_form.h"
#include "app/program_state.h"
#include "app/window_factory.h"
#include "platform/files.h"
#include "tools/old_catalog_format.h"
#include "ui/message_box.h"

namespace tools {
namespace {

constexpr const char* kExplanation =
    "Catalogs created by the DOS edition of Tallory from version 9.00 on, and by every Win16 edition, can be "
    "converted here.  A catalog of a DOS edition older than 9.00 must first be upgraded with a current DOS "
    "edition.  See the help for more notes.";

}  // namespace

TConvertForm::TConvertForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("ConvertForm"));
  setWindowTitle(QStringLiteral("Convert Tallory For DOS/Win16 Catalogs"));
  SetHelpContext(85);
  resize(640, 440);

  auto* explanation = new QLabel(QString::fromUtf8(kExplanation), this);
  explanation->setWordWrap(true);
  FolderModel = new QFileSystemModel(this);
  FolderModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  FolderModel->setRootPath(QStringLiteral("/"));
  FolderTree = new QTreeView(this);
  FolderTree->setObjectName(QStringLiteral("FolderTree"));
  FolderTree->setModel(FolderModel);
  for (int c = 1; c < FolderModel->columnCount(); ++c) FolderTree->hideColumn(c);
  FolderTree->header()->hide();
  // Moving in the tree refills the list through SetFolder, which may in turn move the tree; the
  // comparison at the end of SetFolder ends that circle.
  connect(FolderTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& index) { SetFolder(FolderModel->filePath(index)); });
  FileList = new QListWidget(this);
  FileList->setObjectName(QStringLiteral("FileList"));
  FileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FileList->setViewMode(QListView::IconMode);
  DosEdition = new QRadioButton(QStringLiteral("DOS Edition"), this);
  DosEdition->setObjectName(QStringLiteral("DosEdition"));
  DosEdition->setChecked(true);
  Win16Edition = new QRadioButton(QStringLiteral("Win16 Edition"), this);
  Win16Edition->setObjectName(QStringLiteral("Win16Edition"));
  auto* edition = new QGroupBox(QStringLiteral("Catalog Written By"), this);
  auto* editionLayout = new QHBoxLayout(edition);
  // Adding the radio buttons to this layout makes the group box their parent. Radio buttons with a
  // common parent exclude each other, so exactly one edition stays chosen.
  editionLayout->addWidget(DosEdition);
  editionLayout->addWidget(Win16Edition);
  editionLayout->addStretch(1);

  BitBtn1 = new QPushButton(QStringLiteral("&Convert"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  CloseBtn = new QPushButton(QStringLiteral("Close"), this);
  HelpBtn = new QPushButton(QStringLiteral("Help"), this);
  SetButtonResult(CloseBtn, ui::mrCancel);
  SetCancelButton(CloseBtn);
  SetHelpButton(HelpBtn);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });

  auto* root = new QVBoxLayout(this);
  root->addWidget(explanation);
  auto* views = new QHBoxLayout;
  views->addWidget(FolderTree, 1);
  views->addWidget(FileList, 1);
  root->addLayout(views, 1);
  root->addWidget(edition);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {BitBtn1, CloseBtn, HelpBtn}) buttons->addWidget(b);
  root->addLayout(buttons);
  RememberProperty(Win16Edition, "checked");
  RememberProperty(DosEdition, "checked");
}

// Shows a folder in both views, whether the call comes from the tree or from code. The folder is
// stored because list items hold bare file names, and BitBtn1Click needs it to build the full
// path.
void TConvertForm::SetFolder(const QString& folder) {
  folder_ = folder;
  FileList->clear();
  const QStringList names =
      QDir(folder).entryList({QStringLiteral("*.dta")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
  for (const QString& name : names) FileList->addItem(name);
  const QModelIndex index = FolderModel->index(folder);
  // Setting the current index fires currentChanged and so calls this method a second time; by then
  // the index is already equal and the calls stop. A folder the model does not know leaves the
  // tree as it is.
  if (index.isValid() && FolderTree->currentIndex() != index) FolderTree->setCurrentIndex(index);
}

void TConvertForm::BitBtn1Click() {
  QListWidgetItem* item = FileList->currentItem();
  if (item == nullptr || !item->text().endsWith(QLatin1String(".DTA"))) {
    ui::ShowError(QStringLiteral("Please Select A \"DTA\" File"));
    return;
  }
  const QString name = item->text();
  const std::string path = QDir(folder_).filePath(name).toStdString();
  const TOldCatalogFiles files = FindOldCatalogFiles(path);
  if (!platform::OsFileExists(files.Data)) {
    ui::ShowError(QStringLiteral("The Catalog Data File (.DTA) Is Missing"));
    return;
  }
  if (!platform::OsFileExists(files.Summary)) {
    ui::ShowError(QStringLiteral("The Catalog Summary File (.SUM) Is Missing"));
    return;
  }
  // The summary is checked only if the data file passes. A failed check ends the conversion before
  // a name is asked for, with no message from this method itself.
  if (!CheckOldDataFile(files.Data) || !CheckOldSummaryFile(files.Summary)) return;

  std::string catalog;
  // Cuts off the four characters of the extension, so MUSIC.DTA offers the name MUSIC.
  QString offered = name.chopped(4);
  while (catalog.empty()) {
    app::TGetStringForm prompt(this);
    prompt.SetPrompt(QStringLiteral("Enter A Name For This Catalog (20 Characters Max)"));
    prompt.SetMaxLength(20);
    prompt.SetText(offered);
    if (prompt.ShowModal() != ui::mrOk) return;
    // Keeps the text as typed, so a refused name appears again in the next prompt for correction.
    offered = prompt.ResultText();
    const std::string typed = app::TrimCatalogName(offered.toStdString());
    // A name that is empty after trimming just brings the prompt back without a message;
    // cancelling the prompt is the way out of the loop.
    if (typed.empty()) continue;
    if (!app::IsValidCatalogName(typed)) {
      ui::ShowError(QString::fromUtf8(app::kCatalogNameRefused.data(), app::kCatalogNameRefused.size()));
      continue;
    }
    if (app::CatalogExists(typed)) {
      ui::ShowError(QStringLiteral("A Catalog With This Name Already Exists - Please Try A New Name"));
      continue;
    }
    catalog = typed;
  }
  app::TProgramState& state = app::ProgramState();
  // ImportOldCatalog gets no name as an argument, so the target is set through the program state.
  // The old name is kept for the case that the import fails.
  const std::string kept = state.CurrentCatalogName;
  state.CurrentCatalogName = catalog;
  bool converted = false;
  try {
    converted = ImportOldCatalog(files, Win16Edition->isChecked() ? TOldEdition::Win16 : TOldEdition::Dos);
  } catch (const std::exception& e) {
    ui::ShowError(QString::fromUtf8(e.what()));
  }
  // Reached both when the import returns false and when it throws, since converted is still false
  // then. After a success the new catalog stays current.
  if (!converted) state.CurrentCatalogName = kept;
}

void RegisterConvertForm() {
  app::ToolWindows().Register(QStringLiteral("TConvertForm"), [](QWidget* owner) { return new TConvertForm(owner); });
}

}  // namespace tools
