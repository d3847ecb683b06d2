/*
 * Builds file reports and shows them in a grid with totals, category and comment. A scan of the
 * catalog picks rows by criteria, or by being duplicate or unique, and writes their tags to a
 * result table with a random name; a query then joins that table with the catalog and feeds the
 * grid. Column widths and totals are gathered while rows are picked, or from the opened join for a
 * comparison report. Cancelling or failing goes through AbandonReport, closing through FormClose.
 * Progress, cancelling and cached fields depend on the order kept in MakeReport.
 */
#include "reports/file_report_screen_form.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QCloseEvent>
#include <QResizeEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/progress_form.h"
#include "app/short_strings.h"
#include "app/window_factory.h"
#include "data/database_error.h"
#include "platform/bcd.h"
#include "platform/locale.h"
#include "reports/file_report_printer_form.h"
#include "reports/file_report_text.h"
#include "reports/file_report_view_record_form.h"
#include "reports/get_dup_unique_file_report_specs_form.h"
#include "reports/custom_file_report_form.h"
#include "ui/common_dialogs.h"
#include "ui/cool_gauge.h"
#include "ui/db_field_text.h"
#include "ui/db_grid.h"
#include "ui/db_memo.h"
#include "ui/display_format.h"
#include "ui/message_box.h"
#include "ui/settings.h"
#include "ui/text_width_bound.h"

namespace reports {
namespace {

// Texts of a column whose measured width is remembered; beyond that many
// texts are measured again when they come back.
constexpr size_t kMeasuredTextsKept = 50000;

// Rows a report grid shows when its window first opens.
constexpr int kGridRows = 20;

// The file report window shares its remembered boxes and fonts with the disk
// summary window; only its placement is its own.
constexpr const char* kSharedSection = "TSummaryReportScreenForm";

// Widths of a new report start from these captions, in pixels and in characters. Item 2 starts
// from the 12 characters of "Volume Label", although the grid heads that column "Volume ID".
constexpr std::array<const char*, kFileColumnCount> kStartCaptions = {
    "FileName",      "Volume Label",  "Folder Name", "Archive ID",    "File Size", "Date Modified",
    "Time Modified", "Attribute",     "Category Code", "Category",    "Comment"};
// Starting widths after a font change. Only the pixel widths are taken from these; the character
// widths stay as they were.
constexpr std::array<const char*, kFileColumnCount> kRecalibrationCaptions = {
    "FileName",      "Volume ID",  "Folder Name",   "Archive ID", "File Size", "Date Modified",
    "Time Modified", "Attribute",  "Category Code", "Category",   "Comment"};

// The grid's columns, items 1 to 11.
struct TColumnItem {
  const char* Field;
  const char* Caption;
  Qt::Alignment Cell;
  Qt::Alignment Title;
};
// The order is that of the item numbers, so item n is at index n - 1, as it is in ColumnPixels and
// ColumnChars.
constexpr std::array<TColumnItem, kFileColumnCount> kColumnItems = {{
    {"FileName", "FileName", Qt::AlignLeft, Qt::AlignLeft},
    {"VolumeLabel", "Volume ID", Qt::AlignLeft, Qt::AlignLeft},
    {"FolderName", "Folder Name", Qt::AlignLeft, Qt::AlignLeft},
    {"ArchiveID", "Archive ID", Qt::AlignLeft, Qt::AlignLeft},
    {"FileSize", "File Size", Qt::AlignRight, Qt::AlignHCenter},
    {"DateModified", "Date Modified", Qt::AlignHCenter, Qt::AlignHCenter},
    {"TimeModified", "Time Modified", Qt::AlignHCenter, Qt::AlignHCenter},
    {"AttributeStr", "Attribute", Qt::AlignHCenter, Qt::AlignHCenter},
    {"CategoryCode", "Category Code", Qt::AlignLeft, Qt::AlignHCenter},
    {"CategoryDescription", "Category", Qt::AlignLeft, Qt::AlignLeft},
    {"CommentStr", "Comment", Qt::AlignLeft, Qt::AlignLeft},
}};

constexpr std::array<const char*, 4> kTotalCaptions = {"Files On Disk", "Bytes On Disk", "Files In Archives",
                                                       "Bytes In Archives"};

// Fields a scan reads from <catalog>_CAT or its query.
enum TCatField { cfFileName, cfVolumeLabel, cfFolderName, cfArchiveID, cfFileSize, cfDateModified,
                 cfTimeModified, cfAttribute, cfCategoryCode, cfComment, cfTag, cfCount };
// Must keep the order of TCatField, because Bind stores each field under its index here.
constexpr std::array<const char*, cfCount> kCatFieldNames = {
    "FileName", "VolumeLabel", "FolderName", "ArchiveID", "FileSize", "DateModified",
    "TimeModified", "Attribute", "CategoryCode", "Comment", "Tag"};



int64_t SizeOf(const data::TField& field) { return FileSizeOf(field); }

QString Q(const std::string& text) { return QString::fromStdString(text); }

QFrame* VerticalLine(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

}  // namespace

namespace {

// The whole part of a stored BCD value as FileSizeOf reads it from the
// value's text (BcdToText): the digits before the point, up to the first
// that is no decimal digit, with the sign; 0 when none is there or the value
// does not fit 64 bits. Read straight from the stored digits, every row's
// size costs no text.
int64_t WholePartOfBcd(const uint8_t* stored) {
  // The digit count is capped, so a larger stored number cannot lead the loop past the record's
  // digits.
  const int digits = std::min<int>(stored[0], platform::TBcd::kMaxDigits);
  const uint8_t signScale = stored[1];
  // With as many decimals as digits, or more, this is 0 or less. The loops then do nothing and the
  // result is 0.
  const int whole = digits - (signScale & platform::TBcd::kScaleMask);
  const uint8_t* packed = stored + 2;
  uint64_t value = 0;
  constexpr uint64_t kMost = uint64_t{1} << 63;  // the magnitude of the least 64-bit value
  // Up to this value another digit always fits, which spares a division for nearly every digit.
  // Above it the exact test decides: 922337203685477580 still takes an 8, reaching 2 to the 63rd,
  // but a 9 makes the result 0.
  constexpr uint64_t kSafe = (kMost - 9) / 10;   // below it no digit can pass kMost
  // Sizes are short numbers in a wide record: the leading zeros go by pairs.
  int i = 0;
  while (i + 2 <= whole && packed[i / 2] == 0) i += 2;
  // Two digits share a byte, the first in the high half. For 6 digits with 2 decimals stored as 00
  // 12 34, four digits are whole: the pair 00 is skipped and the loop reads 1 and 2, giving 12.
  for (; i < whole; ++i) {
    const uint8_t pair = packed[i / 2];
    const uint8_t digit = i % 2 == 0 ? pair >> 4 : pair & 0x0F;
    if (digit > 9) break;
    if (value > kSafe && value > (kMost - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  // The magnitude 2 to the 63rd exists only as a negative number. It gets its own case because it
  // cannot be converted to a signed value and then negated.
  if ((signScale & platform::TBcd::kSignBit) != 0)
    return value == kMost ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(value);
  // A positive value of that magnitude no longer fits, so it counts as 0.
  return value >= kMost ? 0 : static_cast<int64_t>(value);
}

}  // namespace

int64_t FileSizeOf(const data::TField& field) {
  // A BCD field's stored record, read once: every listed row has a size.
  if (field.DataType() == data::ftBCD && field.DataSize() == platform::TBcd::kSize) {
    uint8_t stored[platform::TBcd::kSize];
    // A null field has no stored record and counts as size 0.
    return field.GetData(stored) ? WholePartOfBcd(stored) : 0;
  }
  // The BCD text is a plain decimal: exact beyond a double's digits.
  const std::string text = field.AsString();
  if (text.empty()) return 0;
  // Text is cut at the point, so "1234.50" gives 1234. Without a point the position is npos and
  // the whole text is taken.
  const size_t dot = text.find('.');
  try {
    // Throws when no digits are there, as with ".5", or when the number does not fit 64 bits. Both
    // end as 0, just as in the BCD reading above.
    return std::stoll(text.substr(0, dot));
  } catch (const std::exception&) {
    return 0;
  }
}

// The fields a scan reads, found by name once per opened dataset.
struct TFileReportScreenForm::TBoundFields {
  std::array<data::TField*, cfCount> F{};
  // Null means that the pointers in F must not be used until the next Bind.
  const data::TDataSet* DataSet = nullptr;
  void Bind(data::TDataSet& ds) {
    for (size_t i = 0; i < F.size(); ++i) F[i] = &ds.FieldByName(kCatFieldNames[i]);
    DataSet = &ds;
  }
  std::string Text(int f) const { return F[static_cast<size_t>(f)]->AsString(); }
};

// Binds again only when the dataset's address changes. A dataset that was closed and reopened
// keeps its address, so the scans call ForgetBoundFields after opening.
const TFileReportScreenForm::TBoundFields& TFileReportScreenForm::FieldsOf(data::TDataSet& ds) {
  if (!boundFields_) boundFields_ = std::make_unique<TBoundFields>();
  if (boundFields_->DataSet != &ds) boundFields_->Bind(ds);
  return *boundFields_;
}

// Keeps the allocated structure and just marks its pointers as outdated.
void TFileReportScreenForm::ForgetBoundFields() {
  if (boundFields_) boundFields_->DataSet = nullptr;
}

// Measuring a text means shaping it, which costs more than anything else a
// row takes; yet only a text wider than the column's widest so far changes
// a width, so a text whose width bound cannot pass the widest is never
// shaped. The grid's font and its metrics are kept while the font stays.
struct TFileReportScreenForm::TWidthBound {
  // The metrics belong to this font. AdjustColumnWidths compares it with the grid's font to see
  // whether they still apply.
  explicit TWidthBound(const QFont& font) : Font(font), Metrics(font) {}
  QFont Font;
  QFontMetrics Metrics;
};

// A row as the report lists it, with dates and times already formatted. The scans reuse one or two
// of these for all rows, which is why ReadEmitRow sets each member.
struct TFileReportScreenForm::TEmitRow {
  int32_t Tag = 0;
  std::string FileName, VolumeLabel, FolderName, ArchiveID, DateText, TimeText, CategoryCode, CommentLine;
  int64_t FileSize = 0;
  int32_t Attribute = 0;
};

// One opener is shared by all report windows. It is returned by reference so that it can be
// assigned, and it stays empty until that happens, in which case opening a file does nothing.
std::function<void(TFileReportScreenForm&)>& TFileReportScreenForm::FileOpener() {
  static std::function<void(TFileReportScreenForm&)> opener;
  return opener;
}

TFileReportScreenForm::TFileReportScreenForm(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle(QStringLiteral("File Report"));
  resize(600, 420);
  setMinimumSize(600, 300);
  SetHelpContext(40);
  SetFreeOnClose(true);
  setWindowFlag(Qt::WindowMinMaxButtonsHint, true);

  FileReportGrid = new ui::TDBGrid(this);
  FileReportGrid->setObjectName(QStringLiteral("FileReportGrid"));
  FileReportGrid->SetDataSource(&QuerySource);
  FileReportGrid->SetReadOnly(true);
  FileReportGrid->SetRowSelect(true);
  FileReportGrid->OnCellDoubleClick = [this] { GridDblClick(); };
  QuerySource.SetDataSet(&Query);
  // Moving to another row reports a data change, which is how the category label follows the grid.
  QuerySource.OnDataChange = [this](data::TDataSource&, data::TField*) { ShowCategory(); };

  // The totals strip: four captions with their values, centred.
  TotalsPanel = new QFrame(this);
  TotalsPanel->setObjectName(QStringLiteral("TotalsPanel"));
  TotalsPanel->setFixedHeight(42);
  auto* strip = new QHBoxLayout(TotalsPanel);
  strip->setContentsMargins(0, 0, 0, 0);
  strip->setSpacing(0);
  strip->addStretch(1);
  OuterLines[0] = VerticalLine(TotalsPanel);
  strip->addWidget(OuterLines[0]);
  for (size_t i = 0; i < kTotalCaptions.size(); ++i) {
    if (i > 0) strip->addWidget(VerticalLine(TotalsPanel));
    auto* cell = new QWidget(TotalsPanel);
    // Four cells take 592 pixels, which still fits the window's minimum width of 600.
    cell->setFixedWidth(148);
    auto* v = new QVBoxLayout(cell);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(0);
    auto* caption = new QLabel(QString::fromLatin1(kTotalCaptions[i]), cell);
    caption->setAlignment(Qt::AlignHCenter);
    TotalValues[i] = new QLabel(QStringLiteral("0"), cell);
    TotalValues[i]->setAlignment(Qt::AlignHCenter);
    v->addWidget(caption);
    v->addWidget(TotalValues[i]);
    strip->addWidget(cell);
  }
  OuterLines[1] = VerticalLine(TotalsPanel);
  strip->addWidget(OuterLines[1]);
  strip->addStretch(1);

  // The comment pane: category and totals at the left, the whole comment at
  // the right.
  CommentPanel = new QFrame(this);
  CommentPanel->setObjectName(QStringLiteral("CommentPanel"));
  CommentPanel->setFixedHeight(101);
  auto* pane = new QHBoxLayout(CommentPanel);
  pane->setContentsMargins(0, 2, 0, 2);
  auto* left = new QGridLayout;
  left->setVerticalSpacing(0);
  left->addWidget(new QLabel(QStringLiteral("Category:"), CommentPanel), 0, 0);
  CategoryLabel = new QLabel(CommentPanel);
  CategoryLabel->setObjectName(QStringLiteral("CategoryLabel"));
  CategoryLabel->setMinimumWidth(180);
  left->addWidget(CategoryLabel, 0, 1);
  for (size_t i = 0; i < kTotalCaptions.size(); ++i) {
    CommentTotalCaptions[i] = new QLabel(QString::fromLatin1(kTotalCaptions[i]) + QLatin1Char(':'), CommentPanel);
    CommentTotalValues[i] = new QLabel(QStringLiteral("0"), CommentPanel);
    CommentTotalValues[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    left->addWidget(CommentTotalCaptions[i], static_cast<int>(i) + 1, 0);
    left->addWidget(CommentTotalValues[i], static_cast<int>(i) + 1, 1);
  }
  CommentMemo = new ui::TDBMemo(CommentPanel);
  CommentMemo->setObjectName(QStringLiteral("CommentMemo"));
  // Bound to the query only while its pane shows (LayOutPanes): a hidden
  // memo refilled on every row the query steps through costs more than
  // the row.
  CommentMemo->SetDataField("Comment");
  CommentMemo->SetDataReadOnly(true);
  CommentMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  CommentMemo->setFixedWidth(300);
  pane->addStretch(1);
  pane->addLayout(left);
  pane->addSpacing(8);
  pane->addWidget(CommentMemo);
  pane->addStretch(1);

  auto* buttons = new QHBoxLayout;
  // The buttons stand in the order of these calls, because each call adds its button to the end of
  // the row.
  auto button = [&](const char* caption, const char* name) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  PrintBtn = button("&Print", "PrintBtn");
  ToDiskBtn = button("&To Disk", "ToDiskBtn");
  ViewBtn = button("Full &View", "ViewBtn");
  FontBtn = button("&Font", "FontBtn");
  OpenBtn = button("&Open", "OpenBtn");
  CloseBtn = button("Close", "CloseBtn");
  HelpBtn = button("Help", "HelpBtn");
  auto* boxes = new QVBoxLayout;
  boxes->setSpacing(0);
  auto box = [&](const char* caption, const char* name, bool checked) {
    auto* b = new QCheckBox(QString::fromUtf8(caption), this);
    b->setObjectName(QLatin1String(name));
    b->setChecked(checked);
    boxes->addWidget(b);
    return b;
  };
  ShowTotals = box("Show Totals", "ShowTotals", true);
  ExpandComment = box("Expand Comment", "ExpandComment", false);
  ShowArchived = box("Show Archived", "ShowArchived", true);
  buttons->addLayout(boxes);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(FileReportGrid, 1);
  layout->addWidget(TotalsPanel);
  layout->addWidget(CommentPanel);
  layout->addLayout(buttons);

  connect(PrintBtn, &QPushButton::clicked, this, [this] { PrintBtnClick(); });
  connect(ToDiskBtn, &QPushButton::clicked, this, [this] { ToDiskBtnClick(); });
  connect(ViewBtn, &QPushButton::clicked, this, [this] { ViewBtnClick(); });
  connect(FontBtn, &QPushButton::clicked, this, [this] { FontBtnClick(); });
  connect(OpenBtn, &QPushButton::clicked, this, [this] { OpenBtnClick(); });
  connect(CloseBtn, &QPushButton::clicked, this, [this] { close(); });
  SetHelpButton(HelpBtn);
  // Connected to clicked, which setChecked does not emit. Restoring the remembered boxes therefore
  // runs none of these handlers, and the constructor lays out the panes itself.
  connect(ShowTotals, &QCheckBox::clicked, this, [this] { ShowTotalsClick(); });
  connect(ExpandComment, &QCheckBox::clicked, this, [this] { ExpandCommentClick(); });
  connect(ShowArchived, &QCheckBox::clicked, this, [this] { ShowArchivedClick(); });

  // The table stays open for the window's life: both the scan's descriptions and the query's
  // lookup field read it.
  CategoryTable.SetDatabaseName(app::ProgramState().SystemFolder);
  CategoryTable.SetTableName("Categories");
  try {
    CategoryTable.Open();
  } catch (const std::exception&) {
    // Without categories every description is empty.
  }
  // The restored boxes decide which pane shows, and the restored font and visible pane affect how
  // much height the grid needs. So the three calls must keep this order.
  RestoreRemembered();
  LayOutPanes();
  ui::GrowToShowRows(*this, *FileReportGrid, kGridRows);
}

// Members such as Query and QuerySource are destroyed before the base class deletes the child
// widgets. The grid and the memo are detached here so that they do not hold a source that is
// already gone.
TFileReportScreenForm::~TFileReportScreenForm() {
  FormClose();
  FileReportGrid->SetDataSource(nullptr);
  CommentMemo->SetDataSource(nullptr);
  QuerySource.SetDataSet(nullptr);
}

// Called both when the window closes and from the destructor; closed_ makes the second call return
// at once.
void TFileReportScreenForm::FormClose() {
  if (closed_) return;
  closed_ = true;
  // The full view is bound to this window's QuerySource, so it has to go before the query closes
  // and the source disappears.
  if (FullViewForm != nullptr) delete FullViewForm.data();
  SaveRemembered();
  // The query reads the result table, so everything is closed before the table is deleted.
  try {
    Query.Close();
    Query2.Close();
    FileTable.Close();
    ResultTable.Close();
  } catch (const std::exception&) {
  }
  // Without a finished report, AbandonReport has already dealt with the table. A table owned
  // elsewhere is left alone.
  if (reportMade_ && OwnsResultTable) DeleteResultTable();
  try {
    CategoryTable.Close();
  } catch (const std::exception&) {
  }
  share_.Lower();
  // Tells the owner of the flag that this window is no longer open.
  if (OpenFlag != nullptr) *OpenFlag = false;
}

// ---- remembered settings ----

void TFileReportScreenForm::RestoreRemembered() {
  const QString section = QString::fromLatin1(kSharedSection);
  // A box is changed only if its key is stored, so on first use the state given in the constructor
  // stands.
  auto check = [&](QCheckBox* box) {
    const QString key = box->objectName() + QStringLiteral(".checked");
    if (ui::TSettingsStore::Contains(section, key))
      box->setChecked(ui::TSettingsStore::ReadBool(section, key, box->isChecked()));
  };
  check(ShowTotals);
  check(ExpandComment);
  check(ShowArchived);
  auto font = [&](const QString& name, QWidget* widget) {
    const QString key = name + QStringLiteral(".font");
    if (!ui::TSettingsStore::Contains(section, key)) return;
    const QVariant value =
        ui::TSettingsStore::FromText(ui::TSettingsStore::ReadString(section, key), QMetaType::fromType<QFont>());
    // Text that does not convert to a font leaves the widget's present font in place.
    if (value.isValid()) widget->setFont(value.value<QFont>());
  };
  font(QStringLiteral("ReportGrid"), FileReportGrid);
  font(QStringLiteral("ReportGridTitles"), FileReportGrid->horizontalHeader());
  font(QStringLiteral("CommentMemo"), CommentMemo);
}

void TFileReportScreenForm::SaveRemembered() {
  const QString section = QString::fromLatin1(kSharedSection);
  for (QCheckBox* box : {ShowTotals, ExpandComment, ShowArchived})
    ui::TSettingsStore::WriteBool(section, box->objectName() + QStringLiteral(".checked"), box->isChecked());
  // The keys are fixed names and not the grid's object name, since they are shared with the
  // summary window. Whichever of the two windows closes last decides what both open with next.
  ui::TSettingsStore::WriteString(section, QStringLiteral("ReportGrid.font"),
                                  ui::TSettingsStore::ToText(FileReportGrid->font()));
  ui::TSettingsStore::WriteString(section, QStringLiteral("ReportGridTitles.font"),
                                  ui::TSettingsStore::ToText(FileReportGrid->horizontalHeader()->font()));
  ui::TSettingsStore::WriteString(section, QStringLiteral("CommentMemo.font"),
                                  ui::TSettingsStore::ToText(CommentMemo->font()));
}

// ---- making the report ----

void TFileReportScreenForm::ResetPixelWidths(const std::array<const char*, kFileColumnCount>& captions) {
  // The metrics are taken from the grid's current font, so a new font must be set on the grid
  // before this runs. Captions give the starting widths, which keeps a column from becoming
  // narrower than the caption used.
  widthBound_ = std::make_unique<TWidthBound>(FileReportGrid->font());
  const QFontMetrics& metrics = widthBound_->Metrics;
  for (int i = 0; i < kFileColumnCount; ++i)
    ColumnPixels[static_cast<size_t>(i)] = metrics.horizontalAdvance(QString::fromLatin1(captions[static_cast<size_t>(i)]));
  // A start value that ordinary field text does not equal. With an empty string instead, an empty
  // first value would pass for a repeated one.
  lastMeasured_.fill(std::string("\x01"));
  for (auto& texts : measuredTexts_) texts.clear();
}

// Puts widths, totals and text caches back to their start. It must run before the scan, which adds
// to them row by row, and before the catalog name is used in a table name or statement.
void TFileReportScreenForm::InitColumnMetrics() {
  if (ReportSpec.ReportCatalogName.empty()) ReportSpec.ReportCatalogName = app::ProgramState().CurrentCatalogName;
  ResetPixelWidths(kStartCaptions);
  for (size_t i = 0; i < kStartCaptions.size(); ++i)
    ColumnChars[i] = static_cast<int>(std::string_view(kStartCaptions[i]).size());
  HasArchiveEntries = false;
  TotalFilesOnDisk = TotalBytesOnDisk = TotalFilesInArchives = TotalBytesInArchives = 0;
  // The display formats may have changed since the last report.
  dateTexts_.Clear();
  timeTexts_.Clear();
}

// Widens each column for one row, with the cheapest tests first: a text equal to the row before is
// passed over, then one whose width bound cannot beat the column, then one already measured. Only
// what is left is shaped. Texts come in item order.
void TFileReportScreenForm::AdjustColumnWidths(const std::array<std::string_view, kFileColumnCount>& texts) {
  // A new font makes earlier measurements meaningless, so the remembered texts are dropped
  // together with the old metrics.
  if (!widthBound_ || widthBound_->Font != FileReportGrid->font()) {
    widthBound_ = std::make_unique<TWidthBound>(FileReportGrid->font());
    for (auto& measured : measuredTexts_) measured.clear();
  }
  const TWidthBound& bound = *widthBound_;
  std::string commentLine;
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string_view text = texts[i];
    // The last item is the comment, of which a grid row shows only the first line.
    if (i == kFileColumnCount - 1) {
      commentLine = app::CommentFirstLine(text);
      text = commentLine;
    }
    // Neighbouring rows often repeat a volume, folder or date.
    if (text == lastMeasured_[i]) continue;
    lastMeasured_[i].assign(text);
    // Characters are counted before the pixel tests, because a text of many narrow letters can
    // have the most characters without being the widest. As for the half pixel below, a column at
    // 60 skips a bound of 60.4, while 60.5 could round to 61 and is looked at further.
    ColumnChars[i] = std::max(ColumnChars[i], static_cast<int>(app::CharacterCount(text)));
    // The column holds its widest text's width rounded: a text whose bound
    // stays below that plus half a pixel rounds to no more. The pair bound
    // is exact for most texts, so a column of equally wide sizes or dates
    // is shaped once, not once per row.
    if (ui::TextWidthPairBound(bound.Font, text) < ColumnPixels[i] + 0.5) continue;
    // A text measured once is no wider than the column since: volumes,
    // folders, dates and times come back row after row in other orders.
    std::unordered_set<std::string>& measured = measuredTexts_[i];
    const std::string held(text);
    if (measured.count(held) != 0) continue;
    ColumnPixels[i] = std::max(ColumnPixels[i], bound.Metrics.horizontalAdvance(Q(held)));
    // A full set only costs time: a text that is not remembered is measured again, and the maximum
    // gives the same width.
    if (measured.size() < kMeasuredTextsKept) measured.insert(held);
  }
}

bool TFileReportScreenForm::CreateReport() { return MakeReport(false); }

bool TFileReportScreenForm::CreateComparisonReport() { return MakeReport(true); }

// Makes the result table, fills it by a scan, opens the join and applies the widths. A comparison
// report skips the first two steps, since its table is already filled, and measures the joined
// rows instead. Every failing way out clears progress_ and calls AbandonReport before returning
// false.
bool TFileReportScreenForm::MakeReport(bool comparison) {
  // The number becomes part of the result table's name.
  ReportNumber = share_.Raise();
  const app::TProgramState& state = app::ProgramState();
  app::TProgressForm progress;
  // Points to a local form, so it must be null again before this method returns. The scan and
  // query callbacks test it before use.
  progress_ = &progress;
  // A comparison's table is deleted on failure only if this window was made its owner.
  const bool ownsTable = !comparison || OwnsResultTable;
  try {
    if (!comparison) {
      OwnsResultTable = true;
      ResultTable.Close();
      ResultTable.SetDatabaseName(state.CatalogFolder);
      // A table of that name may belong to another report: never take it.
      do {
        // A name looks like Results_12345_2, a random number followed by the report number.
        // Another one is drawn while a table with that name exists.
        ResultTableRandom = app::Random(2147483647);
        ResultTableName = "Results_" + std::to_string(ResultTableRandom) + "_" + std::to_string(ReportNumber);
        ResultTable.SetTableName(ResultTableName);
      } while (ResultTable.TableExists());
    }
    InitColumnMetrics();
    if (!comparison) {
      progress.ShowForm(QStringLiteral("Finding Files That Match The Selected Criteria"), true);
      try {
        // If both flags are set, the duplicates win.
        if (ReportSpec.OnlyDuplicate)
          SelectDupUnique(true);
        else if (ReportSpec.OnlyUnique)
          SelectDupUnique(false);
        else
          SelectByCriteria();
      } catch (const TScanCancelled&) {
        // Cancelling is the user's own choice, so it ends without a message. The table, perhaps
        // partly filled, is deleted.
        progress.HideForm();
        progress_ = nullptr;
        AbandonReport(true);
        return false;
      }
      progress.HideForm();
    }
    progress.ShowForm(QStringLiteral("Setting Up The Report"), true);
    // Cleared before the join, since OpenJoin and the test below use it to tell a cancel from a
    // finished query.
    QueryCancelled = false;
    BuildJoin();
    OpenJoin();
    progress.HideForm();
    if (QueryCancelled) {
      progress_ = nullptr;
      AbandonReport(ownsTable);
      return false;
    }
    if (comparison) {
      // No scan has seen these rows, so totals and widths still have to be gathered from the
      // opened join.
      progress.ShowForm(QStringLiteral("Calibrating Column Widths"), false);
      MeasureShownRows();
      // Rows hidden by "Show Archived" were not counted; the table says
      // whether ticking the box has entries to show.
      if (!HasArchiveEntries && !ShowArchived->isChecked()) HasArchiveEntries = ResultHoldsArchiveEntries();
      progress.HideForm();
    }
  } catch (const std::exception& e) {
    progress.HideForm();
    progress_ = nullptr;
    AbandonReport(ownsTable);
    // An EAbort is an intended stop and stays silent; other errors are shown after everything has
    // been closed.
    if (dynamic_cast<const data::EAbort*>(&e) == nullptr) ui::ShowError(QString::fromUtf8(e.what()));
    return false;
  }
  progress_ = nullptr;
  // BuildJoin gave the grid the widths known at that time. A comparison's widths were measured
  // only afterwards, so they are set once more.
  ApplyColumnWidths();
  ShowTotalValues();
  // From here on FormClose is responsible for deleting the table.
  reportMade_ = true;
  return true;
}

// Closes everything that may hold the result table before deleting it. Errors while closing are
// swallowed, so the reason for giving up remains the one reported.
void TFileReportScreenForm::AbandonReport(bool deleteTable) {
  try {
    Query.Close();
    Query2.Close();
    FileTable.Close();
    ResultTable.Close();
  } catch (const std::exception&) {
  }
  if (deleteTable) DeleteResultTable();
  try {
    CategoryTable.Close();
  } catch (const std::exception&) {
  }
  share_.Lower();
}

void TFileReportScreenForm::DeleteResultTable() {
  try {
    ResultTable.Close();
    // A report that ended before a name was drawn has no table to delete.
    if (ResultTable.TableName().empty()) return;
    if (ResultTable.TableExists()) ResultTable.DeleteTable();
  } catch (const std::exception&) {
    // A table that cannot go is left behind; the next start clears it.
  }
}

void TFileReportScreenForm::CreateResultTable() {
  ResultTable.Close();
  ResultTable.SetDatabaseName(app::ProgramState().CatalogFolder);
  ResultTable.SetTableName(ResultTableName);
  ResultTable.FieldDefs().Clear();
  // FTag holds the catalog row's Tag, which ties the two tables together in the join. FileExt is
  // the one field that may stay null.
  ResultTable.FieldDefs().Add("FTag", data::ftInteger, 0, true);
  ResultTable.FieldDefs().Add("FromArc", data::ftString, 1, true);
  ResultTable.FieldDefs().Add("FileExt", data::ftString, 6, false);
  ResultTable.IndexDefs().Clear();
  ResultTable.CreateTable();
  // Nobody else knows the table while it fills: holding it alone spares a
  // lock round per written row.
  ResultTable.SetExclusive(true);
  ResultTable.Open();
  buffer_.clear();
}

// Called for each row a scan looks at, listed or not. It checks for cancel, moves the gauge, lets
// the windows answer and runs the test hook.
void TFileReportScreenForm::CountScanRow(int64_t total) {
  // The exception leaves the scan from whatever depth it is in, even from inside the table's
  // filter, and is caught in MakeReport.
  if (progress_ != nullptr && progress_->CancelRequested()) throw TScanCancelled();
  ++rowsRead_;
  if (total > 0 && progress_ != nullptr) {
    // Row 50 of 200 gives 25. The limit of 100 holds if more rows are read than were counted at
    // the start.
    const int percent = static_cast<int>(std::min<int64_t>(rowsRead_ * 100 / total, 100));
    // The gauge is touched at most once per percent. Scans start lastPercent_ at -1 so that the
    // first value, 0, is stored too.
    if (percent != lastPercent_) {
      lastPercent_ = percent;
      progress_->ProgressBar->StoreProgress(percent);
    }
  }
  pacer_.Answer();
  if (AfterScanRow) AfterScanRow(rowsRead_);
}

// Overwrites every member, so a reused row carries nothing over from the one before.
void TFileReportScreenForm::ReadEmitRow(data::TDataSet& ds, TEmitRow& row, bool withComment) {
  const TBoundFields& f = FieldsOf(ds);
  row.Tag = f.F[cfTag]->AsInteger();
  row.FileName = f.Text(cfFileName);
  row.VolumeLabel = f.Text(cfVolumeLabel);
  row.FolderName = f.Text(cfFolderName);
  row.ArchiveID = f.Text(cfArchiveID);
  row.FileSize = SizeOf(*f.F[cfFileSize]);
  row.DateText = dateTexts_.Of(*f.F[cfDateModified]);
  row.TimeText = timeTexts_.Of(*f.F[cfTimeModified]);
  // A row without attributes counts as 0.
  row.Attribute = f.F[cfAttribute]->IsNull() ? 0 : f.F[cfAttribute]->AsInteger();
  row.CategoryCode = f.Text(cfCategoryCode);
  // Most rows have no comment: a null one opens no blob.
  row.CommentLine =
      withComment && !f.F[cfComment]->IsNull() ? app::CommentFirstLine(f.Text(cfComment)) : std::string();
}

// Each code is looked up once per window. An unknown code or a failed lookup is remembered as an
// empty description, so it is not tried again for every row.
std::string TFileReportScreenForm::CategoryDescriptionOf(const std::string& code) {
  if (code.empty()) return {};
  auto found = categoryCache_.find(code);
  if (found != categoryCache_.end()) return found->second;
  std::string description;
  if (CategoryTable.Active()) {
    try {
      description = data::VarToStr(CategoryTable.Lookup("Code", {code}, "Description"));
    } catch (const std::exception&) {
    }
  }
  categoryCache_[code] = description;
  return description;
}

// Takes one chosen row into the report: widths, totals and the buffer for the result table. It
// must be called once per listed row, or the totals go wrong.
void TFileReportScreenForm::Emit(const TEmitRow& row) {
  AdjustColumnWidths({row.FileName, row.VolumeLabel, row.FolderName, row.ArchiveID, ui::FormatByteCount(row.FileSize),
                      row.DateText, row.TimeText, app::AttributeLetters(row.Attribute), row.CategoryCode,
                      CategoryDescriptionOf(row.CategoryCode), row.CommentLine});
  // An archive name made only of blanks counts as none, so the row belongs to the files on disk.
  const bool fromArc = !TrimBlanks(row.ArchiveID).empty();
  buffer_.push_back({row.Tag, fromArc, FileExtension(row.FileName)});
  if (fromArc) {
    ++TotalFilesInArchives;
    TotalBytesInArchives += row.FileSize;
    HasArchiveEntries = true;
  } else {
    ++TotalFilesOnDisk;
    TotalBytesOnDisk += row.FileSize;
  }
}

// Writes the collected rows and empties the buffer. Each scan calls it once more at its end for
// the rows below the limit.
void TFileReportScreenForm::FlushBuffer() {
  if (buffer_.empty()) return;
  data::TField& tag = ResultTable.FieldByName("FTag");
  data::TField& fromArc = ResultTable.FieldByName("FromArc");
  data::TField& fileExt = ResultTable.FieldByName("FileExt");
  const std::string yes = "Y", no = "N";
  for (const TBufferEntry& entry : buffer_) {
    ResultTable.Append();
    tag.SetAsInteger(entry.Tag);
    fromArc.SetAsString(entry.FromArc ? yes : no);
    // Without an extension the field stays null, as it was after Append.
    if (!entry.FileExt.empty()) fileExt.SetAsString(entry.FileExt);
    ResultTable.Post();
  }
  buffer_.clear();
}

void TFileReportScreenForm::FileTableFilterRecord(data::TDataSet& ds, bool& accept) {
  // SelectByCriteria sets the criteria up before scanning; this covers a call that comes without
  // it.
  if (!criteria_) criteria_ = std::make_unique<TFileCriteria>(ReportSpec);
  const TBoundFields& f = FieldsOf(ds);
  const TFileCriteria& criteria = *criteria_;
  // Every catalog row passes through here: only the values the test reads
  // are taken from the record.
  auto text = [&](int item, int field) { return criteria.Reads(item) ? f.Text(field) : std::string(); };
  const std::string fileName = text(app::fiFileName, cfFileName), volume = text(app::fiVolumeLabel, cfVolumeLabel),
                    folder = text(app::fiFolderName, cfFolderName), archive = text(app::fiArchiveID, cfArchiveID),
                    category = text(app::fiCategoryCode, cfCategoryCode);
  const std::string comment = criteria.NeedsComment() ? f.Text(cfComment) : std::string();
  // Values that the criteria do not read keep their defaults here, and a null date counts as 0.
  TFileRowValues row;
  row.FileName = fileName;
  row.VolumeLabel = volume;
  row.FolderName = folder;
  row.ArchiveID = archive;
  if (criteria.Reads(app::fiFileSize)) row.FileSize = SizeOf(*f.F[cfFileSize]);
  if (criteria.Reads(app::fiDateModified))
    row.DateModified = f.F[cfDateModified]->IsNull() ? 0 : f.F[cfDateModified]->AsDateTime();
  row.CategoryCode = category;
  row.Comment = comment;
  accept = criteria.Accepts(row);
}

// Scans the whole catalog through the table's filter, which tests each row, while the loop sees
// only the accepted ones and emits them.
void TFileReportScreenForm::SelectByCriteria() {
  const app::TProgramState& state = app::ProgramState();
  FileTable.Close();
  // An old filter is removed before opening, so it neither runs during the opening nor affects the
  // count taken below.
  FileTable.SetFiltered(false);
  FileTable.SetOnFilterRecord(nullptr);
  FileTable.SetDatabaseName(state.CatalogFolder);
  FileTable.SetTableName(ReportSpec.ReportCatalogName + "_CAT");
  CreateResultTable();
  FileTable.Open();
  ForgetBoundFields();
  // Counted while no filter is set, so it covers the whole catalog. That matches CountScanRow,
  // which the filter calls for refused rows as well.
  const int64_t total = FileTable.RecordCount();
  rowsRead_ = 0;
  lastPercent_ = -1;
  criteria_ = std::make_unique<TFileCriteria>(ReportSpec);
  // Counting inside the filter keeps the gauge and the Cancel button working over long stretches
  // in which no row is accepted.
  FileTable.SetOnFilterRecord([this, total](data::TDataSet& ds, bool& accept) {
    CountScanRow(total);
    FileTableFilterRecord(ds, accept);
  });
  FileTable.SetFiltered(true);
  TEmitRow row;
  while (!FileTable.Eof()) {
    ReadEmitRow(FileTable, row, true);
    Emit(row);
    if (buffer_.size() >= bufferLimit_) FlushBuffer();
    FileTable.Next();
  }
  FlushBuffer();
  FileTable.Close();
  ReleaseResultTable();
}

// Lists rows that share a key with another row, or rows that stand alone. The key is the file
// name, with or without its version part, joined by the size if asked for. Equal rows must be
// neighbours for this: plain names come sorted from the query, version keys are sorted here.
void TFileReportScreenForm::SelectDupUnique(bool duplicates) {
  const app::TProgramState& state = app::ProgramState();
  const bool bySize = ReportSpec.UseFileSize;
  const std::string_view versionChars = duplicates ? kDuplicateVersionChars : kUniqueVersionChars;
  Query2.Close();
  Query2.SetDatabaseName(state.CatalogFolder);
  Query2.SetSQLLines(DupUniqueScanSql(ReportSpec.ReportCatalogName, bySize));
  CreateResultTable();
  {
    ui::TBusyCursor busy;
    ui::ProcessMessages();
    Query2.Open();
  }
  ForgetBoundFields();
  const int64_t rows = Query2.RecordCount();
  rowsRead_ = 0;
  lastPercent_ = -1;
  const size_t flushAt = duplicates ? 99 : 100;
  // Upper case makes names that differ only in case, such as Readme.txt and README.TXT, the same
  // key.
  auto keyOf = [&](const std::string& fileName) {
    return UpperText(ReportSpec.UseVersions ? VersionsKey(fileName, versionChars) : fileName);
  };

  if (!ReportSpec.UseVersions) {
    // The query gives the rows in key order: one walk decides and emits.
    TEmitRow previous, current;
    std::string previousKey, currentKey;
    bool havePrevious = false;
    TDuplicateScanStep duplicate;
    TUniqueScanStep unique;
    for (Query2.First(); !Query2.Eof(); Query2.Next()) {
      CountScanRow(rows);
      if (duplicates) {
        // Most rows are not listed: their key decides, and only a listed
        // row is read whole (the first of a run once the second shows it).
        const TBoundFields& f = FieldsOf(Query2);
        current.FileName = f.Text(cfFileName);
        if (bySize) current.FileSize = SizeOf(*f.F[cfFileSize]);
      } else {
        ReadEmitRow(Query2, current, true);
      }
      currentKey = keyOf(current.FileName);
      // The first row has nothing before it and is never the same. For the keys A, A, A, B the
      // steps get false, true, true, false.
      const bool same = havePrevious && currentKey == previousKey && (!bySize || current.FileSize == previous.FileSize);
      if (duplicates) {
        const TDuplicateScanStep::TEmit listed = duplicate.Step(same);
        if (listed.Previous) {
          // The first row of a run was read for its key only. The query steps back to read it in
          // full and then forward again, so that the loop goes on from the right row.
          Query2.Prior();
          ReadEmitRow(Query2, previous, true);
          Query2.Next();
          Emit(previous);
        }
        if (listed.Current) {
          ReadEmitRow(Query2, current, true);
          Emit(current);
        }
      } else if (unique.Step(same)) {
        // A row is known to be alone only when the next one differs, so the row before is emitted.
        // By then the query has moved on, which is why this branch reads each row in full at once.
        Emit(previous);
      }
      if (buffer_.size() >= flushAt) FlushBuffer();
      // Swapping makes the row just handled the previous one without copying its strings. What
      // lands in current is overwritten on the next round.
      std::swap(previous, current);
      std::swap(previousKey, currentKey);
      havePrevious = true;
    }
    // No row follows the last one to decide about it, so it is settled here.
    if (!duplicates && unique.Finish()) Emit(previous);
  } else {
    // No ORDER BY gives the order of versions keys: read the keys, sort them
    // with the row tags, decide, and emit the chosen rows on a second walk.
    struct TKeyed {
      // Row is the position in the query's walk. It is needed because sorting moves the entries
      // away from that order.
      std::string Key;
      int64_t Size;
      int32_t Tag;
      size_t Row;
    };
    std::vector<TKeyed> keyed;
    // A negative record count would become a huge number when converted, so it is raised to 0
    // first.
    keyed.reserve(static_cast<size_t>(std::max<int64_t>(rows, 0)));
    data::TField& name = Query2.FieldByName("FileName");
    data::TField& size = Query2.FieldByName("FileSize");
    data::TField& tag = Query2.FieldByName("Tag");
    for (Query2.First(); !Query2.Eof(); Query2.Next()) {
      // Both walks share one counter that is not reset between them. With twice the rows as total,
      // the first walk fills the gauge to half and the second to the end.
      CountScanRow(rows * 2);
      // When sizes do not matter they are all 0 here, so the comparisons below can include the
      // size without asking.
      keyed.push_back({keyOf(name.AsString()), bySize ? SizeOf(size) : 0, tag.AsInteger(), keyed.size()});
    }
    // Puts equal keys and sizes next to each other. The tag breaks ties, which gives the same
    // order on each run.
    std::sort(keyed.begin(), keyed.end(), [](const TKeyed& a, const TKeyed& b) {
      if (a.Key != b.Key) return a.Key < b.Key;
      if (a.Size != b.Size) return a.Size < b.Size;
      return a.Tag < b.Tag;
    });
    // Indexed by the position in the walk, not by the sorted position, so the second walk can ask
    // by its own row counter.
    std::vector<bool> chosen(keyed.size(), false);
    TDuplicateScanStep duplicate;
    TUniqueScanStep unique;
    for (size_t i = 0; i < keyed.size(); ++i) {
      const bool same = i > 0 && keyed[i].Key == keyed[i - 1].Key && keyed[i].Size == keyed[i - 1].Size;
      if (duplicates) {
        const TDuplicateScanStep::TEmit listed = duplicate.Step(same);
        if (listed.Previous) chosen[keyed[i - 1].Row] = true;
        if (listed.Current) chosen[keyed[i].Row] = true;
      } else if (unique.Step(same)) {
        chosen[keyed[i - 1].Row] = true;
      }
    }
    if (!duplicates && unique.Finish()) chosen[keyed.back().Row] = true;
    size_t row = 0;
    TEmitRow current;
    // The query stays open between the walks, and its rows must come in the same order as before
    // for the counter to match the chosen flags. Listed rows thus appear in query order, not in
    // key order.
    for (Query2.First(); !Query2.Eof(); Query2.Next(), ++row) {
      CountScanRow(rows * 2);
      if (!chosen[row]) continue;
      ReadEmitRow(Query2, current, true);
      Emit(current);
      if (buffer_.size() >= flushAt) FlushBuffer();
    }
  }
  FlushBuffer();
  Query2.Close();
  ReleaseResultTable();
}

// Gives up the exclusive hold after filling, since the join has to open the same table next. The
// table is closed first, because the mode applies to the way it is opened.
void TFileReportScreenForm::ReleaseResultTable() {
  ResultTable.Close();
  ResultTable.SetExclusive(false);
}

// ---- the join ----

void TFileReportScreenForm::PrepareQueryFields() {
  // The fields are made once per window and kept for later statements. The callback set at the end
  // refers to them, so they must not be replaced.
  if (Query.FieldCount() > 0) return;
  FileTable.Close();
  FileTable.SetDatabaseName(app::ProgramState().CatalogFolder);
  FileTable.SetTableName(ReportSpec.ReportCatalogName + "_CAT");
  FileTable.FieldDefs().Updated = false;
  FileTable.UpdateFieldDefs();
  // These three match the fields of the result table in CreateResultTable, including their sizes.
  // The catalog's own fields follow.
  Query.CreateField<data::TIntegerField>("FTag");
  Query.CreateField<data::TStringField>("FromArc", data::fkData, 1);
  Query.CreateField<data::TStringField>("FileExt", data::fkData, 6);
  const data::TFieldDefs& defs = FileTable.FieldDefs();
  for (int i = 0; i < defs.Count(); ++i) {
    std::unique_ptr<data::TField> field = data::NewFieldOfType(defs[i].DataType, defs[i].Size);
    // A type without a field class gives no field, and the column is left out of the query.
    if (field == nullptr) continue;
    Query.AddField(std::move(field), defs[i].Name);
  }
  if (data::TField* size = Query.FindField("FileSize")) size->SetDisplayFormat(std::string(ui::kByteCountMask));
  Query.CreateField<data::TStringField>("AttributeStr", data::fkCalculated, 4);
  Query.CreateField<data::TStringField>("CommentStr", data::fkCalculated, 200);
  // The description comes from the category table by its code, so the join itself needs no third
  // table.
  auto& description = Query.CreateField<data::TStringField>("CategoryDescription", data::fkLookup, 30);
  description.LookupDataSet = &CategoryTable;
  description.KeyFields = "CategoryCode";
  description.LookupKeyFields = "Code";
  description.LookupResultField = "Description";
  // The query's fields are its own and stay while the window lives: each
  // row's calculation finds them once, not by name.
  data::TField& attribute = Query.FieldByName("Attribute");
  data::TField& attributeText = Query.FieldByName("AttributeStr");
  data::TField& comment = Query.FieldByName("Comment");
  data::TField& commentLine = Query.FieldByName("CommentStr");
  TCalculatedComment& held = calculatedComment_;
  // The texts most rows set, as the fields store them: the letters of the
  // few attribute values met, and the empty comment line.
  struct TStoredTexts {
    std::vector<std::pair<int32_t, std::string>> Letters;
    std::string NoLine;
  };
  auto stored = std::make_shared<TStoredTexts>();
  // An empty text of this field is stored as zero bytes over its whole length. Setting these bytes
  // directly skips the text conversion for rows without a comment.
  stored->NoLine.assign(commentLine.DataSize(), '\0');
  Query.OnCalcFields = [&attribute, &attributeText, &comment, &commentLine, &held, stored](data::TDataSet& ds) {
    const int32_t value = attribute.IsNull() ? 0 : attribute.AsInteger();
    auto letters = std::find_if(stored->Letters.begin(), stored->Letters.end(),
                                [value](const auto& known) { return known.first == value; });
    if (letters == stored->Letters.end()) {
      // As SetAsString stores them.
      std::string text = platform::CutUtf8(app::AttributeLetters(value), static_cast<size_t>(attributeText.Size()));
      text.resize(attributeText.DataSize(), '\0');
      // The list is searched from the front, so it is kept short: a seventeenth attribute value
      // empties it and starts again. The iterator is taken from the insertion, as clearing made
      // the old one invalid.
      if (stored->Letters.size() >= 16) stored->Letters.clear();
      letters = stored->Letters.insert(stored->Letters.end(), {value, std::move(text)});
    }
    attributeText.SetData(letters->second.data());
    // Most rows have no comment: a null one opens no blob. The text is kept
    // for the outputs that show the whole comment (CurrentComment).
    held.Buffer = nullptr;
    if (comment.IsNull())
      held.Text.clear();
    else
      held.Text = comment.AsString();
    // Set only after the text is complete. If reading the comment throws, the buffer stays null
    // and CurrentComment does not take an old text for this row.
    held.Buffer = ds.CalcBuffer();
    if (held.Text.empty())
      commentLine.SetData(stored->NoLine.data());
    else
      commentLine.SetAsString(app::CommentFirstLine(held.Text).substr(0, 200));
  };
}

// Returns the whole comment of the current row, where CommentStr holds just its first line. The
// text kept by the calculation saves opening the blob a second time.
std::string TFileReportScreenForm::CurrentComment() const {
  // The buffer the calculation filled last still holds that row while it
  // is the current one: any other row read into it is calculated again.
  if (calculatedComment_.Buffer != nullptr && Query.State() == data::dsBrowse && !Query.IsEmpty() &&
      Query.ActiveBuffer() == calculatedComment_.Buffer)
    return calculatedComment_.Text;
  // Reads the field itself when the kept text belongs to another row. A query without a Comment
  // field gives an empty text.
  const data::TField* comment = Query.FindField("Comment");
  return comment != nullptr ? comment->AsString() : std::string();
}

// Prepares statement and grid columns but does not open the query; OpenJoin does that. The fields
// must exist before the columns name them.
void TFileReportScreenForm::BuildJoin() {
  Query.Close();
  Query.SetDatabaseName(app::ProgramState().CatalogFolder);
  PrepareQueryFields();
  // Kept for ShowArchivedClick, which builds the statement again and must keep the same order.
  OrderByText = FileReportOrderBy(ReportSpec);
  Query.SetSQLLines(FileReportJoinSql(ResultTableName, ReportSpec.ReportCatalogName, ShowArchived->isChecked(),
                                      OrderByText));
  std::vector<ui::TDBGridColumn> columns;
  // Columns are added by position, and an item whose position lies outside the range, such as 0,
  // is not shown.
  for (int position = 1; position <= app::kFileItemCount; ++position)
    for (int item = 1; item <= kFileColumnCount; ++item) {
      if (ReportSpec.Item(item).ColumnPosition != position) continue;
      const TColumnItem& c = kColumnItems[static_cast<size_t>(item - 1)];
      ui::TDBGridColumn column;
      column.FieldName = c.Field;
      column.Title = QString::fromLatin1(c.Caption);
      // The measured text needs 4 pixels more and the cell's own padding. ApplyColumnWidths uses
      // the same sum and should change together with this.
      column.Width = ColumnPixels[static_cast<size_t>(item - 1)] + 4 + CellMargin();
      column.Alignment = c.Cell | Qt::AlignVCenter;
      column.TitleAlignment = c.Title | Qt::AlignVCenter;
      columns.push_back(column);
    }
  FileReportGrid->SetColumns(columns);
}

// Opens the query with a progress callback. A cancel is not an error here: QueryCancelled is set,
// the abort is swallowed, and MakeReport looks at the flag.
void TFileReportScreenForm::OpenJoin() {
  Query.OnQueryProgress = [this](query::TIsamQuery&, uint16_t percent, bool& abortQuery) {
    // The Cancel button can only be pressed if events are handled, so this comes before the flag
    // is read.
    ui::ProcessMessages();
    if (DuringJoin) DuringJoin();
    if (progress_ != nullptr && progress_->CancelRequested()) {
      QueryCancelled = true;
      abortQuery = true;
    }
    if (progress_ != nullptr) progress_->ProgressBar->StoreProgress(percent);
  };
  try {
    Query.Open();
  } catch (const data::EAbort&) {
    // The statement stopped at the user's cancel.
    if (!QueryCancelled) throw;
  }
  // The callback serves only this opening; later ones, as after a click on Show Archived, run
  // without it.
  Query.OnQueryProgress = nullptr;
}

// Reads the result table through a table object of its own, so the position of the shown query is
// not disturbed. It stops at the first archive entry.
bool TFileReportScreenForm::ResultHoldsArchiveEntries() {
  query::TIsamTable table;
  table.SetDatabaseName(app::ProgramState().CatalogFolder);
  table.SetTableName(ResultTableName);
  table.Open();
  bool found = false;
  for (table.First(); !found && !table.Eof(); table.Next()) found = table.FieldByName("FromArc").AsString() == "Y";
  table.Close();
  return found;
}

// Does for an opened join what Emit does during a scan: adds up the totals and widens the columns.
// Only rows the query shows are counted, so entries hidden by Show Archived are left out.
void TFileReportScreenForm::MeasureShownRows() {
  const int total = Query.RecordCount();
  int done = 0;
  // Otherwise the grid, label and memo would follow every step of the walk.
  Query.DisableControls();
  try {
    for (Query.First(); !Query.Eof(); Query.Next()) {
      const std::string archive = Query.FieldByName("ArchiveID").AsString();
      const int64_t size = SizeOf(Query.FieldByName("FileSize"));
      if (!TrimBlanks(archive).empty()) {
        ++TotalFilesInArchives;
        TotalBytesInArchives += size;
        HasArchiveEntries = true;
      } else {
        ++TotalFilesOnDisk;
        TotalBytesOnDisk += size;
      }
      AdjustColumnWidths({Query.FieldByName("FileName").AsString(), Query.FieldByName("VolumeLabel").AsString(),
                          Query.FieldByName("FolderName").AsString(), archive, ui::FormatByteCount(size),
                          ui::FieldDisplayText(Query.FieldByName("DateModified")),
                          ui::FieldDisplayText(Query.FieldByName("TimeModified")),
                          Query.FieldByName("AttributeStr").AsString(), Query.FieldByName("CategoryCode").AsString(),
                          Query.FieldByName("CategoryDescription").AsString(),
                          Query.FieldByName("CommentStr").AsString()});
      ++done;
      if (progress_ != nullptr && total > 0) progress_->ProgressBar->StoreProgress(done * 100 / total);
      pacer_.Answer();
    }
    // Leaves the query on its first row for the window to open with.
    Query.First();
  } catch (...) {
    // The controls must be switched on again on the failing way too, or the grid would stay
    // frozen.
    Query.EnableControls();
    throw;
  }
  Query.EnableControls();
}

// Padding stands at both sides of the text, each one pixel more than the style's focus margin: a
// margin of 2 gives 6 in all.
int TFileReportScreenForm::CellMargin() const {
  // The cell's own padding, so that the widest text is not elided.
  return 2 * (FileReportGrid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, FileReportGrid) + 1);
}

// The grid holds only the chosen columns in their own order, so each is matched to its measured
// width by field name and not by index.
void TFileReportScreenForm::ApplyColumnWidths() {
  for (int i = 0; i < FileReportGrid->ColumnCount(); ++i) {
    ui::TDBGridColumn& column = FileReportGrid->Column(i);
    for (size_t item = 0; item < kColumnItems.size(); ++item)
      if (column.FieldName == kColumnItems[item].Field) column.Width = ColumnPixels[item] + 4 + CellMargin();
  }
  FileReportGrid->ApplyColumns();
}

// Fills both sets of labels, so switching between the totals strip and the comment pane needs no
// refresh.
void TFileReportScreenForm::ShowTotalValues() {
  const int64_t totals[] = {TotalFilesOnDisk, TotalBytesOnDisk, TotalFilesInArchives, TotalBytesInArchives};
  for (size_t i = 0; i < 4; ++i) {
    const QString text = Q(ui::FormatByteCount(totals[i]));
    TotalValues[i]->setText(text);
    CommentTotalValues[i]->setText(text);
  }
}

// Runs on every data change, including those while the query is closed, when the label is cleared.
void TFileReportScreenForm::ShowCategory() {
  data::TField* field = Query.Active() ? Query.FindField("CategoryDescription") : nullptr;
  CategoryLabel->setText(field != nullptr ? Q(field->AsString()) : QString());
}

// ---- the window ----

void TFileReportScreenForm::showEvent(QShowEvent* event) {
  ui::TForm::showEvent(event);
  FormShow();
}

// The title and totals are set at each showing, since ReportSpec and the sums get their values
// only after construction.
void TFileReportScreenForm::FormShow() {
  setWindowTitle(Q(ReportSpec.ReportTitle));
  ShowTotalValues();
  LayOutPanes();
  // A window that was minimized comes back in its normal state when it is shown again.
  if (windowState() & Qt::WindowMinimized) setWindowState(windowState() & ~Qt::WindowMinimized);
  FileReportGrid->setFocus();
}

void TFileReportScreenForm::resizeEvent(QResizeEvent* event) {
  ui::TForm::resizeEvent(event);
  FormResize();
}

void TFileReportScreenForm::FormResize() {
  // The outer lines show only if there is room beside the cells: a width of 600 gives a margin of
  // 1 and hides them, 604 gives 3 and shows them.
  const int margin = (width() - 598) / 2;
  for (QFrame* line : OuterLines) line->setVisible(margin > 2);
  // Spare width is split in three and used at both sides: a width of 897 gives 100 each. Narrower
  // than 597 it stays 0, as margins must not be negative.
  const int side = std::max(0, (width() - 597) / 3);
  CommentPanel->layout()->setContentsMargins(side, 2, side, 2);
}

// Shows the comment pane or the totals strip, never both. With the comment expanded, Show Totals
// governs the totals inside that pane.
void TFileReportScreenForm::LayOutPanes() {
  if (ExpandComment->isChecked()) {
    TotalsPanel->hide();
    CommentPanel->show();
    for (size_t i = 0; i < 4; ++i) {
      CommentTotalCaptions[i]->setVisible(ShowTotals->isChecked());
      CommentTotalValues[i]->setVisible(ShowTotals->isChecked());
    }
  } else {
    CommentPanel->hide();
    TotalsPanel->setVisible(ShowTotals->isChecked());
  }
  // Binding shows the current row's comment.
  CommentMemo->SetDataSource(ExpandComment->isChecked() ? &QuerySource : nullptr);
}

void TFileReportScreenForm::ShowTotalsClick() { LayOutPanes(); }

void TFileReportScreenForm::ExpandCommentClick() { LayOutPanes(); }

// Opens the join again with or without archive entries. The result table already holds both kinds,
// so nothing is scanned anew, and totals and widths stay as they are.
void TFileReportScreenForm::ShowArchivedClick() {
  // Without such entries both statements would give the same rows.
  if (!HasArchiveEntries) return;
  ui::TBusyCursor busy;
  ui::ProcessMessages();
  app::TProgressForm progress;
  progress.ShowForm(QStringLiteral("Updating Report"), false);
  try {
    Query.Close();
    Query.SetSQLLines(FileReportJoinSql(ResultTableName, ReportSpec.ReportCatalogName, ShowArchived->isChecked(),
                                        OrderByText));
    Query.Open();
  } catch (const std::exception& e) {
    // The query may be closed after a failure. The methods behind the label, the font and opening
    // a file ask for Active first.
    progress.HideForm();
    ui::ShowError(QString::fromUtf8(e.what()));
    return;
  }
  progress.HideForm();
}

// Grid, titles and memo take one font. They are still saved under three keys, as SaveRemembered
// reads each widget.
void TFileReportScreenForm::WriteColumnsFont(const QFont& font) {
  FileReportGrid->setFont(font);
  FileReportGrid->horizontalHeader()->setFont(font);
  CommentMemo->setFont(font);
}

// Sets the chosen font and measures all shown rows again, since pixel widths hold for one font
// only. The walk is silent and ends on the row that was current.
void TFileReportScreenForm::FontBtnClick() {
  ui::TFontDialog dialog;
  dialog.Font = FileReportGrid->font();
  if (!dialog.Execute()) {
    FileReportGrid->viewport()->update();
    return;
  }
  WriteColumnsFont(dialog.Font);
  app::TProgressForm progress;
  progress.ShowForm(QStringLiteral("Recalibrating Column Widths"), false);
  // Must follow the font change, because it reads the font from the grid.
  ResetPixelWidths(kRecalibrationCaptions);
  // AdjustColumnWidths may also raise the character widths, so they are saved here and put back
  // below.
  const std::vector<int> keepChars(ColumnChars.begin(), ColumnChars.end());
  if (Query.Active()) {
    // The walk moves the query, so the current row is marked to be found again.
    const data::TBookmark mark = Query.GetBookmark();
    Query.DisableControls();
    const int total = Query.RecordCount();
    int done = 0;
    try {
      for (Query.First(); !Query.Eof(); Query.Next()) {
        AdjustColumnWidths({Query.FieldByName("FileName").AsString(), Query.FieldByName("VolumeLabel").AsString(),
                            Query.FieldByName("FolderName").AsString(), Query.FieldByName("ArchiveID").AsString(),
                            ui::FormatByteCount(SizeOf(Query.FieldByName("FileSize"))),
                            ui::FieldDisplayText(Query.FieldByName("DateModified")),
                            ui::FieldDisplayText(Query.FieldByName("TimeModified")),
                            Query.FieldByName("AttributeStr").AsString(),
                            Query.FieldByName("CategoryCode").AsString(),
                            Query.FieldByName("CategoryDescription").AsString(),
                            Query.FieldByName("CommentStr").AsString()});
        ++done;
        if (total > 0) progress.ProgressBar->StoreProgress(done * 100 / total);
        pacer_.Answer();
      }
      // An empty mark means there was no row to return to.
      if (!mark.empty()) Query.GotoBookmark(mark);
    } catch (const std::exception& e) {
      Query.EnableControls();
      progress.HideForm();
      ui::ShowError(QString::fromUtf8(e.what()));
      return;
    }
    Query.EnableControls();
  }
  // Only the pixel widths follow the font.
  std::copy(keepChars.begin(), keepChars.end(), ColumnChars.begin());
  ApplyColumnWidths();
  progress.HideForm();
  FileReportGrid->viewport()->update();
}

// One report window has at most one full view. Another press brings the open one to the front
// instead of making a second.
void TFileReportScreenForm::ViewBtnClick() {
  // Both are asked: the flag is shared with the view through the pointer passed to its
  // constructor, and the window itself may already be gone.
  if (FullViewOpen && FullViewForm != nullptr) {
    FullViewForm->show();
    FullViewForm->raise();
    FullViewForm->activateWindow();
    return;
  }
  FullViewOpen = true;
  // Made without a parent, so no other widget deletes it; FormClose does that if it is still
  // there.
  auto* view = new TFileReportViewRecordForm(&FullViewOpen, nullptr);
  view->setWindowTitle(view->windowTitle() + QStringLiteral("(") + windowTitle() + QStringLiteral(")"));
  view->Bind(&QuerySource);
  FullViewForm = view;
  view->Show();
}

// Counts a print or disk job as running for its duration. A counter and not a flag, so nested jobs
// work, and it goes down again when the job throws.
template <class Fn>
void TFileReportScreenForm::AsOwnJob(const Fn& job) {
  ++ownJobs_;
  try {
    job();
  } catch (...) {
    --ownJobs_;
    throw;
  }
  --ownJobs_;
}

// The hooks are copied into the call, so changing them while the job runs does not affect that
// job.
void TFileReportScreenForm::PrintBtnClick() {
  AsOwnJob([this] { FileReportPrint(*this, {OnProgressStep, OnPrepared}); });
}

void TFileReportScreenForm::ToDiskBtnClick() {
  AsOwnJob([this] { FileReportToDisk(*this, OnProgressStep); });
}

void TFileReportScreenForm::OpenBtnClick() {
  // With no current row there is no file to open.
  if (!Query.Active() || Query.IsEmpty()) return;
  // The opener gets the whole window and finds the file from its current row.
  if (FileOpener()) FileOpener()(*this);
}

void TFileReportScreenForm::GridDblClick() { OpenBtnClick(); }

void TFileReportScreenForm::closeEvent(QCloseEvent* event) {
  ui::TForm::closeEvent(event);
  // Cleaning up waits for an accepted event, because a refused close leaves the window in use and
  // it still needs its query.
  if (event->isAccepted()) FormClose();
}

// ---- registration ----

void RegisterFileReportWindows() {
  // Windows are made by these names, so a name here must match the one asked for. Each function
  // makes a new window, and its owner becomes the parent.
  app::ReportWindows().Register(QStringLiteral("TFileReportScreenForm"),
                                [](QWidget* owner) -> ui::TForm* { return new TFileReportScreenForm(owner); });
  app::ReportWindows().Register(QStringLiteral("TGetDupUniqueFileReportSpecsForm"), [](QWidget* owner) -> ui::TForm* {
    return new TGetDupUniqueFileReportSpecsForm(owner);
  });
  app::ReportWindows().Register(QStringLiteral("TCustomFileReportForm"),
                                [](QWidget* owner) -> ui::TForm* { return new TCustomFileReportForm(owner); });
}

}  // namespace reports
