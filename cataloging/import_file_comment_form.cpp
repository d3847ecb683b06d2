/*
 * Builds the window that imports file comments from a fixed-column text file and drives an import
 * from click to result. The profile on screen supplies path, columns and criteria; BitBtn3Click
 * checks them, hands them to a TFileCommentImport and lets its callbacks feed the counters. The
 * progress callback also processes window messages, which is how the stop button works during a
 * run, reaching the import through running_. Afterwards the status panel offers Done and, if
 * comments changed, an editor for them; the pointer table behind it lasts until Done, or until the
 * window closes.
 */
#include "cataloging/import_file_comment_form.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <memory>

#include "app/catalog_store.h"
#include "app/program_state.h"
#include "app/tool_windows.h"
#include "app/window_factory.h"
#include "ui/application.h"
#include "ui/db_combo_box.h"
#include "ui/message_box.h"

namespace cataloging {
namespace {

QLabel* CounterPanel(QWidget* parent) {
  auto* panel = new QLabel(QStringLiteral("0"), parent);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Sunken);
  panel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  panel->setMinimumWidth(110);
  return panel;
}

}  // namespace

TImportFileCommentForm::TImportFileCommentForm(QWidget* parent)
    : TImportProfileForm(kCommentProfileItems, QStringLiteral("&Import Comments"), parent) {
  setObjectName(QStringLiteral("ImportFileCommentForm"));
  setWindowTitle(QStringLiteral("Import File Comments"));
  // The button belongs to the base class, which gets only its caption from here; the import behind
  // it is connected by this class.
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });

  auto* right = new QVBoxLayout;
  right->addWidget(GeneralFields());
  right->addLayout(ColumnTable());
  auto* criteriaRow = new QHBoxLayout;
  criteriaRow->addWidget(new QLabel(QStringLiteral("Comment Processing Options")));
  CmtProcCriteria = new ui::TDBComboBox(this);
  // The chosen text itself, not an index, is stored in the profile and later handed to the import
  // as Criteria, so rewording an item would leave saved profiles with a text that is no longer
  // offered.
  CmtProcCriteria->addItems({QString::fromUtf8(kDoNotOverwrite), QString::fromUtf8(kOverwriteExisting),
                             QString::fromUtf8(kAppendToExisting)});
  CmtProcCriteria->SetDataSource(&ProfileSource);
  CmtProcCriteria->SetDataField("CmtProcCriteria");
  criteriaRow->addWidget(CmtProcCriteria, 1);
  right->addLayout(criteriaRow);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {BitBtn1, BitBtn3, CloseBtn, HelpBtn}) buttons->addWidget(b);
  right->addLayout(buttons);

  StatusPanel = new QFrame(this);
  StatusPanel->setFrameShape(QFrame::StyledPanel);
  auto* status = new QGridLayout(StatusPanel);
  auto* caption = new QLabel(QStringLiteral("File Comment Import Progress"), StatusPanel);
  caption->setAlignment(Qt::AlignCenter);
  caption->setStyleSheet(QStringLiteral("font-weight: bold; color: navy;"));
  status->addWidget(caption, 0, 0, 1, 3);
  LinesReadPanel = CounterPanel(StatusPanel);
  MatchesFoundPanel = CounterPanel(StatusPanel);
  CommentsUpdatedPanel = CounterPanel(StatusPanel);
  int column = 0;
  // Each pair fills one grid column, caption in row 1 and counter in row 2. A fourth pair would
  // also need the spans of 3 in rows 0 and 3 widened.
  for (auto [text, panel] : {std::pair{"Lines Read", LinesReadPanel}, std::pair{"Matches Found", MatchesFoundPanel},
                             std::pair{"Comments Updated", CommentsUpdatedPanel}}) {
    status->addWidget(new QLabel(QString::fromUtf8(text)), 1, column, Qt::AlignCenter);
    status->addWidget(panel, 2, column);
    ++column;
  }
  auto* statusButtons = new QHBoxLayout;
  StopBtn = new QPushButton(QStringLiteral("&Stop Now"), StatusPanel);
  DoneBtn = new QPushButton(QStringLiteral("&Done"), StatusPanel);
  EditCmtsBtn = new QPushButton(QStringLiteral("&Edit Modified File Comments"), StatusPanel);
  for (QPushButton* b : {StopBtn, DoneBtn, EditCmtsBtn}) statusButtons->addWidget(b);
  status->addLayout(statusButtons, 3, 0, 1, 3);
  // Hidden one by one and not just with the panel: a child that was hidden explicitly stays hidden
  // when its parent is shown, so the panel can appear with Stop alone.
  DoneBtn->hide();
  EditCmtsBtn->hide();
  StatusPanel->hide();
  connect(StopBtn, &QPushButton::clicked, this, [this] { StopBtnClick(); });
  connect(DoneBtn, &QPushButton::clicked, this, [this] { DoneBtnClick(); });
  connect(EditCmtsBtn, &QPushButton::clicked, this, [this] { EditCmtsBtnClick(); });
  right->addWidget(StatusPanel);
  right->addStretch();

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(ProfilesPanel());
  layout->addLayout(right, 1);
}

// A window can be destroyed without having been closed, so the profiles are closed here too; after
// FormClose this is a second call, which CloseProfiles has to tolerate.
TImportFileCommentForm::~TImportFileCommentForm() { CloseProfiles(); }

void TImportFileCommentForm::showEvent(QShowEvent* event) {
  // A window hidden and shown again gets another show event, but the profiles are opened once.
  // FormShow sets the flag itself, so a direct call before the first show counts as well.
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
  TImportProfileForm::showEvent(event);
}

void TImportFileCommentForm::DoClose() { FormClose(); }

void TImportFileCommentForm::FormShow() {
  shown_ = true;
  OpenProfiles(PrepareCommentProfiles, FillCommentProfileDefaults);
}

void TImportFileCommentForm::FormClose() {
  CloseProfiles();
  DeleteImportCmtPtrs();
}

// The refusals come before the counters, the panel or the catalog are touched: first a missing
// path, then unusable columns, then a file that does not open.
void TImportFileCommentForm::BitBtn3Click() {
  const std::string path = ImportPath();
  if (path.empty()) {
    ui::ShowError(QStringLiteral("You Must Specify A File From Which To Import Comments"));
    return;
  }
  TCommentImportSettings settings;
  settings.Columns = Columns();
  // An empty text means the columns are acceptable; otherwise it is the message to show.
  const std::string refusal = CommentColumnsRefusal(settings.Columns);
  if (!refusal.empty()) {
    ui::ShowError(QString::fromStdString(refusal));
    return;
  }
  settings.SkipLines = ProfileTable.FieldByName("SkipLines").AsInteger();
  settings.Criteria = ProfileTable.FieldByName("CmtProcCriteria").AsString();
  TImportTextFile file;
  if (!file.Open(path)) {
    ui::ShowError(QString::fromUtf8(kErrorOpeningInput));
    return;
  }

  // The import lives on the stack and its progress callback refers to it, so neither may be used
  // once this method returns.
  TFileCommentImport import(settings);
  import.AfterRowChanged = AfterRowChanged;
  import.OnProgress = [&] {
    if (import.LineCounter > 0) LinesReadPanel->setText(QString::number(import.LineCounter));
    MatchesFoundPanel->setText(QString::number(import.MatchesFound));
    CommentsUpdatedPanel->setText(QString::number(import.CommentsUpdated));
    // Lets a click on Stop be handled in the middle of the run; without it the window would not
    // react until the import had ended.
    ui::ProcessMessages();
  };
  import.OnReadError = [] { ui::ShowError(QString::fromUtf8(kErrorReadingInput)); };
  for (QLabel* panel : {LinesReadPanel, MatchesFoundPanel, CommentsUpdatedPanel}) panel->setText(QStringLiteral("0"));
  // The previous import may have left Done and the edit button up and Stop hidden, since the user
  // can start again without pressing Done.
  StopBtn->setVisible(true);
  StopBtn->setEnabled(true);
  DoneBtn->hide();
  EditCmtsBtn->hide();
  StatusPanel->show();
  StopRequested = false;
  CommentsUpdated = 0;
  running_ = &import;
  try {
    import.Run(file);
  } catch (const std::exception& e) {
    // Rolled back: nothing of this import stays, so nothing is left to edit.
    running_ = nullptr;
    StatusPanel->hide();
    ui::ShowError(QString::fromUtf8(e.what()));
    return;
  }
  // Cleared on both ways out, because the import ends with this method and a later StopBtnClick
  // would follow a dangling pointer.
  running_ = nullptr;
  StopRequested = import.StopRequested;
  CommentsUpdated = import.CommentsUpdated;
  if (file.MalformedLines > 0)
    ui::ShowWarning(QString::fromStdString(MalformedLinesMessage(file.MalformedLines)));
  // Only a stop without changes closes the panel at once. Stopped after 2 updates gives Done and
  // the edit button, finished with 0 updates gives Done alone, and stopped with 0 hides the panel
  // and drops the pointer table.
  if (!StopRequested || CommentsUpdated > 0) {
    EditCmtsBtn->setVisible(CommentsUpdated > 0);
    EditCmtsBtn->setEnabled(CommentsUpdated > 0);
    DoneBtn->show();
    DoneBtn->setEnabled(true);
    StopBtn->hide();
    StopBtn->setEnabled(false);
  } else {
    DeleteImportCmtPtrs();
    StatusPanel->hide();
  }
}

// This only raises the request; BitBtn3Click is still on the call stack and puts the buttons in
// order when the import returns. With no import running, just the form's flag changes, and the
// next import clears it.
void TImportFileCommentForm::StopBtnClick() {
  StopRequested = true;
  if (running_ != nullptr) running_->StopRequested = true;
  StopBtn->setEnabled(false);
}

void TImportFileCommentForm::DoneBtnClick() {
  StopBtn->show();
  StopBtn->setEnabled(true);
  DoneBtn->hide();
  DoneBtn->setEnabled(false);
  StatusPanel->hide();
  DeleteImportCmtPtrs();
}

void TImportFileCommentForm::EditCmtsBtnClick() {
  // The editor is made by name, so this code needs only its interface. A null window and one
  // without that interface both give a null contract and end in the same error box.
  std::unique_ptr<ui::TForm> editor(app::ToolWindows().Create(QStringLiteral("TEditFileCommentForm"), this));
  auto* contract = dynamic_cast<app::TEditFileCommentWindow*>(editor.get());
  const app::TProgramState& state = app::ProgramState();
  try {
    if (contract == nullptr) throw std::runtime_error("no comment editor");
    app::TFileCommentFilter filter;
    filter.FilterMode = 11;
    contract->SetUp(state.SystemFolder, state.CatalogFolder, app::CatalogTableName(state.CurrentCatalogName),
                    filter);
    ui::TBusyCursor busy;
    contract->OpenCatalogTable();
  } catch (const std::exception&) {
    // The editor is destroyed before the box opens; contract points into it and must not be used
    // after this.
    editor.reset();
    ui::ShowError(QStringLiteral("An Error Occurred While Trying To Set Up To Edit The File Comments"));
    return;
  }
  contract->CalculateColumnWidths();
  editor->ShowModal();
}

void RegisterImportFileCommentForm() {
  // Each Create makes a new window, and callers need to know only its name, not its class.
  app::CatalogingWindows().Register(QStringLiteral("TImportFileCommentForm"),
                                    [](QWidget* owner) { return new TImportFileCommentForm(owner); });
}

}  // namespace cataloging
