/*
 * Builds the message by filling the first %s; a format without one is thrown unchanged.
 */
#include "platform/convert_error.h"

namespace platform {

void RaiseConvertError(std::string_view format, std::string_view text) {
  std::string message(format);
  if (size_t at = message.find("%s"); at != std::string::npos) message.replace(at, 2, text);
  throw EConvertError(message);
}

}  // namespace platform
