/*
 * Converts between the raw bytes a dataset keeps for a field and the typed or textual values
 * callers use. TField::GetData and SetData pass those bytes to and from the owning dataset, while
 * blob fields go through streams the dataset opens. A value class fixes the stored width and form
 * of its data, so its getters, setters and DataSize must change together. GetData returns false
 * for null, which numeric getters turn into 0 and Value into an empty variant. The rest creates
 * fields by type and finds field and index definitions by name.
 */
#include "data/field.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "data/data_set.h"
#include "data/database_error.h"
#include "platform/convert_error.h"
#include "platform/locale.h"
#include "platform/number_text.h"

namespace data {

namespace {

// Folds A to Z only and ignores the locale, so bytes of non-ASCII letters must match exactly in
// SameName.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Strips spaces alone; tabs and line breaks stay and count as text.
std::string Trimmed(std::string_view text) {
  size_t a = 0, b = text.size();
  while (a < b && text[a] == ' ') ++a;
  while (b > a && text[b - 1] == ' ') --b;
  return std::string(text.substr(a, b - a));
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// Blank pieces are dropped, so " A; ;B" gives A and B, and an empty list gives no names. The loop
// ends because start moves past the separator: for "A;B" it goes 0, 2, 4, and 4 exceeds the length
// 3.
std::vector<std::string> SplitFieldNames(std::string_view names) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string_view::npos) end = names.size();
    std::string name = Trimmed(names.substr(start, end - start));
    if (!name.empty()) out.push_back(std::move(name));
    start = end + 1;
  }
  return out;
}

// A null variant becomes an empty string, so the result alone cannot tell null from an empty text.
std::string VarToStr(const TVariant& v) {
  if (const bool* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
  if (const int64_t* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (const double* d = std::get_if<double>(&v)) return platform::FloatToStr(*d);
  if (const std::string* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

// ---- TField ----

TField::TField(TFieldType type, int size) : type_(type), size_(size) {}

TField::~TField() = default;

// Found by searching the dataset's fields for this very object, so it follows the present order;
// -1 means no dataset, or a field not in its list.
int TField::Index() const {
  if (dataSet_ == nullptr) return -1;
  for (int i = 0; i < dataSet_->FieldCount(); ++i)
    if (&dataSet_->Fields(i) == this) return i;
  return -1;
}

// A positive width that was set wins; otherwise the type decides, for example 5 for a Boolean,
// enough for "False".
int TField::DisplayWidth() const {
  if (displayWidth_ > 0) return displayWidth_;
  switch (type_) {
    case ftString:
    case ftFixedChar:
      return size_;
    case ftBoolean:
      return 5;
    case ftDate:
    case ftTime:
      return 10;
    case ftDateTime:
      return 18;
    default:
      return 10;
  }
}

// Returns false for null. A null buffer only asks whether there is a value, which is how IsNull
// works; any other buffer must have room for DataSize() bytes. While OnValidate runs, the bytes
// come from the candidate value instead of the dataset, so the handler can use the ordinary
// getters on what is about to be stored.
bool TField::GetData(void* buffer) const {
  if (isValidating_) {
    if (validating_ == nullptr) return false;
    if (buffer != nullptr) std::memcpy(buffer, validating_, DataSize());
    return true;
  }
  if (dataSet_ == nullptr) DatabaseErrorFmt(kNoDataSet, fieldName_);
  return dataSet_->GetFieldData(*this, buffer);
}

void TField::SetData(const void* buffer) {
  if (dataSet_ == nullptr) DatabaseErrorFmt(kNoDataSet, fieldName_);
  dataSet_->SetFieldData(*this, buffer);
}

// Exposes the candidate bytes to GetData for the length of the handler call. The separate flag is
// needed because a null buffer is itself a valid candidate, meaning null. Both members are reset
// on a throw too, or later reads would go on using a buffer that may be gone.
void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  validating_ = buffer;
  isValidating_ = true;
  try {
    OnValidate(*this);
  } catch (...) {
    isValidating_ = false;
    validating_ = nullptr;
    throw;
  }
  isValidating_ = false;
  validating_ = nullptr;
}

bool TField::IsNull() const { return !GetData(nullptr); }

// The field's own address travels as the event's integer argument, so a receiver has to cast it
// back to a TField pointer.
void TField::FocusControl() {
  if (dataSet_ != nullptr && dataSet_->Active()) dataSet_->DataEvent(deFocusControl, reinterpret_cast<intptr_t>(this));
}

// Both the field and its dataset must allow the change; a field of a kind other than fkData is
// refused even when the dataset is writable.
bool TField::CanModify() const {
  return !readOnly_ && kind_ == fkData && dataSet_ != nullptr && dataSet_->GetCanModify();
}

void TField::Change() {
  if (OnChange) OnChange(*this);
}

void TField::AccessError(std::string_view typeName) const {
  DatabaseErrorFmt(kFieldAccessError, DisplayName(), typeName);
}

// The base conversions raise an access error naming the field and the wanted type; a subclass
// overrides the ones it supports. The large integer pair falls back on the 32-bit pair, so
// overriding AsInteger is enough for values that fit there.
std::string TField::AsString() const { AccessError("String"); }
void TField::SetAsString(const std::string&) { AccessError("String"); }
int32_t TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(int32_t) { AccessError("Integer"); }
int64_t TField::AsLargeInt() const { return AsInteger(); }
void TField::SetAsLargeInt(int64_t value) { SetAsInteger(static_cast<int32_t>(value)); }
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
platform::TDateTime TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(platform::TDateTime) { AccessError("DateTime"); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }

TVariant TField::Value() const { return IsNull() ? TVariant{} : TVariant{AsString()}; }

// The type held by the variant picks the setter. Null has to be tested first, since the last
// branch takes what is left to be a string and std::get would throw on anything else.
void TField::SetValue(const TVariant& value) {
  if (VarIsNull(value))
    Clear();
  else if (const bool* b = std::get_if<bool>(&value))
    SetAsBoolean(*b);
  else if (const int64_t* i = std::get_if<int64_t>(&value))
    SetAsLargeInt(*i);
  else if (const double* d = std::get_if<double>(&value))
    SetAsFloat(*d);
  else
    SetAsString(std::get<std::string>(value));
}

// Switches the dataset to dsOldValue so that the ordinary Value() reads the old data, then
// restores the state. The restore is repeated on a throw; otherwise the dataset would be left in
// the temporary state. A field without a dataset gives null.
TVariant TField::OldValue() const {
  if (dataSet_ == nullptr) return {};
  TDataSet& ds = *dataSet_;
  const TDataSetState saved = ds.SetTempState(dsOldValue);
  TVariant value;
  try {
    value = Value();
  } catch (...) {
    ds.RestoreState(saved);
    throw;
  }
  ds.RestoreState(saved);
  return value;
}

// The handler comes before the null test, so it can supply a text for a null field; without a
// handler null shows as empty.
std::string TField::TextOf(bool displayText) const {
  std::string text;
  if (OnGetText) {
    OnGetText(*this, text, displayText);
    return text;
  }
  if (IsNull()) return {};
  return GetText(displayText);
}

// A handler replaces the default entirely: it has to store the value itself, as SetAsString is not
// called after it.
void TField::SetText(const std::string& text) {
  if (OnSetText)
    OnSetText(*this, text);
  else
    SetAsString(text);
}

// ---- TStringField ----

std::string TStringField::AsString() const {
  // Read for every shown row: a field of common size is read on the stack,
  // and only its text is kept.
  const size_t size = DataSize();
  char held[512];
  if (size <= sizeof held) {
    // The zero fill ends a short value, and strnlen stops at size when the text fills the whole
    // buffer without a terminator.
    std::memset(held, 0, size);
    if (!GetData(held)) return {};
    return std::string(held, strnlen(held, size));
  }
  std::string buffer(size, '\0');
  if (!GetData(buffer.data())) return {};
  // Safe to measure with strlen because c_str() has a terminator after the last byte; the padding
  // behind the text is cut off.
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

// Text beyond Size() bytes is cut rather than refused. SetData gets a bare pointer with no length,
// so the buffer is padded with zeros to the full DataSize().
void TStringField::SetAsString(const std::string& value) {
  std::string buffer = platform::CutUtf8(value, static_cast<size_t>(Size()));
  buffer.resize(DataSize(), '\0');
  SetData(buffer.data());
}

int32_t TStringField::AsInteger() const { return platform::StrToInt(AsString()); }
int64_t TStringField::AsLargeInt() const { return platform::StrToInt64(AsString()); }
double TStringField::AsFloat() const { return platform::StrToFloat(AsString()); }
void TStringField::SetAsFloat(double value) { SetAsString(platform::FloatToStr(value)); }

// Looks at the first character alone: "Yes" and "true" are true, while "1", " T" and an empty or
// null value are false.
bool TStringField::AsBoolean() const {
  const std::string s = AsString();
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

TVariant TStringField::Value() const { return IsNull() ? TVariant{} : TVariant{AsString()}; }

// ---- numbers ----

TNumericField::TNumericField(TFieldType type, int size) : TField(type, size) { SetAlignment(taRightJustify); }

TIntegerField::TIntegerField(TFieldType type) : TNumericField(type, 0) {}

// These widths must agree with the integer types used in AsLargeInt and SetAsLargeInt, because
// values are copied as raw bytes.
size_t TIntegerField::DataSize() const {
  switch (DataType()) {
    case ftSmallint:
    case ftWord:
      return 2;
    case ftLargeint:
      return 8;
    default:
      return 4;
  }
}

// Reads with the exact stored type, then widens. Signedness matters: the two bytes FF FF give
// 65535 for ftWord but -1 for ftSmallint. Null reads as 0, so callers that care must ask IsNull.
int64_t TIntegerField::AsLargeInt() const {
  switch (DataType()) {
    case ftSmallint: {
      int16_t v = 0;
      return GetValue(v) ? v : 0;
    }
    case ftWord: {
      uint16_t v = 0;
      return GetValue(v) ? v : 0;
    }
    case ftLargeint: {
      int64_t v = 0;
      return GetValue(v) ? v : 0;
    }
    default: {
      int32_t v = 0;
      return GetValue(v) ? v : 0;
    }
  }
}

int32_t TIntegerField::AsInteger() const { return static_cast<int32_t>(AsLargeInt()); }

void TIntegerField::SetAsLargeInt(int64_t value) {
  // The range is checked before narrowing: 70000 put into an ftWord field raises an error, where a
  // plain cast would store 4464. ftLargeint takes the full 64-bit range and needs no check.
  const auto outOfRange = [&](int64_t lo, int64_t hi) {
    if (value < lo || value > hi)
      DatabaseErrorFmt("%s is not a valid value for field '%s'", std::to_string(value), DisplayName());
  };
  switch (DataType()) {
    case ftSmallint:
      outOfRange(INT16_MIN, INT16_MAX);
      SetValue(static_cast<int16_t>(value));
      break;
    case ftWord:
      outOfRange(0, UINT16_MAX);
      SetValue(static_cast<uint16_t>(value));
      break;
    case ftLargeint:
      SetValue(value);
      break;
    default:
      outOfRange(INT32_MIN, INT32_MAX);
      SetValue(static_cast<int32_t>(value));
      break;
  }
}

std::string TIntegerField::AsString() const { return IsNull() ? std::string() : std::to_string(AsLargeInt()); }

void TIntegerField::SetAsString(const std::string& value) {
  // Blank text means null, not zero.
  if (Trimmed(value).empty()) {
    Clear();
    return;
  }
  SetAsLargeInt(platform::StrToInt64(value));
}

// Rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3; the range check of
// SetAsLargeInt then applies.
void TIntegerField::SetAsFloat(double value) { SetAsLargeInt(static_cast<int64_t>(std::llround(value))); }

TVariant TIntegerField::Value() const { return IsNull() ? TVariant{} : TVariant{AsLargeInt()}; }

double TFloatField::AsFloat() const {
  double v = 0;
  return GetValue(v) ? v : 0;
}
void TFloatField::SetAsFloat(double value) { SetValue(value); }
// Rounds to the nearest whole number, unlike a BCD field, which drops its fraction: 12.9 gives 13
// here and 12 there.
int32_t TFloatField::AsInteger() const { return static_cast<int32_t>(std::llround(AsFloat())); }
int64_t TFloatField::AsLargeInt() const { return std::llround(AsFloat()); }
std::string TFloatField::AsString() const { return IsNull() ? std::string() : platform::FloatToStr(AsFloat()); }
void TFloatField::SetAsString(const std::string& value) {
  if (Trimmed(value).empty()) {
    Clear();
    return;
  }
  SetAsFloat(platform::StrToFloat(value));
}
TVariant TFloatField::Value() const { return IsNull() ? TVariant{} : TVariant{AsFloat()}; }

// ---- BCD ----

std::string BcdToText(const platform::TBcd& bcd) {
  const int count = std::min<int>(bcd.Precision, platform::TBcd::kMaxDigits);
  const int scale = bcd.Scale();
  // The digits with zeros in front up to one whole digit; the whole part
  // without its leading zeros ("0" at least), the fraction without its
  // trailing ones.
  const int pad = count <= scale ? scale + 1 - count : 0;
  const int total = count + pad;
  const auto digit = [&](int k) { return k < pad ? '0' : static_cast<char>('0' + bcd.Digit(k - pad)); };
  const int wholeEnd = total - scale;
  int first = 0;
  while (first < wholeEnd - 1 && digit(first) == '0') ++first;
  int last = total;
  while (last > wholeEnd && digit(last - 1) == '0') --last;
  // True when only a single 0 is left after trimming, which keeps a negative zero from printing as
  // "-0".
  const bool zero = last == wholeEnd && first == wholeEnd - 1 && digit(first) == '0';
  std::string text;
  text.reserve(static_cast<size_t>(last - first + 2));
  if (bcd.IsNegative() && !zero) text += '-';
  for (int k = first; k < wholeEnd; ++k) text += digit(k);
  if (last > wholeEnd) {
    text += platform::DecimalSeparator();
    for (int k = wholeEnd; k < last; ++k) text += digit(k);
  }
  return text;
}

// Parses an optional sign, digits and at most one decimal mark, and returns false on anything
// else, leaving bcd untouched. "12.5" at scale 2 becomes the digits 1250, placed at positions 28
// to 31 of 32 with zeros in front.
bool TextToBcd(std::string_view text, int scale, platform::TBcd& bcd) {
  const std::string t = Trimmed(text);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  std::string whole, frac;
  bool point = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    // The point is accepted besides the locale's separator; SetAsFloat depends on this when its
    // printed text contains a point.
    if (c >= '0' && c <= '9')
      (point ? frac : whole) += c;
    else if (!point && (c == platform::DecimalSeparator() || c == '.'))
      point = true;
    else
      return false;
  }
  // Needs a digit on at least one side: "5." and ".5" pass, a lone sign or point does not.
  if (whole.empty() && frac.empty()) return false;
  scale = std::clamp(scale, 0, 32);
  // Surplus decimals are cut, not rounded: "1.239" at scale 2 keeps 23. Missing ones are filled
  // with zeros so that the fraction has exactly scale digits.
  if (static_cast<int>(frac.size()) > scale) frac.resize(static_cast<size_t>(scale));
  frac.append(static_cast<size_t>(scale) - frac.size(), '0');
  const size_t firstNonZero = whole.find_first_not_of('0');
  // Leading zeros go before the length test, so they do not use up any of the 32 places.
  whole = firstNonZero == std::string::npos ? "" : whole.substr(firstNonZero);
  const std::string digits = whole + frac;
  if (digits.size() > 32) return false;
  bcd = platform::TBcd{};
  bcd.Precision = 32;
  const int pad = 32 - static_cast<int>(digits.size());
  for (size_t d = 0; d < digits.size(); ++d) bcd.SetDigit(pad + static_cast<int>(d), static_cast<uint8_t>(digits[d] - '0'));
  // Tested after cutting, so "-0.001" at scale 2 is stored as plain zero without a sign. Scale and
  // sign share one byte.
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  bcd.SignSpecialPlaces = static_cast<uint8_t>(scale | (negative && !zero ? platform::TBcd::kSignBit : 0));
  return true;
}

// Null comes back as a default TBcd; use IsNull to tell the two apart.
platform::TBcd TBCDField::AsBcd() const {
  uint8_t raw[platform::TBcd::kSize] = {};
  if (!GetData(raw)) return {};
  return platform::TBcd::DecodeFrom(raw);
}

void TBCDField::SetAsBcd(const platform::TBcd& value) {
  uint8_t raw[platform::TBcd::kSize] = {};
  value.EncodeTo(raw);
  SetData(raw);
}

std::string TBCDField::AsString() const { return IsNull() ? std::string() : BcdToText(AsBcd()); }

void TBCDField::SetAsString(const std::string& value) {
  if (Trimmed(value).empty()) {
    Clear();
    return;
  }
  platform::TBcd bcd;
  if (!TextToBcd(value, Size(), bcd)) DatabaseErrorFmt(kInvalidBcd, value);
  SetAsBcd(bcd);
}

// Goes through text, with the locale's separator changed to a point for strtod. A double cannot
// hold all 32 digits, so long values lose precision here; AsBcd keeps them.
double TBCDField::AsFloat() const {
  if (IsNull()) return 0;
  std::string text = BcdToText(AsBcd());
  for (char& c : text)
    if (c == platform::DecimalSeparator()) c = '.';
  return std::strtod(text.c_str(), nullptr);
}

int64_t TBCDField::AsLargeInt() const {
  if (IsNull()) return 0;
  const std::string text = BcdToText(AsBcd());
  // Only the part before the separator is converted, so 12.9 gives 12. With no separator find
  // returns npos and the whole text is taken.
  const size_t point = text.find(platform::DecimalSeparator());
  int64_t value = 0;
  platform::TryStrToInt64(text.substr(0, point), value);
  return value;
}

int32_t TBCDField::AsInteger() const { return static_cast<int32_t>(AsLargeInt()); }

// Printing rounds to the field's scale before the text is parsed, so 1.239 at scale 2 is stored as
// 1.24, whereas SetAsString with "1.239" would cut it to 1.23.
void TBCDField::SetAsFloat(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", std::clamp(Size(), 0, 20), value);
  SetAsString(text);
}

TVariant TBCDField::Value() const { return IsNull() ? TVariant{} : TVariant{AsFloat()}; }

// ---- Boolean ----

void TBooleanField::SetDisplayValues(std::string values) {
  displayValues_ = std::move(values);
  const size_t semi = displayValues_.find(';');
  true_ = displayValues_.substr(0, semi);
  false_ = semi == std::string::npos ? std::string() : displayValues_.substr(semi + 1);
}

// Stored in 16 bits, where any value but 0 counts as true; null reads as false.
bool TBooleanField::AsBoolean() const {
  uint16_t v = 0;
  return GetValue(v) && v != 0;
}

void TBooleanField::SetAsBoolean(bool value) { SetValue(static_cast<uint16_t>(value ? 1 : 0)); }

std::string TBooleanField::AsString() const {
  if (IsNull()) return {};
  return AsBoolean() ? true_ : false_;
}

// Accepts only the two display texts, in full and ignoring ASCII case. With "Yes;No" set, "no" is
// accepted but "False" raises an error; blank text clears the field.
void TBooleanField::SetAsString(const std::string& value) {
  const std::string t = Trimmed(value);
  if (t.empty()) {
    Clear();
  } else if (!true_.empty() && SameName(t, true_)) {
    SetAsBoolean(true);
  } else if (!false_.empty() && SameName(t, false_)) {
    SetAsBoolean(false);
  } else {
    DatabaseErrorFmt(kInvalidBoolValue, value);
  }
}

TVariant TBooleanField::Value() const { return IsNull() ? TVariant{} : TVariant{AsBoolean()}; }

// ---- dates and times ----

std::string DateTimeToText(platform::TDateTime value, TFieldType type) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  platform::DecodeDate(value, y, mo, d);
  platform::DecodeTime(value, h, mi, s, ms);
  char text[32];
  if (type == ftDate)
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, mo, d);
  else if (type == ftTime)
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, mi, s);
  else
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  return text;
}

// Sets value only on success. The number of items sscanf converted tells which form was given, and
// the encoders then check the ranges.
bool TextToDateTime(std::string_view text, TFieldType type, platform::TDateTime& value) {
  const std::string t = Trimmed(text);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail = 0;
  platform::TDateTime date = 0, time = 0;
  if (type == ftTime) {
    // Two items are hours and minutes, three include seconds. The extra %c catches a character
    // after the seconds: "12:30:15x" converts four items and is refused.
    const int n = std::sscanf(t.c_str(), "%d:%d:%d%c", &h, &mi, &s, &tail);
    if (n != 2 && n != 3) return false;
    if (!platform::TryEncodeTime(h, mi, n == 3 ? s : 0, 0, time)) return false;
    value = time;
    return true;
  }
  const int n = std::sscanf(t.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail);
  // Three items are a date alone, five add hours and minutes, six add seconds. Four would be an
  // hour without minutes and seven a stray character at the end, so both are refused.
  if (n != 3 && n != 5 && n != 6) return false;
  if (!platform::TryEncodeDate(y, mo, d, date)) return false;
  if (n > 3 && !platform::TryEncodeTime(h, mi, n == 6 ? s : 0, 0, time)) return false;
  // An ftDate field drops a time that was given, though it had to be valid; for other types a
  // missing time means midnight.
  value = type == ftDate ? date : platform::ComposeDateTime(date, time);
  return true;
}

// The stored form depends on the type: a 32-bit day number, 32-bit milliseconds within the day, or
// a double counting milliseconds for both together. Null reads as 0, which is also a possible
// value, so IsNull has to tell them apart.
platform::TDateTime TDateTimeField::AsDateTime() const {
  switch (DataType()) {
    case ftDate: {
      int32_t day = 0;
      if (!GetValue(day)) return 0;
      return platform::TimeStampToDateTime({.Time = 0, .Date = day});
    }
    case ftTime: {
      int32_t ms = 0;
      if (!GetValue(ms)) return 0;
      return platform::TimeStampToDateTime({.Time = ms, .Date = platform::kDateDelta});
    }
    default: {
      double msecs = 0;
      if (!GetValue(msecs)) return 0;
      return platform::TimeStampToDateTime(platform::MSecsToTimeStamp(msecs));
    }
  }
}

// Mirrors AsDateTime and must keep the same stored types. An ftDate field loses the time of day
// and an ftTime field the day.
void TDateTimeField::SetAsDateTime(platform::TDateTime value) {
  const platform::TTimeStamp stamp = platform::DateTimeToTimeStamp(value);
  switch (DataType()) {
    case ftDate:
      SetValue(stamp.Date);
      break;
    case ftTime:
      SetValue(stamp.Time);
      break;
    default:
      SetValue(platform::TimeStampToMSecs(stamp));
      break;
  }
}

std::string TDateTimeField::AsString() const {
  return IsNull() ? std::string() : DateTimeToText(AsDateTime(), DataType());
}

void TDateTimeField::SetAsString(const std::string& value) {
  if (Trimmed(value).empty()) {
    Clear();
    return;
  }
  platform::TDateTime dt = 0;
  if (!TextToDateTime(value, DataType(), dt)) DatabaseErrorFmt(kInvalidDateTime, value);
  SetAsDateTime(dt);
}

TVariant TDateTimeField::Value() const { return IsNull() ? TVariant{} : TVariant{AsDateTime()}; }

// ---- bytes ----

std::string TBinaryField::AsString() const {
  std::string buffer(DataSize(), '\0');
  if (!GetData(buffer.data())) return {};
  return buffer;
}

// Longer input is cut and shorter input padded with zeros, so a short value reads back at full
// length.
void TBinaryField::SetAsString(const std::string& value) {
  std::string buffer = value.substr(0, DataSize());
  buffer.resize(DataSize(), '\0');
  SetData(buffer.data());
}

// ---- blobs ----

int64_t TBlobField::BlobSize() const {
  if (DataSet() == nullptr) return 0;
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(const_cast<TBlobField&>(*this), bmRead);
  return stream == nullptr ? 0 : stream->Size();
}

std::string TBlobField::AsString() const {
  if (DataSet() == nullptr) return {};
  // A stored value that is null is empty: nothing to open. A value written
  // since the record was read may not have its flag yet.
  if (!Modified() && IsNull()) return {};
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(const_cast<TBlobField&>(*this), bmRead);
  if (stream == nullptr) return {};
  std::string value(static_cast<size_t>(stream->Size()), '\0');
  stream->Seek(0, soBeginning);
  // Cuts the result to the number of bytes read, in case the stream delivers fewer than its size
  // promised.
  value.resize(static_cast<size_t>(stream->Read(value.data(), static_cast<int64_t>(value.size()))));
  return value;
}

void TBlobField::SetAsString(const std::string& value) {
  if (DataSet() == nullptr) DatabaseErrorFmt(kNoDataSet, FieldName());
  // The stream is closed by its destructor on leaving the function, on the error path as well.
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(*this, bmWrite);
  // A value the dataset cannot take must not vanish without a word.
  if (stream == nullptr || stream->Write(value.data(), static_cast<int64_t>(value.size())) !=
                               static_cast<int64_t>(value.size()))
    DatabaseErrorFmt(kFieldReadOnly, DisplayName());
}

// Blobs show a fixed marker, while a memo shows one only for display and hands out its real text
// for editing. TextOf tests for null first, so an empty record shows no marker.
std::string TBlobField::GetText(bool) const { return "(Blob)"; }
std::string TMemoField::GetText(bool displayText) const { return displayText ? "(Memo)" : AsString(); }

// ---- factories ----

std::unique_ptr<TField> NewFieldOfType(TFieldType type, int size) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      return std::make_unique<TStringField>(size, type == ftFixedChar ? ftFixedChar : ftString);
    case ftSmallint:
      return std::make_unique<TSmallintField>();
    case ftInteger:
      return std::make_unique<TIntegerField>();
    case ftWord:
      return std::make_unique<TWordField>();
    case ftAutoInc:
      return std::make_unique<TAutoIncField>();
    case ftLargeint:
      return std::make_unique<TLargeintField>();
    case ftBoolean:
      return std::make_unique<TBooleanField>();
    case ftFloat:
      return std::make_unique<TFloatField>();
    case ftCurrency:
      return std::make_unique<TCurrencyField>();
    case ftBCD:
      return std::make_unique<TBCDField>(size);
    case ftDate:
      return std::make_unique<TDateField>();
    case ftTime:
      return std::make_unique<TTimeField>();
    case ftDateTime:
      return std::make_unique<TDateTimeField>();
    case ftBytes:
      return std::make_unique<TBytesField>(size);
    case ftVarBytes:
      return std::make_unique<TVarBytesField>(size);
    case ftMemo:
    case ftFmtMemo:
      return std::make_unique<TMemoField>();
    case ftGraphic:
      return std::make_unique<TGraphicField>();
    case ftBlob:
    case ftTypedBinary:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftOraBlob:
    case ftOraClob:
      return std::make_unique<TBlobField>(type);
    default:
      return nullptr;
  }
}

const char* FieldTypeName(TFieldType type) {
  // Indexed by the numeric value of TFieldType, so the names must stay in the order of that
  // enumeration; values past the end give "Unknown".
  static const char* const kNames[] = {
      "Unknown", "String", "Smallint", "Integer", "Word", "Boolean", "Float", "Currency", "BCD", "Date",
      "Time", "DateTime", "Bytes", "VarBytes", "AutoInc", "Blob", "Memo", "Graphic", "FmtMemo",
      "ParadoxOle", "DBaseOle", "TypedBinary", "Cursor", "FixedChar", "WideString", "Largeint", "ADT",
      "Array", "Reference", "DataSet", "OraBlob", "OraClob", "Variant", "Interface", "IDispatch", "Guid",
      "TimeStamp", "FMTBcd"};
  return type < std::size(kNames) ? kNames[type] : "Unknown";
}

// ---- definitions ----

TFieldDef& TFieldDefs::Add(std::string name, TFieldType type, int size, bool required) {
  TFieldDef def;
  def.Name = std::move(name);
  def.DataType = type;
  def.Size = size;
  def.Required = required;
  // Count() is taken before the definition is added, so numbering starts at 1. Names are not
  // checked for duplicates here.
  def.FieldNo = Count() + 1;
  // Matches the 32 digits that TextToBcd writes.
  def.Precision = type == ftBCD ? 32 : 0;
  items_.push_back(std::move(def));
  return items_.back();
}

// With duplicate names the first one wins; -1 means none. Find builds on this and raises an error
// instead.
int TFieldDefs::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (SameName(items_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

const TFieldDef& TFieldDefs::Find(std::string_view name) const {
  const int i = IndexOf(name);
  if (i < 0) DatabaseErrorFmt(kFieldNotFound, name);
  return items_[static_cast<size_t>(i)];
}

TIndexDef& TIndexDefs::Add(std::string name, std::string fields, uint8_t options) {
  items_.push_back({std::move(name), std::move(fields), options});
  return items_.back();
}

int TIndexDefs::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (SameName(items_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

// Prefers an index on exactly the wanted fields, in the same order, and otherwise takes the first
// longer one that starts with them. For "A;B" an index on "A;B;C" will do when none is on "A;B",
// but one on "B;A" never does. Descending and expression indexes are passed over; nullptr means no
// match or a blank list.
const TIndexDef* TIndexDefs::GetIndexForFields(std::string_view fields) const {
  const std::vector<std::string> wanted = SplitFieldNames(fields);
  if (wanted.empty()) return nullptr;
  const auto usable = [](const TIndexDef& def) { return (def.Options & (ixDescending | ixExpression)) == 0; };
  const auto prefixOf = [&](const TIndexDef& def, bool exact) {
    const std::vector<std::string> have = SplitFieldNames(def.Fields);
    // The length test also guards the loop below, which reads as many entries of have as there are
    // wanted fields.
    if (exact ? have.size() != wanted.size() : have.size() <= wanted.size()) return false;
    for (size_t i = 0; i < wanted.size(); ++i)
      if (!SameName(have[i], wanted[i])) return false;
    return true;
  };
  for (const TIndexDef& def : items_)
    if (usable(def) && prefixOf(def, true)) return &def;
  for (const TIndexDef& def : items_)
    if (usable(def) && prefixOf(def, false)) return &def;
  return nullptr;
}

}  // namespace data
