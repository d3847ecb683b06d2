#include "cataloging/catalog_merge.h"

#include <QLabel>
#include <QString>

#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

#include "app/catalog_store.h"
#include "app/msg_form.h"
#include "app/program_state.h"
#include "app/progress_form.h"
#include "app/tool_windows.h"
#include "app/window_factory.h"
#include "cataloging/catalog_progress_form.h"
#include "data/field.h"
#include "platform/locale.h"
#include "ui/application.h"
#include "ui/cool_gauge.h"
#include "ui/display_format.h"
#include "ui/event_pacer.h"
#include "ui/message_box.h"

namespace cataloging {
namespace {

constexpr const char* kUpdatingCatalog = "Updating Catalog File";
constexpr const char* kPreparing = "Preparing For Catalog Update";
constexpr const char* kErrorFileEditor =
    "An Error Occurred While Trying To Set Up To Edit The File Comments - Continuing";
constexpr std::string_view kCountMask = "#,###,###,##0";
constexpr const char* kVolumeIndex = "ByVolumeLabel";

// Pixels a name column of a grid gets from the widest text measured while
// the entries were written.
constexpr int kNarrowColumnPixels = 64;
constexpr int kColumnPadPixels = 6;

bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// Both sides' values in their data form, when the two fields store one
// type the same way: then equal bytes are one value, and copying the bytes
// stores what converting the value would. The names aside, New's columns
// are the catalog's.
struct TRawValues {
  bool Comparable = false;
  bool FromPresent = false;
  bool ToPresent = false;
  alignas(8) uint8_t From[64];
  alignas(8) uint8_t To[64];
};

bool SameForm(const data::TField& from, const data::TField& to) {
  return from.DataType() == to.DataType() && from.Size() == to.Size() && from.DataSize() == to.DataSize() &&
         from.DataSize() <= sizeof(TRawValues::From);
}

// True when CopyValue would leave the target as it is.
bool SameValue(const data::TField& from, const data::TField& to) {
  if (SameForm(from, to)) {
    TRawValues raw;
    raw.FromPresent = from.GetData(raw.From);
    raw.ToPresent = to.GetData(raw.To);
    if (!raw.FromPresent || !raw.ToPresent) return raw.FromPresent == raw.ToPresent;
    if (std::memcmp(raw.From, raw.To, from.DataSize()) == 0) return true;
    // Different bytes may still spell one number (a decimal stored at
    // another precision): the values decide.
  }
  if (from.IsNull() || to.IsNull()) return from.IsNull() && to.IsNull();
  switch (from.DataType()) {
    case data::ftDate:
    case data::ftTime:
    case data::ftDateTime: return to.AsDateTime() == from.AsDateTime();
    case data::ftInteger:
    case data::ftSmallint:
    case data::ftWord: return to.AsInteger() == from.AsInteger();
    default: return to.AsLargeInt() == from.AsLargeInt();
  }
}

void CopyValue(const data::TField& from, data::TField& to) {
  if (SameForm(from, to)) {
    alignas(8) uint8_t value[sizeof(TRawValues::From)];
    to.SetData(from.GetData(value) ? value : nullptr);
    return;
  }
  if (from.IsNull()) {
    to.Clear();
    return;
  }
  switch (from.DataType()) {
    case data::ftDate:
    case data::ftTime:
    case data::ftDateTime: to.SetAsDateTime(from.AsDateTime()); break;
    case data::ftInteger:
    case data::ftSmallint:
    case data::ftWord: to.SetAsInteger(from.AsInteger()); break;
    default: to.SetAsLargeInt(from.AsLargeInt()); break;
  }
}

int WidenedColumn(uint16_t widestPixels) {
  return widestPixels > kNarrowColumnPixels ? widestPixels + kColumnPadPixels : 0;
}

}  // namespace

TCatalogMerge::TCatalogMerge(query::TIsamTable& catalog, query::TIsamTable& scan)
    : catalog_(catalog), scan_(scan) {}

namespace {

// A fixed value to bound a range with.
class TRangeValue : public data::TStringField {
 public:
  explicit TRangeValue(std::string value) : data::TStringField(app::kVolumeLabelMaxLength), value_(std::move(value)) {}
  data::TVariant Value() const override { return data::TVariant{value_}; }

 private:
  std::string value_;
};

}  // namespace

void TCatalogMerge::Run() {
  // The volume's own rows only, through the index that starts with the
  // label: within one label it orders as the merge key does, so the walk
  // costs what the volume holds, not what the catalog holds.
  catalog_.Close();
  catalog_.SetIndexName(kVolumeIndex);
  const auto restore = [this] {
    catalog_.Close();
    catalog_.SetIndexName("");
  };
  try {
    catalog_.Open();
    TRangeValue label(CatalogLabel);
    catalog_.SetRangeFromFields({&label});
    catalog_.ApplyRange();
    Merge();
  } catch (...) {
    try {
      if (catalog_.State() == data::dsEdit || catalog_.State() == data::dsInsert) catalog_.Cancel();
      restore();
    } catch (const std::exception&) {
      // The merge's own failure is the one to report.
    }
    throw;
  }
  restore();
}

void TCatalogMerge::Merge() {
  const auto bind = [](query::TIsamTable& t, TRowFields& f) {
    f.FileName = &t.FieldByName("FileName");
    f.FolderName = &t.FieldByName("FolderName");
    f.ArchiveID = &t.FieldByName("ArchiveID");
    f.FileSize = &t.FieldByName("FileSize");
    f.DateModified = &t.FieldByName("DateModified");
    f.TimeModified = &t.FieldByName("TimeModified");
    f.Attribute = &t.FieldByName("Attribute");
    f.Comment = &t.FieldByName("Comment");
  };
  bind(catalog_, cat_);
  bind(scan_, new_);
  catVolumeLabel_ = &catalog_.FieldByName("VolumeLabel");
  catCategoryCode_ = &catalog_.FieldByName("CategoryCode");
  newTagged_ = &scan_.FieldByName("Tagged");

  counts_ = {};
  total_ = static_cast<int64_t>(catalog_.RecordCount()) + scan_.RecordCount();
  processed_ = 0;
  lastPercent_ = 0;
  if (OnPrepared) OnPrepared();

  catalog_.First();
  catalogDone_ = catalog_.Eof();
  if (!catalogDone_) ++processed_;
  scan_.First();
  if (!scan_.Eof()) ++processed_;
  MoveScanToTagged();

  while (!catalogDone_ || !scan_.Eof()) {
    int order = 0;
    if (catalogDone_) {
      order = -1;
    } else if (scan_.Eof()) {
      order = 1;
    } else {
      // Both sides in the catalog index's own encoding and order, so the
      // walk and the comparison can never disagree; both built from
      // entered values, since a row's bookmark in an index that allows
      // duplicates carries more than its key.
      order = catalog_.CompareBookmarks(ScanKey(), CatalogKey());
    }
    if (order < 0)
      AddRow();
    else if (order > 0)
      RemoveRow();
    else
      UpdateRow();
    CountProcessed();
    if (OnStep) OnStep(counts_);
  }
}

bool TCatalogMerge::ScanTagged() { return !newTagged_->IsNull() && newTagged_->AsBoolean(); }

void TCatalogMerge::MoveScanToTagged() {
  while (!scan_.Eof() && !ScanTagged()) {
    scan_.Next();
    if (!scan_.Eof()) ++processed_;
  }
}

void TCatalogMerge::NextScanRow() {
  scan_.Next();
  if (!scan_.Eof()) ++processed_;
  MoveScanToTagged();
}

data::TBookmark TCatalogMerge::ScanKey() {
  catalog_.BeginKeyEntry();
  cat_.FileName->SetAsString(new_.FileName->AsString());
  catVolumeLabel_->SetAsString(CatalogLabel);
  cat_.FolderName->SetAsString(new_.FolderName->AsString());
  cat_.ArchiveID->SetAsString(new_.ArchiveID->AsString());
  return catalog_.EnteredKey();
}

bool TCatalogMerge::OfThisVolume() {
  // Labels compare as the index does: the engine's own case mapping.
  std::string label = catVolumeLabel_->AsString();
  std::string wanted = CatalogLabel;
  platform::MapWesternCase(label.data(), label.size(), true);
  platform::MapWesternCase(wanted.data(), wanted.size(), true);
  return label == wanted;
}

data::TBookmark TCatalogMerge::CatalogKey() {
  const std::string fileName = cat_.FileName->AsString();
  const std::string folderName = cat_.FolderName->AsString();
  const std::string archiveID = cat_.ArchiveID->AsString();
  catalog_.BeginKeyEntry();
  cat_.FileName->SetAsString(fileName);
  catVolumeLabel_->SetAsString(CatalogLabel);
  cat_.FolderName->SetAsString(folderName);
  cat_.ArchiveID->SetAsString(archiveID);
  return catalog_.EnteredKey();
}

void TCatalogMerge::AddRow() {
  data::TBookmark current;
  if (!catalogDone_) current = catalog_.GetBookmark();
  catalog_.Insert();
  cat_.FileName->SetAsString(new_.FileName->AsString());
  catVolumeLabel_->SetAsString(CatalogLabel);
  cat_.FolderName->SetAsString(new_.FolderName->AsString());
  cat_.ArchiveID->SetAsString(new_.ArchiveID->AsString());
  CopyValue(*new_.FileSize, *cat_.FileSize);
  CopyValue(*new_.DateModified, *cat_.DateModified);
  CopyValue(*new_.TimeModified, *cat_.TimeModified);
  CopyValue(*new_.Attribute, *cat_.Attribute);
  const std::string comment = new_.Comment->AsString();
  if (!comment.empty()) cat_.Comment->SetAsString(comment);
  catCategoryCode_->Clear();
  catalog_.Post();
  if (!catalogDone_) catalog_.GotoBookmark(current);
  ++counts_.Added;
  NextScanRow();
}

// The keys match without regard to case, so a name found again may have
// changed its letter case on the disk: the catalog takes the new spelling.
void TCatalogMerge::CopyNamesWhenCaseChanged() {
  for (auto [from, to] : {std::pair{new_.FileName, cat_.FileName}, std::pair{new_.FolderName, cat_.FolderName},
                          std::pair{new_.ArchiveID, cat_.ArchiveID}}) {
    const std::string name = from->AsString();
    if (name != to->AsString()) to->SetAsString(name);
  }
}

bool TCatalogMerge::NameCaseChanged() const {
  return new_.FileName->AsString() != cat_.FileName->AsString() ||
         new_.FolderName->AsString() != cat_.FolderName->AsString() ||
         new_.ArchiveID->AsString() != cat_.ArchiveID->AsString();
}

void TCatalogMerge::UpdateRow() {
  const std::string fromDisk = new_.Comment->AsString();
  const bool takeComment =
      !IsBlank(fromDisk) && (CommentOverrideFromDisk || IsBlank(cat_.Comment->AsString()));
  // A row the disk left as it was stays unwritten; it counts as updated all
  // the same.
  const bool changed = !SameValue(*new_.FileSize, *cat_.FileSize) ||
                       !SameValue(*new_.DateModified, *cat_.DateModified) ||
                       !SameValue(*new_.TimeModified, *cat_.TimeModified) ||
                       !SameValue(*new_.Attribute, *cat_.Attribute) ||
                       (takeComment && fromDisk != cat_.Comment->AsString()) || NameCaseChanged();
  if (changed) {
    catalog_.Edit();
    CopyNamesWhenCaseChanged();
    CopyValue(*new_.FileSize, *cat_.FileSize);
    CopyValue(*new_.DateModified, *cat_.DateModified);
    CopyValue(*new_.TimeModified, *cat_.TimeModified);
    CopyValue(*new_.Attribute, *cat_.Attribute);
    if (takeComment) cat_.Comment->SetAsString(fromDisk);
    catalog_.Post();
  }
  ++counts_.Updated;
  NextScanRow();
  catalog_.Next();
  catalogDone_ = catalog_.Eof();
  if (!catalogDone_) ++processed_;
}

void TCatalogMerge::RemoveRow() {
  const data::TBookmark noted = catalog_.GetBookmark();
  catalog_.Delete();
  // Deleting the last row leaves the table on the row before it, whose key
  // is lower: that is the end too.
  // The row after the range's last one may be another volume's: that is
  // the end as well.
  catalogDone_ = catalog_.Eof() || catalog_.IsEmpty() || !OfThisVolume() ||
                 catalog_.CompareBookmarks(catalog_.GetBookmark(), noted) < 0;
  if (!catalogDone_) ++processed_;
  ++counts_.Removed;
}

void TCatalogMerge::CountProcessed() {
  if (total_ <= 0 || !OnPercent) return;
  const int percent = static_cast<int>(std::lround(static_cast<double>(processed_) * 100.0 / total_));
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  OnPercent(percent);
}

TMergeCounts MergeCatalogTable(TCatalogProgressForm& form, query::TIsamTable& scan) {
  TCatalogRunState& state = form.Run.State;
  const app::TGaugeColourPair& pair = app::kGaugeColourPairs[static_cast<size_t>(app::Random(14))];
  const bool swap = app::Random(2) == 1;
  form.ProgressBar->StoreForeColor1(swap ? pair.Second : pair.First);
  form.ProgressBar->StoreForeColor2(swap ? pair.First : pair.Second);
  form.ProgressBar->StoreMaxValue(100);
  form.ProgressBar->StoreProgress(0);
  form.MainOperationLabel->setText(QString::fromUtf8(kUpdatingCatalog));
  form.ProgressBar->show();
  form.CatalogUpdateStatPanel->show();
  ui::ProcessMessages();

  TCatalogMerge merge(form.CatalogTable, scan);
  merge.CatalogLabel = state.CatalogLabel;
  merge.CommentOverrideFromDisk = state.CommentOverrideFromDisk;
  auto busy = std::make_unique<ui::TBusyCursor>();
  app::Msg().show_msg(QString::fromUtf8(kPreparing));
  merge.OnPrepared = [&busy] {
    app::Msg().remove_msg();
    busy.reset();
  };
  TMergeCounts shown;
  const auto showCounts = [&form, &shown](const TMergeCounts& counts) {
    const auto show = [](QLabel* panel, int64_t& was, int64_t now) {
      if (now == was) return;
      was = now;
      panel->setText(QString::fromStdString(ui::FormatInteger(kCountMask, now)));
    };
    show(form.AddedPanel, shown.Added, counts.Added);
    show(form.UpdatedPanel, shown.Updated, counts.Updated);
    show(form.RemovedPanel, shown.Removed, counts.Removed);
  };
  // The panels follow the merge a few times a second, and show its end.
  ui::TEventPacer pacer;
  merge.OnStep = [&showCounts, &pacer](const TMergeCounts& counts) {
    if (!pacer.Due()) return;
    showCounts(counts);
    ui::ProcessMessages();
  };
  merge.OnPercent = [&form](int percent) { form.ProgressBar->StoreProgress(percent); };
  try {
    merge.Run();
  } catch (...) {
    app::Msg().remove_msg();
    throw;
  }
  showCounts(merge.Counts());
  form.MainOperationLabel->clear();
  ui::ProcessMessages();
  return merge.Counts();
}

void OpenFileCommentEditorAfterMerge(TCatalogProgressForm& form, bool evenWithoutEntries) {
  const TCatalogRunState& state = form.Run.State;
  if (state.SilentRun || !state.AutoEditFileComments || (state.PendingEntries <= 0 && !evenWithoutEntries)) return;
  std::unique_ptr<ui::TForm> editor(app::ToolWindows().Create(QStringLiteral("TEditFileCommentForm"), &form));
  auto* contract = dynamic_cast<app::TEditFileCommentWindow*>(editor.get());
  if (contract == nullptr) return;
  const app::TProgramState& program = app::ProgramState();
  app::TFileCommentFilter filter;
  filter.FilterMode = 1;
  filter.FilterSpecs = {state.CatalogLabel};
  try {
    contract->SetUp(program.SystemFolder, program.CatalogFolder,
                    app::CatalogTableName(program.CurrentCatalogName), filter);
    ui::TBusyCursor busy;
    ui::ProcessMessages();
    contract->OpenCatalogTable();
  } catch (const std::exception&) {
    editor.reset();
    ui::ShowError(QString::fromUtf8(kErrorFileEditor));
    return;
  }
  contract->WidenNameColumns(WidenedColumn(state.WidestFileNamePixels),
                             WidenedColumn(state.WidestFolderNamePixels),
                             WidenedColumn(state.WidestArchiveIDPixels));
  editor->ShowModal();
}

}  // namespace cataloging
