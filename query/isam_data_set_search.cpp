// Filters, find, locate and lookup of the dataset base.
//
// The filter text becomes an expression filter and OnFilterRecord a
// callback filter on the engine cursor; both are active while Filtered is
// on, and find switches them on for its one step when it is off. A locate
// on fields that no index fits adds a temporary engine filter built from
// the values to the dataset's own cursor, so the engine answers it (from
// its indexes where it can) together with the filters in force.
#include <algorithm>
#include <cstring>

#include "data/database_error.h"
#include "data/exception_handler.h"
#include "query/isam_data_set.h"
#include "storage/expressions/field_types.h"
#include "storage/runtime/engine_error.h"

namespace query {

namespace {

// Case matters for these two types alone when MatchesCurrentIndex judges whether an index fits; a
// number compares the same either way.
bool IsText(data::TFieldType type) { return type == data::ftString || type == data::ftFixedChar; }

}  // namespace

// ---- filters ----

storage::TFilter* TIsamDataSet::MakeExpressionFilter(const std::string& text, uint8_t options) {
  // Null is an ordinary value for a held filter and stands for "no filter", so the methods that
  // activate, deactivate or replace filters test for it first.
  if (text.empty()) return nullptr;
  return cursor_->AddExprFilter(this, text.c_str(), nullptr, true, nullptr, false, true, true,
                                (options & data::foCaseInsensitive) != 0, (options & data::foNoPartialCompare) != 0);
}

// The engine gets the static callback and this dataset, not the handler itself. AcceptsRecord
// fetches the handler again for each record.
storage::TFilter* TIsamDataSet::MakeCallbackFilter() {
  if (!OnFilterRecord()) return nullptr;
  return cursor_->AddExprFilter(this, nullptr, nullptr, true, FilterRecordCallback, true, true, true, false, false);
}

// Puts an already built filter in the place of expressionFilter_ or callbackFilter_, whichever the
// caller passes by reference. While Filtered is off the new filter stays attached but inactive,
// until ActivateFilters turns it on.
void TIsamDataSet::ReplaceFilter(storage::TFilter*& held, storage::TFilter* next) {
  storage::TFilter* old = held;
  held = next;
  // Under active filters the set of visible records is about to change, so neither the known
  // cursor position nor a search cursor obtained under the old filter may be kept.
  if (Filtered()) {
    CursorPosChanged();
    DropSearchCursor();
  }
  // The member already points to the new filter here, so it never refers to one that the cursor
  // has dropped.
  if (old != nullptr) cursor_->DropFilter(old);
  if (next != nullptr && Filtered()) cursor_->ActivateFilter(next);
}

void TIsamDataSet::ActivateFilters() {
  if (expressionFilter_ != nullptr) cursor_->ActivateFilter(expressionFilter_);
  if (callbackFilter_ != nullptr) cursor_->ActivateFilter(callbackFilter_);
}

// Turns the filters off without dropping them from the cursor, which lets SetFiltered and
// FindRecord turn the same ones on again without parsing the text anew.
void TIsamDataSet::DeactivateFilters() {
  if (callbackFilter_ != nullptr) cursor_->DeactivateFilter(callbackFilter_);
  if (expressionFilter_ != nullptr) cursor_->DeactivateFilter(expressionFilter_);
}

// The untyped pointer is the dataset that MakeCallbackFilter registered, so the cast must name the
// same class.
bool TIsamDataSet::FilterRecordCallback(void* dataSet, storage::TDataCursor*, const uint8_t* record, int32_t) {
  return static_cast<TIsamDataSet*>(dataSet)->AcceptsRecord(record);
}

bool TIsamDataSet::AcceptsRecord(const uint8_t* record) {
  // In dsFilter state, with filterBuffer_ set, field reads come from the record under test and not
  // from the current one. State and buffer are both put back afterwards, because the engine may
  // call in the middle of another dataset operation.
  const data::TDataSetState saved = SetTempState(data::dsFilter);
  uint8_t* savedFilter = filterBuffer_;
  // The field objects only read the record being filtered.
  filterBuffer_ = const_cast<uint8_t*>(record);
  // A handler that leaves Accept alone keeps the record.
  bool accept = true;
  try {
    if (OnFilterRecord()) OnFilterRecord()(*this, accept);
  } catch (const std::exception& error) {
    // Filtering goes on: the failure goes to the application's handler and
    // the record is judged by Accept as the handler left it.
    data::HandleApplicationException(error);
  }
  filterBuffer_ = savedFilter;
  RestoreState(saved);
  return accept;
}

void TIsamDataSet::SetFilterText(const std::string& text) {
  // While closed there is no cursor to build a filter on, so the text is just stored.
  if (!Active()) {
    TDataSet::SetFilterText(text);
    return;
  }
  // This runs before the comparison, so a pending edit is ended even when the text turns out to be
  // the same.
  CheckBrowseMode();
  if (text == Filter()) return;
  // An invalid text fails here, before anything changes.
  ReplaceFilter(expressionFilter_, MakeExpressionFilter(text, FilterOptions()));
  TDataSet::SetFilterText(text);
  // The current record may fail the new filter, so the dataset restarts at the first one that
  // passes.
  if (Filtered()) First();
}

void TIsamDataSet::SetFilterOptions(uint8_t options) {
  if (!Active()) {
    TDataSet::SetFilterOptions(options);
    return;
  }
  CheckBrowseMode();
  if (options == FilterOptions()) return;
  // The options are fixed in the engine filter when it is built, so changing them means building
  // it again from the unchanged text.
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
  // The order is the reverse of the one in SetFilterText: MakeCallbackFilter asks OnFilterRecord()
  // whether there is a handler, so the new one must be stored first. A null handler then yields no
  // filter, and ReplaceFilter just drops the old one.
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
  // Runs even when the value did not change, so setting Filtered always moves to the first record.
  First();
}

// ---- find ----

bool TIsamDataSet::FindRecord(bool restart, bool forward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  // A step without restart must start at the dataset's current record, so the engine cursor is
  // brought there first. The position is then marked as changed, because the step moves the cursor
  // away from that record.
  UpdateCursorPos();
  CursorPosChanged();
  // Find always looks through the filters, on for this one step when the
  // dataset shows every record.
  const bool temporary = !Filtered();
  if (temporary) ActivateFilters();
  uint16_t code = 0;
  try {
    // The cursor is set outside the records, before the first or after the last, so that the
    // single step below lands on the first or last record that passes the filters.
    if (restart) {
      if (forward)
        cursor_->SetToBegin();
      else
        cursor_->SetToEnd();
    }
    code = forward ? cursor_->GetNextRecord(nullptr) : cursor_->GetPriorRecord(nullptr);
  } catch (...) {
    // Without this a failed step would leave the filters on and records hidden although Filtered
    // is off.
    if (temporary) DeactivateFilters();
    throw;
  }
  if (temporary) DeactivateFilters();
  // When no record passes, Found stays false as set above, the buffers are not reloaded and no
  // after-scroll event is raised.
  if (code != 0) return false;
  // Temporary filters are already off here, so the neighbours are loaded unfiltered. A find may
  // skip a record that a plain Next then shows.
  Resync(data::rmExact | data::rmCenter);
  SetFound(true);
  DoAfterScroll();
  return true;
}

// ---- locate and lookup ----

bool TIsamDataSet::MatchesCurrentIndex(const std::vector<data::TField*>& fields, bool caseInsensitive) const {
  // The fields must be the leading key fields in key order. With a key on Size and Kind, "Size"
  // and "Size;Kind" fit, while "Kind" and "Kind;Size" do not.
  if (fields.empty() || static_cast<int>(fields.size()) > keyFieldCount_) return false;
  bool text = false;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i]->FieldKind() != data::fkData || fields[i]->FieldNo() != keyFieldNumbers_[i]) return false;
    text = text || IsText(fields[i]->DataType());
  }
  // Once a text field is among them the case rule must be equal, not merely compatible: an index
  // that ignores case would accept "BETA.BIN" for "beta.bin" in a case-sensitive locate.
  return !text || caseInsensitive == indexCaseInsensitive_;
}

// Builds one condition per field and joins them with "and" from the left, so three fields give ((a
// and b) and c). Left and Right own the child nodes, while Parent is a plain pointer back.
storage::TExpNode TIsamDataSet::BuildLocateFilter(const std::vector<data::TField*>& fields,
                                                  const std::vector<data::TVariant>& values, uint8_t options) {
  const bool caseInsensitive = (options & data::loCaseInsensitive) != 0;
  const bool partialKey = (options & data::loPartialKey) != 0;
  // A scratch record in which values that are not text are converted to their stored form.
  uint8_t* record = TempBuffer();
  cursor_->ClearRecordBuffer(record);
  storage::TExpNode tree;
  for (size_t i = 0; i < fields.size(); ++i) {
    data::TField& field = *fields[i];
    // Fields beyond the end of the value list are looked for as null.
    const data::TVariant value = i < values.size() ? values[i] : data::TVariant{};
    storage::TFieldDescriptor desc;
    bool known = false;
    try {
      // The engine's own error for an unknown name is swallowed, so that this case and a field
      // without a positive number both end in the same "field not found" error.
      cursor_->FindFieldDescByName(field.FieldName(), desc);
      known = field.FieldNo() > 0;
    } catch (const storage::EIsamEngineError&) {
    }
    if (!known) data::DatabaseErrorFmt(data::kFieldNotFound, field.FieldName());

    storage::TExpNode column = storage::NewExpressionNode();
    column->Kind = storage::kColumnNode;
    column->ColumnName = desc.Name;
    column->FieldNumber = static_cast<uint16_t>(desc.Number);
    column->DataType = desc.Type;
    column->SubType = desc.Subtype;
    column->Size = desc.StoredSize;
    column->Scale = desc.StoredScale;

    const bool text = desc.Type == storage::kFieldString || desc.Type == storage::kFieldBlob;
    std::string valueText = data::VarIsNull(value) ? std::string() : data::VarToStr(value);
    storage::TExpNode node = storage::NewExpressionNode();
    node->DataType = storage::kFieldBoolean;
    node->Size = 2;
    // A lone "*" asks for any value at all. It is singled out here because the prefix branch below
    // would strip it to an empty prefix.
    const bool anyText = text && valueText == "*";
    if (data::VarIsNull(value) || (text && valueText.empty()) || anyText) {
      // Looking for no value finds the records without one.
      node->Kind = storage::kUnaryNode;
      node->Code = anyText ? storage::kOpIsNotNull : storage::kOpIsNull;
      column->Parent = node.get();
      node->Left = std::move(column);
    } else {
      storage::TExpNode constant = storage::NewExpressionNode();
      constant->Kind = storage::kConstantNode;
      node->Kind = storage::kPartialNode;
      node->Code = storage::kOpEqual;
      // The case rule travels in the node, which is why LocateRecord can pass false for the case
      // option of AddExprFilter.
      node->PartialOption = caseInsensitive;
      if (text) {
        // The text cannot be empty here, since empty text took the null branch. "abc*" becomes
        // "abc" with a partial length of 3, with or without loPartialKey; plain "abc" gets that
        // length only with loPartialKey.
        if (valueText.back() == '*') {
          valueText.pop_back();
          node->PartialLength = static_cast<int32_t>(valueText.size());
        } else if (partialKey) {
          node->PartialLength = static_cast<int32_t>(valueText.size());
        }
        constant->DataType = storage::kFieldString;
        // One byte more than the text, for the closing zero: "abc" gives 4. The zero itself comes
        // from the fill below, as only the characters are copied.
        constant->Size = static_cast<int32_t>(valueText.size()) + 1;
        constant->SetValueCapacity(std::max<int64_t>(constant->Size, storage::kNodeValueSize));
        std::fill_n(constant->Value.get(), constant->ValueCapacity, 0);
        std::memcpy(constant->Value.get(), valueText.data(), valueText.size());
      } else {
        // The field's own conversion gives the value's stored form.
        bool isNull = false;
        // The value is written into the scratch record through the field and read back from there
        // by ReadFieldValue, so the constant has the same layout as the column it is compared
        // with.
        WithFilterRecord(record, [&] { field.SetValue(value); });
        constant->DataType = desc.Type;
        constant->SubType = desc.Subtype;
        constant->Size = desc.StoredSize;
        constant->Scale = desc.StoredScale;
        constant->SetValueCapacity(storage::kValueBufferSize + 1);
        std::fill_n(constant->Value.get(), constant->ValueCapacity, 0);
        cursor_->ReadFieldValue(static_cast<uint16_t>(field.FieldNo()), record, isNull, constant->Value.get());
        constant->IsNull = isNull;
      }
      // Parent has to be set before the moves, which leave column and constant empty.
      column->Parent = node.get();
      constant->Parent = node.get();
      node->Left = std::move(column);
      node->Right = std::move(constant);
    }
    if (!tree) {
      tree = std::move(node);
      continue;
    }
    storage::TExpNode both = storage::NewExpressionNode();
    both->Kind = storage::kBinaryNode;
    both->Code = storage::kOpAnd;
    both->DataType = storage::kFieldBoolean;
    both->Size = 2;
    tree->Parent = both.get();
    node->Parent = both.get();
    both->Left = std::move(tree);
    both->Right = std::move(node);
    tree = std::move(both);
  }
  return tree;
}

bool TIsamDataSet::LocateRecord(std::string_view keyFields, const std::vector<data::TVariant>& values, bool move,
                                uint8_t options) {
  CheckBrowseMode();
  // A search may move the dataset's own cursor even when move is false. Marking the position as
  // changed makes the dataset set the cursor again before its next step, so a lookup leaves the
  // current record alone.
  CursorPosChanged();
  uint8_t* record = TempBuffer();
  const std::vector<data::TField*> fields = GetFieldList(keyFields);
  const bool caseInsensitive = (options & data::loCaseInsensitive) != 0;
  const bool partialKey = (options & data::loPartialKey) != 0;
  auto valueOf = [&](size_t i) { return i < values.size() ? values[i] : data::TVariant{}; };

  storage::TDataCursor* searching =
      MatchesCurrentIndex(fields, caseInsensitive) ? cursor_ : SearchCursorFor(std::string(keyFields), caseInsensitive);
  if (searching != nullptr) {
    bool found = false;
    WithFilterRecord(record, [&] {
      // The same buffer holds the key going in and the found record coming out, which LookupValues
      // and Lookup then read.
      cursor_->ClearRecordBuffer(record);
      for (size_t i = 0; i < fields.size(); ++i) fields[i]->SetValue(valueOf(i));
      int32_t fieldCount = static_cast<int32_t>(fields.size());
      uint8_t partialLength = 0;
      // The last text field is taken out of the count of whole fields and compared by its length
      // instead, capped at 255 to fit the byte. Locating Name by "abcd" gives no whole fields and
      // a partial length of 4.
      if (partialKey && fields.back()->DataType() == data::ftString) {
        partialLength = static_cast<uint8_t>(std::min<size_t>(fields.back()->AsString().size(), 255));
        --fieldCount;
      }
      found = searching->Find(false, record, fieldCount, partialLength > 0, partialLength, record);
      // A separate search cursor found the record, so the dataset's own cursor must be moved to it
      // before Locate can resync.
      if (found && move && searching != cursor_) cursor_->CheckFieldResult(cursor_->SetToCursor(*searching), {});
    });
    return found;
  }
  // No index fits: a temporary engine filter beside the ones in force.
  storage::TFilter* filter = cursor_->AddExprFilter(this, nullptr, BuildLocateFilter(fields, values, options), true,
                                                    nullptr, false, true, true, false, false);
  bool found = false;
  try {
    // The search starts at the beginning, so the first match in the cursor's order is found
    // wherever the dataset stood.
    cursor_->ActivateFilter(filter);
    cursor_->SetToBegin();
    found = cursor_->GetNextRecord(record) == 0;
  } catch (...) {
    // The filter must go on this path too, or it would go on hiding records after the error.
    cursor_->DropFilter(filter);
    throw;
  }
  cursor_->DropFilter(filter);
  return found;
}

bool TIsamDataSet::Locate(std::string_view keyFields, const std::vector<data::TVariant>& values, uint8_t options) {
  // Raised before the outcome is known, so it also comes before a locate that finds nothing; the
  // after-scroll event follows success only.
  DoBeforeScroll();
  const bool found = LocateRecord(keyFields, values, true, options);
  SetFound(found);
  if (found) {
    Resync(data::rmExact | data::rmCenter);
    DoAfterScroll();
  }
  return found;
}

std::vector<data::TVariant> TIsamDataSet::LookupValues(std::string_view keyFields,
                                                       const std::vector<data::TVariant>& values,
                                                       std::string_view resultFields) {
  // The result names are resolved first, so an unknown one fails before any search. A search
  // without a match returns one null per result field, not an empty list.
  const std::vector<data::TField*> results = GetFieldList(resultFields);
  std::vector<data::TVariant> found(results.size());
  if (!LocateRecord(keyFields, values, false, 0)) return found;
  // Calculated fields are worked out for the found record, so they can be asked for as results as
  // well.
  GetCalcFields(TempBuffer());
  WithFilterRecord(TempBuffer(), [&] {
    for (size_t i = 0; i < results.size(); ++i) found[i] = results[i]->Value();
  });
  return found;
}

data::TVariant TIsamDataSet::Lookup(std::string_view keyFields, const std::vector<data::TVariant>& values,
                                    std::string_view resultFields) {
  // The result string is taken as one field name and looked at only after a match, so without one
  // the answer is null whatever the name.
  if (!LocateRecord(keyFields, values, false, 0)) return {};
  GetCalcFields(TempBuffer());
  data::TVariant value;
  WithFilterRecord(TempBuffer(), [&] { value = FieldByName(resultFields).Value(); });
  return value;
}

}  // namespace query
