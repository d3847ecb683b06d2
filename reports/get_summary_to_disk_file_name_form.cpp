/*
 * Asks where and how to write a report's text file, and accepts the name only after checking that
 * it can be written. The radio buttons and the check box are remembered through the form's own
 * mechanism, while the numbers are loaded in showEvent and saved in DoClose. OK runs OkBtnClick,
 * which sets the modal result only when its checks pass, so a refused name leaves the dialog open.
 * Options then gathers the values for the report writer.
 */
#include "reports/get_summary_to_disk_file_name_form.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/program_state.h"
#include "reports/text_report_file.h"
#include "ui/common_dialogs.h"
#include "ui/message_box.h"
#include "ui/settings.h"
#include "ui/spin_edit.h"

namespace reports {
namespace {

constexpr const char* kSection = "TGetSummaryToDiskFileNameForm";
// The short height is 30 pixels less, for the dialog without its new-page box.
constexpr int kFullHeight = 323;
constexpr int kShortHeight = 293;

ui::TSpinEdit* Spin(QWidget* parent, const char* name, int low, int high) {
  auto* spin = new ui::TSpinEdit(parent);
  spin->setObjectName(QString::fromLatin1(name));
  spin->SetRange(low, high);
  spin->setFixedWidth(70);
  return spin;
}

}  // namespace

TGetSummaryToDiskFileNameForm::TGetSummaryToDiskFileNameForm(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle(QStringLiteral("Summary Report To Disk"));
  auto* outer = new QVBoxLayout(this);
  UpperPanel = new QFrame(this);
  UpperPanel->setFrameShape(QFrame::StyledPanel);
  auto* panel = new QVBoxLayout(UpperPanel);

  panel->addWidget(new QLabel(QStringLiteral("Save This Report To"), UpperPanel));
  auto* nameRow = new QHBoxLayout;
  FileName = new QLineEdit(UpperPanel);
  FileName->setObjectName(QStringLiteral("FileName"));
  FileName->setMinimumWidth(380);
  FileNameBtn = new QToolButton(UpperPanel);
  FileNameBtn->setText(QStringLiteral("..."));
  FileNameBtn->setToolTip(QStringLiteral("Use Navigator To Select Filename"));
  nameRow->addWidget(FileName);
  nameRow->addWidget(FileNameBtn);
  panel->addLayout(nameRow);

  auto* pageRow = new QHBoxLayout;
  PaginateLabel = new QLabel(QStringLiteral("\"Paginate\" This Report Every "), UpperPanel);
  Pagination = Spin(UpperPanel, "Pagination", 0, 9999);
  // This text is also a switch: LinePagination looks at how it begins. Rewording it changes which
  // page length is loaded and saved.
  Label3 = new QLabel(QStringLiteral("Records (Set To Zero To Disable Pagination)"), UpperPanel);
  pageRow->addWidget(PaginateLabel);
  pageRow->addWidget(Pagination);
  pageRow->addWidget(Label3);
  pageRow->addStretch();
  panel->addLayout(pageRow);

  CommentGroup = new QGroupBox(UpperPanel);
  auto* group = new QGridLayout(CommentGroup);
  SingleLine = new QRadioButton(QStringLiteral("Show Only The First Line Of The Disk Comment"), CommentGroup);
  SingleLine->setObjectName(QStringLiteral("SingleLine"));
  MultiLine = new QRadioButton(QStringLiteral("Show The Full Disk Comment (MultiLine)"), CommentGroup);
  MultiLine->setObjectName(QStringLiteral("MultiLine"));
  SingleLine->setChecked(true);
  TruncChars = Spin(CommentGroup, "TruncChars", 7, 255);
  WrapChars = Spin(CommentGroup, "WrapChars", 7, 200);
  group->addWidget(SingleLine, 0, 0);
  group->addWidget(new QLabel(QStringLiteral("Truncate First Line At"), CommentGroup), 0, 1);
  group->addWidget(TruncChars, 0, 2);
  group->addWidget(new QLabel(QStringLiteral("Characters"), CommentGroup), 0, 3);
  group->addWidget(MultiLine, 1, 0);
  group->addWidget(new QLabel(QStringLiteral("Wrap Long Lines At"), CommentGroup), 1, 1);
  group->addWidget(WrapChars, 1, 2);
  group->addWidget(new QLabel(QStringLiteral("Characters"), CommentGroup), 1, 3);
  panel->addWidget(CommentGroup);

  StartEachDiskOnNewPage = new QCheckBox(QStringLiteral("Start Each Disk Listing On A New Page"), UpperPanel);
  StartEachDiskOnNewPage->setObjectName(QStringLiteral("StartEachDiskOnNewPage"));
  panel->addWidget(StartEachDiskOnNewPage);
  outer->addWidget(UpperPanel);

  auto* buttons = new QHBoxLayout;
  OkBtn = new QPushButton(QStringLiteral("OK"), this);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  HelpBtn = new QPushButton(QStringLiteral("Help"), this);
  buttons->addStretch();
  for (QPushButton* b : {OkBtn, CancelBtn, HelpBtn}) buttons->addWidget(b);
  buttons->addStretch();
  outer->addLayout(buttons);

  SetDefaultButton(OkBtn);
  SetCancelButton(CancelBtn);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  // OK gets no button result, unlike Cancel, because OkBtnClick must be able to refuse.
  connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
  connect(FileNameBtn, &QToolButton::clicked, this, [this] { FileNameBtnClick(); });

  // The folder and the name are joined with no separator between them, so the folder has to bring
  // its own trailing slash.
  SetFileName(QString::fromStdString(app::DefaultReportFolder()) + QStringLiteral("TallorySummary.txt"));
  SetStorePlacement(false);
  // The file name and the three numbers are left out here: the name starts from the preset, and
  // the numbers have their own load and save.
  RememberProperty(SingleLine, "checked");
  RememberProperty(MultiLine, "checked");
  RememberProperty(StartEachDiskOnNewPage, "checked");
  RestoreState();
  resize(520, kFullHeight);
}

void TGetSummaryToDiskFileNameForm::SetFileName(const QString& fileName) { FileName->setText(fileName); }

void TGetSummaryToDiskFileNameForm::HideNewPageBox() {
  StartEachDiskOnNewPage->hide();
  resize(width(), kShortHeight);
}

// True once a caller has changed the label to start with "Lines"; with the text set in the
// constructor it is false and the count means records.
bool TGetSummaryToDiskFileNameForm::LinePagination() const {
  return Label3->text().startsWith(QStringLiteral("Lines"));
}

// The numbers are loaded at show time and not in the constructor, because the caller may change
// Label3 in between and that decides the source of the page length. Without stored values, record
// pagination starts at 0, which is off, and both comment widths at 40.
void TGetSummaryToDiskFileNameForm::showEvent(QShowEvent* event) {
  const QString section = QString::fromLatin1(kSection);
  Pagination->SetValue(LinePagination()
                           ? linePagination_
                           : ui::TSettingsStore::ReadInteger(section, QStringLiteral("RecordPagination"), 0));
  TruncChars->SetValue(ui::TSettingsStore::ReadInteger(section, QStringLiteral("TruncChars"), 40));
  WrapChars->SetValue(ui::TSettingsStore::ReadInteger(section, QStringLiteral("WrapChars"), 40));
  ui::TForm::showEvent(event);
}

void TGetSummaryToDiskFileNameForm::DoClose() {
  const QString section = QString::fromLatin1(kSection);
  // A line count goes to the member only, so it lasts from one showing of this object to the next
  // and does not overwrite the stored record count.
  if (LinePagination())
    linePagination_ = Pagination->Value();
  else
    ui::TSettingsStore::WriteInteger(section, QStringLiteral("RecordPagination"), Pagination->Value());
  ui::TSettingsStore::WriteInteger(section, QStringLiteral("TruncChars"), TruncChars->Value());
  ui::TSettingsStore::WriteInteger(section, QStringLiteral("WrapChars"), WrapChars->Value());
}

void TGetSummaryToDiskFileNameForm::FileNameBtnClick() {
  ui::TSaveDialog save;
  save.Title = QStringLiteral("Save Summary Report In");
  save.DefaultExt = QStringLiteral("txt");
  save.FileName = QStringLiteral("TallorySummary");
  save.Filter = QStringLiteral("Text Files (*.txt);;All Files (*)");
  // save.FileName is the suggestion before Execute and the user's choice after it; on cancel the
  // edit keeps its text.
  if (save.Execute()) FileName->setText(save.FileName);
}

void TGetSummaryToDiskFileNameForm::OkBtnClick() {
  const QString name = FileName->text();
  // Trimming serves this test only; a name with spaces at its ends is used as typed.
  if (name.trimmed().isEmpty()) {
    ui::ShowError(QStringLiteral("Filename Cannot Be Blank"));
    return;
  }
  // A file that cannot be written is told here, with its path and the
  // reason, while the name can still be changed.
  const std::string path = name.toStdString();
  // A bare name such as "out.txt" resolves against the current directory, so there is a folder to
  // test in that case too. cleanPath turns "/tmp/a/.." into "/tmp".
  const std::string folder = QDir::cleanPath(QFileInfo(name).absolutePath()).toStdString();
  std::string reason;
  // Creating a file needs both write and search permission on its folder. The folder comes first
  // since nothing below matters without it, and a missing folder is caught here as well.
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    reason = std::string("Folder ") + folder + ": " + std::strerror(errno);
  else if (QFileInfo(name).isDir())
    reason = std::strerror(EISDIR);
  else if (QFileInfo(name).exists() && ::access(path.c_str(), W_OK) != 0)
    reason = std::strerror(errno);
  if (!reason.empty()) {
    ui::ShowError(OpenFailedMessage(path, reason));
    return;
  }
  // exists follows links and is false for one whose target is missing, so isSymLink is needed to
  // ask about that case too.
  if (QFileInfo(name).exists() || QFileInfo(name).isSymLink()) {
    ui::WarningSound();
    // Answering No returns without a modal result, and the user can pick another name.
    if (!ui::AskYesNo(QStringLiteral("This File Already Exists - Overwrite It?"))) return;
  }
  SetModalResult(ui::mrOk);
}

TTextReportOptions TGetSummaryToDiskFileNameForm::Options() const {
  TTextReportOptions options;
  options.FileName = FileName->text().toStdString();
  options.Pagination = Pagination->Value();
  options.MultiLine = MultiLine->isChecked();
  // One number serves two meanings, chosen by MultiLine. With truncation at 40 and wrapping at 60,
  // the cap is 60 for the full comment and 40 for its first line.
  options.CommentCap = options.MultiLine ? WrapChars->Value() : TruncChars->Value();
  options.NewPagePerDisk = !StartEachDiskOnNewPage->isHidden() && StartEachDiskOnNewPage->isChecked();
  return options;
}

}  // namespace reports
