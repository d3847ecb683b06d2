/*
 * Holds the values a query's parameters carry and turns SQL with named markers into text with "?"
 * markers. ParseSQL returns the new text and fills a list of names in marker order, through which
 * FindParam can match each "?" to its parameter. The typed setters go through Set, which stores
 * type and value together and marks the parameter bound; AssignField and Clear leave that mark as
 * it was.
 */
#include "data/params.h"

#include <cctype>

#include "data/database_error.h"

namespace data {

void TParam::Set(TFieldType type, TVariant value) {
  dataType_ = type;
  value_ = std::move(value);
  Bound = true;
}

void TParam::SetValue(const TVariant& value) {
  // A type chosen earlier wins over the value's kind: under ftFloat an int64_t is stored
  // unconverted and the type stays ftFloat.
  TFieldType type = dataType_;
  if (type == ftUnknown) {
    if (std::holds_alternative<bool>(value)) type = ftBoolean;
    else if (std::holds_alternative<int64_t>(value)) type = ftInteger;
    else if (std::holds_alternative<double>(value)) type = ftFloat;
    else if (std::holds_alternative<std::string>(value)) type = ftString;
  }
  Set(type, value);
}

void TParam::Clear() { value_ = TVariant{}; }

void TParam::SetAsString(const std::string& value) { Set(ftString, value); }
void TParam::SetAsMemo(const std::string& value) { Set(ftMemo, value); }
void TParam::SetAsInteger(int32_t value) { Set(ftInteger, int64_t{value}); }
void TParam::SetAsSmallInt(int16_t value) { Set(ftSmallint, int64_t{value}); }
void TParam::SetAsLargeInt(int64_t value) { Set(ftLargeint, value); }
void TParam::SetAsFloat(double value) { Set(ftFloat, value); }
void TParam::SetAsBoolean(bool value) { Set(ftBoolean, value); }
void TParam::SetAsDate(platform::TDateTime value) { Set(ftDate, value); }
void TParam::SetAsTime(platform::TDateTime value) { Set(ftTime, value); }
void TParam::SetAsDateTime(platform::TDateTime value) { Set(ftDateTime, value); }

void TParam::AssignField(const TField& field) {
  // Taken before the null test, so a null field still passes on its type.
  dataType_ = field.DataType() == ftAutoInc ? ftInteger : field.DataType();
  if (field.IsNull()) {
    value_ = TVariant{};
    return;
  }
  switch (dataType_) {
    case ftDate:
    case ftTime:
    case ftDateTime: value_ = field.AsDateTime(); break;
    default: value_ = field.Value(); break;
  }
}

TParams& TParams::operator=(const TParams& other) {
  // Without this test, clearing the items would empty the source too.
  if (this == &other) return *this;
  items_.clear();
  for (const auto& item : other.items_) items_.push_back(std::make_unique<TParam>(*item));
  return *this;
}

TParam* TParams::FindParam(std::string_view name) const {
  for (const auto& item : items_)
    if (SameName(item->Name(), name)) return item.get();
  return nullptr;
}

TParam& TParams::ParamByName(std::string_view name) const {
  TParam* param = FindParam(name);
  if (param == nullptr) DatabaseErrorFmt(kParamNotFound, name);
  return *param;
}

TParam& TParams::Add(const std::string& name) {
  // Each parameter has its own allocation, so references handed out survive growth of the list.
  // Duplicates are not checked; FindParam returns the first match.
  items_.push_back(std::make_unique<TParam>(name));
  return *items_.back();
}

void TParams::AssignValues(const TParams& other) {
  for (const auto& item : items_) {
    const TParam* source = other.FindParam(item->Name());
    if (source == nullptr) continue;
    // The assignment below overwrites Bound, so the old flag is kept aside: a parameter once bound
    // stays bound.
    const bool bound = item->Bound;
    *item = *source;
    item->Bound = bound || source->Bound;
  }
}

namespace {

// Bytes from 0x80 up count, which keeps UTF-8 names whole.
bool IsParamNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

std::string TParams::ParseSQL(std::string_view sql, bool create, std::vector<std::string>& markers) {
  std::string out;
  out.reserve(sql.size());
  markers.clear();
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '[') {
      // Quoted text and bracketed names are copied whole; doubled quotes
      // stay inside.
      const char close = c == '[' ? ']' : c;
      size_t end = i + 1;
      while (end < sql.size()) {
        if (sql[end] == close) {
          // In 'it''s' the doubled quote is stepped over as a pair; a bracketed name ends at its
          // first ']'.
          if (close != ']' && end + 1 < sql.size() && sql[end + 1] == close) {
            end += 2;
            continue;
          }
          break;
        }
        ++end;
      }
      // Takes in the closing character; unclosed text runs to the end of the SQL.
      end = std::min(end + 1, sql.size());
      out.append(sql.substr(i, end - i));
      i = end;
      continue;
    }
    // Tested before the marker case, so "a::b" gives "a:b" and b is no parameter.
    if (c == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
      out += ':';
      i += 2;
      continue;
    }
    if (c == ':' && i + 1 < sql.size() && IsParamNameChar(sql[i + 1])) {
      size_t end = i + 1;
      while (end < sql.size() && IsParamNameChar(sql[end])) ++end;
      std::string name(sql.substr(i + 1, end - i - 1));
      // A repeated name is added once but listed each time: ":X+:x" on an empty list gives "?+?",
      // two markers and one parameter.
      if (create && FindParam(name) == nullptr) Add(name);
      markers.push_back(std::move(name));
      out += '?';
      i = end;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace data
