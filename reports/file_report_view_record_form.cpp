/*
 * Builds a read-only window that shows one record at a time: a column of captioned edits, a memo
 * below them and a navigator. The constructor gives the controls their field names but no data, so
 * they have nothing to show until Bind hands them a data source. Since Bind passes the same source
 * to the edits, the memo and the navigator, they work on one current record. The destructor
 * reports back to the opener through a bool pointer, which must therefore outlive the window.
 */
#include "reports/file_report_view_record_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/db_edit.h"
#include "ui/db_memo.h"
#include "ui/db_navigator.h"

namespace reports {
namespace {

struct TViewField {
  const char* Caption;
  const char* Field;
  int Width;
  const char* Picture = "";  // the view's own mask; "#" shows nothing for 0
};
// The position here is both the grid row and the index into Fields. The two arrays must keep the
// same length, because the constructor loops over this one and a longer table would write past the
// end of Fields.
constexpr std::array<TViewField, 10> kViewFields = {{
    {"FileName", "FileName", 360},
    {"Folder Name", "FolderName", 360},
    {"Archive ID", "ArchiveID", 360},
    {"Volume ID", "VolumeLabel", 110},
    {"File Size", "FileSize", 140, "###,###,###,###,###"},
    {"Date Modified", "DateModified", 110},
    {"Time Modified", "TimeModified", 110},
    {"Attribute", "Attribute", 60},
    {"Category Code", "CategoryCode", 70},
    {"Category", "CategoryDescription", 240},
}};

}  // namespace

// The flag's address is only stored here; setting it to true is left to the code that opens the
// window.
TFileReportViewRecordForm::TFileReportViewRecordForm(bool* openFlag, QWidget* parent)
    : ui::TForm(parent), openFlag_(openFlag) {
  setWindowTitle(QStringLiteral("View Full Record"));
  SetHelpContext(41);
  SetFreeOnClose(true);
  auto* grid = new QGridLayout;
  for (size_t i = 0; i < kViewFields.size(); ++i) {
    grid->addWidget(new QLabel(QString::fromLatin1(kViewFields[i].Caption), this), static_cast<int>(i), 0);
    Fields[i] = new ui::TDBEdit(this);
    Fields[i]->setObjectName(QLatin1String(kViewFields[i].Field));
    Fields[i]->SetDataField(kViewFields[i].Field);
    Fields[i]->SetDataReadOnly(true);
    Fields[i]->SetPicture(kViewFields[i].Picture);
    Fields[i]->setFixedWidth(kViewFields[i].Width);
    grid->addWidget(Fields[i], static_cast<int>(i), 1, Qt::AlignLeft);
  }
  // The rows above are numbered from 0, so the table's size, 10, is the first free row.
  grid->addWidget(new QLabel(QStringLiteral("Comment"), this), static_cast<int>(kViewFields.size()), 0,
                  Qt::AlignTop);
  Comment = new ui::TDBMemo(this);
  Comment->setObjectName(QStringLiteral("Comment"));
  Comment->SetDataField("Comment");
  Comment->SetDataReadOnly(true);
  Comment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Comment->setFixedSize(360, 90);
  grid->addWidget(Comment, static_cast<int>(kViewFields.size()), 1, Qt::AlignLeft);

  Navigator = new ui::TDBNavigator(this);
  Navigator->SetVisibleButtons(ui::NavButtons({ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast}));
  CloseBtn = new QPushButton(QStringLiteral("Close"), this);
  HelpBtn = new QPushButton(QStringLiteral("Help"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Navigator);
  buttons->addStretch(1);
  buttons->addWidget(CloseBtn);
  buttons->addWidget(HelpBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(CloseBtn, &QPushButton::clicked, this, [this] { close(); });
  SetHelpButton(HelpBtn);
}

TFileReportViewRecordForm::~TFileReportViewRecordForm() {
  // A null pointer is accepted for an opener that keeps no flag.
  if (openFlag_ != nullptr) *openFlag_ = false;
}

void TFileReportViewRecordForm::Bind(data::TDataSource* source) {
  for (ui::TDBEdit* field : Fields) field->SetDataSource(source);
  Comment->SetDataSource(source);
  Navigator->SetDataSource(source);
}

}  // namespace reports
