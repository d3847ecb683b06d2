/*
 * Turns a field's value into the text a control displays, and reports errors raised by data
 * access. FieldDisplayText picks a formatter by data type: numbers leave from the first switch,
 * while dates without a picture of their own go on to the second, which supplies default formats.
 */
#include "ui/db_field_text.h"

#include <QString>

#include "data/database_error.h"
#include "ui/display_format.h"
#include "ui/message_box.h"

namespace ui {

std::string FieldDisplayText(const data::TField& field, std::string_view picture) {
  // A field with its own text handler decides alone, even over the control's picture. After that,
  // null gives an empty text rather than a formatted zero.
  if (field.OnGetText) return field.DisplayText();
  if (field.IsNull()) return {};
  const std::string mask(picture.empty() ? std::string_view(field.DisplayFormat()) : picture);
  switch (field.DataType()) {
    case data::ftSmallint:
    case data::ftInteger:
    case data::ftWord:
    case data::ftAutoInc:
    case data::ftLargeint:
      return mask.empty() ? field.AsString() : FormatInteger(mask, field.AsLargeInt());
    case data::ftBCD: {
      if (mask.empty()) return field.AsString();
      // Whole numbers stay exact beyond the 15 digits of a double.
      const std::string text = field.AsString();
      // "1200" holds only digits and takes the integer route; the point in "12.50" sends it to
      // FormatFloat.
      if (text.find_first_not_of("-0123456789") == std::string::npos) return FormatInteger(mask, field.AsLargeInt());
      return FormatFloat(mask, field.AsFloat());
    }
    case data::ftFloat:
    case data::ftCurrency:
      return mask.empty() ? field.AsString() : FormatFloat(mask, field.AsFloat());
    case data::ftDate:
    case data::ftTime:
    case data::ftDateTime:
      // A control's own picture speaks the picture language, not the
      // display formats.
      if (!picture.empty()) return FormatDatePicture(picture, field.AsDateTime());
      break;
    default:
      break;
  }
  // For dates the picture is empty here, so mask holds the field's DisplayFormat, or nothing when
  // the default applies.
  switch (field.DataType()) {
    case data::ftDate:
      return FormatDateTime(mask.empty() ? FormatSettings().ShortDateFormat : mask, field.AsDateTime());
    case data::ftTime:
      return FormatDateTime(mask.empty() ? FormatSettings().LongTimeFormat : mask, field.AsDateTime());
    case data::ftDateTime:
      return FormatDateTime(mask.empty() ? "c" : mask, field.AsDateTime());
    default:
      return field.DisplayText();
  }
}

void HandleDataError(const std::exception& error) {
  // EAbort ends an operation without a message to the user.
  if (dynamic_cast<const data::EAbort*>(&error) != nullptr) return;
  ShowError(QString::fromStdString(error.what()));
}

}  // namespace ui
