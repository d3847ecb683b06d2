// The platform's text-conversion failure: raised by the number and date
// readers when a text is not what they expect, and by the engine's fixed
// text forms. It is not an engine error and carries no engine code.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

// Throws EConvertError with `format`'s single %s replaced by `text`.
[[noreturn]] void RaiseConvertError(std::string_view format, std::string_view text);

}  // namespace platform
