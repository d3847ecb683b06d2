// Filters, find, locate and lookup of the dataset base.
//
// The filter text becomes an expression filter and OnFilterRecord a
// callback filter on the engine cursor; both are active while Filtered is
// on, and find switches them on for its one step when it is off. A locate
// on fields that no index fits compares the records one by one through the
// dataset's own cursor.
#include <algorithm>
#include <cstring>

#include "data/database_error.h"
#include "query/isam_data_set.h"

namespace query {

namespace {

bool IsText(data::TFieldType type) { return type == data::ftString || type == data::ftFixedChar; }

bool IsNumber(const data::TVariant& v) {
  return std::holds_alternative<bool>(v) || std::holds_alternative<int64_t>(v) || std::holds_alternative<double>(v);
}

double NumberOf(const data::TVariant& v) {
  if (std::holds_alternative<bool>(v)) return std::get<bool>(v) ? 1 : 0;
  if (std::holds_alternative<int64_t>(v)) return static_cast<double>(std::get<int64_t>(v));
  return std::get<double>(v);
}

bool SameText(std::string_view a, std::string_view b, bool caseInsensitive) {
  return caseInsensitive ? data::SameName(a, b) : a == b;
}

// A field's value against a locate value: texts with the case option, a
// partial text (the partial-key option on the last field, or a value
// ending in '*') as the beginning of the field's text.
bool ValueMatches(const data::TField& field, const data::TVariant& wanted, bool caseInsensitive, bool partial) {
  if (data::VarIsNull(wanted)) return field.IsNull();
  if (IsText(field.DataType()) || field.IsBlob() || std::holds_alternative<std::string>(wanted)) {
    std::string text = data::VarToStr(wanted);
    if (text.empty()) return field.IsNull();
    if (field.IsNull()) return false;
    const std::string value = field.AsString();
    if (!text.empty() && text.back() == '*') {
      text.pop_back();
      partial = true;
    }
    if (partial) return value.size() >= text.size() && SameText(value.substr(0, text.size()), text, caseInsensitive);
    return SameText(value, text, caseInsensitive);
  }
  if (field.IsNull()) return false;
  const data::TVariant value = field.Value();
  if (IsNumber(value) && IsNumber(wanted)) return NumberOf(value) == NumberOf(wanted);
  return data::VarToStr(value) == data::VarToStr(wanted);
}

}  // namespace

// ---- filters ----

storage::TFilter* TIsamDataSet::MakeExpressionFilter(const std::string& text, uint8_t options) {
  if (text.empty()) return nullptr;
  return cursor_->AddExprFilter(this, text.c_str(), nullptr, true, nullptr, false, true, true,
                                (options & data::foCaseInsensitive) != 0, (options & data::foNoPartialCompare) != 0);
}

storage::TFilter* TIsamDataSet::MakeCallbackFilter() {
  if (!OnFilterRecord()) return nullptr;
  return cursor_->AddExprFilter(this, nullptr, nullptr, true, FilterRecordCallback, true, true, true, false, false);
}

void TIsamDataSet::ReplaceFilter(storage::TFilter*& held, storage::TFilter* next) {
  storage::TFilter* old = held;
  held = next;
  if (Filtered()) {
    CursorPosChanged();
    DropSearchCursor();
  }
  if (old != nullptr) cursor_->DropFilter(old);
  if (next != nullptr && Filtered()) cursor_->ActivateFilter(next);
}

void TIsamDataSet::ActivateFilters() {
  if (expressionFilter_ != nullptr) cursor_->ActivateFilter(expressionFilter_);
  if (callbackFilter_ != nullptr) cursor_->ActivateFilter(callbackFilter_);
}

void TIsamDataSet::DeactivateFilters() {
  if (callbackFilter_ != nullptr) cursor_->DeactivateFilter(callbackFilter_);
  if (expressionFilter_ != nullptr) cursor_->DeactivateFilter(expressionFilter_);
}

bool TIsamDataSet::FilterRecordCallback(void* dataSet, storage::TDataCursor*, const uint8_t* record, int32_t) {
  return static_cast<TIsamDataSet*>(dataSet)->AcceptsRecord(record);
}

bool TIsamDataSet::AcceptsRecord(const uint8_t* record) {
  const data::TDataSetState saved = SetTempState(data::dsFilter);
  uint8_t* savedFilter = filterBuffer_;
  // The field objects only read the record being filtered.
  filterBuffer_ = const_cast<uint8_t*>(record);
  bool accept = true;
  try {
    if (OnFilterRecord()) OnFilterRecord()(*this, accept);
  } catch (const std::exception& error) {
    // A failing handler must not break the engine's scan; the record keeps
    // the answer it had.
    InternalHandleException(error);
  }
  filterBuffer_ = savedFilter;
  RestoreState(saved);
  return accept;
}

void TIsamDataSet::SetFilterText(const std::string& text) {
  if (!Active()) {
    TDataSet::SetFilterText(text);
    return;
  }
  CheckBrowseMode();
  if (text == Filter()) return;
  // An invalid text fails here, before anything changes.
  ReplaceFilter(expressionFilter_, MakeExpressionFilter(text, FilterOptions()));
  TDataSet::SetFilterText(text);
  if (Filtered()) First();
}

void TIsamDataSet::SetFilterOptions(uint8_t options) {
  if (!Active()) {
    TDataSet::SetFilterOptions(options);
    return;
  }
  CheckBrowseMode();
  if (options == FilterOptions()) return;
  ReplaceFilter(expressionFilter_, MakeExpressionFilter(Filter(), options));
  TDataSet::SetFilterOptions(options);
  if (Filtered()) First();
}

void TIsamDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  if (!Active()) {
    TDataSet::SetOnFilterRecord(std::move(handler));
    return;
  }
  CheckBrowseMode();
  TDataSet::SetOnFilterRecord(std::move(handler));
  ReplaceFilter(callbackFilter_, MakeCallbackFilter());
  if (Filtered()) First();
}

void TIsamDataSet::SetFiltered(bool filtered) {
  if (!Active()) {
    TDataSet::SetFiltered(filtered);
    return;
  }
  CheckBrowseMode();
  if (filtered != Filtered()) {
    DropSearchCursor();
    if (filtered)
      ActivateFilters();
    else
      DeactivateFilters();
    TDataSet::SetFiltered(filtered);
  }
  First();
}

// ---- find ----

bool TIsamDataSet::FindRecord(bool restart, bool forward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  CursorPosChanged();
  // Find always looks through the filters, on for this one step when the
  // dataset shows every record.
  const bool temporary = !Filtered();
  if (temporary) ActivateFilters();
  uint16_t code = 0;
  try {
    if (restart) {
      if (forward)
        cursor_->SetToBegin();
      else
        cursor_->SetToEnd();
    }
    code = forward ? cursor_->GetNextRecord(nullptr) : cursor_->GetPriorRecord(nullptr);
  } catch (...) {
    if (temporary) DeactivateFilters();
    throw;
  }
  if (temporary) DeactivateFilters();
  if (code != 0) return false;
  Resync(data::rmExact | data::rmCenter);
  SetFound(true);
  DoAfterScroll();
  return true;
}

// ---- locate and lookup ----

bool TIsamDataSet::MatchesCurrentIndex(const std::vector<data::TField*>& fields, bool caseInsensitive) const {
  if (fields.empty() || static_cast<int>(fields.size()) > keyFieldCount_) return false;
  bool text = false;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i]->FieldKind() != data::fkData || fields[i]->FieldNo() != keyFieldNumbers_[i]) return false;
    text = text || IsText(fields[i]->DataType());
  }
  return !text || caseInsensitive == indexCaseInsensitive_;
}

bool TIsamDataSet::LocateRecord(std::string_view keyFields, const std::vector<data::TVariant>& values, bool move,
                                uint8_t options) {
  CheckBrowseMode();
  CursorPosChanged();
  uint8_t* record = TempBuffer();
  const std::vector<data::TField*> fields = GetFieldList(keyFields);
  const bool caseInsensitive = (options & data::loCaseInsensitive) != 0;
  const bool partialKey = (options & data::loPartialKey) != 0;
  auto valueOf = [&](size_t i) { return i < values.size() ? values[i] : data::TVariant{}; };

  storage::TDataCursor* searching =
      MatchesCurrentIndex(fields, caseInsensitive) ? cursor_ : SearchCursorFor(std::string(keyFields), caseInsensitive);
  const data::TDataSetState saved = SetTempState(data::dsFilter);
  uint8_t* savedFilter = filterBuffer_;
  filterBuffer_ = record;
  bool found = false;
  try {
    if (searching != nullptr) {
      cursor_->ClearRecordBuffer(record);
      for (size_t i = 0; i < fields.size(); ++i) fields[i]->SetValue(valueOf(i));
      int32_t fieldCount = static_cast<int32_t>(fields.size());
      uint8_t partialLength = 0;
      if (partialKey && fields.back()->DataType() == data::ftString) {
        partialLength = static_cast<uint8_t>(std::min<size_t>(fields.back()->AsString().size(), 255));
        --fieldCount;
      }
      found = searching->Find(false, record, fieldCount, partialLength > 0, partialLength, record);
      if (found && move && searching != cursor_) cursor_->CheckFieldResult(cursor_->SetToCursor(*searching), {});
    } else {
      cursor_->SetToBegin();
      while (!found && cursor_->GetNextRecord(record) == 0) {
        found = true;
        for (size_t i = 0; i < fields.size() && found; ++i)
          found = ValueMatches(*fields[i], valueOf(i), caseInsensitive, partialKey && i + 1 == fields.size());
      }
    }
  } catch (...) {
    filterBuffer_ = savedFilter;
    RestoreState(saved);
    throw;
  }
  filterBuffer_ = savedFilter;
  RestoreState(saved);
  return found;
}

bool TIsamDataSet::Locate(std::string_view keyFields, const std::vector<data::TVariant>& values, uint8_t options) {
  DoBeforeScroll();
  const bool found = LocateRecord(keyFields, values, true, options);
  SetFound(found);
  if (found) {
    Resync(data::rmExact | data::rmCenter);
    DoAfterScroll();
  }
  return found;
}

data::TVariant TIsamDataSet::Lookup(std::string_view keyFields, const std::vector<data::TVariant>& values,
                                    std::string_view resultFields) {
  if (!LocateRecord(keyFields, values, false, 0)) return {};
  GetCalcFields(TempBuffer());
  const data::TDataSetState saved = SetTempState(data::dsFilter);
  uint8_t* savedFilter = filterBuffer_;
  filterBuffer_ = TempBuffer();
  data::TVariant value;
  try {
    value = FieldByName(resultFields).Value();
  } catch (...) {
    filterBuffer_ = savedFilter;
    RestoreState(saved);
    throw;
  }
  filterBuffer_ = savedFilter;
  RestoreState(saved);
  return value;
}

}  // namespace query
