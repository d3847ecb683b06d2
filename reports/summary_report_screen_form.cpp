/*
 * Selects volumes of the current catalog into a small table of tags and slack percentages, then
 * joins that table with the catalog's summary table and shows the result in a grid with totals.
 * CreateReport drives this: it tests each summary row against the criteria, stores and measures
 * the accepted ones, opens the query, then builds the columns and fills the labels. The result
 * table and the count raised through share_ belong together, and Abandon gives both back on
 * cancel, on failure or in the destructor. The controls and the full-record view share one data
 * source, so they show the same row and must be unbound before it is destroyed.
 */
#include "reports/summary_report_screen_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>
#include <tuple>

#include "app/catalog_store.h"
#include "app/progress_form.h"
#include "app/short_strings.h"
#include "data/field.h"
#include "platform/number_text.h"
#include "ui/common_dialogs.h"
#include "ui/cool_gauge.h"
#include "ui/db_edit.h"
#include "ui/db_grid.h"
#include "ui/db_memo.h"
#include "ui/db_navigator.h"
#include "ui/display_format.h"
#include "reports/summary_report_printer_form.h"
#include "reports/summary_report_text.h"
#include "ui/message_box.h"

namespace reports {
namespace {

// Rows a report grid shows when its window first opens.
constexpr int kGridRows = 20;

using namespace app;

// The 0 that ends each mask makes a zero value print as 0; a mask of # alone would leave the cell
// blank.
constexpr const char* kSizeMask = "#,###,###,###,##0";
constexpr const char* kCountMask = "#,###,###,##0";
constexpr const char* kSlackMask = "##0.00";

// Fixed look of one report item as a grid column. Whether the item appears, and where, comes from
// ReportSpec.
struct TItemLook {
  const char* Field;  // the column's field
  const char* Title;
  Qt::Alignment Cell;
};

// Indexed by item number less one, so siComment - 1 is the last entry. kHeadingChars and the texts
// in WidenPixels follow the same order, so a change here must be made there too.
const TItemLook kItems[kSummaryItemCount] = {
    {"CatalogVolumeLabel", "Catalog Volume ID", Qt::AlignLeft},
    {"ActualVolumeLabel", "Actual Volume ID", Qt::AlignLeft},
    {"SerialNumberStr", "Serial Number", Qt::AlignHCenter},
    {"DateFirstCataloged", "First Cataloged", Qt::AlignHCenter},
    {"DateLastCataloged", "Last Cataloged", Qt::AlignHCenter},
    {"DiskSize", "Disk Size", Qt::AlignRight},
    {"DiskClusterSize", "Cluster Size", Qt::AlignRight},
    {"DiskUsed", "Space Used", Qt::AlignRight},
    {"DiskFree", "Free Space", Qt::AlignRight},
    {"SlackSpace", "Slack %", Qt::AlignRight},
    {"FilesOnDisk", "Files On Disk", Qt::AlignRight},
    {"FilesInArchives", "Files In Arcs", Qt::AlignRight},
    {"CatalogedFrom", "Drv", Qt::AlignHCenter},
    {"Comment", "Comment", Qt::AlignLeft},
};

// Starting widths of the text file's columns for items 4..9 and 14.
constexpr int kHeadingChars[kSummaryItemCount] = {0, 0, 0, 15, 14, 9, 12, 10, 10, 0, 0, 0, 0, 7};

// The grid draws a margin on each side of a cell's text.
constexpr int kCellPadding = 8;

// Takes the font as an argument so that ChangeFontBtnClick can measure with a new font before the
// grid uses it.
int TextPixels(const QFont& font, const std::string& text) {
  return QFontMetrics(font).horizontalAdvance(QString::fromStdString(text));
}
// Counts characters after decoding UTF-8, so an accented letter stored in two bytes takes one
// place in the text file.
int CharCount(const std::string& text) { return static_cast<int>(QString::fromStdString(text).size()); }

// A date of 0 means no date and gives empty text, which adds nothing to a column's width.
std::string DateText(double date) {
  if (date == 0) return {};
  return ui::FormatDateTime(ui::FormatSettings().ShortDateFormat, date);
}

// The parent owns the label, so callers may keep the plain pointer and must not delete it.
QLabel* Cell(const QString& text, QWidget* parent, bool bold = false) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignCenter);
  if (bold) {
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
  }
  return label;
}

}  // namespace

// Going through the text keeps sizes such as 9,000,000,000,000 whole. Null, blank and unreadable
// values all give 0, so such a row adds nothing to a total and does not stop the report.
int64_t FieldInt64(const data::TDataSet& table, const char* field) {
  const data::TField& f = table.FieldByName(field);
  if (f.IsNull()) return 0;
  int64_t value = 0;
  return platform::TryStrToInt64(TrimBlanks(f.AsString()), value) ? value : 0;
}

// Works on SummaryTable while rows are selected and on Query when widths are measured again, since
// both carry these fields. The actual label and the serial number are not among them; WidenPixels
// reads those itself.
TSummaryRow ReadSummaryRow(const data::TDataSet& t) {
  TSummaryRow row;
  row.CatalogVolumeLabel = t.FieldByName("CatalogVolumeLabel").AsString();
  row.DateFirstCataloged = t.FieldByName("DateFirstCataloged").AsDateTime();
  row.DateLastCataloged = t.FieldByName("DateLastCataloged").AsDateTime();
  row.DiskSize = FieldInt64(t, "DiskSize");
  row.DiskClusterSize = FieldInt64(t, "DiskClusterSize");
  row.DiskUsed = FieldInt64(t, "DiskUsed");
  row.DiskFree = FieldInt64(t, "DiskFree");
  row.FilesOnDisk = static_cast<int32_t>(FieldInt64(t, "FilesOnDisk"));
  row.FilesInArchives = static_cast<int32_t>(FieldInt64(t, "FilesInArchives"));
  row.CatalogedFrom = t.FieldByName("CatalogedFrom").AsString();
  row.Comment = t.FieldByName("Comment").AsString();
  return row;
}

// Builds and connects the controls but reads no catalog data. The caller sets ReportSpec
// afterwards and then calls CreateReport.
TSummaryReportScreenForm::TSummaryReportScreenForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("SummaryReportScreenForm"));
  SetHelpContext(46);
  setMinimumSize(600, 250);
  resize(760, 420);
  // The grid, the comment memo and the full-record view all bind to this source, so moving in one
  // of them moves the others.
  QuerySource.SetDataSet(&Query);

  SummaryGrid = new ui::TDBGrid(this);
  SummaryGrid->setObjectName(QStringLiteral("SummaryGrid"));
  SummaryGrid->SetDataSource(&QuerySource);
  SummaryGrid->SetReadOnly(true);
  SummaryGrid->SetRowSelect(true);
  SummaryGrid->setWordWrap(false);

  // The order here fixes the meaning of stripValues_[i], which FillTotals writes by index. The
  // expanded panel has its own order: Slack % is at index 2 here and at index 1 there.
  const char* const headings[] = {"Total Disks", "Total Files", "Slack %", "Total Disk Space", "Total Used",
                                  "Total Free"};
  TotalsStrip = new QFrame(this);
  TotalsStrip->setObjectName(QStringLiteral("TotalsStrip"));
  TotalsStrip->setFrameShape(QFrame::Box);
  auto* strip = new QGridLayout(TotalsStrip);
  strip->setContentsMargins(2, 2, 2, 2);
  for (int i = 0; i < 6; ++i) {
    strip->addWidget(Cell(QString::fromUtf8(headings[i]), TotalsStrip, true), 0, i);
    stripValues_[i] = Cell(QString(), TotalsStrip);
    strip->addWidget(stripValues_[i], 1, i);
  }

  const char* const panelHeadings[] = {"Total Disks:", "Slack %:", "Total Files:", "Total Space:", "Total Used:",
                                       "Total Free:"};
  ExpandedPanel = new QFrame(this);
  ExpandedPanel->setObjectName(QStringLiteral("ExpandedPanel"));
  // A frame of its own lets ArrangePanels hide these totals while the comment beside them stays
  // visible.
  ExpandedTotals = new QFrame(ExpandedPanel);
  auto* totals = new QGridLayout(ExpandedTotals);
  totals->setContentsMargins(0, 0, 0, 0);
  for (int i = 0; i < 6; ++i) {
    totals->addWidget(new QLabel(QString::fromUtf8(panelHeadings[i]), ExpandedTotals), i, 0);
    panelValues_[i] = new QLabel(ExpandedTotals);
    panelValues_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    totals->addWidget(panelValues_[i], i, 1);
  }
  CommentMemo = new ui::TDBMemo(ExpandedPanel);
  CommentMemo->setObjectName(QStringLiteral("CommentMemo"));
  CommentMemo->SetDataSource(&QuerySource);
  CommentMemo->SetDataField("Comment");
  CommentMemo->SetDataReadOnly(true);
  auto* expanded = new QHBoxLayout(ExpandedPanel);
  expanded->addWidget(ExpandedTotals);
  // The stretch gives the memo all width the totals do not need, and the full row when they are
  // hidden.
  expanded->addWidget(CommentMemo, 1);
  ExpandedPanel->setFixedHeight(130);

  ShowTotalsBox = new QCheckBox(QStringLiteral("Show Totals"), this);
  // Named as the file report window's boxes, which share their settings.
  ShowTotalsBox->setObjectName(QStringLiteral("ShowTotals"));
  // Default for a first use; RestoreState below may replace it with the remembered setting.
  ShowTotalsBox->setChecked(true);
  ExpandCommentBox = new QCheckBox(QStringLiteral("Expand Comment"), this);
  ExpandCommentBox->setObjectName(QStringLiteral("ExpandComment"));
  auto button = [this](const char* caption, const char* name) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QString::fromUtf8(name));
    return b;
  };
  ChangeFontBtn = button("Chg &Font", "ChangeFontBtn");
  FullViewBtn = button("Full &View", "FullViewBtn");
  PrintBtn = button("&Print", "PrintBtn");
  ToDiskBtn = button("&To Disk", "ToDiskBtn");
  CloseBtn = button("&Close", "CloseBtn");
  HelpBtn = button("&Help", "HelpBtn");
  SetHelpButton(HelpBtn);
  SetCancelButton(CloseBtn);
  connect(CloseBtn, &QPushButton::clicked, this, [this] { close(); });
  connect(ChangeFontBtn, &QPushButton::clicked, this, [this] { ChangeFontBtnClick(); });
  connect(FullViewBtn, &QPushButton::clicked, this, [this] { FullViewBtnClick(); });
  // OnProgressStep is read when the button is clicked, not here, so a hook set after construction
  // still takes effect.
  connect(PrintBtn, &QPushButton::clicked, this, [this] { SummaryReportPrint(*this, {OnProgressStep, {}}); });
  connect(ToDiskBtn, &QPushButton::clicked, this, [this] { SummaryReportToDisk(*this, OnProgressStep); });
  connect(ShowTotalsBox, &QCheckBox::toggled, this, [this] { ArrangePanels(); });
  connect(ExpandCommentBox, &QCheckBox::toggled, this, [this] { ArrangePanels(); });

  auto* bar = new QHBoxLayout;
  bar->addWidget(ShowTotalsBox);
  bar->addWidget(ExpandCommentBox);
  bar->addStretch(1);
  for (QPushButton* b : {ChangeFontBtn, FullViewBtn, PrintBtn, ToDiskBtn, CloseBtn, HelpBtn}) bar->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  // Extra height goes to the grid; the strips below keep their own.
  layout->addWidget(SummaryGrid, 1);
  layout->addWidget(TotalsStrip);
  layout->addWidget(ExpandedPanel);
  layout->addLayout(bar);

  // Closing the window deletes it, and the destructor then drops the result table and lowers the
  // count, so no separate cleanup call is needed.
  SetFreeOnClose(true);
  RememberProperty(ShowTotalsBox, "checked");
  RememberProperty(ExpandCommentBox, "checked");
  RememberProperty(SummaryGrid, "font");
  RememberProperty(CommentMemo, "font");
  // Comes before the window is grown, so that the grid already has its remembered font.
  RestoreState();
  ui::GrowToShowRows(*this, *SummaryGrid, kGridRows);
}

// The order matters. Qt deletes child widgets in the base class destructor, after Query and
// QuerySource have gone as members, so every control bound to them has to be deleted or unbound in
// this body.
TSummaryReportScreenForm::~TSummaryReportScreenForm() {
  if (fullView_ != nullptr) {
    // With a null flag pointer the view's destructor writes nothing back to this window.
    fullView_->OwnerViewFlag = nullptr;
    // The deletion emits destroyed, whose handler sets fullView_ to null while this object's
    // members still exist.
    delete fullView_;
  }
  SummaryGrid->SetDataSource(nullptr);
  CommentMemo->SetDataSource(nullptr);
  QuerySource.SetDataSet(nullptr);
  // False when CreateReport never ran or has already called Abandon, so the count is not lowered
  // twice.
  if (reportOpen_) Abandon();
}

// Handles waiting events first, so that a click on Cancel is registered. It does not stop anything
// itself: callers test CancelRequested after it.
void TSummaryReportScreenForm::Step(TProgressForm& progress) {
  ui::ProcessMessages();
  if (OnProgressStep) OnProgressStep(progress);
}

// resultName_ is set only once CreateTable has succeeded, so a failure before that deletes
// nothing. Exceptions stay inside because this also runs from the destructor, where one escaping
// would end the program.
void TSummaryReportScreenForm::DropResultTable() {
  try {
    ResultTable.Close();
    if (!resultName_.empty() && ResultTable.TableExists()) ResultTable.DeleteTable();
  } catch (const std::exception&) {
    // A table left behind is removed with the next activation of the catalog.
  }
}

// The query is closed before the result table is deleted, because its statement reads that table.
// A failure to close is swallowed so that the deletion and the lowering of the count still happen.
void TSummaryReportScreenForm::Abandon() {
  try {
    Query.Close();
    SummaryTable.Close();
  } catch (const std::exception&) {
  }
  DropResultTable();
  share_.Lower();
  reportOpen_ = false;
}

// The titles are the lower limit of the widths. WidenPixels only ever raises them, so this has to
// run before a new measurement or a smaller font would keep the old widths.
void TSummaryReportScreenForm::ResetPixelsToTitles(const QFont& font) {
  for (int i = 0; i < kSummaryItemCount; ++i) SummaryColumnPixels[i] = TextPixels(font, kItems[i].Title);
}

// Raises the widths to fit the dataset's current row. The serial number comes from its raw field,
// because SerialNumberStr is calculated in the query and does not exist in SummaryTable.
void TSummaryReportScreenForm::WidenPixels(const QFont& font, const data::TDataSet& t) {
  const TSummaryRow row = ReadSummaryRow(t);
  const data::TField& serial = t.FieldByName("SerialNumber");
  // A null serial number is measured as a full nine-character text, which keeps the column wide
  // enough for any row.
  const std::string serialText =
      serial.IsNull() ? std::string("0000-0000") : SerialNumberText(serial.AsInteger());
  // In kItems order. Slack uses a fixed sample because the percentage is not stored in the summary
  // table, and the drive entry is empty because the loop below skips it.
  const std::string texts[kSummaryItemCount] = {
      row.CatalogVolumeLabel,
      t.FieldByName("ActualVolumeLabel").AsString(),
      serialText,
      DateText(row.DateFirstCataloged),
      DateText(row.DateLastCataloged),
      ui::FormatInteger(kSizeMask, row.DiskSize),
      ui::FormatInteger(kSizeMask, row.DiskClusterSize),
      ui::FormatInteger(kSizeMask, row.DiskUsed),
      ui::FormatInteger(kSizeMask, row.DiskFree),
      "999.99",
      ui::FormatInteger("###,###,##0", row.FilesOnDisk),
      ui::FormatInteger("###,###,##0", row.FilesInArchives),
      std::string(),
      app::CommentFirstLine(row.Comment)};
  for (int i = 0; i < kSummaryItemCount; ++i) {
    // The drive column is sized by its title alone, in ApplyColumnWidths.
    if (i == siCatalogedFrom - 1) continue;
    SummaryColumnPixels[i] = std::max(SummaryColumnPixels[i], TextPixels(font, texts[i]));
    // Only items with a starting width grow in characters. Disk Size starts at 9, and a row with
    // "700,000,000" raises it to 11; items that start at 0 stay at 0.
    if (kHeadingChars[i] > 0) SummaryColumnChars[i] = std::max(SummaryColumnChars[i], CharCount(texts[i]));
  }
}

// Works in two stages with a progress window each: selecting rows into the result table, then
// running the join. True means the query is open and the grid is filled. Cancel and exceptions
// return false after Abandon, so neither a table nor a raised count remains.
bool TSummaryReportScreenForm::CreateReport() {
  const TProgramState& state = ProgramState();
  setWindowTitle(QString::fromStdString(ReportSpec.ReportTitle));
  auto progress = std::make_unique<TProgressForm>();
  progress->ShowForm(QStringLiteral("Creating Report"), true);
  const uint32_t number = share_.Raise();
  // From here the raised count has to be given back. The failing exits below do it through
  // Abandon, and the destructor does it for a finished report.
  reportOpen_ = true;
  try {
    SummaryTable.Close();
    SummaryTable.SetDatabaseName(state.CatalogFolder);
    SummaryTable.SetTableName(SummaryTableName(state.CurrentCatalogName));

    // Never replace a table that exists: draw another name instead.
    ResultTable.Close();
    ResultTable.SetDatabaseName(state.CatalogFolder);
    do {
      // Kept empty while names are tried, so that cleanup cannot delete a table this window did
      // not create.
      resultName_.clear();
      // If Raise gave 2 and 12345 is drawn, the name is Results_12345_2.
      ResultTable.SetTableName("Results_" + std::to_string(Random(2147483647)) + "_" + std::to_string(number));
    } while (ResultTable.TableExists());
    ResultTable.FieldDefs().Clear();
    // Only the tag and the slack percentage are stored; the other columns come from the join.
    ResultTable.FieldDefs().Add("STag", data::ftInteger, 0, true);
    ResultTable.FieldDefs().Add("SlackSpace", data::ftFloat);
    ResultTable.IndexDefs().Clear();
    // The unique key keeps a volume from being stored twice, which would repeat its row in the
    // join.
    ResultTable.IndexDefs().Add("", "STag", data::ixPrimary | data::ixUnique);
    ResultTable.CreateTable();
    // Set only after CreateTable succeeded; from now on DropResultTable may delete the table.
    resultName_ = ResultTable.TableName();
    ResultTable.Open();

    const QFont font = SummaryGrid->font();
    ResetPixelsToTitles(font);
    for (int i = 0; i < kSummaryItemCount; ++i) SummaryColumnChars[i] = kHeadingChars[i];

    SummaryTable.Open();
    // Kept at 1 or more because it divides the progress percentage.
    const int count = std::max(SummaryTable.RecordCount(), 1);
    TotalDisks = 0;
    TotalFiles = TotalSize = TotalUsed = TotalFree = 0;
    int done = 0;
    for (SummaryTable.First(); !SummaryTable.Eof(); SummaryTable.Next()) {
      // Sees a Cancel pressed during the previous row's Step, before another row is written.
      if (progress->CancelRequested()) {
        progress.reset();
        Abandon();
        return false;
      }
      ++done;
      const TSummaryRow row = ReadSummaryRow(SummaryTable);
      if (criteria_.Accepts(row)) {
        // Only accepted rows are measured, so a long text in a volume left out does not widen a
        // column.
        WidenPixels(font, SummaryTable);
        ResultTable.Append();
        ResultTable.FieldByName("STag").SetAsInteger(SummaryTable.FieldByName("Tag").AsInteger());
        ResultTable.FieldByName("SlackSpace")
            .SetAsFloat(SlackPercent(static_cast<double>(row.DiskSize), static_cast<double>(row.DiskFree),
                                     static_cast<double>(row.DiskUsed)));
        ResultTable.Post();
        ++TotalDisks;
        TotalFiles += row.FilesOnDisk;
        TotalSize += row.DiskSize;
        TotalUsed += row.DiskUsed;
        TotalFree += row.DiskFree;
      }
      // Counts rows read, not rows accepted, so the bar reaches 100 even when few volumes are
      // selected.
      progress->ProgressBar->StoreProgress(done * 100 / count);
      Step(*progress);
    }
    // A Cancel pressed during the last row's Step ends the loop unseen, so it is tested once more
    // here.
    if (progress->CancelRequested()) {
      progress.reset();
      Abandon();
      return false;
    }
    SummaryTable.Close();
    ResultTable.Close();
    // Worked out from the summed sizes, not as a mean of the rows' percentages, so large disks
    // weigh more.
    TotalSlack = SlackPercent(static_cast<double>(TotalSize), static_cast<double>(TotalFree),
                              static_cast<double>(TotalUsed));

    // Hidden first, because the assignment below builds the second window before it destroys this
    // one.
    progress->HideForm();
    progress = std::make_unique<TProgressForm>();
    progress->ShowForm(QStringLiteral("Setting Up The Report"), true);
    Query.Close();
    Query.SetDatabaseName(state.CatalogFolder);
    // Cleared for each run, since it decides after Open whether the report is dropped and, on an
    // exception, whether a message is shown.
    QueryCancelled = false;
    std::vector<std::string> lines = {"Select * From \"" + resultName_ + "\", \"" +
                                      QuoteSqlText(state.CurrentCatalogName) + "_SUM\" Where (STag = Tag)"};
    std::string orderBy;
    // The outer loop runs over priorities, so keys come out in priority order and equal priorities
    // in item order. With Space Used and Drv both at 1, DiskUsed comes first. An item of priority
    // 0 is never matched and does not sort.
    for (int p = 1; p <= kSummaryItemCount; ++p)
      for (int i = 1; i <= kSummaryItemCount; ++i) {
        const TReportItemSpec& item = ReportSpec.Item(i);
        if (item.SortPriority != p) continue;
        // A priority without a valid direction adds no key.
        if (item.SortDirection != kSortAscending && item.SortDirection != kSortDescending) continue;
        orderBy += orderBy.empty() ? "Order By " : ", ";
        orderBy += std::string(SummaryItemFieldNames[i - 1]) +
                   (item.SortDirection == kSortAscending ? " ASC" : " DESC");
      }
    // A report with no sort key gets no order line at all.
    if (!orderBy.empty()) lines.push_back(orderBy + " NOCASE");
    Query.SetSQLLines(lines);
    // Has to precede Open, because the calculated fields are not part of the statement's result.
    BuildQueryFields();
    TProgressForm* shown = progress.get();
    Query.OnQueryProgress = [this, shown](query::TIsamQuery&, uint16_t percent, bool& abort) {
      Step(*shown);
      if (shown->CancelRequested()) {
        // Recorded apart from abort because Open may either return or throw after a cancel; both
        // paths test this flag.
        QueryCancelled = true;
        abort = true;
      }
      shown->ProgressBar->StoreProgress(percent);
    };
    Query.Open();
    // The handler holds a plain pointer to the progress window, so it is removed before that
    // window is destroyed.
    Query.OnQueryProgress = nullptr;
    progress.reset();
    if (QueryCancelled) {
      Abandon();
      return false;
    }
    BuildGridColumns();
    FillTotals();
    // Room for every column where the screen allows it.
    resize(std::min(std::max(width(), SummaryGrid->ColumnsWidth() + 30), 1200), height());
    return true;
  } catch (const std::exception& e) {
    progress.reset();
    Query.OnQueryProgress = nullptr;
    Abandon();
    // A cancelled statement may end with the engine's abort error: no message.
    if (!QueryCancelled) ui::ShowError(QString::fromUtf8(e.what()));
    return false;
  }
}

// Defines the query's fields by hand: the two of the result table, the whole summary layout, then
// two calculated texts for the grid. Doing so allows display masks and calculated fields, which a
// plain Select * does not supply.
void TSummaryReportScreenForm::BuildQueryFields() {
  Query.ClearFields();
  // Never opened; it only lends its field definitions, so names, types and sizes stay those of the
  // summary table.
  query::TIsamTable layout;
  DefineSummaryTable(layout);
  auto add = [this](const std::string& name, data::TFieldType type, int size, data::TFieldKind kind) {
    std::unique_ptr<data::TField> field = data::NewFieldOfType(type, size);
    return &Query.AddField(std::move(field), name, kind);
  };
  add("STag", data::ftInteger, 0, data::fkData);
  add("SlackSpace", data::ftFloat, 0, data::fkData)->SetDisplayFormat(kSlackMask);
  const data::TFieldDefs& defs = layout.FieldDefs();
  for (int i = 0; i < defs.Count(); ++i) {
    data::TField* f = add(defs[i].Name, defs[i].DataType, defs[i].Size, data::fkData);
    const std::string& n = defs[i].Name;
    if (n == "DiskSize" || n == "DiskClusterSize" || n == "DiskUsed" || n == "DiskFree") f->SetDisplayFormat(kSizeMask);
    if (n == "FilesOnDisk" || n == "FilesInArchives") f->SetDisplayFormat(kCountMask);
  }
  // Nine characters hold a serial number in the form 0000-0000.
  add("SerialNumberStr", data::ftString, 9, data::fkCalculated);
  add("CommentStr", data::ftString, 200, data::fkCalculated);
  // Fills both texts from the row's raw fields and captures nothing from this window. A null
  // serial number becomes empty text.
  Query.OnCalcFields = [](data::TDataSet& ds) {
    const data::TField& serial = ds.FieldByName("SerialNumber");
    ds.FieldByName("SerialNumberStr")
        .SetAsString(serial.IsNull() ? std::string() : SerialNumberText(serial.AsInteger()));
    // The grid shows one line per row, so it gets the comment's first line, cut to the field's
    // size of 200. The memo is bound to the full Comment.
    ds.FieldByName("CommentStr").SetAsString(app::CommentFirstLine(ds.FieldByName("Comment").AsString()).substr(0, 200));
  };
}

// Walks the positions in rising order, so gaps close up: positions 1, 3 and 7 become grid columns
// 0, 1 and 2. Items at position 0 are not shown.
void TSummaryReportScreenForm::BuildGridColumns() {
  for (int p = 1; p <= kSummaryItemCount; ++p)
    for (int i = 1; i <= kSummaryItemCount; ++i) {
      if (ReportSpec.Item(i).ColumnPosition != p) continue;
      const TItemLook& look = kItems[i - 1];
      const char* field = i == siComment ? "CommentStr" : look.Field;
      ui::TDBGridColumn& c = SummaryGrid->AddColumn(field, QString::fromUtf8(look.Title));
      c.Alignment = look.Cell;
    }
  ApplyColumnWidths();
}

// Grid columns stand in the order of the spec, while widths are held by item number, so each
// column finds its item by field name. The Comment item has to be looked up as CommentStr, the
// name BuildGridColumns gave it.
void TSummaryReportScreenForm::ApplyColumnWidths() {
  const QFont font = SummaryGrid->font();
  for (int c = 0; c < SummaryGrid->ColumnCount(); ++c) {
    ui::TDBGridColumn& column = SummaryGrid->Column(c);
    for (int i = 0; i < kSummaryItemCount; ++i) {
      const char* field = i == siComment - 1 ? "CommentStr" : kItems[i].Field;
      if (column.FieldName != field) continue;
      // A text measured at 90 pixels gives a column of 90 + 4 + 8 = 102.
      column.Width = (i == siCatalogedFrom - 1 ? TextPixels(font, "Drv") : SummaryColumnPixels[i]) + 4 + kCellPadding;
    }
  }
  SummaryGrid->ApplyColumns();
}

// Writes the totals to the strip and to the expanded panel alike, so ArrangePanels can switch
// between them without formatting anything.
void TSummaryReportScreenForm::FillTotals() {
  auto q = [](const std::string& s) { return QString::fromStdString(s); };
  stripValues_[0]->setText(q(ui::FormatInteger("###,###,##0", TotalDisks)));
  stripValues_[1]->setText(q(ui::FormatInteger("#,###,###,##0", TotalFiles)));
  stripValues_[2]->setText(q(ui::FormatFloat(kSlackMask, TotalSlack)));
  stripValues_[3]->setText(q(ui::FormatInteger("###,###,###,###,##0", TotalSize)));
  stripValues_[4]->setText(q(ui::FormatInteger("###,###,###,###,##0", TotalUsed)));
  stripValues_[5]->setText(q(ui::FormatInteger("##,###,###,###,##0", TotalFree)));
  panelValues_[0]->setText(stripValues_[0]->text());
  // The panel lists slack before files, the strip files before slack, so indexes 1 and 2 cross
  // over.
  panelValues_[1]->setText(stripValues_[2]->text());
  panelValues_[2]->setText(stripValues_[1]->text());
  panelValues_[3]->setText(stripValues_[3]->text());
  panelValues_[4]->setText(stripValues_[4]->text());
  panelValues_[5]->setText(q(ui::FormatInteger("###,###,###,###,##0", TotalFree)));
}

// Shows the totals in one place at most: in the strip while the comment is collapsed, beside the
// comment while it is expanded, nowhere when Show Totals is off.
void TSummaryReportScreenForm::ArrangePanels() {
  const bool expand = ExpandCommentBox->isChecked();
  const bool totals = ShowTotalsBox->isChecked();
  ExpandedPanel->setVisible(expand);
  ExpandedTotals->setVisible(expand && totals);
  TotalsStrip->setVisible(!expand && totals);
  // Centres the strip. A width of 760 gives (760 - 598) / 2 = 81 pixels on each side; below 598
  // the margin stays 0, and the frame is dropped once it is 2 or less.
  const int stripMargin = std::max(0, (width() - 598) / 2);
  TotalsStrip->setFrameShape(stripMargin > 2 ? QFrame::Box : QFrame::NoFrame);
  TotalsStrip->setContentsMargins(stripMargin, 0, stripMargin, 0);
  // A third of the spare width on each side: 760 gives 163 / 3, cut to 54.
  const int panelMargin = std::max(0, (width() - 597) / 3);
  ExpandedPanel->layout()->setContentsMargins(panelMargin, 0, panelMargin, 0);
}

void TSummaryReportScreenForm::resizeEvent(QResizeEvent* event) {
  ui::TForm::resizeEvent(event);
  // The margins depend on the width, so they are worked out again after each resize.
  ArrangePanels();
}

void TSummaryReportScreenForm::showEvent(QShowEvent* event) {
  if (isMinimized()) showNormal();
  // Sets the panels before the window appears, as no check box need have been toggled by then.
  ArrangePanels();
  ui::TForm::showEvent(event);
}

// Measures all rows in the chosen font first and changes the controls afterwards. Leaving the
// dialog without a choice changes nothing.
void TSummaryReportScreenForm::ChangeFontBtnClick() {
  ui::TFontDialog dialog;
  dialog.Font = SummaryGrid->font();
  if (!dialog.Execute()) return;
  TProgressForm progress;
  progress.ShowForm(QStringLiteral("Recalibrating Column Widths"), false);
  ResetPixelsToTitles(dialog.Font);
  if (Query.Active()) {
    const data::TBookmark mark = Query.GetBookmark();
    // Keeps the bound controls from following the walk through all rows; the bookmark then returns
    // to the row the user was on.
    Query.DisableControls();
    // WidenPixels also raises the character widths, which do not depend on the font, so they are
    // saved and put back.
    const std::array<int, kSummaryItemCount> chars = SummaryColumnChars;
    for (Query.First(); !Query.Eof(); Query.Next()) WidenPixels(dialog.Font, Query);
    SummaryColumnChars = chars;
    if (!mark.empty()) Query.GotoBookmark(mark);
    Query.EnableControls();
  }
  progress.HideForm();
  SummaryGrid->setFont(dialog.Font);
  SummaryGrid->horizontalHeader()->setFont(dialog.Font);
  CommentMemo->setFont(dialog.Font);
  // Has to follow setFont, because "Drv" is measured in the grid's current font.
  ApplyColumnWidths();
}

// A view that is already open is brought to the front; otherwise a new one is made on the report's
// own data source.
void TSummaryReportScreenForm::FullViewBtnClick() {
  if (FullViewOpen && fullView_ != nullptr) {
    fullView_->raise();
    fullView_->activateWindow();
    return;
  }
  FullViewOpen = true;
  fullView_ = new TSummaryReportViewRecordForm(QuerySource, this);
  // The view clears the flag through this pointer when it closes, so the flag has to outlive the
  // view or be detached first, as the destructor does.
  fullView_->OwnerViewFlag = &FullViewOpen;
  fullView_->setWindowTitle(QStringLiteral("View Full Record(") + windowTitle() + QStringLiteral(")"));
  connect(fullView_, &QObject::destroyed, this, [this] { fullView_ = nullptr; });
  fullView_->Show();
}

// The full-record view ------------------------------------------------------

TSummaryReportViewRecordForm::TSummaryReportViewRecordForm(data::TDataSource& source, QWidget* parent)
    : ui::TForm(parent) {
  setObjectName(QStringLiteral("SummaryReportViewRecordForm"));
  setWindowTitle(QStringLiteral("View Full Record"));
  SetFreeOnClose(true);
  // Keeps the view a separate window although it has a parent, which still owns it.
  setWindowFlag(Qt::Window);
  // The view's own masks: a count or size of 0 shows nothing.
  const std::tuple<const char*, const char*, const char*> rows[] = {
      {"Catalog Volume ID", "CatalogVolumeLabel", ""},
      {"Actual Volume ID", "ActualVolumeLabel", ""},
      {"Serial Number", "SerialNumberStr", ""},
      {"First Cataloged", "DateFirstCataloged", ""},
      {"Last Cataloged", "DateLastCataloged", ""},
      {"Drv", "CatalogedFrom", ""},
      {"Slack %", "SlackSpace", "###.##"},
      {"Files On Disk", "FilesOnDisk", "#,###,###,###"},
      {"Files In Archives", "FilesInArchives", "#,###,###,###"},
      {"Disk Size", "DiskSize", "###,###,###,###,###"},
      {"Space Used", "DiskUsed", "###,###,###,###,###"},
      {"Free Space", "DiskFree", "###,###,###,###,###"},
      {"Cluster Size", "DiskClusterSize", "###,###,###,###"}};
  auto* grid = new QGridLayout;
  int r = 0;
  for (const auto& [caption, field, picture] : rows) {
    grid->addWidget(new QLabel(QString::fromUtf8(caption), this), r, 0);
    auto* edit = new ui::TDBEdit(this);
    // Named after its field, so that an editor can be found by field name.
    edit->setObjectName(QString::fromUtf8(field));
    edit->SetDataSource(&source);
    edit->SetDataField(field);
    edit->SetDataReadOnly(true);
    edit->SetPicture(picture);
    grid->addWidget(edit, r++, 1);
    // Every control bound to the source is listed here, so the destructor can unbind it. A new
    // bound control has to be added as well.
    bound_.push_back(edit);
  }
  grid->addWidget(new QLabel(QStringLiteral("Comment"), this), r, 0, Qt::AlignTop);
  auto* memo = new ui::TDBMemo(this);
  memo->SetDataSource(&source);
  memo->SetDataField("Comment");
  memo->SetDataReadOnly(true);
  grid->addWidget(memo, r++, 1);
  bound_.push_back(memo);
  auto* navigator = new ui::TDBNavigator(this);
  navigator->SetDataSource(&source);
  // Only the moving buttons are offered, in keeping with the read-only fields.
  navigator->SetVisibleButtons(ui::NavButtons({ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast}));
  bound_.push_back(navigator);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(navigator);
  resize(460, 520);
}

// The controls are children and outlive this body, so they let go of the shared source here. Each
// entry matches one of the three casts.
TSummaryReportViewRecordForm::~TSummaryReportViewRecordForm() {
  for (QWidget* w : bound_) {
    if (auto* e = qobject_cast<ui::TDBEdit*>(w)) e->SetDataSource(nullptr);
    if (auto* m = qobject_cast<ui::TDBMemo*>(w)) m->SetDataSource(nullptr);
    if (auto* n = qobject_cast<ui::TDBNavigator*>(w)) n->SetDataSource(nullptr);
  }
  // Covers a view that is deleted without having been closed.
  if (OwnerViewFlag != nullptr) *OwnerViewFlag = false;
}

void TSummaryReportViewRecordForm::closeEvent(QCloseEvent* event) {
  // Clears the flag as soon as the window closes, without waiting for its deletion.
  if (OwnerViewFlag != nullptr) *OwnerViewFlag = false;
  ui::TForm::closeEvent(event);
}

}  // namespace reports
