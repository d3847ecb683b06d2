// The parameter list of a query: named values with a field type, and the
// parser that finds ":Name" markers in SQL text and puts the engine's "?"
// markers in their place.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/field.h"
#include "platform/date_time.h"

namespace data {

inline constexpr std::string_view kParamNotFound = "Parameter '%s' not found";

class TParam {
 public:
  explicit TParam(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType type) { dataType_ = type; }
  // Set when the program gave the value itself.
  bool Bound = false;

  bool IsNull() const { return VarIsNull(value_); }
  const TVariant& Value() const { return value_; }
  // A value of its own type; an unknown type takes the value's kind.
  void SetValue(const TVariant& value);
  // NULL; the type stays.
  void Clear();

  void SetAsString(const std::string& value);
  void SetAsMemo(const std::string& value);
  void SetAsInteger(int32_t value);
  void SetAsSmallInt(int16_t value);
  void SetAsLargeInt(int64_t value);
  void SetAsFloat(double value);
  void SetAsBoolean(bool value);
  void SetAsDate(platform::TDateTime value);
  void SetAsTime(platform::TDateTime value);
  void SetAsDateTime(platform::TDateTime value);
  std::string AsString() const { return VarToStr(value_); }
  // Type and value of a field.
  void AssignField(const TField& field);

 private:
  void Set(TFieldType type, TVariant value);

  std::string name_;
  TFieldType dataType_ = ftUnknown;
  TVariant value_;
};

class TParams {
 public:
  TParams() = default;
  TParams(const TParams& other) { *this = other; }
  TParams& operator=(const TParams& other);

  int Count() const { return static_cast<int>(items_.size()); }
  TParam& operator[](int i) { return *items_[static_cast<size_t>(i)]; }
  const TParam& operator[](int i) const { return *items_[static_cast<size_t>(i)]; }
  // By name without regard to case; nullptr when there is none.
  TParam* FindParam(std::string_view name) const;
  // Raises "Parameter '<name>' not found" when there is none.
  TParam& ParamByName(std::string_view name) const;
  TParam& Add(const std::string& name);
  void Clear() { items_.clear(); }
  // Copies the values (and types) of the parameters of the same names.
  void AssignValues(const TParams& other);

  // Replaces each ":Name" outside quoted text and bracketed names by "?";
  // the names go to `markers` in text order, and each new name is added
  // to the list when `create` is set. "::" stands for one ':'.
  std::string ParseSQL(std::string_view sql, bool create, std::vector<std::string>& markers);

 private:
  std::vector<std::unique_ptr<TParam>> items_;
};

}  // namespace data
