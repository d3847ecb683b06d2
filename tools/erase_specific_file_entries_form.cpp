/*
 * Lists the entries of the current catalog that match a pattern, lets the user tag some of them
 * and deletes the tagged ones after a confirmation. Eraser holds the entries, tags and totals,
 * while the grid is a copy that RefreshGrid rebuilds, so grid row i stands for Eraser.Entries[i].
 * The first show and each pattern change go through Reload, which loads Eraser and then redraws.
 * Tag handlers change Eraser first, then redraw the panels and the grid. Loading and erasing run
 * on the calling thread behind a shared progress window.
 */
#include "tools/erase_specific_file_entries_form.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <map>

#include "app/get_string_form.h"
#include "app/progress_form.h"
#include "app/program_state.h"
#include "app/short_strings.h"
#include "app/window_factory.h"
#include "platform/locale.h"
#include "query/isam_table.h"
#include "tools/bulk_tagging.h"
#include "ui/cool_gauge.h"
#include "ui/display_format.h"
#include "ui/application.h"
#include "ui/message_box.h"

namespace tools {

namespace {

// The tests answer both messages by their exact text, so a change of wording has to be made there
// as well.
constexpr char kNoFilesTagged[] = "No Files Tagged";
constexpr char kPermanent[] = "This Operation Is Permanent - Are You Sure You Want To Continue?";

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The order here is the column order of the grid. It indexes kHeadings, kStartWidths and the texts
// array in RefreshGrid, so a new column needs an entry at the same place in each, and kColumnCount
// has to stay last.
enum TColumn { kTagged, kFileName, kVolumeLabel, kFolderName, kArchiveID, kFileSize, kDate, kTime, kAttribute,
               kCategoryCode, kCategory, kComment, kColumnCount };
const char* const kHeadings[kColumnCount] = {"Tagged",        "FileName",      "Volume Label",  "Folder Name",
                                             "Archive ID",    "File Size",     "Date Modified", "Time Modified",
                                             "Attribute",     "Category Code", "Category",      "Comment"};
// These are lower limits in pixels. FormShow takes the larger of this and the content width and
// adds 8, so a Tagged column whose content needs 30 becomes 48 + 8 = 56 wide.
const int kStartWidths[kColumnCount] = {48, 44, 64, 60, 48, 40, 65, 66, 38, 68, 42, 44};

QLabel* TotalPanel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// Maps category codes to descriptions for the grid. If a code occurs twice, the later row wins;
// rows read before a failure are still returned.
std::map<std::string, std::string> CategoryDescriptions() {
  std::map<std::string, std::string> categories;
  try {
    query::TIsamTable table;
    table.SetDatabaseName(app::ProgramState().SystemFolder);
    table.SetTableName("Categories");
    table.Open();
    for (table.First(); !table.Eof(); table.Next())
      categories[table.FieldByName("Code").AsString()] = table.FieldByName("Description").AsString();
    table.Close();
  } catch (const std::exception&) {
    // The column stays empty without the table.
  }
  return categories;
}

}  // namespace

// Only builds and wires the widgets. No entries are read until FormShow, and PatternLeft does
// nothing while shown_ is false.
TEraseSpecificFileEntriesForm::TEraseSpecificFileEntriesForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("EraseSpecificFileEntriesForm"));
  setWindowTitle(QStringLiteral("Erase Specific File Entries In This Catalog"));
  setMinimumSize(640, 260);
  resize(760, 420);
  SetHelpContext(37);

  TaggedBytesPanel = TotalPanel(this, "TaggedBytes");
  TaggedFilesPanel = TotalPanel(this, "TaggedFiles");
  BytesInListPanel = TotalPanel(this, "BytesInList");
  FilesInListPanel = TotalPanel(this, "FilesInList");
  Grid = new QTableWidget(0, kColumnCount, this);
  Grid->setObjectName(QStringLiteral("Grid"));
  for (int c = 0; c < kColumnCount; ++c)
    Grid->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromLatin1(kHeadings[c])));
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setSelectionMode(QAbstractItemView::SingleSelection);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->verticalHeader()->hide();
  Grid->verticalHeader()->setDefaultSectionSize(QFontMetrics(Grid->font()).height() + 4);
  // The tick is drawn from Eraser's tags, so a click in this column has to change Eraser; the
  // redraw then overwrites whatever state the item itself holds. Clicks in other columns only
  // select the row.
  connect(Grid, &QTableWidget::cellClicked, this, [this](int row, int column) {
    if (column == kTagged) GridTagClick(row);
  });

  CatalogNameLabel = new QLabel(QString::fromStdString(app::ProgramState().CurrentCatalogName), this);
  QFont bold = CatalogNameLabel->font();
  bold.setBold(true);
  CatalogNameLabel->setFont(bold);
  PatternEdit = new QLineEdit(QStringLiteral("*"), this);
  PatternEdit->setObjectName(QStringLiteral("PatternEdit"));
  // Typed text is turned to upper case as it is entered. textEdited is not emitted for setText, so
  // this does not call itself. setText moves the cursor to the end, hence the saved position;
  // without it, typing in the middle of the pattern would jump.
  connect(PatternEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
    const int cursor = PatternEdit->cursorPosition();
    std::string upper = text.toStdString();
    platform::MapWesternCase(upper.data(), upper.size(), true);
    PatternEdit->setText(Q(upper));
    PatternEdit->setCursorPosition(cursor);
  });
  PatternEdit->installEventFilter(this);
  ApplyBtn = new QPushButton(QStringLiteral("A&pply"), this);
  SetDefaultButton(ApplyBtn);
  // Taking the focus from PatternEdit can already run PatternLeft through the event filter. The
  // direct call covers the case where the edit did not have the focus, and returns at once if the
  // text equals Eraser.Pattern.
  connect(ApplyBtn, &QPushButton::clicked, this, [this] {
    ApplyBtn->setFocus();
    PatternLeft();
  });

  TagAllBtn = new QPushButton(QStringLiteral("&Tag All"), this);
  ClearTagsBtn = new QPushButton(QStringLiteral("&Clear Tags"), this);
  TagSeveralBtn = new QPushButton(QStringLiteral("Tag &Several"), this);
  UntagSeveralBtn = new QPushButton(QStringLiteral("&Untag Several"), this);
  InvertTagsBtn = new QPushButton(QStringLiteral("&Invert Tags"), this);
  EraseBtn = new QPushButton(QStringLiteral("&Erase Tagged"), this);
  CloseBtn = new QPushButton(QStringLiteral("&Close"), this);
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  SetButtonResult(CloseBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  // The codes used with TagEntriesBulk are 1 to tag all, 2 to clear, 3 to tag by mask, 4 to untag
  // by mask and 5 to invert. The mask is "*" wherever the user is not asked for one.
  connect(TagAllBtn, &QPushButton::clicked, this, [this] { TagEntriesBulk("*", 1); });
  connect(ClearTagsBtn, &QPushButton::clicked, this, [this] { TagEntriesBulk("*", 2); });
  connect(TagSeveralBtn, &QPushButton::clicked, this, [this] { TagSeveralClick(true); });
  connect(UntagSeveralBtn, &QPushButton::clicked, this, [this] { TagSeveralClick(false); });
  connect(InvertTagsBtn, &QPushButton::clicked, this, [this] { TagEntriesBulk("*", 5); });
  connect(EraseBtn, &QPushButton::clicked, this, &TEraseSpecificFileEntriesForm::EraseTaggedClick);

  auto* layout = new QVBoxLayout(this);
  auto* totals = new QGridLayout;
  const char* const captions[] = {"Bytes In Tagged Files", "Tagged Files", "Bytes In List", "Files In List"};
  QLabel* const panels[] = {TaggedBytesPanel, TaggedFilesPanel, BytesInListPanel, FilesInListPanel};
  for (int i = 0; i < 4; ++i) {
    auto* caption = new QLabel(QString::fromLatin1(captions[i]), this);
    caption->setAlignment(Qt::AlignCenter);
    totals->addWidget(caption, 0, i);
    totals->addWidget(panels[i], 1, i);
  }
  layout->addLayout(totals);
  layout->addWidget(Grid, 1);
  auto* pattern = new QHBoxLayout;
  pattern->addWidget(new QLabel(QStringLiteral("Active Catalog"), this));
  pattern->addWidget(CatalogNameLabel);
  pattern->addStretch();
  pattern->addWidget(new QLabel(QStringLiteral("Pattern To Match"), this));
  pattern->addWidget(PatternEdit);
  pattern->addWidget(ApplyBtn);
  layout->addLayout(pattern);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b :
       {TagAllBtn, ClearTagsBtn, TagSeveralBtn, UntagSeveralBtn, InvertTagsBtn, EraseBtn, CloseBtn, HelpBtn})
    buttons->addWidget(b);
  layout->addLayout(buttons);

  // Has to be set before the first Reload, which hands Load nothing but a pattern and a callback.
  // A test replaces Catalog between construction and FormShow to provoke a failed load.
  Eraser.CatalogFolder = app::ProgramState().CatalogFolder;
  Eraser.Catalog = app::ProgramState().CurrentCatalogName;
}

// Qt sends a show event each time the window reappears, but only the first one loads. A direct
// call to FormShow counts as that first one.
void TEraseSpecificFileEntriesForm::showEvent(QShowEvent* event) {
  ui::TForm::showEvent(event);
  if (!shown_) FormShow();
}

// Leaving the pattern field applies it. The event is still passed on, so the edit handles its own
// loss of focus.
bool TEraseSpecificFileEntriesForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == PatternEdit && event->type() == QEvent::FocusOut) PatternLeft();
  return ui::TForm::eventFilter(watched, event);
}

// The one path that loads entries for a new pattern. The messages processed after ShowForm let the
// progress window paint before the load occupies the thread.
void TEraseSpecificFileEntriesForm::Reload(const std::string& pattern, const QString& caption, bool cancellable) {
  app::TProgressForm& progress = app::ProgressForm();
  progress.ShowForm(caption, cancellable);
  ui::ProcessMessages();
  try {
    // Returning false asks Load to stop. Messages are processed before the cancel flag is read,
    // because a click on Cancel is only delivered then. Without cancellable the answer is always
    // true.
    Eraser.Load(pattern, [&progress, cancellable](int percent) {
      progress.ProgressBar->StoreProgress(percent);
      ui::ProcessMessages();
      return !(cancellable && progress.CancelRequested());
    });
  } catch (const std::exception& e) {
    // An unreadable catalog is said so, not shown as an empty one.
    Eraser.Entries.clear();
    // Hidden here so that the progress window is gone while the error box waits for the user; the
    // call below serves the normal path too.
    progress.HideForm();
    ui::ShowError(QString::fromUtf8(e.what()));
  }
  progress.HideForm();
  RefreshGrid();
  ShowEraseTotals();
}

// shown_ is set before Reload because Reload processes messages, and a show event handled in
// between would otherwise start a second load.
void TEraseSpecificFileEntriesForm::FormShow() {
  shown_ = true;
  Reload("*", QStringLiteral("Calculating Column Sizes For Display And Getting Totals"), true);
  const QFontMetrics metrics(Grid->font());
  // Runs after the load because it measures the cell contents. Later reloads leave the widths
  // alone, so columns the user has resized keep their size.
  for (int c = 0; c < kColumnCount; ++c) {
    Grid->resizeColumnToContents(c);
    Grid->setColumnWidth(c, std::max(Grid->columnWidth(c), kStartWidths[c]) + 8);
  }
}

// An unchanged pattern is not reloaded. The comparison uses the text as typed, so "  " differs
// from a loaded "*", is replaced by "*" and loads the list again. Blanks around other patterns are
// kept.
void TEraseSpecificFileEntriesForm::PatternLeft() {
  if (!shown_ || PatternEdit->text().toStdString() == Eraser.Pattern) return;
  if (PatternEdit->text().trimmed().isEmpty()) PatternEdit->setText(QStringLiteral("*"));
  Reload(PatternEdit->text().toStdString(), QStringLiteral("Recalculating Totals"), false);
}

// Reads the totals from Eraser, not from the grid, so it may run before or after RefreshGrid.
void TEraseSpecificFileEntriesForm::ShowEraseTotals() {
  FilesInListPanel->setText(Q(ui::FormatFileCount(Eraser.FilesInList)));
  BytesInListPanel->setText(Q(ui::FormatByteCount(Eraser.BytesInList)));
  TaggedFilesPanel->setText(Q(ui::FormatFileCount(Eraser.TaggedFiles)));
  TaggedBytesPanel->setText(Q(ui::FormatByteCount(Eraser.TaggedBytes)));
}

// Builds new items for every cell from Eraser.Entries and keeps the current row number where it
// still exists. With row 5 current and only 3 entries left, row 0 becomes current.
void TEraseSpecificFileEntriesForm::RefreshGrid() {
  static std::map<std::string, std::string> categories;
  // Although the map is static, it is replaced on each call, so an edited category table shows at
  // the next redraw.
  categories = CategoryDescriptions();
  // Read before setRowCount, since removing rows can move the current cell.
  const int current = Grid->currentRow();
  Grid->setUpdatesEnabled(false);
  Grid->setRowCount(static_cast<int>(Eraser.Entries.size()));
  for (size_t i = 0; i < Eraser.Entries.size(); ++i) {
    const TFileEntry& e = Eraser.Entries[i];
    const auto category = categories.find(e.CategoryCode);
    const QString texts[kColumnCount] = {
        QString(),
        Q(e.FileName),
        Q(e.VolumeLabel),
        Q(e.FolderName),
        Q(e.ArchiveID),
        Q(ui::FormatInteger("###,###,###,###,###", e.Size())),
        e.HasDate ? Q(ui::FormatDateTime("ddddd", e.DateModified)) : QString(),
        e.HasDate ? Q(ui::FormatDateTime("tt", e.TimeModified)) : QString(),
        Q(app::AttributeLetters(e.Attribute)),
        Q(e.CategoryCode),
        category != categories.end() ? Q(category->second) : QString(),
        Q(app::CommentFirstLine(e.Comment))};
    for (int c = 0; c < kColumnCount; ++c) {
      auto* item = new QTableWidgetItem(texts[c]);
      if (c == kTagged) {
        // Without ItemIsSelectable the tag cell stays out of the row selection, so its check box
        // is not drawn as selected.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Eraser.IsTagged(i) ? Qt::Checked : Qt::Unchecked);
      }
      if (c == kFileSize) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (c == kDate || c == kTime || c == kAttribute) item->setTextAlignment(Qt::AlignCenter);
      // The table takes ownership of the item and deletes the one it replaces.
      Grid->setItem(static_cast<int>(i), c, item);
    }
  }
  Grid->setUpdatesEnabled(true);
  // An empty grid has no cell to make current. Column 1 is kFileName.
  if (!Eraser.Entries.empty()) Grid->setCurrentCell(current >= 0 && current < Grid->rowCount() ? current : 0, 1);
}

void TEraseSpecificFileEntriesForm::TagEntriesBulk(const std::string& mask, int code) {
  RunBulkTagging(code, [&] { Eraser.TagEntriesBulk(mask, code); });
  ShowEraseTotals();
  RefreshGrid();
}

// If the question yields no mask, the tags stay as they are.
void TEraseSpecificFileEntriesForm::TagSeveralClick(bool tag) {
  if (const auto spec = AskTagSeveralSpec(this, tag)) TagEntriesBulk(*spec, tag ? 3 : 4);
}

// The negative check comes first, as the cast would turn -1 into a huge index. Making the clicked
// row current lets RefreshGrid keep the user's place.
void TEraseSpecificFileEntriesForm::GridTagClick(int row) {
  if (row < 0 || static_cast<size_t>(row) >= Eraser.Entries.size()) return;
  Grid->setCurrentCell(row, kFileName);
  Eraser.ToggleEntryTag(static_cast<size_t>(row));
  ShowEraseTotals();
  RefreshGrid();
}

void TEraseSpecificFileEntriesForm::EraseTaggedClick() {
  if (Eraser.Tagged.empty()) {
    ui::ShowError(QString::fromUtf8(kNoFilesTagged));
    return;
  }
  if (!ui::AskYesNo(QString::fromUtf8(kPermanent))) return;
  app::TProgressForm& progress = app::ProgressForm();
  progress.ShowForm(QStringLiteral("Erasing Tagged Files From The Catalog"), false);
  // The text is kept and shown later, once the busy cursor and the progress window are gone.
  QString failure;
  try {
    ui::TBusyCursor busy;
    Eraser.EraseTagged();
  } catch (const std::exception& e) {
    // What was deleted stays deleted; the list shows the catalog as it is,
    // and the user learns the erase did not finish.
    failure = QString::fromUtf8(e.what());
    try {
      // Reads the list again with the same pattern, as some entries may already be deleted. If
      // this fails too, the list is emptied and only the first error is reported.
      Eraser.Load(Eraser.Pattern);
    } catch (const std::exception&) {
      Eraser.Entries.clear();
    }
  }
  progress.HideForm();
  if (!failure.isEmpty()) ui::ShowError(failure);
  RefreshGrid();
  ShowEraseTotals();
}

// The window can be created by this name only after this has run.
void RegisterEraseSpecificFileEntriesForm() {
  app::ToolWindows().Register(QStringLiteral("TEraseSpecificFileEntriesForm"),
                              [](QWidget* owner) { return new TEraseSpecificFileEntriesForm(owner); });
}

}  // namespace tools
