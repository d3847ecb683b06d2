/*
 * Asks the user what to do with a directory entry whose texts are too long for the scan table.
 * AskOverlongEntry builds the dialog, fills it through SetEntry, runs it modally and turns the
 * pressed button's result into an answer. A text over its limit goes into an enabled edit box, and
 * that enabled state then decides which boxes the length check looks at and which texts
 * ModifiedEntry takes back. Each edit repeats the check, so the entry can be accepted once the
 * enabled boxes fit.
 */
#include "cataloging/catalog_progress_bad_entry_form.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace cataloging {
namespace {

QLabel* Line(const char* text) { return new QLabel(QString::fromUtf8(text)); }

QFont Bold(QFont font) {
  font.setBold(true);
  return font;
}

// The edit box shows the text when it is over its limit; the label
// otherwise.
void ShowPart(QLabel* label, QLineEdit* edit, QLabel* length, const std::string& text, int limit) {
  // The length is the number of UTF-8 bytes, as in Fits, not of letters: 150 letters of two bytes
  // make 300 and are over a limit of 200. A text of exactly the limit is not over.
  const bool over = static_cast<int>(text.size()) > limit;
  label->setText(QString::fromStdString(text));
  label->setVisible(!over);
  // Setting a different text fires textChanged, so the form's handler runs here while the box
  // still has its previous enabled state. SetEntry therefore ends with FormShow, which repeats the
  // check once the three parts are set.
  edit->setText(QString::fromStdString(text));
  edit->setVisible(over);
  edit->setEnabled(over);
  length->setVisible(over);
}

void WriteLength(QLabel* length, const QLineEdit* edit) {
  length->setText(QStringLiteral("(%1)").arg(edit->text().toUtf8().size()));
}

// A disabled box passes whatever it holds, because its text was within the limit when ShowPart set
// it.
bool Fits(const QLineEdit* edit, int limit) {
  return !edit->isEnabled() || edit->text().toUtf8().size() <= limit;
}

}  // namespace

TCatalogProgressBadEntryForm::TCatalogProgressBadEntryForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("CatalogProgressBadEntryForm"));
  setWindowTitle(QStringLiteral("File Record Exceeds Tallory's Capacity"));
  SetStorePlacement(false);
  SetHelpContext(26);
  auto* layout = new QVBoxLayout(this);
  auto* intro = Line(
      "Tallory has encountered file information on this disk that exceeds its present capacities in terms of "
      "the maximum length of the file name, folder name or archive id.  Presently, these limitations are:");
  intro->setWordWrap(true);
  layout->addWidget(intro);
  auto* limits = Line("FileName=200 characters; FolderName=200 characters; ArchiveID=90 characters");
  limits->setFont(Bold(limits->font()));
  QPalette maroon = limits->palette();
  maroon.setColor(QPalette::WindowText, QColor(128, 0, 0));
  limits->setPalette(maroon);
  layout->addWidget(limits);
  layout->addWidget(
      Line("The offending directory entry is shown below - the items with edit boxes may be modified if you wish:"));

  auto* grid = new QGridLayout;
  const char* captions[] = {"FileName:", "FolderName:", "ArchiveID:"};
  // The arrays hold the addresses of the members, so the loop below creates the controls and fills
  // the form's own pointers by row. The captions must keep the same order.
  QLabel** labels[] = {&FileNameLabel, &FolderNameLabel, &ArchiveIDLabel};
  QLineEdit** edits[] = {&EditFileName, &EditFolderName, &EditArchiveID};
  QLabel** lengths[] = {&FileNameLength, &FolderNameLength, &ArchiveIDLength};
  for (int row = 0; row < 3; ++row) {
    grid->addWidget(Line(captions[row]), row, 0);
    *labels[row] = new QLabel;
    (*labels[row])->setFont(Bold((*labels[row])->font()));
    (*labels[row])->setTextInteractionFlags(Qt::TextSelectableByMouse);
    *edits[row] = new QLineEdit;
    (*edits[row])->setMinimumWidth(520);
    (*edits[row])->hide();
    (*edits[row])->setEnabled(false);
    *lengths[row] = new QLabel;
    (*lengths[row])->hide();
    // Label and edit box share one cell of the grid, since ShowPart shows just one of the two.
    auto* cell = new QHBoxLayout;
    cell->addWidget(*labels[row]);
    cell->addWidget(*edits[row], 1);
    grid->addLayout(cell, row, 1);
    grid->addWidget(*lengths[row], row, 2);
  }
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  // The handlers use UseModBtn, which is created further down. That holds as long as no box is
  // given a text between here and there.
  connect(EditFileName, &QLineEdit::textChanged, this, [this] { EditFileNameChange(); });
  connect(EditFolderName, &QLineEdit::textChanged, this, [this] { EditFolderNameChange(); });
  connect(EditArchiveID, &QLineEdit::textChanged, this, [this] { EditArchiveIDChange(); });

  layout->addWidget(Line("You Have Several Choices Available Here:"));
  layout->addWidget(Line("1) Modify the items so they fit within the limitations and catalog using the modified "
                         "information.  Note that\n"
                         "this will not modify anything on the source disk - only the information contained in "
                         "the catalog."));
  layout->addWidget(Line("2) Skip this item and continue on with the next."));
  layout->addWidget(Line("3) Skip this item and continue on with the next, automatically skipping any subsequent "
                         "entries that\nexceed the limitations"));
  layout->addWidget(Line("4) Abort this operation entirely."));

  auto* buttons = new QHBoxLayout;
  UseModBtn = new QPushButton(QStringLiteral("&Catalog Using Modified Information"));
  UseModBtn->setEnabled(false);
  SkipBtn = new QPushButton(QStringLiteral("&Skip This One"));
  SkipAllBtn = new QPushButton(QStringLiteral("Skip All &Bad Ones"));
  AbortBtn = new QPushButton(QStringLiteral("&Abort"));
  auto* help = new QPushButton(QStringLiteral("&Help"));
  // AskOverlongEntry switches on these results, so a change here needs the matching case there.
  SetButtonResult(UseModBtn, ui::mrOk);
  SetButtonResult(SkipBtn, ui::mrNo);
  SetButtonResult(SkipAllBtn, ui::mrNoToAll);
  SetButtonResult(AbortBtn, ui::mrAbort);
  SetHelpButton(help);
  for (QPushButton* b : {UseModBtn, SkipBtn, SkipAllBtn, AbortBtn, help}) buttons->addWidget(b);
  layout->addLayout(buttons);
  // The window follows the size its layout asks for, so it adapts when SetEntry swaps a label for
  // the wider edit box, and the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TCatalogProgressBadEntryForm::SetEntry(const TOverlongEntry& entry) {
  entry_ = entry;
  ShowPart(FileNameLabel, EditFileName, FileNameLength, entry.FileName, kScanFileNameLimit);
  ShowPart(FolderNameLabel, EditFolderName, FolderNameLength, entry.FolderName, kScanFolderNameLimit);
  ShowPart(ArchiveIDLabel, EditArchiveID, ArchiveIDLength, entry.ArchiveID, kScanArchiveIDLimit);
  FormShow();
}

// Starts from the entry as it came, so texts within their limits return untouched. The enabled
// state is asked rather than visibility, which would be false for a box once the dialog has
// closed.
TOverlongEntry TCatalogProgressBadEntryForm::ModifiedEntry() const {
  TOverlongEntry entry = entry_;
  if (EditFileName->isEnabled()) entry.FileName = EditFileName->text().toStdString();
  if (EditFolderName->isEnabled()) entry.FolderName = EditFolderName->text().toStdString();
  if (EditArchiveID->isEnabled()) entry.ArchiveID = EditArchiveID->text().toStdString();
  return entry;
}

void TCatalogProgressBadEntryForm::showEvent(QShowEvent* event) {
  FormShow();
  ui::TForm::showEvent(event);
}

void TCatalogProgressBadEntryForm::FormShow() {
  WriteLength(FileNameLength, EditFileName);
  WriteLength(FolderNameLength, EditFolderName);
  WriteLength(ArchiveIDLength, EditArchiveID);
  UpdateUseModBtn();
}

void TCatalogProgressBadEntryForm::EditFileNameChange() {
  WriteLength(FileNameLength, EditFileName);
  UpdateUseModBtn();
}

void TCatalogProgressBadEntryForm::EditFolderNameChange() {
  WriteLength(FolderNameLength, EditFolderName);
  UpdateUseModBtn();
}

void TCatalogProgressBadEntryForm::EditArchiveIDChange() {
  WriteLength(ArchiveIDLength, EditArchiveID);
  UpdateUseModBtn();
}

// All three parts must fit at once: with a file name of 203 bytes and a folder name of 210,
// cutting the first to 200 leaves the button disabled until the second is cut too.
void TCatalogProgressBadEntryForm::UpdateUseModBtn() {
  UseModBtn->setEnabled(Fits(EditFileName, kScanFileNameLimit) && Fits(EditFolderName, kScanFolderNameLimit) &&
                        Fits(EditArchiveID, kScanArchiveIDLimit));
}

// The caller's entry is overwritten only for UseModified; with the other answers it keeps its
// over-long texts.
TOverlongAnswer AskOverlongEntry(TOverlongEntry& entry) {
  TCatalogProgressBadEntryForm form;
  form.SetEntry(entry);
  switch (form.ShowModal()) {
    case ui::mrOk:
      entry = form.ModifiedEntry();
      return TOverlongAnswer::UseModified;
    case ui::mrNoToAll: return TOverlongAnswer::SkipAll;
    case ui::mrAbort: return TOverlongAnswer::Abort;
    // Takes mrNo from the skip button and any result not named above, so leaving the dialog in
    // another way skips this one entry.
    default: return TOverlongAnswer::SkipThisOne;
  }
}

}  // namespace cataloging
