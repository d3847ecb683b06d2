/*
 * Trims catalog names and checks them byte by byte; the check calls the trim to refuse a name that
 * still has blanks at its ends.
 */
#include "app/catalog_name.h"

#include "app/program_state.h"

namespace app {

std::string TrimCatalogName(std::string_view name) {
  size_t begin = 0, end = name.size();
  while (begin < end && static_cast<unsigned char>(name[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(name[end - 1]) <= ' ') --end;
  return std::string(name.substr(begin, end - begin));
}

bool IsValidCatalogName(std::string_view trimmed) {
  if (trimmed.empty() || trimmed.size() > kCatalogNameMaxLength) return false;
  if (trimmed.front() == '.' || trimmed.back() == '.') return false;  // "." and ".." too
  if (TrimCatalogName(trimmed).size() != trimmed.size()) return false;
  for (const char c : trimmed) {
    // Unsigned, so that the UTF-8 bytes of é (0xC3 0xA9) do not turn negative and fall below 0x20
    // where char is signed.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace app
