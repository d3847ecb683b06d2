/*
 * Throws the dataset layer's errors, filling in the message template first where one is given.
 */
#include "data/database_error.h"

namespace data {

void DatabaseError(std::string_view message) { throw EDatabaseError(std::string(message)); }

std::string FormatMessage(std::string_view format, std::string_view a, std::string_view b) {
  std::string out;
  int used = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    // Once both arguments are used, a further %s is copied as it stands.
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && used < 2) {
      out += used++ == 0 ? a : b;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

void DatabaseErrorFmt(std::string_view format, std::string_view a, std::string_view b) {
  throw EDatabaseError(FormatMessage(format, a, b));
}


}  // namespace data
