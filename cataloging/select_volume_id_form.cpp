#include "cataloging/select_volume_id_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <exception>
#include <memory>

#include "app/catalog_store.h"
#include "app/get_string_form.h"
#include "app/program_state.h"
#include "app/progress_form.h"
#include "app/window_factory.h"
#include "cataloging/volume_uncataloger.h"
#include "platform/wildcard.h"
#include "ui/application.h"
#include "ui/cool_gauge.h"
#include "ui/message_box.h"

namespace cataloging {

TSelectVolumeIDForm::TSelectVolumeIDForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("SelectVolumeIDForm"));
  setWindowTitle(QStringLiteral("Select Volume(s) To UnCatalog"));
  auto* layout = new QVBoxLayout(this);
  Notebook = new QTabWidget(this);
  auto* first = new QWidget;
  auto* firstLayout = new QVBoxLayout(first);
  firstLayout->addWidget(new QLabel(QStringLiteral("Enter Volume Label Specification (Wildcards Permitted)")));
  VSpec = new QLineEdit;
  VSpec->setMaxLength(11);
  connect(VSpec, &QLineEdit::textEdited, this, [this](const QString& t) {
    const int at = VSpec->cursorPosition();
    VSpec->setText(t.toUpper());
    VSpec->setCursorPosition(at);
  });
  firstLayout->addWidget(VSpec);
  firstLayout->addStretch();
  Notebook->addTab(first, QStringLiteral("By Volume ID Specification"));
  auto* second = new QWidget;
  auto* secondLayout = new QHBoxLayout(second);
  CheckList = new QListWidget;
  secondLayout->addWidget(CheckList);
  auto* tagButtons = new QVBoxLayout;
  const auto addButton = [&](const char* caption, auto handler) {
    auto* b = new QPushButton(QString::fromLatin1(caption));
    connect(b, &QPushButton::clicked, this, handler);
    tagButtons->addWidget(b);
  };
  addButton("&Tag All", [this] { TagAll(true); });
  addButton("&Clear Tags", [this] { TagAll(false); });
  addButton("Tag &Several", [this] { TagSeveral(true); });
  addButton("&Untag Several", [this] { TagSeveral(false); });
  addButton("&Invert Tags", [this] { InvertTags(); });
  tagButtons->addStretch();
  secondLayout->addLayout(tagButtons);
  Notebook->addTab(second, QStringLiteral("Multi-Volume Selection"));
  connect(Notebook, &QTabWidget::currentChanged, this, [this] { NotebookPageChanged(); });
  layout->addWidget(Notebook);
  auto* buttons = new QHBoxLayout;
  BitBtn1 = new QPushButton(QStringLiteral("&Proceed"));
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    BitBtn1Click();
    SetModalResult(ui::mrOk);
  });
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  SetButtonResult(cancel, ui::mrCancel);
  auto* help = new QPushButton(QStringLiteral("&Help"));
  buttons->addStretch();
  buttons->addWidget(BitBtn1);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  layout->addLayout(buttons);
}

void TSelectVolumeIDForm::showEvent(QShowEvent* event) {
  FormShow();
  ui::TForm::showEvent(event);
}

void TSelectVolumeIDForm::FormShow() {
  KeepLog = TVolumeUncataloger::ReadKeepLog();
  ListLoaded = false;
  if (ForCommentEditor) setWindowTitle(QStringLiteral("Select Volume(s) For File Comment Editor"));
  VSpec->setFocus();
}

void TSelectVolumeIDForm::NotebookPageChanged() {
  if (ListLoaded || Notebook->currentIndex() != 1) return;
  ui::TBusyCursor busy;
  try {
    for (const std::string& label : TVolumeUncataloger::VolumesMatching({"*"})) {
      auto* item = new QListWidgetItem(QString::fromStdString(label), CheckList);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(Qt::Unchecked);
    }
  } catch (const std::exception& e) {
    ui::ShowError(QString::fromUtf8(e.what()));
  }
  ListLoaded = true;
  if (CheckList->count() > 0) CheckList->setCurrentRow(0);
}

void TSelectVolumeIDForm::TagAll(bool on) {
  for (int i = 0; i < CheckList->count(); ++i) CheckList->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void TSelectVolumeIDForm::InvertTags() {
  for (int i = 0; i < CheckList->count(); ++i) {
    QListWidgetItem* item = CheckList->item(i);
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  }
}

void TSelectVolumeIDForm::TagSeveral(bool on) {
  app::TGetStringForm ask(this);
  ask.setWindowTitle(QStringLiteral("Information Needed"));
  ask.SetPrompt(on ? QStringLiteral("Enter VolumeSpec To Tag") : QStringLiteral("Enter VolumeSpec To UnTag"));
  ask.SetUpperCase(true);
  if (ask.ShowModal() != ui::mrOk) return;
  const std::string spec = ask.ResultText().toStdString();
  ui::TBusyCursor busy;
  for (int i = 0; i < CheckList->count(); ++i) {
    QListWidgetItem* item = CheckList->item(i);
    if (platform::MatchesMask(item->text().toStdString(), spec))
      item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
}

QStringList TSelectVolumeIDForm::ChosenSpecs(bool askForAll, bool& go) const {
  go = true;
  QStringList specs;
  if (Notebook->currentIndex() == 0) {
    QString spec = VSpec->text().trimmed().isEmpty() ? QStringLiteral("*") : VSpec->text();
    if (askForAll && spec == QLatin1String("*") &&
        !ui::AskYesNo(QStringLiteral("Do You Really Want To UnCatalog All Disks And Files?"))) {
      go = false;
      return {};
    }
    specs << spec;
  } else {
    for (int i = 0; i < CheckList->count(); ++i)
      if (CheckList->item(i)->checkState() == Qt::Checked) specs << CheckList->item(i)->text();
  }
  return specs;
}

void TSelectVolumeIDForm::BitBtn1Click() {
  if (ForCommentEditor)
    OpenCommentEditor();
  else
    Uncatalog();
}

void TSelectVolumeIDForm::Uncatalog() {
  bool go = true;
  const QStringList specs = ChosenSpecs(true, go);
  if (!go) return;
  std::vector<std::string> list;
  for (const QString& s : specs) list.push_back(s.toStdString());
  app::TProgressForm& progress = app::ProgressForm();
  progress.ShowForm(QStringLiteral("UnCataloging Selected Disk(s)"), false);
  ui::ProcessMessages();
  TVolumeUncataloger uncataloger;
  uncataloger.AfterFileRowsDeleted = AfterFileRowsDeleted;
  uncataloger.OnProgress = [&](int percent) {
    progress.ProgressBar->StoreProgress(percent);
    ui::ProcessMessages();
  };
  try {
    uncataloger.Uncatalog(list, KeepLog,
                          Notebook->currentIndex() == 0 ? TVolumeUncataloger::TChoice::Masks
                                                        : TVolumeUncataloger::TChoice::Labels);
  } catch (const std::exception& e) {
    progress.HideForm();
    ui::ShowError(QString::fromUtf8(e.what()));
    return;
  }
  progress.HideForm();
}

void TSelectVolumeIDForm::OpenCommentEditor() {
  auto* form = app::ToolWindows().Create(QStringLiteral("TEditFileCommentForm"), this);
  std::unique_ptr<ui::TForm> editor(form);
  auto* contract = dynamic_cast<app::TEditFileCommentWindow*>(form);
  if (contract == nullptr) return;
  bool go = true;
  app::TFileCommentFilter filter;
  filter.FilterMode = 1;
  for (const QString& s : ChosenSpecs(false, go)) filter.FilterSpecs.push_back(s.toStdString());
  const app::TProgramState& state = app::ProgramState();
  try {
    contract->SetUp(state.SystemFolder, state.CatalogFolder, app::CatalogTableName(state.CurrentCatalogName),
                    filter);
    ui::TBusyCursor busy;
    contract->OpenCatalogTable();
  } catch (const std::exception&) {
    editor.reset();
    ui::ShowError(QStringLiteral("An Error Occurred While Trying To Set Up To Edit The File Comments"));
    return;
  }
  contract->CalculateColumnWidths();
  editor->ShowModal();
}

void RegisterSelectVolumeIDForm() {
  app::CatalogingWindows().Register(QStringLiteral("TSelectVolumeIDForm"),
                                    [](QWidget* owner) { return new TSelectVolumeIDForm(owner); });
}

}  // namespace cataloging
