/*
 * Shows a catalog's volumes in one grid and the files of the selected volume in a second grid
 * beneath it. The constructor builds the widgets and menus, opens the tables and restores the
 * remembered settings; the first show event then measures the columns, sums the totals and applies
 * the menu marks. Both grids read live tables: the current row of SummaryTable, passed on through
 * DataSource1, decides which rows FileTable holds. Closing the window or destroying it leads to
 * FormClose, which closes these tables and gives up the open-report share once.
 */
#include "reports/vol_summary_file_contents_screen_form.h"

#include <QAction>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include "app/main_form.h"
#include "app/progress_form.h"
#include "app/window_factory.h"
#include "reports/grid_cell_room.h"
#include "reports/listing_fields.h"
#include "reports/vol_summary_file_contents_print_form.h"
#include "reports/vol_summary_text.h"
#include "ui/common_dialogs.h"
#include "ui/cool_gauge.h"
#include "ui/db_field_text.h"
#include "ui/db_grid.h"
#include "ui/db_memo.h"
#include "ui/display_format.h"
#include "ui/message_box.h"
#include "ui/settings.h"

namespace reports {
namespace {

// Rows a report grid shows when its window first opens.
constexpr int kGridRows = 20;

// One grid column together with its popup menu item. Item is the menu caption, Field the dataset
// field the grid shows, and Shown the item's mark before remembered settings are restored.
// StartChars is the least character count the column can end up with after measuring.
struct TColumnSpec {
  const char* Item;
  const char* Name;  // the item's object name
  const char* Field;
  const char* Title;
  bool Centred;
  bool Shown;
  int StartChars;
};

// A row's position here is also its index in the grid, in SummaryColumnItems and in the pixel and
// character arrays. Adding, removing or moving a row means adjusting kSummaryColumnCount and
// kSummaryCommentColumn as well, since the loops run to that count.
const TColumnSpec kSummaryColumns[] = {
    {"&A. Catalog Volume Label", "ACatalogVolumeLabel1", "CatalogVolumeLabel", "Catalog Volume ID", false, true, 17},
    {"&B. Actual Volume Label", "BActualVolumeLabel1", "ActualVolumeLabel", "Actual Volume ID", false, false, 16},
    {"&C. Cataloged From (Drv)", "CCatalogedFromDrv1", "CatalogedFrom", "Drv", true, true, 3},
    {"&D. Serial Number", "DSerialNumber1", "SerialNumberStr", "Serial Number", true, false, 13},
    {"&E. Date First Cataloged", "EDateFirstCataloged1", "DateFirstCataloged", "First Cataloged", true, false, 15},
    {"&F. Date Last Cataloged", "FDateLastCataloged1", "DateLastCataloged", "Last Cataloged", true, true, 14},
    {"&G. Disk Size", "GDiskSize1", "DiskSize", "Disk Size", false, true, 9},
    {"&H. Cluster Size", "HClusterSize1", "DiskClusterSize", "Cluster Size", false, false, 12},
    {" &I. Space Used", "ISpaceUsed1", "DiskUsed", "Space Used", false, true, 10},
    {"&J. Free Space", "JFreeSpace1", "DiskFree", "Free Space", false, true, 10},
    {"&K. Slack Percent", "KSlackPercent1", "SlackSpace", "Slack %", false, true, 7},
    {"&L. Files On Disk", "LFilesOnDisk1", "FilesOnDisk", "Files On Disk", false, true, 13},
    {"&M. Files In Archives", "MFilesInArchives1", "FilesInArchives", "Files In Arcs", false, true, 13},
    {"&N. Comment", "NComment1", "CommentStr", "Comment", false, true, 7},
};

// The file name and category description columns start at the lengths of
// the text file's headings, "FileName" and "Category".
const TColumnSpec kFileColumns[] = {
    {"&A. FileName", "AFileName1", "FileName", "File Name", false, true, 8},
    {"&B. Volume Label", "BVolumeLabel1", "VolumeLabel", "Volume Label", false, true, 9},
    {"&C. Folder Name", "CFolderName1", "FolderName", "Folder Name", false, true, 11},
    {"&D. Archive ID", "DArchiveID1", "ArchiveID", "Archive ID", false, true, 10},
    {"&E. File Size", "EFileSize1", "FileSize", "File Size", false, true, 9},
    {"&F. Date Modified", "FDateModified1", "DateModified", "Date Modified", true, true, 13},
    {"&G. Time Modified", "GTimeModified1", "TimeModified", "Time Modified", true, false, 13},
    {"&H. Attribute", "HAttribute1", "AttributeStr", "Attribute", true, true, 9},
    {" &I. Category Code", "ICategoryCode1", "CategoryCode", "CategoryCode", false, false, 13},
    {"&J. Category Description", "JCategoryDescription1", "CategoryDescription", "Category Description", false, true, 8},
    {"&K. Comment", "KComment1", "CommentStr", "Comment", false, true, 7},
};

// These four are positions in the two tables above, counted from 0. They pick out the columns
// whose measured text or starting title differs from what the table row says, so they must follow
// their rows when the order changes.
constexpr int kSummaryCommentColumn = 13;
constexpr int kFileAttributeColumn = 7;
constexpr int kFileCategoryCodeColumn = 8;
constexpr int kFileCommentColumn = 10;

// The destructor writes this key and the constructor reads it back, both under StoreSection().
const QString kSummaryHeightKey = QStringLiteral("SummaryPanel.Height");

constexpr const char* kDiskBytesMask = "#,###,###,###,##0";

// The width depends on the font passed in, so every pixel figure goes stale when a grid's font
// changes and has to be measured again.
int TextPixels(const QFont& font, const std::string& text) {
  return QFontMetrics(font).horizontalAdvance(QString::fromStdString(text));
}

// Counts QString units, not bytes: an accented letter that takes two bytes in UTF-8 adds 1 here.
int CharCount(const std::string& text) { return QString::fromStdString(text).size(); }

// A null size adds nothing to a total instead of being read as a number.
int64_t Bytes(const data::TField& field) { return field.IsNull() ? 0 : field.AsLargeInt(); }

// The label starts at "0", which is what the totals read until WriteTotals fills them in. The
// parent widget owns it.
QLabel* BoldValue(QWidget* parent, Qt::Alignment alignment) {
  auto* label = new QLabel(QStringLiteral("0"), parent);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  label->setAlignment(alignment);
  return label;
}

QFrame* VerticalLine(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

// A progress window of the measuring walk's own.
class TMeasureProgress {
 public:
  // The window appears on construction and goes away in the destructor, so it is also hidden when
  // the measuring function is left by an exception.
  explicit TMeasureProgress(const char* caption) {
    form_.ShowForm(QString::fromUtf8(caption), false);
  }
  ~TMeasureProgress() { form_.HideForm(); }
  // The percentage is cut, not rounded: 3 of 14 gives 21.43 and is stored as 21. A count of 0
  // skips the bar to avoid dividing by zero. Handling messages here keeps the screen painting, but
  // it also means other event handlers can run in the middle of a walk.
  void Step(int done, int count) {
    if (count > 0) form_.ProgressBar->StoreProgress(static_cast<int>(std::trunc(100.0 * done / count)));
    ui::ProcessMessages();
  }

 private:
  app::TProgressForm form_;
};

}  // namespace

// The order matters in places: data sources are linked before the grids use them, columns are
// added in table order, and the marks and fonts are registered before RestoreState. Nothing is
// measured here; that waits for FormShow, when the restored fonts are in place.
TVolSummaryFileContentsScreenForm::TVolSummaryFileContentsScreenForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("VolSummaryFileContentsScreenForm"));
  setWindowTitle(QStringLiteral("Volume Summary / File Contents"));
  SetHelpContext(55);
  setMinimumSize(600, 419);
  // Qt holds back the resize event of a hidden widget until it is shown, so PlaceMargins is not
  // reached before the margin widgets below have been created.
  resize(640, 480);
  DataSource1.SetDataSet(&SummaryTable);
  DataSource2.SetDataSet(&FileTable);

  // Upper half: the volumes, then the totals strip or the comment panel.
  SummaryPanel = new QWidget(this);
  SummaryPanel->setObjectName(QStringLiteral("SummaryPanel"));
  SummaryPanel->setMinimumHeight(170);
  SummaryGrid = new ui::TDBGrid(SummaryPanel);
  SummaryGrid->setObjectName(QStringLiteral("SummaryGrid"));
  SummaryGrid->horizontalHeader()->setObjectName(QStringLiteral("SummaryGridTitles"));
  SummaryGrid->SetDataSource(&DataSource1);
  SummaryGrid->SetReadOnly(true);
  SummaryGrid->SetRowSelect(true);
  // Adding the columns in table order is what lets the rest of the code use the same index for the
  // grid column, the menu item and the table row.
  for (const TColumnSpec& c : kSummaryColumns) {
    ui::TDBGridColumn& column = SummaryGrid->AddColumn(c.Field, QString::fromUtf8(c.Title));
    if (c.Centred) column.Alignment = Qt::AlignCenter;
  }

  TotalPanel = new QFrame(SummaryPanel);
  TotalPanel->setObjectName(QStringLiteral("TotalPanel"));
  TotalPanel->setFixedHeight(42);
  auto* strip = new QHBoxLayout(TotalPanel);
  strip->setContentsMargins(0, 2, 0, 2);
  strip->setSpacing(4);
  // An empty spacer; its twin closes the row at the other end. PlaceMargins gives both the same
  // width, which keeps the strip centred in a wide window.
  totalMargins_[0] = new QWidget(TotalPanel);
  strip->addWidget(totalMargins_[0]);
  totalOuterLines_[0] = VerticalLine(TotalPanel);
  strip->addWidget(totalOuterLines_[0]);
  const char* stripCaptions[] = {"Total Disks", "Total Files", "Slack %", "Total Disk Space", "Total Used", "Total Free"};
  for (int i = 0; i < 6; ++i) {
    if (i > 0) strip->addWidget(VerticalLine(TotalPanel));
    auto* cell = new QVBoxLayout;
    cell->setSpacing(0);
    auto* caption = new QLabel(QString::fromUtf8(stripCaptions[i]), TotalPanel);
    caption->setAlignment(Qt::AlignCenter);
    TotalValues[static_cast<size_t>(i)] = BoldValue(TotalPanel, Qt::AlignCenter);
    cell->addWidget(caption);
    cell->addWidget(TotalValues[static_cast<size_t>(i)]);
    // The equal stretch of 1 gives the six cells the same share of the strip, whatever the length
    // of their numbers.
    strip->addLayout(cell, 1);
  }
  totalOuterLines_[1] = VerticalLine(TotalPanel);
  strip->addWidget(totalOuterLines_[1]);
  totalMargins_[1] = new QWidget(TotalPanel);
  strip->addWidget(totalMargins_[1]);

  TCPanel = new QFrame(SummaryPanel);
  TCPanel->setObjectName(QStringLiteral("TCPanel"));
  TCPanel->setFixedHeight(101);
  auto* commentRow = new QHBoxLayout(TCPanel);
  commentRow->setContentsMargins(0, 2, 0, 2);
  commentMargins_[0] = new QWidget(TCPanel);
  commentRow->addWidget(commentMargins_[0]);
  TCTotPanel = new QFrame(TCPanel);
  TCTotPanel->setObjectName(QStringLiteral("TCTotPanel"));
  auto* stacked = new QGridLayout(TCTotPanel);
  stacked->setContentsMargins(0, 0, 0, 0);
  stacked->setVerticalSpacing(0);
  const char* stackedCaptions[] = {"Total Disks:", "Total Files:", "Slack %:", "Total Space:", "Total Used:", "Total Free:"};
  // The row order matches the strip above, because WriteTotals puts the same text at the same
  // index of both arrays.
  for (int i = 0; i < 6; ++i) {
    stacked->addWidget(new QLabel(QString::fromUtf8(stackedCaptions[i]), TCTotPanel), i, 0);
    TCTotalValues[static_cast<size_t>(i)] = BoldValue(TCTotPanel, Qt::AlignRight | Qt::AlignVCenter);
    stacked->addWidget(TCTotalValues[static_cast<size_t>(i)], i, 1);
  }
  commentRow->addWidget(TCTotPanel);
  DBMemo1 = new ui::TDBMemo(TCPanel);
  DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
  DBMemo1->SetDataSource(&DataSource1);
  DBMemo1->SetDataField("Comment");
  DBMemo1->SetDataReadOnly(true);
  DBMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The memo alone has a stretch factor, so it takes the width left over by the totals and
  // margins, and all of it when the totals are hidden.
  commentRow->addWidget(DBMemo1, 1);
  commentMargins_[1] = new QWidget(TCPanel);
  commentRow->addWidget(commentMargins_[1]);

  auto* upper = new QVBoxLayout(SummaryPanel);
  upper->setContentsMargins(0, 0, 0, 0);
  upper->setSpacing(2);
  upper->addWidget(SummaryGrid, 1);
  upper->addWidget(TotalPanel);
  upper->addWidget(TCPanel);

  // Lower half: the selected volume's files and the file comment panel.
  auto* filePanel = new QWidget(this);
  filePanel->setObjectName(QStringLiteral("FilePanel"));
  filePanel->setMinimumHeight(170);
  FileGrid = new ui::TDBGrid(filePanel);
  FileGrid->setObjectName(QStringLiteral("FileGrid"));
  FileGrid->horizontalHeader()->setObjectName(QStringLiteral("FileGridTitles"));
  FileGrid->SetDataSource(&DataSource2);
  FileGrid->SetReadOnly(true);
  FileGrid->SetRowSelect(true);
  FileGrid->OnCellDoubleClick = [this] { FileGridDblClick(); };
  for (const TColumnSpec& c : kFileColumns) {
    ui::TDBGridColumn& column = FileGrid->AddColumn(c.Field, QString::fromUtf8(c.Title));
    if (c.Centred) column.Alignment = Qt::AlignCenter;
  }
  TCPanel2 = new QFrame(filePanel);
  TCPanel2->setObjectName(QStringLiteral("TCPanel2"));
  TCPanel2->setFixedHeight(101);
  auto* fileCommentRow = new QHBoxLayout(TCPanel2);
  fileCommentRow->setContentsMargins(0, 2, 0, 2);
  commentMargins_[2] = new QWidget(TCPanel2);
  fileCommentRow->addWidget(commentMargins_[2]);
  auto* category = new QVBoxLayout;
  category->addWidget(new QLabel(QStringLiteral("Category:"), TCPanel2));
  CategoryDescriptionLabel = BoldValue(TCPanel2, Qt::AlignLeft | Qt::AlignVCenter);
  // Replaces the "0" that BoldValue starts with, since this label shows a description and not a
  // number.
  CategoryDescriptionLabel->setText(QString());
  // Reserves about 30 average characters, so the memo beside it does not shift as short and longer
  // descriptions come and go.
  CategoryDescriptionLabel->setMinimumWidth(QFontMetrics(CategoryDescriptionLabel->font()).averageCharWidth() * 30);
  category->addWidget(CategoryDescriptionLabel);
  category->addStretch(1);
  fileCommentRow->addLayout(category);
  DBMemo2 = new ui::TDBMemo(TCPanel2);
  DBMemo2->setObjectName(QStringLiteral("DBMemo2"));
  DBMemo2->SetDataSource(&DataSource2);
  DBMemo2->SetDataField("Comment");
  DBMemo2->SetDataReadOnly(true);
  DBMemo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  fileCommentRow->addWidget(DBMemo2, 1);
  commentMargins_[3] = new QWidget(TCPanel2);
  fileCommentRow->addWidget(commentMargins_[3]);
  // Keeps the category label in step with the current file row. A closed table, an empty one or a
  // missing field clears the label, so the description of a previously selected file does not
  // linger.
  DataSource2.OnDataChange = [this](data::TDataSource&, data::TField*) {
    const data::TField* f = FileTable.Active() ? FileTable.FindField("CategoryDescription") : nullptr;
    CategoryDescriptionLabel->setText(f != nullptr && !FileTable.IsEmpty() ? QString::fromStdString(f->AsString())
                                                                            : QString());
  };
  auto* lower = new QVBoxLayout(filePanel);
  lower->setContentsMargins(0, 0, 0, 0);
  lower->setSpacing(2);
  lower->addWidget(FileGrid, 1);
  lower->addWidget(TCPanel2);

  Splitter = new QSplitter(Qt::Vertical, this);
  Splitter->setObjectName(QStringLiteral("Splitter"));
  // Together with the minimum height of 170 on each half, this keeps the user from dragging either
  // half out of sight.
  Splitter->setChildrenCollapsible(false);
  Splitter->addWidget(SummaryPanel);
  Splitter->addWidget(filePanel);

  // Popup menus.
  const auto checkItem = [this](QMenu* menu, const char* caption, const char* name, bool checked) {
    QAction* item = menu->addAction(QString::fromUtf8(caption));
    item->setObjectName(QString::fromUtf8(name));
    item->setCheckable(true);
    item->setChecked(checked);
    RememberProperty(item, "checked");
    return item;
  };
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  for (int i = 0; i < kSummaryColumnCount; ++i) {
    const TColumnSpec& c = kSummaryColumns[i];
    QAction* item = checkItem(PopupMenu1, c.Item, c.Name, c.Shown);
    SummaryColumnItems[static_cast<size_t>(i)] = item;
    connect(item, &QAction::triggered, this, [this, i] { SummaryColumnItemClick(i); });
  }
  PopupMenu1->addSeparator();
  ShowTotals1 = checkItem(PopupMenu1, "&Show Totals", "ShowTotals1", true);
  connect(ShowTotals1, &QAction::triggered, this, [this] { ShowTotals1Click(); });
  ExpandComment1 = checkItem(PopupMenu1, "E&xpand Comment", "ExpandComment1", false);
  connect(ExpandComment1, &QAction::triggered, this, [this] { ExpandComment1Click(); });
  PopupMenu1->addSeparator();
  ChangeFont1 = PopupMenu1->addAction(QStringLiteral("Change Fon&t"));
  connect(ChangeFont1, &QAction::triggered, this, [this] { ChangeFont1Click(); });
  // The full-record windows come with the report windows they belong to.
  ViewFullSummaryRecord1 = PopupMenu1->addAction(QStringLiteral("&View Full Summary Record"));
  ViewFullSummaryRecord1->setEnabled(false);

  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
  for (int i = 0; i < kFileColumnCount; ++i) {
    const TColumnSpec& c = kFileColumns[i];
    QAction* item = checkItem(PopupMenu2, c.Item, c.Name, c.Shown);
    FileColumnItems[static_cast<size_t>(i)] = item;
    connect(item, &QAction::triggered, this, [this, i] { FileColumnItemClick(i); });
  }
  PopupMenu2->addSeparator();
  ExpandComment2 = checkItem(PopupMenu2, "E&xpand Comment", "ExpandComment2", false);
  connect(ExpandComment2, &QAction::triggered, this, [this] { ExpandComment2Click(); });
  PopupMenu2->addSeparator();
  ChangeFont2 = PopupMenu2->addAction(QStringLiteral("Change Fon&t"));
  connect(ChangeFont2, &QAction::triggered, this, [this] { ChangeFont2Click(); });
  ViewFullFileRecord1 = PopupMenu2->addAction(QStringLiteral("&View Full File Record"));
  ViewFullFileRecord1->setEnabled(false);
  // The grid is a scroll area, and Qt reports the position of its context menu request in viewport
  // coordinates. Mapping through the grid itself would put the menu off by the height of the
  // titles.
  const auto popupOn = [this](ui::TDBGrid* grid, QMenu* menu) {
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this,
            [grid, menu](const QPoint& at) { menu->popup(grid->viewport()->mapToGlobal(at)); });
  };
  popupOn(SummaryGrid, PopupMenu1);
  popupOn(FileGrid, PopupMenu2);

  // Buttons.
  const auto button = [this](const char* caption, const char* name) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QString::fromUtf8(name));
    return b;
  };
  PrintBtn = button("&Print", "PrintBtn");
  ToDiskBtn = button("&To Disk", "ToDiskBtn");
  // OnProgressStep is read when the button is clicked, so a callback assigned after construction
  // still takes effect.
  connect(PrintBtn, &QPushButton::clicked, this, [this] { VolSummaryPrint(*this, {OnProgressStep, {}}); });
  connect(ToDiskBtn, &QPushButton::clicked, this, [this] { VolSummaryToDisk(*this, OnProgressStep); });
  BitBtn1 = button("&Open", "BitBtn1");
  CloseBtn = button("&Close", "CloseBtn");
  HelpBtn = button("&Help", "HelpBtn");
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  // Going through close() brings in closeEvent, and with it FormClose.
  connect(CloseBtn, &QPushButton::clicked, this, [this] { close(); });
  SetCancelButton(CloseBtn);
  SetHelpButton(HelpBtn);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {PrintBtn, ToDiskBtn, BitBtn1, CloseBtn, HelpBtn}) buttons->addWidget(b);
  buttons->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(Splitter, 1);
  layout->addLayout(buttons);

  // The title rows are listed beside their grids because ChangeFont sets a font on each of them
  // separately.
  for (QObject* control : std::initializer_list<QObject*>{SummaryGrid, SummaryGrid->horizontalHeader(), DBMemo1,
                                                           FileGrid, FileGrid->horizontalHeader(), DBMemo2})
    RememberProperty(control, "font");
  // The tables open before the window is shown, so that FormShow finds rows to measure and total.
  OpenTables();
  RestoreState();
  // Without a stored height the splitter keeps the division Qt gives it.
  if (ui::TSettingsStore::Contains(StoreSection(), kSummaryHeightKey))
    SetSummaryPanelHeight(ui::TSettingsStore::ReadInteger(StoreSection(), kSummaryHeightKey));
  ui::GrowToShowRows(*this, *FileGrid, kGridRows);
}

// Qt deletes the child widgets in the base class destructor, after this class's tables and data
// sources are gone. The grids and memos therefore have to let go of their data sources here, while
// both sides still exist. The same goes for the callback, which reads FileTable and writes to a
// label.
TVolSummaryFileContentsScreenForm::~TVolSummaryFileContentsScreenForm() {
  // Does nothing if the window was closed in the usual way. It covers a form that is destroyed
  // without a close event.
  FormClose();
  ui::TSettingsStore::WriteInteger(StoreSection(), kSummaryHeightKey, SummaryPanelHeight());
  SummaryGrid->SetDataSource(nullptr);
  FileGrid->SetDataSource(nullptr);
  DBMemo1->SetDataSource(nullptr);
  DBMemo2->SetDataSource(nullptr);
  DataSource2.OnDataChange = nullptr;
  try {
    FileTable.Close();
    // DataSource1 is declared after FileTable and so is destroyed before it. Dropping the link
    // first keeps FileTable from holding a master that no longer exists.
    FileTable.SetMasterSource(nullptr);
    FileTable2.Close();
    SummaryTable.Close();
    CategoryTable.Close();
  } catch (const std::exception&) {
    // Closing on the way out; nothing left to tell.
  }
}

// Each group of steps has its own try block, so a missing catalog or category table leaves its
// part of the window empty without stopping the others. The categories come before the file
// tables, whose display fields are given CategoryTable.
void TVolSummaryFileContentsScreenForm::OpenTables() {
  const app::TProgramState& s = app::ProgramState();
  try {
    SummaryTable.SetDatabaseName(s.CatalogFolder);
    SummaryTable.SetTableName(s.CurrentCatalogName + "_SUM");
    // The display fields and masks are set before Open. Measuring uses the formatted text, so a
    // change of mask also changes the column widths.
    AddSummaryDisplayFields(SummaryTable);
    for (const char* name : {"DiskSize", "DiskClusterSize", "DiskUsed", "DiskFree"})
      SummaryTable.FieldByName(name).SetDisplayFormat(kDiskBytesMask);
    SummaryTable.FieldByName("SlackSpace").SetDisplayFormat("##0.00");
    for (const char* name : {"FilesOnDisk", "FilesInArchives"})
      SummaryTable.FieldByName(name).SetDisplayFormat(std::string(ui::kFileCountMask));
    SummaryTable.Open();
  } catch (const std::exception&) {
    // Without its catalog the window stays empty.
  }
  try {
    CategoryTable.SetDatabaseName(s.SystemFolder);
    CategoryTable.SetTableName("Categories");
    CategoryTable.Open();
  } catch (const std::exception&) {
    // Descriptions stay empty.
  }
  // Both tables read the same file and get the same fields, but only FileTable is tied to the
  // selected volume below. FileTable2 stays unfiltered and is opened just for the time of
  // measuring.
  for (query::TIsamTable* table : {&FileTable, &FileTable2}) {
    try {
      table->SetDatabaseName(s.CatalogFolder);
      table->SetTableName(s.CurrentCatalogName + "_CAT");
      AddFileDisplayFields(*table, &CategoryTable);
      table->FieldByName("FileSize").SetDisplayFormat(std::string(ui::kByteCountMask));
    } catch (const std::exception&) {
      // Measured and shown empty.
    }
  }
  try {
    // The index orders the files by volume label, and the master link matches that label against
    // CatalogVolumeLabel in the current summary row. Moving in the upper grid thereby changes the
    // contents of the lower one.
    FileTable.SetIndexName("ByVolumeLabel");
    FileTable.SetMasterSource(&DataSource1);
    FileTable.SetMasterFields("CatalogVolumeLabel");
    // Without an open master there is no volume to select files for, so the table stays closed.
    if (SummaryTable.Active()) FileTable.Open();
  } catch (const std::exception&) {
    // Shown empty.
  }
}

void TVolSummaryFileContentsScreenForm::showEvent(QShowEvent* event) {
  ui::TForm::showEvent(event);
  // Qt can send further show events later, for instance after the window was minimized. The flag
  // keeps those from measuring again and from raising the report share a second time.
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

// The base class goes first because it may refuse the close; the tables must stay open if the
// window does.
void TVolSummaryFileContentsScreenForm::closeEvent(QCloseEvent* event) {
  ui::TForm::closeEvent(event);
  if (event->isAccepted()) FormClose();
}

void TVolSummaryFileContentsScreenForm::resizeEvent(QResizeEvent* event) {
  ui::TForm::resizeEvent(event);
  PlaceMargins();
}

// Runs once, on the first show. Columns are measured before the marks are applied, hidden ones
// included, so a column switched on later already has its width. The first summary pass also
// produces the totals that the panels then display.
void TVolSummaryFileContentsScreenForm::FormShow() {
  // Matched by the Lower call in FormClose.
  reportShare_.Raise();
  CalculateSummaryColumnWidths(false);
  CalculateFileColumnWidths(false);
  for (int i = 0; i < kSummaryColumnCount; ++i)
    SummaryGrid->Column(i).Visible = SummaryColumnItems[static_cast<size_t>(i)]->isChecked();
  SummaryGrid->ApplyColumns();
  for (int i = 0; i < kFileColumnCount; ++i)
    FileGrid->Column(i).Visible = FileColumnItems[static_cast<size_t>(i)]->isChecked();
  FileGrid->ApplyColumns();
  ApplyTotalsAndCommentLayout();
  ShowFileCommentPanel();
  if (isMinimized()) showNormal();
  PlaceMargins();
}

void TVolSummaryFileContentsScreenForm::FormClose() {
  // Both closeEvent and the destructor come here; the flag makes sure the share is lowered just
  // once.
  if (closed_) return;
  closed_ = true;
  try {
    CategoryTable.Close();
    FileTable.Close();
    SummaryTable.Close();
  } catch (const std::exception&) {
    // The window goes anyway.
  }
  reportShare_.Lower();
}

// Finds the widest text of each column by walking all volumes, starting from the title so that the
// heading still fits over short values. "Catalog Volume ID" starts at 17 characters; a label of 20
// raises that to 20, one of 8 changes nothing. With recalibrate false the same walk also adds up
// the totals; with true, used after a font change, the totals are left as they are.
void TVolSummaryFileContentsScreenForm::CalculateSummaryColumnWidths(bool recalibrate) {
  TMeasureProgress progress(recalibrate ? "Recalibrating Column Widths In Summary Grid"
                                        : "Calibrating Column Widths In Summary Grid");
  const QFont font = SummaryGrid->font();
  for (int i = 0; i < kSummaryColumnCount; ++i) {
    SummaryColumnPixels[static_cast<size_t>(i)] = TextPixels(font, kSummaryColumns[i].Title);
    SummaryColumnChars[static_cast<size_t>(i)] = kSummaryColumns[i].StartChars;
  }
  if (!recalibrate) {
    TotalDisks = TotalFiles = 0;
    TotalSize = TotalUsed = TotalFree = 0;
    TotalSlack = 0;
  }
  data::TBookmark kept;
  bool disabled = false;
  try {
    if (SummaryTable.Active()) {
      // The walk moves the table's own cursor, so the user's row is kept to return to. Disabling
      // the controls stops the grid and memo from following each step.
      kept = SummaryTable.GetBookmark();
      SummaryTable.DisableControls();
      // Set only after DisableControls has returned, so the call to EnableControls further down
      // has a partner even if the walk throws.
      disabled = true;
      // This table is the detail of the one being walked. It is closed for the walk and reopened
      // at the end of the function for the row that is current by then.
      FileTable.Close();
      const int count = SummaryTable.RecordCount();
      int done = 0;
      for (SummaryTable.First(); !SummaryTable.Eof(); SummaryTable.Next()) {
        for (int i = 0; i < kSummaryColumnCount; ++i) {
          // The grid shows CommentStr in this column, but the measure is taken from the Comment
          // field itself.
          const std::string text = i == kSummaryCommentColumn
                                       ? SummaryTable.FieldByName("Comment").AsString()
                                       : ui::FieldDisplayText(SummaryTable.FieldByName(kSummaryColumns[i].Field));
          int& pixels = SummaryColumnPixels[static_cast<size_t>(i)];
          int& chars = SummaryColumnChars[static_cast<size_t>(i)];
          pixels = std::max(pixels, TextPixels(font, text));
          chars = std::max(chars, CharCount(text));
        }
        if (!recalibrate) {
          ++TotalDisks;
          const data::TField& files = SummaryTable.FieldByName("FilesOnDisk");
          // A volume without a file count adds 0, in line with what Bytes does for the sizes.
          TotalFiles += files.IsNull() ? 0 : files.AsInteger();
          TotalSize += Bytes(SummaryTable.FieldByName("DiskSize"));
          TotalUsed += Bytes(SummaryTable.FieldByName("DiskUsed"));
          TotalFree += Bytes(SummaryTable.FieldByName("DiskFree"));
        }
        progress.Step(++done, count);
      }
    }
  } catch (const std::exception&) {
    // The widths found so far still apply.
  }
  // Placed outside the try block so that widths found before a failure are still used; with no
  // rows at all, each column gets the width of its title. GridCellRoom adds what a cell needs
  // around its text.
  for (int i = 0; i < kSummaryColumnCount; ++i)
    SummaryGrid->Column(i).Width = SummaryColumnPixels[static_cast<size_t>(i)] + GridCellRoom(*SummaryGrid);
  SummaryGrid->ApplyColumns();
  try {
    // The row is restored while the controls are still disabled, so the views come back on the
    // kept row and not on the end of the table.
    if (!kept.empty()) SummaryTable.GotoBookmark(kept);
  } catch (const std::exception&) {
    // The row went away meanwhile; the grid stays where the walk ended.
  }
  if (disabled) SummaryTable.EnableControls();
  SummaryGrid->viewport()->update();
  if (!recalibrate) {
    // Worked out from the summed sizes rather than as an average of the volumes' own percentages,
    // so large disks weigh more than small ones.
    TotalSlack = SlackPercent(TotalSize, TotalFree, TotalUsed);
    WriteTotals();
  }
  try {
    // The check on Active leaves the table alone when the walk never got as far as closing it.
    if (SummaryTable.Active() && !FileTable.Active()) FileTable.Open();
  } catch (const std::exception&) {
    // The lower grid stays empty.
  }
}

// Measures over the files of all volumes through FileTable2, which has no master link. The widths
// therefore hold for whichever volume is selected, and FileTable keeps its current row. The time
// taken grows with the size of the whole catalog.
void TVolSummaryFileContentsScreenForm::CalculateFileColumnWidths(bool recalibrate) {
  TMeasureProgress progress(recalibrate ? "Recalibrating Column Widths In File Grid"
                                        : "Calibrating Column Widths In File Grid");
  const QFont font = FileGrid->font();
  for (int i = 0; i < kFileColumnCount; ++i) {
    // The grid title is "CategoryCode", but measuring starts from the spaced form, whose 13
    // characters agree with the StartChars of that column.
    const char* start = i == kFileCategoryCodeColumn ? "Category Code" : kFileColumns[i].Title;
    FileColumnPixels[static_cast<size_t>(i)] = TextPixels(font, start);
    FileColumnChars[static_cast<size_t>(i)] = kFileColumns[i].StartChars;
  }
  try {
    FileTable2.Open();
    const int count = FileTable2.RecordCount();
    int done = 0;
    for (FileTable2.First(); !FileTable2.Eof(); FileTable2.Next()) {
      for (int i = 0; i < kFileColumnCount; ++i) {
        std::string text;
        if (i == kFileCommentColumn)
          text = FileTable2.FieldByName("Comment").AsString();
        else if (i == kFileAttributeColumn)
          text = FileTable2.FieldByName("Attribute").AsString();
        else
          text = ui::FieldDisplayText(FileTable2.FieldByName(kFileColumns[i].Field));
        // References into the arrays, so each max writes its result straight back and the figures
        // stay available after the walk.
        int& pixels = FileColumnPixels[static_cast<size_t>(i)];
        int& chars = FileColumnChars[static_cast<size_t>(i)];
        pixels = std::max(pixels, TextPixels(font, text));
        chars = std::max(chars, CharCount(text));
      }
      progress.Step(++done, count);
    }
  } catch (const std::exception&) {
    // The widths found so far still apply.
  }
  try {
    FileTable2.Close();
  } catch (const std::exception&) {
  }
  for (int i = 0; i < kFileColumnCount; ++i)
    FileGrid->Column(i).Width = FileColumnPixels[static_cast<size_t>(i)] + GridCellRoom(*FileGrid);
  FileGrid->ApplyColumns();
  FileGrid->viewport()->update();
}

// Fills the strip and the stacked panel alike, although at most one of them is visible. Switching
// between them then needs no new calculation.
void TVolSummaryFileContentsScreenForm::WriteTotals() {
  const std::string texts[6] = {ui::FormatInteger("###,###,##0", TotalDisks),
                                ui::FormatInteger(ui::kFileCountMask, TotalFiles),
                                ui::FormatFloat("##0.00", TotalSlack),
                                ui::FormatByteCount(TotalSize),
                                ui::FormatByteCount(TotalUsed),
                                ui::FormatByteCount(TotalFree)};
  for (size_t i = 0; i < 6; ++i) {
    TotalValues[i]->setText(QString::fromStdString(texts[i]));
    TCTotalValues[i]->setText(QString::fromStdString(texts[i]));
  }
}

// Expand Comment chooses the panel and Show Totals decides about the numbers in it. With both on,
// the stacked totals stand beside the memo; with the comment alone, the memo has the row to
// itself; with totals alone, the strip shows; with neither, the grid takes the room.
void TVolSummaryFileContentsScreenForm::ApplyTotalsAndCommentLayout() {
  if (ExpandComment1->isChecked()) {
    TotalPanel->hide();
    TCTotPanel->setVisible(ShowTotals1->isChecked());
    TCPanel->show();
  } else {
    TCPanel->hide();
    TotalPanel->setVisible(ShowTotals1->isChecked());
  }
}

void TVolSummaryFileContentsScreenForm::ShowFileCommentPanel() { TCPanel2->setVisible(ExpandComment2->isChecked()); }

// Shares out the width beyond what the panels need. At 640 the strip margins are (640 - 598) / 2 =
// 21 each and the comment margins (640 - 597) / 3 = 14. At 600 the strip margin is 1, and the
// outer lines are hidden because they need more than 2. Narrower windows give a negative
// difference, which is held at 0.
void TVolSummaryFileContentsScreenForm::PlaceMargins() {
  const int stripMargin = std::max(0, (width() - 598) / 2);
  for (QWidget* m : totalMargins_) m->setFixedWidth(stripMargin);
  for (QFrame* line : totalOuterLines_) line->setVisible(stripMargin > 2);
  const int commentMargin = std::max(0, (width() - 597) / 3);
  for (QWidget* m : commentMargins_) m->setFixedWidth(commentMargin);
}

// The index is the column's position in kSummaryColumns. The width was measured while the column
// was hidden, so showing it needs no new walk.
void TVolSummaryFileContentsScreenForm::SummaryColumnItemClick(int column) {
  // The action has flipped its own mark already.
  SummaryGrid->Column(column).Visible = SummaryColumnItems[static_cast<size_t>(column)]->isChecked();
  SummaryGrid->ApplyColumns();
}

void TVolSummaryFileContentsScreenForm::FileColumnItemClick(int column) {
  FileGrid->Column(column).Visible = FileColumnItems[static_cast<size_t>(column)]->isChecked();
  FileGrid->ApplyColumns();
}

void TVolSummaryFileContentsScreenForm::ShowTotals1Click() { ApplyTotalsAndCommentLayout(); }

void TVolSummaryFileContentsScreenForm::ExpandComment1Click() { ApplyTotalsAndCommentLayout(); }

void TVolSummaryFileContentsScreenForm::ExpandComment2Click() { ShowFileCommentPanel(); }

// Returns false and changes nothing when the dialog is cancelled. On true the caller has to
// measure again, because the pixel widths still belong to the old font.
bool TVolSummaryFileContentsScreenForm::ChangeFont(ui::TDBGrid& grid, ui::TDBMemo& memo) {
  ui::TFontDialog dialog;
  dialog.Font = grid.font();
  if (!dialog.Execute()) return false;
  grid.setFont(dialog.Font);
  grid.horizontalHeader()->setFont(dialog.Font);
  memo.setFont(dialog.Font);
  return true;
}

void TVolSummaryFileContentsScreenForm::ChangeFont1Click() {
  // Passing true keeps the totals, which do not depend on the font, from being counted anew.
  if (ChangeFont(*SummaryGrid, *DBMemo1)) CalculateSummaryColumnWidths(true);
  SummaryGrid->viewport()->update();
}

void TVolSummaryFileContentsScreenForm::ChangeFont2Click() {
  if (ChangeFont(*FileGrid, *DBMemo2)) CalculateFileColumnWidths(true);
  FileGrid->viewport()->update();
}

void TVolSummaryFileContentsScreenForm::BitBtn1Click() {
  // OpenFile reads the fields of the current row, so there has to be an open table with a row in
  // it. The double click handler makes the same check.
  if (FileTable.Active() && !FileTable.IsEmpty()) OpenFile();
}

void TVolSummaryFileContentsScreenForm::FileGridDblClick() {
  if (FileTable.Active() && !FileTable.IsEmpty()) OpenFile();
}

// Combines the current file row with the current summary row. The two belong together because the
// file table is linked to the summary row as its master.
void TVolSummaryFileContentsScreenForm::OpenFile() {
  TCatalogedFileRow row;
  row.FileName = FileTable.FieldByName("FileName").AsString();
  row.VolumeLabel = FileTable.FieldByName("VolumeLabel").AsString();
  row.FolderName = FileTable.FieldByName("FolderName").AsString();
  row.ArchiveID = FileTable.FieldByName("ArchiveID").AsString();
  const std::string from = SummaryTable.FieldByName("CatalogedFrom").AsString();
  // Only the first character of CatalogedFrom is passed as the drive, so "D:" becomes 'D'. An
  // empty field becomes a blank, which also avoids indexing into an empty string.
  Opener.OpenFileOnDrive(row, from.empty() ? ' ' : from[0],
                         SummaryTable.FieldByName("CatalogVolumeLabel").AsString());
}

int TVolSummaryFileContentsScreenForm::SummaryPanelHeight() const { return SummaryPanel->height(); }

// Heights under 170, the minimum of each half, are ignored. With a splitter 440 high, a height of
// 250 gives 250 and 190. A height of 300 leaves 140, which is raised to 170; Qt then scales the
// two sizes to fit the space it has.
void TVolSummaryFileContentsScreenForm::SetSummaryPanelHeight(int height) {
  if (height < 170) return;
  Splitter->setSizes({height, std::max(170, Splitter->height() - height)});
}

// The factory returns nullptr when no catalog is open, after telling the user, so whoever requests
// this window must be ready to get none.
void RegisterVolSummaryFileContentsScreenForm() {
  app::ReportWindows().Register(QStringLiteral("TVolSummaryFileContentsScreenForm"),
                                [](QWidget* owner) -> ui::TForm* {
                                  // The window shows the current catalog's own tables.
                                  if (app::ProgramState().CurrentCatalogName.empty()) {
                                    ui::ErrorSound();
                                    ui::MessageDlg(app::NoCatalogMessage(), ui::TMsgType::Information, ui::mbOK);
                                    return nullptr;
                                  }
                                  auto* form = new TVolSummaryFileContentsScreenForm(owner);
                                  // The form is created with new and frees itself once closed, so
                                  // a pointer to it must not be used after that.
                                  form->SetFreeOnClose(true);
                                  return form;
                                });
}

}  // namespace reports
