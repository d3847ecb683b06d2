#pragma once

// The field objects through which windows and components read and write one
// column of a dataset's current record, and the field and index definitions
// a dataset describes its columns and indexes with.
//
// Values travel between a field and its dataset in the field type's own data
// form (DataSize bytes): string: the text and a terminating zero (Size + 1);
// smallint int16; integer and autoinc int32; word uint16; boolean uint16 0/1;
// float and currency double; BCD the 34-byte platform::TBcd record; date
// int32 day number (1 January 0001 = 1); time int32 milliseconds since
// midnight; datetime double, day number x 86,400,000 + milliseconds; bytes
// and var-bytes Size raw bytes; largeint int64. Blob kinds hold no data
// here: their values go through blob streams.
//
// Text forms: AsString gives the value's plain text; dates read and write as
// "yyyy-mm-dd", times as "hh:nn:ss" and datetimes as both joined by a blank.
// DisplayFormat and EditMask are only held here: the controls apply them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/bcd.h"
#include "platform/date_time.h"

namespace data {

class TDataSet;
class TStream;

// The platform's field types, in the platform's order.
enum TFieldType : uint8_t {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency,
  ftBCD, ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo,
  ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar,
  ftWideString, ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob,
  ftVariant, ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd
};

enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc };
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

// A value of any field type: null, Boolean, integer, floating point or text
// (dates travel as their floating-point date-time value).
using TVariant = std::variant<std::monostate, bool, int64_t, double, std::string>;
inline bool VarIsNull(const TVariant& v) { return std::holds_alternative<std::monostate>(v); }
std::string VarToStr(const TVariant& v);

// Names of fields and indexes compare without regard to ASCII case.
bool SameName(std::string_view a, std::string_view b);
// Splits "A;B;C" into its names (blanks around names dropped).
std::vector<std::string> SplitFieldNames(std::string_view names);

class TField {
 public:
  TField(TFieldType type, int size);
  virtual ~TField();
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(std::string name) { fieldName_ = std::move(name); }
  TDataSet* DataSet() const { return dataSet_; }
  int FieldNo() const { return fieldNo_; }
  void SetFieldNo(int number) { fieldNo_ = number; }
  TFieldKind FieldKind() const { return kind_; }
  void SetFieldKind(TFieldKind kind) { kind_ = kind; }
  bool Calculated() const { return kind_ == fkCalculated; }
  bool Lookup() const { return kind_ == fkLookup; }
  TFieldType DataType() const { return type_; }
  int Size() const { return size_; }
  void SetSize(int size) { size_ = size; }
  // Bytes of the value in its data form.
  virtual size_t DataSize() const = 0;
  virtual bool IsBlob() const { return false; }
  // Position among the dataset's fields; -1 without a dataset.
  int Index() const;
  // Place of a calculated or lookup field's value in the calculated area.
  size_t Offset() const { return offset_; }
  void SetOffset(size_t offset) { offset_ = offset; }

  std::string DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
  void SetDisplayLabel(std::string label) { displayLabel_ = std::move(label); }
  std::string DisplayName() const { return DisplayLabel(); }
  int DisplayWidth() const;
  void SetDisplayWidth(int width) { displayWidth_ = width; }
  const std::string& DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(std::string mask) { displayFormat_ = std::move(mask); }
  const std::string& EditMask() const { return editMask_; }
  void SetEditMask(std::string mask) { editMask_ = std::move(mask); }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a) { alignment_ = a; }
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }
  bool Required() const { return required_; }
  void SetRequired(bool v) { required_ = v; }
  // Where a field's value comes from (table and field), for information.
  const std::string& Origin() const { return origin_; }
  void SetOrigin(std::string origin) { origin_ = std::move(origin); }

  // Lookup fields: the value of LookupResultField in the record of
  // LookupDataSet whose LookupKeyFields equal this dataset's KeyFields.
  TDataSet* LookupDataSet = nullptr;
  std::string KeyFields;
  std::string LookupKeyFields;
  std::string LookupResultField;

  std::function<void(TField&)> OnValidate;
  std::function<void(TField&)> OnChange;
  std::function<void(const TField&, std::string& text, bool displayText)> OnGetText;
  std::function<void(TField&, const std::string& text)> OnSetText;

  bool IsNull() const;
  void Clear() { SetData(nullptr); }

  virtual std::string AsString() const;
  virtual void SetAsString(const std::string& value);
  virtual int32_t AsInteger() const;
  virtual void SetAsInteger(int32_t value);
  virtual int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(int64_t value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  double AsCurrency() const { return AsFloat(); }
  void SetAsCurrency(double value) { SetAsFloat(value); }
  virtual platform::TDateTime AsDateTime() const;
  virtual void SetAsDateTime(platform::TDateTime value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual TVariant Value() const;
  virtual void SetValue(const TVariant& value);
  // The value before the current edit began.
  TVariant OldValue() const;

  // The text shown (OnGetText, else the plain text) and the text edited.
  std::string DisplayText() const { return TextOf(true); }
  std::string Text() const { return TextOf(false); }
  void SetText(const std::string& text);

  // The value in its data form; false when null. A null buffer only asks.
  bool GetData(void* buffer) const;
  // nullptr makes the value null.
  void SetData(const void* buffer);
  // Runs OnValidate with `buffer` as the field's value for the duration.
  void Validate(const void* buffer);
  // Tells the controls bound to this field to take the focus.
  void FocusControl();
  bool CanModify() const;
  // OnChange; the dataset calls it when the value changed.
  void Change();

 protected:
  virtual std::string GetText(bool displayText) const { return AsString(); }
  [[noreturn]] void AccessError(std::string_view typeName) const;
  template <class T>
  bool GetValue(T& value) const { return GetData(&value); }
  template <class T>
  void SetValue(const T& value) { SetData(&value); }

 private:
  friend class TDataSet;
  std::string TextOf(bool displayText) const;

  TDataSet* dataSet_ = nullptr;
  std::string fieldName_;
  int fieldNo_ = 0;
  TFieldKind kind_ = fkData;
  TFieldType type_;
  int size_;
  size_t offset_ = 0;
  std::string displayLabel_;
  int displayWidth_ = 0;
  std::string displayFormat_;
  std::string editMask_;
  TAlignment alignment_ = taLeftJustify;
  bool visible_ = true;
  bool readOnly_ = false;
  bool required_ = false;
  std::string origin_;
  const void* validating_ = nullptr;
  bool isValidating_ = false;
};

class TStringField : public TField {
 public:
  explicit TStringField(int size = 20, TFieldType type = ftString) : TField(type, size) {}
  size_t DataSize() const override { return static_cast<size_t>(Size()) + 1; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override { SetAsString(std::to_string(value)); }
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override { SetAsString(std::to_string(value)); }
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override { SetAsString(value ? "T" : "F"); }
  TVariant Value() const override;
};

// Numbers show right-aligned.
class TNumericField : public TField {
 public:
  TNumericField(TFieldType type, int size);
  const std::string& EditFormat() const { return editFormat_; }
  void SetEditFormat(std::string mask) { editFormat_ = std::move(mask); }

 private:
  std::string editFormat_;
};

// Every whole-number field: smallint, integer, word, autoinc and largeint,
// each in its own width.
class TIntegerField : public TNumericField {
 public:
  explicit TIntegerField(TFieldType type = ftInteger);
  size_t DataSize() const override;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override { SetAsLargeInt(value); }
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const override { return static_cast<double>(AsLargeInt()); }
  void SetAsFloat(double value) override;
  TVariant Value() const override;
};
class TSmallintField : public TIntegerField {
 public:
  TSmallintField() : TIntegerField(ftSmallint) {}
};
class TWordField : public TIntegerField {
 public:
  TWordField() : TIntegerField(ftWord) {}
};
class TAutoIncField : public TIntegerField {
 public:
  TAutoIncField() : TIntegerField(ftAutoInc) {}
};
class TLargeintField : public TIntegerField {
 public:
  TLargeintField() : TIntegerField(ftLargeint) {}
};

class TFloatField : public TNumericField {
 public:
  explicit TFloatField(TFieldType type = ftFloat) : TNumericField(type, 0) {}
  size_t DataSize() const override { return sizeof(double); }
  bool Currency() const { return DataType() == ftCurrency; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int32_t AsInteger() const override;
  int64_t AsLargeInt() const override;
  void SetAsInteger(int32_t value) override { SetAsFloat(value); }
  void SetAsLargeInt(int64_t value) override { SetAsFloat(static_cast<double>(value)); }
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  TVariant Value() const override;
};
class TCurrencyField : public TFloatField {
 public:
  TCurrencyField() : TFloatField(ftCurrency) {}
};

// Size is the number of decimal places; precision is 32 digits.
class TBCDField : public TNumericField {
 public:
  explicit TBCDField(int decimals = 4) : TNumericField(ftBCD, decimals) {}
  size_t DataSize() const override { return platform::TBcd::kSize; }
  int Precision() const { return 32; }
  platform::TBcd AsBcd() const;
  void SetAsBcd(const platform::TBcd& value);
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int32_t AsInteger() const override;
  int64_t AsLargeInt() const override;
  void SetAsInteger(int32_t value) override { SetAsLargeInt(value); }
  void SetAsLargeInt(int64_t value) override { SetAsString(std::to_string(value)); }
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  TVariant Value() const override;
};

// AsString gives the first or second of DisplayValues ("True;False").
class TBooleanField : public TField {
 public:
  TBooleanField() : TField(ftBoolean, 0) {}
  size_t DataSize() const override { return sizeof(uint16_t); }
  void SetDisplayValues(std::string values);
  const std::string& DisplayValues() const { return displayValues_; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  int32_t AsInteger() const override { return AsBoolean() ? 1 : 0; }
  TVariant Value() const override;

 private:
  std::string displayValues_ = "True;False";
  std::string true_ = "True", false_ = "False";
};

// Date, time and datetime fields, each in its own data form.
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TFieldType type = ftDateTime) : TField(type, 0) {}
  size_t DataSize() const override { return DataType() == ftDateTime ? sizeof(double) : sizeof(int32_t); }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  platform::TDateTime AsDateTime() const override;
  void SetAsDateTime(platform::TDateTime value) override;
  double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double value) override { SetAsDateTime(value); }
  TVariant Value() const override;
};
class TDateField : public TDateTimeField {
 public:
  TDateField() : TDateTimeField(ftDate) {}
};
class TTimeField : public TDateTimeField {
 public:
  TTimeField() : TDateTimeField(ftTime) {}
};

// Bytes and var-bytes: Size raw bytes; AsString gives them unchanged.
class TBinaryField : public TField {
 public:
  TBinaryField(TFieldType type, int size) : TField(type, size) {}
  size_t DataSize() const override { return static_cast<size_t>(Size()); }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  TVariant Value() const override { return IsNull() ? TVariant{} : TVariant{AsString()}; }
};
class TBytesField : public TBinaryField {
 public:
  explicit TBytesField(int size = 16) : TBinaryField(ftBytes, size) {}
};
class TVarBytesField : public TBinaryField {
 public:
  explicit TVarBytesField(int size = 16) : TBinaryField(ftVarBytes, size) {}
};

// Blob kinds: the value is read and written through the dataset's blob
// stream; Modified is set while a written value waits for the post.
class TBlobField : public TField {
 public:
  explicit TBlobField(TFieldType type = ftBlob) : TField(type, 0) {}
  size_t DataSize() const override { return 0; }
  bool IsBlob() const override { return true; }
  bool Modified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }
  int64_t BlobSize() const;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  TVariant Value() const override { return IsNull() ? TVariant{} : TVariant{AsString()}; }

 protected:
  std::string GetText(bool displayText) const override;

 private:
  bool modified_ = false;
};
class TMemoField : public TBlobField {
 public:
  TMemoField() : TBlobField(ftMemo) {}

 protected:
  std::string GetText(bool displayText) const override;
};
class TGraphicField : public TBlobField {
 public:
  TGraphicField() : TBlobField(ftGraphic) {}
};

// The field class for a type; nullptr for types without one here.
std::unique_ptr<TField> NewFieldOfType(TFieldType type, int size);
const char* FieldTypeName(TFieldType type);

struct TFieldDef {
  std::string Name;
  TFieldType DataType = ftUnknown;
  int Size = 0;
  int Precision = 0;
  bool Required = false;
  int FieldNo = 0;
  bool InternalCalcField = false;
};

class TFieldDefs {
 public:
  TFieldDef& Add(std::string name, TFieldType type, int size = 0, bool required = false);
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  TFieldDef& operator[](int i) { return items_[static_cast<size_t>(i)]; }
  const TFieldDef& operator[](int i) const { return items_[static_cast<size_t>(i)]; }
  int IndexOf(std::string_view name) const;
  // Raises "Field '%s' not found".
  const TFieldDef& Find(std::string_view name) const;
  bool Updated = false;

 private:
  std::vector<TFieldDef> items_;
};

enum TIndexOption : uint8_t {
  ixPrimary = 1, ixUnique = 2, ixDescending = 4, ixCaseInsensitive = 8, ixExpression = 16
};

struct TIndexDef {
  std::string Name;
  std::string Fields;  // ';'-separated
  uint8_t Options = 0;
};

class TIndexDefs {
 public:
  TIndexDef& Add(std::string name, std::string fields, uint8_t options);
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  const TIndexDef& operator[](int i) const { return items_[static_cast<size_t>(i)]; }
  int IndexOf(std::string_view name) const;
  // First an index whose field list equals `fields`, else one whose list
  // starts with them followed by ';'; descending and expression indexes are
  // passed over; names compare without regard to case. nullptr for none.
  const TIndexDef* GetIndexForFields(std::string_view fields) const;
  bool Updated = false;

 private:
  std::vector<TIndexDef> items_;
};

// Date and time text forms of the fields.
std::string DateTimeToText(platform::TDateTime value, TFieldType type);
bool TextToDateTime(std::string_view text, TFieldType type, platform::TDateTime& value);
// BCD record to text ("-12.5") and back; false for a text that is no number.
std::string BcdToText(const platform::TBcd& bcd);
bool TextToBcd(std::string_view text, int scale, platform::TBcd& bcd);

}  // namespace data
