#pragma once

// The dataset layer's failures: EDatabaseError carries one of the platform's
// database messages (or a component's own), EAbort ends an operation
// silently (a handler chose to abort; nothing is shown).

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/abort.h"

namespace data {

class EDatabaseError : public std::runtime_error {
 public:
  explicit EDatabaseError(const std::string& message) : std::runtime_error(message) {}
};

// The silent abort is the platform's, so an abort raised in the engine and
// one raised by a dataset handler are one and the same.
using platform::Abort;
using platform::EAbort;

// The platform's messages.
inline constexpr std::string_view kNotEditing = "Dataset not in edit or insert mode";
inline constexpr std::string_view kDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr std::string_view kDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr std::string_view kDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr std::string_view kDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr std::string_view kFieldNotFound = "Field '%s' not found";
inline constexpr std::string_view kFieldRequired = "Field '%s' must have a value";
inline constexpr std::string_view kFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr std::string_view kFieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr std::string_view kDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr std::string_view kRecordNotFound = "Record not found";
inline constexpr std::string_view kCircularDataLink = "Circular data links are not allowed.";
inline constexpr std::string_view kInvalidBoolValue = "'%s' is not a valid boolean value";
inline constexpr std::string_view kInvalidDateTime = "'%s' is not a valid date and time";
inline constexpr std::string_view kInvalidBcd = "'%s' is not a valid BCD value";
inline constexpr std::string_view kNoDataSet = "Field '%s' has no dataset";
inline constexpr std::string_view kDeleteRecordQuestion = "Delete record?";

[[noreturn]] void DatabaseError(std::string_view message);
// Each %s of `format` in turn takes the next argument.
std::string FormatMessage(std::string_view format, std::string_view a, std::string_view b = {});
[[noreturn]] void DatabaseErrorFmt(std::string_view format, std::string_view a, std::string_view b = {});

}  // namespace data
