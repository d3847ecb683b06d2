// Conversion of a value from one field type to another, in place on a value
// buffer: INSERT and UPDATE constants, CAST, IF, IFNULL and COALESCE
// results, and field data copied by a restructure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "storage/expressions/field_types.h"

namespace storage {

// The buffer holds the source value on entry and the destination value on
// return, the rest of it zero. False when the value does not convert; the
// buffer then holds the destination's failure value (0, an empty string, an
// all-zero BCD record, or date-time value 0 for date, time and timestamp),
// or only zeros when the pair of types has no conversion at all. A BLOB or
// untyped source is left untouched (True): callers copy BLOB values. Never
// raises. sourceScale is not used.
bool ConvertFieldValue(uint8_t sourceType, size_t sourceSize, uint8_t sourceScale,
                       uint8_t destType, size_t destSize, uint8_t destScale, TValueSpan buffer);

// For a date, time or timestamp type, replaces the zero-terminated text in
// the buffer by the stored value read with the type's fixed text form;
// False (and the failure value) when the text does not read. Any other
// type: True, buffer unchanged.
bool TextToStoredDateTime(TValueSpan buffer, uint8_t type);

// Whether a field default, minimum or maximum text suits the type. An empty
// text always does; dates, times and timestamps also take CURRENT_DATE,
// CURRENT_TIME and CURRENT_TIMESTAMP as their type allows.
bool IsValidFieldValueText(std::string_view text, uint8_t type);

}  // namespace storage
