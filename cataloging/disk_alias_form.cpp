/*
 * Asks for the name under which a volume is cataloged. The constructor builds the window with a
 * label line left empty for the opener, an input that turns typing into capitals, and a read-only
 * explanation sized to fit its text. OK goes through BitBtn1Click, which closes the window only
 * for a name that is not blank, while Cancel closes it directly. After mrOk the opener finds the
 * name in AliasLine.
 */
#include "cataloging/disk_alias_form.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/message_box.h"

namespace cataloging {
namespace {

constexpr const char* kBlankAlias = "The Alias Name Cannot Be Blank";

// The line breaks are part of the layout: the memo does not wrap, and its size is computed from
// these lines.
constexpr const char* kExplanation =
    "The disk being cataloged either has no label or you have instructed Tallory to \n"
    "catalog it under a name that differs from its volume label.\n"
    "\n"
    "The name that you enter here for cataloging purposes will not be written to the \n"
    "disk.  It is therefore up to you to be sure and specify this name when \n"
    "re-cataloging this disk, otherwise, duplication in the catalog file will occur.\n"
    "\n"
    "Normally, though, this is not a problem, as the only time that you would generally \n"
    "catalog a disk under a name that is different from the volume label is in a \n"
    "scenario where you are cataloging a distribution disk that has a meaningless \n"
    "volume label that must remain intact for that software package, and you want to \n"
    "catalog the disk using a meaningful name.  Typically, the contents of these disks \n"
    "never change, therefore there is very little chance that they would ever need \n"
    "re-cataloging.";

}  // namespace

TDiskAliasForm::TDiskAliasForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("DiskAliasForm"));
  setWindowTitle(QStringLiteral("Volume Label \"Alias\" For Cataloging"));
  SetStorePlacement(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Enter Label Name (Alias) For Cataloging Purposes Only:")));
  VlabelLine = new QLabel;
  VlabelLine->setObjectName(QStringLiteral("VlabelLine"));
  QFont bold = VlabelLine->font();
  bold.setBold(true);
  VlabelLine->setFont(bold);
  VlabelLine->setAlignment(Qt::AlignCenter);
  layout->addWidget(VlabelLine);
  AliasLine = new QLineEdit;
  AliasLine->setObjectName(QStringLiteral("AliasLine"));
  AliasLine->setMaxLength(11);
  // Room for 13 of the wide letter W, two more than the length limit, so a full name fits beside
  // the frame.
  AliasLine->setMaximumWidth(AliasLine->fontMetrics().horizontalAdvance(QLatin1Char('W')) * 13);
  // textEdited is emitted for the user's edits but not for setText, so the handler does not call
  // itself. setText moves the cursor to the end, hence the saved position: typing x between A and
  // B gives AxB with the cursor at 2, and AXB keeps it there.
  connect(AliasLine, &QLineEdit::textEdited, this, [this](const QString& t) {
    const int at = AliasLine->cursorPosition();
    AliasLine->setText(t.toUpper());
    AliasLine->setCursorPosition(at);
  });
  layout->addWidget(AliasLine, 0, Qt::AlignHCenter);
  auto* buttons = new QHBoxLayout;
  BitBtn1 = new QPushButton(QStringLiteral("OK"));
  CancelBtn = new QPushButton(QStringLiteral("Cancel"));
  SetDefaultButton(BitBtn1);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetCancelButton(CancelBtn);
  // OK has no modal result of its own; with one, the window could close before the blank check.
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  buttons->addStretch();
  buttons->addWidget(BitBtn1);
  buttons->addWidget(CancelBtn);
  buttons->addStretch();
  layout->addLayout(buttons);
  auto* memo = new QPlainTextEdit(QString::fromUtf8(kExplanation));
  memo->setReadOnly(true);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Room for every line of the text without scrolling.
  const QFontMetrics metrics(memo->font());
  int widest = 0;
  const QStringList lines = QString::fromUtf8(kExplanation).split(QLatin1Char('\n'));
  for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
  // The text has 14 lines, so the height is 16 line spacings; the extra two lines and 40 pixels
  // leave room for frame and margins.
  memo->setMinimumSize(widest + 40, metrics.lineSpacing() * (static_cast<int>(lines.size()) + 2));
  layout->addWidget(memo);
  // The window takes the size its layout asks for, and the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TDiskAliasForm::BitBtn1Click() {
  // Trimming serves the test alone: a name of spaces is refused, but an accepted name stays in the
  // box as typed, outer spaces included.
  if (AliasLine->text().trimmed().isEmpty()) {
    ui::ShowError(QString::fromUtf8(kBlankAlias));
    AliasLine->setFocus();
    return;
  }
  SetModalResult(ui::mrOk);
}

}  // namespace cataloging
