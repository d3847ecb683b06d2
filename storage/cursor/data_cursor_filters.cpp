// The cursor's filters: adding, dropping, activating and replacing them,
// the estimate of how far the indexes answer a condition, the visible set
// of records that pass the range and every active filter, and the updates
// of a single changed or deleted record without a rebuild.
#include <algorithm>
#include <cstring>

#include "storage/cursor/cursor_access.h"
#include "storage/cursor/data_cursor.h"
#include "storage/cursor/data_filter.h"
#include "storage/cursor/filter_index_keeper.h"
#include "storage/cursor/filter_predicate.h"
#include "storage/expressions/expression_binder.h"
#include "storage/expressions/expression_evaluator.h"
#include "storage/expressions/expression_parser.h"
#include "storage/expressions/expression_tree.h"
#include "storage/expressions/field_types.h"
#include "storage/index/key_encoding.h"
#include "storage/remote/remote_cursor.h"
#include "storage/runtime/engine_error.h"
#include "storage/tables/open_table.h"

namespace storage {
namespace {

constexpr uint16_t kTooManyFilters = 9482;
// Raised for a filter pointer that is not in this cursor's list, and by ReplaceFilterExpression
// for one that is not active.
constexpr uint16_t kInvalidFilterHandle = 10050;
constexpr uint16_t kFilterError = 10051;
constexpr const char* kFilterContext = "filter expression";
constexpr const char* kNotBoolean = "filter expression must be a boolean expression";
constexpr const char* kInvalidFilter = "filter expression is invalid";

bool IsConstant(const TExpToken* node) { return node != nullptr && node->Kind == kConstantNode; }

}  // namespace

// Finds the column in `Name` or `UPPER(Name)` and reports the second form through `upper`, which
// then asks for a case-insensitive index. Other expressions around a column give null, as an index
// on the column cannot answer them. `upper` may be true even when the result is null.
const TExpToken* FilterColumnSide(const TExpToken* node, bool& upper) {
  upper = false;
  if (node == nullptr) return nullptr;
  if (node->Kind == kFunctionNode && node->Code == kFnUpper) {
    upper = true;
    node = node->ArgumentAt(0);
    if (node == nullptr) return nullptr;
  }
  if (node->Kind != kColumnNode || node->FieldNumber == 0 || node->FromString) return nullptr;
  return node;
}

// Returns the search call when the word index can answer the whole comparison, otherwise null. The
// words must be a non-NULL constant and the column must have a text index.
const TExpToken* IndexedTextSearch(TDataCursor& cursor, const TExpToken* node) {
  if (node == nullptr || node->Kind != kBinaryNode) return nullptr;
  const TExpToken* call = node->Left.get();
  const TExpToken* truth = node->Right.get();
  if (call == nullptr || call->Kind != kFunctionNode || call->Code != kFnTextSearch) return nullptr;
  if (truth == nullptr || truth->Kind != kConstantNode || truth->DataType != kFieldBoolean || truth->IsNull ||
      !truth->Value)
    return nullptr;
  // Only the plain question "does it hold the words" is the index's; the
  // other forms go record by record.
  const bool value = truth->Value[0] != 0 || truth->Value[1] != 0;
  if (!(node->Code == kOpEqual && value) && !(node->Code == kOpNotEqual && !value)) return nullptr;
  const TExpToken* search = call->ArgumentAt(0);
  const TExpToken* column = call->ArgumentAt(1);
  if (search == nullptr || search->Kind != kConstantNode || search->IsNull || !search->Value) return nullptr;
  if (column == nullptr || column->Kind != kColumnNode || column->FromString) return nullptr;
  return cursor.IsTextIndexedField(column->FieldNumber) ? call : nullptr;
}

// ---------------------------------------------------------------- adding and dropping

TFilter* TDataCursor::AddExprFilter(void* callbackData, const char* exprText, TExpNode exprTree, bool ownsExpression,
                                    TRecordFilterProc callback, bool afterOthers, bool selectiveOnly,
                                    bool countRanges, bool caseInsensitive, bool noPartialCompare) {
  // Checked before anything is parsed or allocated.
  if (Filters.size() >= kMaxFilters) RaiseCursorError(kTooManyFilters);
  TExpNode tree;
  // Text takes precedence over a tree passed with it, and the steps depend on their order: names
  // are bound to fields first, then comparisons are turned round, and last the prepared copy is
  // made for this cursor's language and sort order.
  if (exprText != nullptr) {
    TExpNode parsed = ParseFilterExpression(exprText);
    BindFilterExpression(parsed.get());
    NormalizeFilterComparisons(parsed.get());
    const TExpressionContext context{.Owner = this};
    tree = PrepareFilterExpression(parsed.get(), context, FilterColumnValue, LanguageId, SortId, caseInsensitive,
                                   noPartialCompare);
    FreeExpressionTree(parsed);
    // The prepared tree is made here, so only the filter can free it.
    if (!ownsExpression) (void)exprTree.release();
    ownsExpression = true;
  } else if (exprTree) {
    tree = std::move(exprTree);
  } else if (callback == nullptr) {
    CheckFieldResult(kFilterError, kInvalidFilter);
  }
  auto* filter = new TFilter(this, std::move(tree), ownsExpression, afterOthers, selectiveOnly, countRanges,
                             callbackData, callback);
  if (IsRemote()) {
    try {
      RemoteAddFilter(*this, filter);
    } catch (...) {
      // The filter is not in the list yet, so nothing else would free it.
      delete filter;
      throw;
    }
  }
  // Filters that run after the others stay at the end of the list. With A and the late filter B
  // present, a plain C gives A, C, B, and a further late D gives A, C, B, D. SeedFilterBitmap
  // relies on this order.
  auto place = afterOthers ? Filters.end()
                           : std::find_if(Filters.begin(), Filters.end(), [](TFilter* f) { return f->AfterOthers; });
  Filters.insert(place, filter);
  return filter;
}

TExpNode TDataCursor::ParseFilterExpression(const char* text) {
  // One parser is kept for the cursor and reused. Its names and error code are set again on each
  // call, since they go into the errors it reports.
  if (!Parser) Parser = std::make_unique<TExpressionParser>();
  Parser->ErrorCode = kFilterError;
  Parser->DatabaseName = GetDatabaseName();
  Parser->TableName = TableName;
  Parser->ContextName = kFilterContext;
  Parser->SetText(text);
  // Loads the first token, which ParseExpression expects to find in place.
  Parser->NextToken();
  return Parser->ParseExpression(kAllowPredicates);
}

void TDataCursor::BindFilterExpression(TExpToken* tree) {
  const TExpressionContext context{.Owner = this};
  BindExpression(kFilterError, GetDatabaseName(), TableName, kFilterContext, tree, nullptr, context,
                 FilterNameResolver, true, true);
  // A number or a string cannot decide whether a record passes, so it is refused here and not
  // while records are being scanned.
  if (tree->DataType != kFieldBoolean) CheckFieldResult(kFilterError, kNotBoolean);
}

// Called by the binder for each column name. False tells it that the table has no such field;
// otherwise the node takes the field's number, type and stored size, which FilterColumnValue and
// the index estimate use later.
bool TDataCursor::FilterNameResolver(const TExpressionContext& context, TExpToken& node) {
  auto* cursor = static_cast<TDataCursor*>(context.Owner);
  const int32_t number = cursor->GetTableFieldNumber(node.ColumnName);
  if (number <= 0) return false;
  TFieldDescriptor desc;
  cursor->FindTableFieldDescByNumber(static_cast<uint16_t>(number), desc);
  node.FieldNumber = static_cast<uint16_t>(number);
  // The text search functions reach the word settings through it.
  node.Source = cursor;
  node.DataType = desc.Type;
  node.SubType = desc.Subtype;
  node.Size = desc.StoredSize;
  // The value buffer keeps at least its standard size even for a short field.
  node.ResizeValue(std::max<int32_t>(node.Size, static_cast<int32_t>(kNodeValueSize)));
  node.Scale = desc.StoredScale;
  return true;
}

// Puts the column on the left, where the estimate looks for it, and mirrors the operator: `5 <
// Amount` becomes `Amount > 5`. Equal and not equal just change sides. Nothing is done if the left
// side has a column already.
void TDataCursor::NormalizeFilterComparisons(TExpToken* node) {
  if (node == nullptr) return;
  if (node->Kind == kUnaryNode) return NormalizeFilterComparisons(node->Left.get());
  if (node->Kind != kBinaryNode || node->Code < kOpEqual || node->Code > kOpLessEqual) return;
  if (HasColumnReference(node->Left.get()) || !HasColumnReference(node->Right.get())) return;
  std::swap(node->Left, node->Right);
  switch (node->Code) {
    case kOpGreater: node->Code = kOpLess; break;
    case kOpLess: node->Code = kOpGreater; break;
    case kOpGreaterEqual: node->Code = kOpLessEqual; break;
    case kOpLessEqual: node->Code = kOpGreaterEqual; break;
    default: break;
  }
}

namespace {

// Compares pointers without following them, so a stale or foreign filter pointer can be looked up
// before it is used.
std::vector<TFilter*>::iterator FindFilter(std::vector<TFilter*>& filters, TFilter* filter) {
  return std::find(filters.begin(), filters.end(), filter);
}

}  // namespace

void TDataCursor::DropFilter(TFilter* filter) {
  // Null stands for all filters.
  if (filter == nullptr) return DropAllFilters();
  auto it = FindFilter(Filters, filter);
  if (it == Filters.end()) {
    UpdateFilteredState();
    RaiseCursorError(kInvalidFilterHandle);
  }
  if (IsRemote()) {
    RemoteDropFilter(*this, filter);
    delete filter;
    Filters.erase(it);
    return;
  }
  // Removed from the list before the state is worked out, so that UpdateFilteredState and the
  // recount no longer see it.
  Filters.erase(it);
  delete filter;
  UpdateFilteredState();
  RecountFilters();
}

void TDataCursor::ActivateFilter(TFilter* filter) {
  if (filter != nullptr && FindFilter(Filters, filter) == Filters.end()) {
    UpdateFilteredState();
    RaiseCursorError(kInvalidFilterHandle);
  }
  if (IsRemote()) {
    RemoteActivateFilter(*this, filter, true);
    for (TFilter* f : Filters)
      if (filter == nullptr || f == filter) f->Active = true;
    return;
  }
  // Remembers the filters switched on by this call. If building fails, just these are switched off
  // again and those active before stay so.
  std::vector<TFilter*> activated;
  for (TFilter* f : Filters)
    if ((filter == nullptr || f == filter) && !f->Active) {
      f->Activate();
      activated.push_back(f);
    }
  // Filtered has to be up to date before building, because the build functions return at once
  // while it is false.
  UpdateFilteredState();
  BeginReadAccess();
  try {
    if (filter == nullptr)
      BuildFilterBitmaps();
    else
      BuildFilterBitmap(filter);
  } catch (...) {
    // A filter whose bitmap could not be built takes no part.
    for (TFilter* f : activated) f->Deactivate();
    UpdateFilteredState();
    EndReadAccess();
    throw;
  }
  // Read access ends before RecountFilters, which takes its own.
  EndReadAccess();
  RecountFilters();
}

void TDataCursor::DeactivateFilter(TFilter* filter) {
  if (filter != nullptr && FindFilter(Filters, filter) == Filters.end()) {
    UpdateFilteredState();
    RaiseCursorError(kInvalidFilterHandle);
  }
  if (IsRemote()) {
    RemoteActivateFilter(*this, filter, false);
    for (TFilter* f : Filters)
      if (filter == nullptr || f == filter) f->Active = false;
    return;
  }
  for (TFilter* f : Filters)
    if (filter == nullptr || f == filter) f->Deactivate();
  // No bitmap is built here: the remaining active filters still have theirs, and the recount
  // combines them anew.
  UpdateFilteredState();
  RecountFilters();
}

void TDataCursor::ReplaceFilterExpression(TExpNode tree, TFilter* filter) {
  if (!tree) return;
  // The list is searched first, so `filter` is followed just when it is known to belong to this
  // cursor. An inactive filter is refused as well. A null tree has already returned without
  // effect.
  if (FindFilter(Filters, filter) == Filters.end() || !filter->Active) RaiseCursorError(kInvalidFilterHandle);
  filter->ReplaceExpression(std::move(tree));
  BeginReadAccess();
  try {
    BuildFilterBitmap(filter);
  } catch (...) {
    EndReadAccess();
    throw;
  }
  EndReadAccess();
  RecountFilters();
}

void TDataCursor::DropAllFilters() {
  // With no filters there is nothing to tell the remote side.
  if (IsRemote() && !Filters.empty()) RemoteDropFilter(*this, nullptr);
  for (TFilter* filter : Filters) delete filter;
  Filters.clear();
  UpdateFilteredState();
}

void TDataCursor::UpdateFilteredState() {
  // Any outstanding count is settled while the visible set still matches it; below, the set may be
  // emptied.
  SettleVisibleCount();
  // Natural order counts as filtered even without filters, since deleted records have to be left
  // out by the live set.
  Filtered = IsNaturalOrder() || std::any_of(Filters.begin(), Filters.end(), [](TFilter* f) { return f->Active; });
  // An empty visible set doubles as the sign that nothing is built, which makes BuildFilterBitmap
  // fall back to building everything.
  if (!Filtered)
    for (TRecordsBitmap* bitmap : {VisibleSet.get(), RangeSet.get(), LiveSet.get()}) bitmap->SetRecordCount(0);
}

void TDataCursor::RecountFilters() {
  // A closed cursor has no records to count, so filters may be changed on it without this step.
  if (!Open) return;
  BeginReadAccess();
  try {
    // Counting comes first, so that the current record is located against the new visible set.
    CountFilteredRecords();
    LocateCurrentRecord();
  } catch (...) {
    EndReadAccess();
    throw;
  }
  EndReadAccess();
}

// ---------------------------------------------------------------- building

void TDataCursor::BuildRangeSet(bool& restart) {
  restart = false;
  if (!RangeActive) {
    RangeSet->SetRecordCount(0);
    return;
  }
  RangeSet->SetRecordCount(VisibleSet->RecordCount());
  // Both ends count. In a table of 100, a range from 11 to 90 holds 80 records and leaves 20
  // outside, so the outside is scanned; from 1 to 50 the halves are equal and the range itself is
  // scanned. A non-zero LanguageId takes the direct scan whatever the sizes.
  const int32_t inRange = RangeLast - RangeFirst + 1;
  if (LanguageId != 0 || TableRecordCount() - inRange >= inRange)
    return ScanKeyRange(RangeStartKey.data(), RangeEndKey.data(), restart, *RangeSet);
  // Most of the table lies in the range: the keys outside it are fewer.
  TKeyBuffer a{}, b{};
  auto below = AcquireRecordsBitmap();
  below->CopyFrom(*RangeSet);
  try {
    // The first scan runs from the index's first possible key to just before the range. A
    // descending index starts from the highest key, so the step away from the range start goes up
    // and not down.
    if (IndexDescending) HighestKey(a.data()); else LowestKey(a.data());
    std::memcpy(b.data(), RangeStartKey.data(), KeySize);
    if (IndexDescending) IncrementKey(b.data(), KeySize); else DecrementKey(b.data(), KeySize);
    ScanKeyRange(a.data(), b.data(), restart, *below);
    if (!restart) {
      // The second scan runs from just after the range to the last possible key, with the
      // directions again reversed for a descending index.
      std::memcpy(a.data(), RangeEndKey.data(), KeySize);
      if (IndexDescending) DecrementKey(a.data(), KeySize); else IncrementKey(a.data(), KeySize);
      if (IndexDescending) LowestKey(b.data()); else HighestKey(b.data());
      ScanKeyRange(a.data(), b.data(), restart, *RangeSet);
    }
    if (!restart) {
      RangeSet->OrWith(*below);
      // Inverting turns the keys outside into the range. A record met by neither scan also comes
      // out set, even if it has no key here, so RangeSet must be combined with LiveSet before use.
      RangeSet->Invert();
    }
  } catch (...) {
    ReleaseRecordsBitmap(below);
    throw;
  }
  ReleaseRecordsBitmap(below);
}

void TDataCursor::BuildLiveSet(bool& restart) {
  restart = false;
  LiveSet->SetRecordCount(VisibleSet->RecordCount());
  // Equal counts mean that no record is deleted, and the index scan can be saved.
  if (TableRecordCount() == PhysicalRecordCount()) {
    LiveSet->SetAll();
    return;
  }
  // The deleted records are the keys (1, any record ID) of "Sys Deleted".
  TFilterIndexKeeper keep(*this);
  SelectIndexNumber(kSysDeletedSlot);
  TKeyBuffer low{}, high{};
  low[0] = 1;
  high[0] = 1;
  // The low key is 1, 0, 0, 0, 0 and the high key 1, 255, 255, 255, 255, which spans every record
  // ID. The scan marks the deleted records, and the inversion leaves the live ones.
  std::fill_n(high.begin() + 1, 4, uint8_t{255});
  ScanKeyRange(low.data(), high.data(), restart, *LiveSet);
  if (!restart) LiveSet->Invert();
}

namespace {

// Marks the cursor as building its filter bitmaps, also when an error passes.
class TBuildingFilters {
 public:
  // While the flag is set, the build and count functions return at once, so work started from
  // inside a build cannot disturb its sets. The destructor sets false and not the earlier value,
  // so callers test the flag before creating one.
  explicit TBuildingFilters(bool& flag) : flag_(flag) { flag_ = true; }
  TBuildingFilters(const TBuildingFilters&) = delete;
  TBuildingFilters& operator=(const TBuildingFilters&) = delete;
  ~TBuildingFilters() { flag_ = false; }

 private:
  bool& flag_;
};

}  // namespace

// Sizes the visible set to the table and fills the range and live sets that seed every filter.
// False means an empty table with nothing to build. True may still come with `restart` set, which
// callers must test before using the sets.
bool TDataCursor::PrepareCandidateSets(bool& restart) {
  const int32_t count = PhysicalRecordCount();
  VisibleSet->SetRecordCount(count);
  if (count == 0) {
    RangeSet->SetRecordCount(0);
    LiveSet->SetRecordCount(0);
    return false;
  }
  BuildRangeSet(restart);
  if (!restart) BuildLiveSet(restart);
  return true;
}

// Gives a filter its starting candidates: live records, within the range if there is one. A late
// filter that the indexes do not answer fully is narrowed further by the active filters in front
// of it, so it has fewer records to examine. Their bitmaps must be built already.
void TDataCursor::SeedFilterBitmap(TFilter* filter) {
  TRecordsBitmap& bitmap = *filter->Bitmap;
  bitmap.CopyFrom(*LiveSet);
  if (RangeActive) bitmap.AndWith(*RangeSet);
  if (filter->AfterOthers && filter->OptimizeLevel != 2)
    for (TFilter* before : Filters) {
      if (before == filter) break;
      if (before->Active) bitmap.AndWith(*before->Bitmap);
    }
}

// Rebuilds all active filters in list order. A restart from any scan throws the round away and
// begins again with the record count and the candidate sets, so that no filter is left built on
// older sets than the others.
void TDataCursor::BuildFilterBitmaps() {
  if (BuildingFilters || !Filtered) return;
  TBuildingFilters building(BuildingFilters);
  bool restart = false;
  do {
    restart = false;
    if (!PrepareCandidateSets(restart)) break;
    for (TFilter* filter : Filters) {
      if (restart) break;
      if (!filter->Active) continue;
      SeedFilterBitmap(filter);
      filter->BuildBitmap(restart);
    }
  } while (restart);
}

void TDataCursor::BuildFilterBitmap(TFilter* filter) {
  // UpdateFilteredState empties the sets when nothing filters, so here the other parts have to be
  // built as well.
  if (VisibleSet->RecordCount() == 0) return BuildFilterBitmaps();
  if (BuildingFilters || !Filtered || !filter->Active) return;
  TBuildingFilters building(BuildingFilters);
  bool restart = false;
  do {
    restart = false;
    if (!PrepareCandidateSets(restart)) break;
    // In this loop `continue` goes to the test at the bottom, which is true, so the round starts
    // again without using half-built sets.
    if (restart) continue;
    SeedFilterBitmap(filter);
    filter->BuildBitmap(restart);
  } while (restart);
}

// Combines the live set, the range and the active filters into the visible set. The bits are not
// counted here: the count is marked stale and settled when it is needed.
void TDataCursor::CountFilteredRecords() {
  if (BuildingFilters || !Filtered) return;
  const bool anyActive = std::any_of(Filters.begin(), Filters.end(), [](TFilter* f) { return f->Active; });
  // Without range and filters the table's own count answers at once.
  if (!anyActive && !RangeActive) {
    VisibleCount = TableRecordCount();
    VisibleCountStale = false;
    if (VisibleSet->RecordCount() > 0) {
      VisibleSet->CopyFrom(*LiveSet);
      // Sized after the copy, so the visible set covers the table's present record count.
      VisibleSet->SetRecordCount(PhysicalRecordCount());
    }
    return;
  }
  if (VisibleSet->RecordCount() == 0) {
    VisibleCount = 0;
    VisibleCountStale = false;
    return;
  }
  const int32_t count = VisibleSet->RecordCount();
  VisibleSet->CopyFrom(*LiveSet);
  // The size from before the copy is put back, so the visible set keeps covering the same records.
  VisibleSet->SetRecordCount(count);
  if (RangeActive) VisibleSet->AndWith(*RangeSet);
  for (TFilter* filter : Filters)
    if (filter->Active) VisibleSet->AndWith(*filter->Bitmap);
  VisibleCountStale = true;
}

// Adjusts the visible set and its count for one record, after FilterRecordChanged has updated the
// other sets. `covered` is the record count the visible set had before it grew; a record beyond it
// cannot have been visible earlier.
void TDataCursor::CountChangedRecord(int32_t physicalNumber, int32_t covered) {
  if (BuildingFilters || !Filtered) return;
  if (VisibleSet->RecordCount() == 0) return CountFilteredRecords();
  const bool anyActive = std::any_of(Filters.begin(), Filters.end(), [](TFilter* f) { return f->Active; });
  bool visible = LiveSet->IsRecordIncluded(physicalNumber);
  if (RangeActive) visible = visible && RangeSet->IsRecordIncluded(physicalNumber);
  for (TFilter* filter : Filters)
    if (visible && filter->Active) visible = filter->Bitmap->IsRecordIncluded(physicalNumber);
  const bool was = physicalNumber <= covered && VisibleSet->IsRecordIncluded(physicalNumber);
  visible ? VisibleSet->IncludeRecord(physicalNumber) : VisibleSet->ExcludeRecord(physicalNumber);
  // Without range and filters the table's own count answers at once.
  if (!anyActive && !RangeActive) {
    VisibleCount = TableRecordCount();
    VisibleCountStale = false;
  } else if (!VisibleCountStale) {
    // A new record that passes adds 1, an edited one that still passes adds 0, and one that no
    // longer passes takes 1 away. A stale count is left alone, as it will be taken from the
    // corrected set.
    VisibleCount += (visible ? 1 : 0) - (was ? 1 : 0);
  }
}

// Brings the range, live and filter sets up to date for a record that was added or edited. The
// record's bit in the visible set is not touched here; CountChangedRecord sets it and needs the
// old bit to work out the difference.
void TDataCursor::FilterRecordChanged(int32_t physicalNumber, const uint8_t* record) {
  if (!Filtered) return;
  // The set grows below, so it is counted as it stands first.
  SettleVisibleCount();
  const int32_t count = PhysicalRecordCount();
  VisibleSet->SetRecordCount(count);
  if (count == 0) {
    RangeSet->SetRecordCount(0);
    LiveSet->SetRecordCount(0);
    return;
  }
  if (RangeActive) {
    RangeSet->SetRecordCount(count);
    TKeyBuffer key{};
    // An edit may change the key, so the record is tested against the range again and may enter or
    // leave it. Both ends belong to the range.
    BuildKey(record, key.data());
    if (CompareKeys(RangeStartKey.data(), key.data(), KeySize) <= 0 &&
        CompareKeys(key.data(), RangeEndKey.data(), KeySize) <= 0)
      RangeSet->IncludeRecord(physicalNumber);
    else
      RangeSet->ExcludeRecord(physicalNumber);
  }
  LiveSet->SetRecordCount(count);
  LiveSet->IncludeRecord(physicalNumber);
  for (TFilter* filter : Filters)
    if (filter->Active) {
      // A filter's bitmap may already cover more records than the table has; the maximum keeps it
      // from shrinking.
      filter->Bitmap->SetRecordCount(std::max(filter->Bitmap->RecordCount(), count));
      filter->RecordChanged(physicalNumber, record);
    }
}

void TDataCursor::FilterRecordDeleted(int32_t physicalNumber) {
  // With an empty visible set nothing is built, so there are no bits to clear.
  if (!Filtered || VisibleSet->RecordCount() == 0) return;
  if (RangeActive) RangeSet->ExcludeRecord(physicalNumber);
  LiveSet->ExcludeRecord(physicalNumber);
  for (TFilter* filter : Filters)
    if (filter->Active) filter->RecordDeleted(physicalNumber);
  // The visible set still holds the record, so a later count would too.
  SettleVisibleCount();
  // Subtracted without a test, so the deleted record must have been one that was visible.
  --VisibleCount;
}

// ---------------------------------------------------------------- evaluation

void TDataCursor::FilterRecords(TRecordsBitmap& bitmap, const TExpToken* tree, TRecordFilterProc callback,
                                void* callbackData, bool& restart, uint8_t parentCode) {
  restart = false;
  // Below an AND, the bits already set are the candidates and the rest need not be read. Under any
  // other parent the set is filled first and each record is judged.
  const bool candidatesOnly = parentCode == kOpAnd;
  if (!candidatesOnly) bitmap.SetAll();
  const int32_t count = bitmap.RecordCount();
  TFilterPredicate predicate;
  // A tree that compiles is tested directly on the record's bytes. If it does not compile, or the
  // filter is a callback, FilterRecord does the work record by record.
  const bool compiled = tree != nullptr && count > 0 && predicate.Compile(*this, tree);
  // The records are read in long runs straight into a scan buffer: a pass
  // over the whole table would otherwise push every record through the
  // record cache.
  const bool visited = Table->ScanRecords(
      this, 1, count, [&](int32_t r) { return !candidatesOnly || bitmap.IsRecordIncluded(r); },
      [&](int32_t r, const uint8_t* record) {
        // A deleted record is skipped with its bit unchanged. The live set removes it when the
        // visible set is put together.
        if (record[kRecordDeletedOffset] != 0) return;
        if (!compiled)
          FilterRecord(record, r, callback, callbackData, tree, bitmap);
        else if (!predicate.Holds(record))
          bitmap.ExcludeRecord(r);
      });
  // An interrupted scan leaves the bitmap half judged, so the caller has to start again from fresh
  // candidates.
  if (!visited) restart = true;
}

// Clears the bit of a record that fails and sets none, so results add up across several
// conditions. With neither a tree nor a callback the record passes.
void TDataCursor::FilterRecord(const uint8_t* record, int32_t physicalNumber, TRecordFilterProc callback,
                               void* callbackData, const TExpToken* tree, TRecordsBitmap& bitmap) {
  bool passes = true;
  if (tree != nullptr) {
    const TExpressionContext context{.Owner = this};
    TExpNode result = EvaluateExpression(tree, record, context, FilterColumnValue, LanguageId, SortId);
    // A NULL result rejects the record just as false does. Either byte of the boolean being
    // non-zero means true.
    passes = !result->IsNull && result->Value && (result->Value[0] != 0 || result->Value[1] != 0);
  } else if (callback != nullptr) {
    try {
      passes = callback(callbackData, this, record, physicalNumber);
    } catch (...) {
      // A failed callback rejects its record; the error goes on.
      bitmap.ExcludeRecord(physicalNumber);
      throw;
    }
  }
  if (!passes) bitmap.ExcludeRecord(physicalNumber);
}

// Supplies a column's value to the evaluator. The common case uses the descriptor the cursor
// holds; blobs, and fields with no held descriptor, take the slower way below.
bool TDataCursor::FilterColumnValue(const TExpressionContext& context, const uint8_t* record, TExpToken& node) {
  auto* cursor = static_cast<TDataCursor*>(context.Owner);
  bool isNull = false;
  // Runs for every column of every record scanned: no descriptor copy.
  const TFieldDescriptor* held = cursor->HeldTableFieldOfNumber(node.FieldNumber);
  if (held != nullptr && held->Type != kFieldBlob) {
    if (node.ValueCapacity < kValueBufferSize + 1) node.SetValueCapacity(kValueBufferSize + 1);
    // The whole buffer is cleared, so nothing of a longer earlier value can follow a shorter one,
    // and strlen finds an end.
    std::fill_n(node.Value.get(), node.ValueCapacity, 0);
    cursor->ReadTableFieldValue(node.FieldNumber, record, isNull, node.Value.get());
    // The size includes the terminating zero, so "echo" gives 5.
    if (held->Type == kFieldString) node.Size = static_cast<int32_t>(std::strlen(node.ValueText())) + 1;
    node.IsNull = isNull;
    return true;
  }
  TFieldDescriptor desc;
  cursor->FindTableFieldDescByNumber(node.FieldNumber, desc);
  if (desc.Type == kFieldBlob) {
    std::vector<uint8_t> value;
    isNull = !cursor->ReadWholeBlob(desc, record, value);
    // A memo gets one byte more than its text, which stays zero and ends it. 100 bytes of text ask
    // for room for 101, while Size stays at 100.
    const size_t extra = desc.Subtype == kSubtypeMemo ? 1 : 0;
    node.SetValueCapacity(static_cast<int64_t>(std::max<size_t>(value.size() + extra, kNodeValueSize)));
    std::fill_n(node.Value.get(), node.ValueCapacity, 0);
    if (!value.empty()) std::memcpy(node.Value.get(), value.data(), value.size());
    node.Size = static_cast<int32_t>(value.size());
  } else {
    if (node.ValueCapacity < kValueBufferSize + 1) node.SetValueCapacity(kValueBufferSize + 1);
    std::fill_n(node.Value.get(), node.ValueCapacity, 0);
    cursor->ReadTableFieldValue(node.FieldNumber, record, isNull, node.Value.get());
    if (desc.Type == kFieldString) node.Size = static_cast<int32_t>(std::strlen(node.ValueText())) + 1;
  }
  node.IsNull = isNull;
  return true;
}

// ---------------------------------------------------------------- estimates

bool TDataCursor::SelectIndexForField(uint16_t field, bool caseInsensitive, bool anyCase) {
  TFieldDescriptor desc;
  FindTableFieldDescByNumber(field, desc);
  const bool isString = desc.Type == kFieldString;
  for (uint8_t slot = 0; slot < kSysDeletedSlot; ++slot) {
    // Slot 0 is passed over when the primary index is an internal one and not an index on fields
    // of the table.
    if (slot == 0 && IsPrimaryIndexInternal()) continue;
    TIndexDescriptor index;
    GetIndexDesc(slot, index);
    if (index.FieldCount == 0 || index.FieldNumbers[0] != field) continue;
    if (isString && !anyCase && index.CaseInsensitive != caseInsensitive) continue;
    SelectIndexNumber(slot);
    return true;
  }
  return false;
}

namespace {

// The key range of a condition on the first field of the cursor's index. A
// NULL constant selects the NULL keys (the non-NULL ones for <>), as a
// filter's index scan takes it.
void BuildConditionKeyRange(TDataCursor& cursor, uint8_t code, const TExpToken* constant, int32_t partialLength,
                            TDataCursor::TKeyBuffer& low, TDataCursor::TKeyBuffer& high) {
  const TKeyField& field = cursor.KeyOrder.Fields[0];
  if (code != kOpIsNull && code != kOpIsNotNull) {
    if (constant == nullptr || constant->IsNull) {
      code = code == kOpNotEqual ? kOpIsNotNull : kOpIsNull;
    } else {
      uint8_t value[kValueBufferSize + 1] = {};
      // At most kValueBufferSize bytes are copied into a zeroed buffer that is one byte longer, so
      // a string is terminated even if it fills the space.
      std::memcpy(value, constant->Value.get(), std::min<size_t>(constant->ValueCapacity, kValueBufferSize));
      // The leading byte marks the key as holding a value. For the NULL tests it stays 0 and
      // nothing is encoded.
      low[0] = 1;
      EncodeKeyField(field, value, low.data(), cursor.CaseInsensitive,
                     !cursor.IndexDescending && cursor.FieldDescending[0] != 0, cursor.LanguageId, cursor.SortId);
    }
  }
  const bool swap = cursor.IndexDescending || cursor.FieldDescending[0] != 0;
  // The encoded value goes in as `low`; BuildKeyRange widens it into the two ends that the
  // operator needs, exchanged if the index or its first field is descending.
  cursor.BuildKeyRange(code, field.Type, low.data(), high.data(), swap, partialLength,
                       static_cast<uint16_t>(FieldKeySize(field)));
}

}  // namespace

// Counts on the index that is selected at the time, so SelectIndexForField must have succeeded for
// the column first. A restart repeats the count from the beginning.
int32_t TDataCursor::CountConditionRecords(uint8_t code, const TExpToken& column, int32_t partialLength,
                                           const TExpToken* constant) {
  (void)column;
  TKeyBuffer low{}, high{};
  BuildConditionKeyRange(*this, code, constant, partialLength, low, high);
  bool restart = false;
  int32_t count = 0;
  do {
    count = CountKeyRange(low.data(), high.data(), restart);
  } while (restart);
  return count;
}

// Rates how far indexes answer a condition: 2 for completely, 1 for one side of an AND, 0 for not
// at all. The ratings are written into the nodes from the leaves up, and may reorder an AND. An
// estimate of -1 means that nothing was counted.
uint8_t TDataCursor::EstimateFilterOptimization(TExpToken* node, bool countEstimates, bool applySelectivity) {
  if (node == nullptr) return 0;
  TFilterIndexKeeper keep(*this);
  node->OptimizeLevel = 0;
  node->OptimizeData[0] = node->OptimizeData[1] = 0;
  node->EstimatedCount = -1;
  node->EstimatedCost = -1;
  // An answerable condition: level 2, counted when asked.
  auto answer = [&](auto&& count) -> uint8_t {
    node->OptimizeLevel = 2;
    if (countEstimates && !NoKeyCounts) {
      node->EstimatedCount = count();
      // The cost is the amount of key data to read: 50 keys of 10 bytes cost 500.
      node->EstimatedCost = node->EstimatedCount * KeySize;
      // An index that returns nearly everything saves nothing. In a table of 1,000 records, 901
      // matches drop the condition to level 0, while 900 keep it at 2. The note in OptimizeData
      // tells this apart from a condition with no index.
      if (applySelectivity && node->EstimatedCount > static_cast<int32_t>(TableRecordCount() * 0.9)) {
        node->OptimizeLevel = 0;
        node->OptimizeData[0] = 1;
        node->OptimizeData[1] = 2;
      }
    }
    return node->OptimizeLevel;
  };
  bool upper = false;
  switch (node->Kind) {
    case kUnaryNode:
      if (node->Code == kOpIsNull || node->Code == kOpIsNotNull) {
        const TExpToken* column = FilterColumnSide(node->Left.get(), upper);
        // Whether a value is NULL does not depend on case, so an index of either kind will do.
        if (column != nullptr && !upper && SelectIndexForField(column->FieldNumber, false, true))
          return answer([&] { return CountConditionRecords(node->Code, *column, 0, nullptr); });
      } else if (node->Code == kOpNot || node->Code == kOpNegate || node->Code == kOpPlusSign) {
        const TExpToken* operand = node->Left.get();
        // These operators take over the rating and the estimates of their operand unchanged.
        node->OptimizeLevel = EstimateFilterOptimization(node->Left.get(), countEstimates, applySelectivity);
        if (operand != nullptr) {
          node->EstimatedCount = operand->EstimatedCount;
          node->EstimatedCost = operand->EstimatedCost;
        }
      }
      return node->OptimizeLevel;
    case kBinaryNode: {
      if (node->Code >= kOpEqual && node->Code <= kOpLessEqual) {
        // The word index answers a text search without a count.
        if (IndexedTextSearch(*this, node) != nullptr) return node->OptimizeLevel = 2;
        const TExpToken* column = FilterColumnSide(node->Left.get(), upper);
        const TExpToken* constant = node->Right.get();
        // The index has to match the form of the column: `UPPER(Name)` needs a case-insensitive
        // index, plain `Name` a case-sensitive one.
        if (column != nullptr && IsConstant(constant) && SelectIndexForField(column->FieldNumber, upper, false))
          return answer([&] { return CountConditionRecords(node->Code, *column, 0, constant); });
        return 0;
      }
      if (node->Code != kOpAnd && node->Code != kOpOr) return 0;
      EstimateFilterOptimization(node->Left.get(), countEstimates, applySelectivity);
      EstimateFilterOptimization(node->Right.get(), countEstimates, applySelectivity);
      TExpToken& l = *node->Left;
      TExpToken& r = *node->Right;
      // If the left side matches 950 of 1,000 records and was set to 0 for that, while the right
      // side is at 2, the left goes back to 2 and the indexes can answer both. If both sides were
      // demoted, neither is raised.
      if (applySelectivity) {
        // A side demoted only for its size still narrows a well-answered one.
        for (auto [side, other] : {std::pair{&l, &r}, std::pair{&r, &l}})
          if (other->OptimizeLevel == 2 && side->OptimizeData[0] == 1) {
            side->OptimizeLevel = 2;
            side->OptimizeData[0] = side->OptimizeData[1] = 0;
          }
      }
      if (node->Code == kOpAnd) {
        if (l.OptimizeLevel == 2 && r.OptimizeLevel == 2)
          node->OptimizeLevel = 2;
        else if (l.OptimizeLevel >= 1 || r.OptimizeLevel >= 1)
          node->OptimizeLevel = 1;
        // The better answered side goes first. The swap exchanges the owning pointers, so `l` and
        // `r` still refer to the same nodes as before in the lines that follow.
        if (r.OptimizeLevel > l.OptimizeLevel) std::swap(node->Left, node->Right);
        // An AND cannot match more than its smaller side: 10 and 200 give 10. An OR, below, takes
        // the larger, 200. If either side is uncounted the estimate stays at -1.
        if (l.EstimatedCount >= 0 && r.EstimatedCount >= 0) node->EstimatedCount = std::min(l.EstimatedCount, r.EstimatedCount);
      } else {
        // An OR needs both sides: a record missed by an unindexed side could still pass, so half
        // an answer is of no use.
        node->OptimizeLevel = l.OptimizeLevel == 2 && r.OptimizeLevel == 2 ? 2 : 0;
        if (l.EstimatedCount >= 0 && r.EstimatedCount >= 0) node->EstimatedCount = std::max(l.EstimatedCount, r.EstimatedCount);
      }
      if (l.EstimatedCost >= 0 && r.EstimatedCost >= 0) node->EstimatedCost = l.EstimatedCost + r.EstimatedCost;
      return node->OptimizeLevel;
    }
    case kPartialNode: {
      const TExpToken* column = FilterColumnSide(node->Left.get(), upper);
      const TExpToken* constant = node->Right.get();
      // PartialOption asks for a case-insensitive index just as UPPER does.
      if (column != nullptr && IsConstant(constant) &&
          SelectIndexForField(column->FieldNumber, upper || node->PartialOption, false))
        return answer([&] { return CountConditionRecords(node->Code, *column, node->PartialLength, constant); });
      return 0;
    }
    case kPredicateNode: {
      const bool inList = node->Code == kPredInList || node->Code == kPredNotInList;
      const bool between = node->Code == kPredBetween || node->Code == kPredNotBetween;
      if (!inList && !between) return 0;
      const TExpToken* column = FilterColumnSide(node->ArgumentAt(0), upper);
      if (column == nullptr || (between && node->ArgumentCount() < 3)) return 0;
      // One operand that is not a constant rules out the index, as its value would differ from
      // record to record.
      for (size_t i = 1; i < node->ArgumentCount(); ++i)
        if (!IsConstant(node->ArgumentAt(i))) return 0;
      if (!SelectIndexForField(column->FieldNumber, upper, false)) return 0;
      return answer([&] {
        int32_t smallest = -1;
        if (inList) {
          for (size_t i = 1; i < node->ArgumentCount(); ++i) {
            const int32_t n = CountConditionRecords(kOpEqual, *column, 0, node->ArgumentAt(i));
            smallest = smallest < 0 ? n : std::min(smallest, n);
          }
        } else {
          // A record between the bounds meets both conditions, so the smaller count is an upper
          // limit. If 70 records reach the low bound and 60 stay within the high one, the estimate
          // is 60.
          smallest = std::min(CountConditionRecords(kOpGreaterEqual, *column, 0, node->ArgumentAt(1)),
                              CountConditionRecords(kOpLessEqual, *column, 0, node->ArgumentAt(2)));
        }
        return std::max(smallest, 0);
      });
    }
    default: return 0;
  }
}

// ---------------------------------------------------------------- look-ups

bool TDataCursor::ListIndexMatches(const TExpToken* tree, std::vector<int32_t>& records) {
  records.clear();
  if (IsRemote() || !Open || !IsNaturalOrder() || RangeActive || BuildingFilters) return false;
  if (tree == nullptr || tree->Kind != kBinaryNode || tree->Code != kOpEqual) return false;
  // A text search written as `= TRUE` has the shape of an equality too, but an ordinary field
  // index cannot answer it.
  if (IndexedTextSearch(*this, tree) != nullptr) return false;
  bool upper = false;
  const TExpToken* column = FilterColumnSide(tree->Left.get(), upper);
  const TExpToken* constant = tree->Right.get();
  if (column == nullptr || upper || !IsConstant(constant)) return false;
  // Forgets the record kept from an earlier look-up, so it cannot be handed out for this one even
  // if the steps below fail.
  ListedFirst = 0;
  const bool listed = WithReadAccess(*this, [&] {
    TFilterIndexKeeper keep(*this);
    if (!SelectIndexForField(column->FieldNumber, false, false)) return false;
    // The same key range a filter's index scan takes: equality with NULL
    // selects the NULL keys.
    TKeyBuffer low{}, high{};
    BuildConditionKeyRange(*this, kOpEqual, constant, 0, low, high);
    bool restart = false;
    do {
      ListKeyRange(low.data(), high.data(), restart, records);
    } while (restart);
    const int32_t physical = PhysicalRecordCount();
    // Drops numbers outside the table and records rejected by an active filter, because the index
    // knows nothing of the filters.
    std::erase_if(records, [&](int32_t r) {
      if (r < 1 || r > physical) return true;
      for (const TFilter* filter : Filters)
        if (filter->Active && !filter->Bitmap->IsRecordIncluded(r)) return true;
      return false;
    });
    // Index order is replaced by physical order, the order in which this cursor walks.
    std::sort(records.begin(), records.end());
    // Most look-ups of a join find one record: it is read under the same
    // access, and the step that asks for it next takes it from here.
    ListedFirst = 0;
    if (!records.empty()) {
      TRecord* record = nullptr;
      if (ReadRecord(records.front(), false, false, kReadForward, record)) {
        const uint8_t* data = record->DataPointer();
        if (data[kRecordDeletedOffset] == 0) {
          // Copied out because the record is released below and its data must not be used after
          // that.
          ListedFirstImage.assign(data, data + Table->RecordSize());
          ListedFirst = records.front();
        }
        ReleaseRecord(record);
      }
    }
    return true;
  });
  return listed;
}

// Reads one record by number without moving the cursor. False means that the record does not exist
// or is deleted. A null buffer asks just whether it is there.
bool TDataCursor::ReadListedRecord(int32_t physicalNumber, uint8_t* buffer) {
  if (IsRemote() || physicalNumber < 1) return false;
  if (physicalNumber == ListedFirst) {
    // The kept image serves one request; a second read of the same number goes to the table.
    ListedFirst = 0;
    if (buffer != nullptr) {
      std::memcpy(buffer, ListedFirstImage.data(), ListedFirstImage.size());
      ComputeExpressionFields(buffer);
    }
    return true;
  }
  return WithReadAccess(*this, [&] {
    if (physicalNumber > PhysicalRecordCount()) return false;
    TRecord* record = nullptr;
    // One record: the read-ahead follows the cursor's own walk, not a list.
    if (!ReadRecord(physicalNumber, false, false, kReadForward, record)) return false;
    const uint8_t* data = record->DataPointer();
    const bool live = data[kRecordDeletedOffset] == 0;
    if (live && buffer != nullptr) std::memcpy(buffer, data, static_cast<size_t>(Table->RecordSize()));
    ReleaseRecord(record);
    // Works on the caller's copy, so it can run after the record has been released.
    if (live && buffer != nullptr) ComputeExpressionFields(buffer);
    return live;
  });
}

}  // namespace storage
