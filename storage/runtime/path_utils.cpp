/*
 * Splits, trims and joins names as plain text; apart from the `exists` callback of the
 * temporary-name search, nothing here looks at the disk. The extension rules share one helper that
 * finds the last '.' after the last separator, and extensions are passed with their '.'. Most of
 * the separator functions trim blanks first and return a new string, so they can be chained.
 */
#include "storage/runtime/path_utils.h"

#include <unistd.h>

#include <cstdlib>

#include "storage/runtime/text_utils.h"

namespace storage {
namespace {

// Folds only a-z; other bytes, UTF-8 letters included, must match exactly. The size check also
// keeps b[i] in range.
bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Offset of the name's extension ('.' included); npos when it has none.
size_t ExtensionStart(std::string_view name) {
  // In "data.v2/Cust" the last '.' is at 4 and the last separator at 7, so the '.' belongs to the
  // folder and the name has no extension. A name like ".dat" is all extension.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return dot;
  const size_t separator = name.rfind(kPathDelimiter);
  if (separator != std::string_view::npos && separator > dot) return std::string_view::npos;
  return dot;
}

}  // namespace

std::string SlashesToBackslashes(std::string_view text) { return std::string(text); }

// Only the last extension goes: "a.b.dat" becomes "a.b".
std::string StripFileExt(std::string_view name, std::string_view extension) {
  const size_t dot = ExtensionStart(name);
  if (dot != std::string_view::npos &&
      (extension.empty() || SameTextIgnoringCase(name.substr(dot), extension)))
    return std::string(name.substr(0, dot));
  return std::string(name);
}

std::string ExtractBareName(std::string_view path, std::string_view extension) {
  // Cutting at ':' as well turns "C:Cust.DAT" into "Cust.DAT" before the extension is looked at.
  const size_t cut = path.find_last_of(":/");
  return StripFileExt(cut == std::string_view::npos ? path : path.substr(cut + 1), extension);
}

std::string ForceFileExt(std::string_view name, std::string_view oldExtension,
                         std::string_view newExtension) {
  // Trimming comes first, or the blank after " Cust.DAT " would count as part of the extension and
  // the match would fail.
  std::string result = TrimBlanks(name);
  const size_t dot = ExtensionStart(result);
  const std::string_view current =
      dot == std::string::npos ? std::string_view() : std::string_view(result).substr(dot);
  // The npos test matters when oldExtension is empty: a name without an extension then matches it,
  // and resize(npos) would throw.
  if (SameTextIgnoringCase(current, oldExtension) && dot != std::string::npos)
    result.resize(dot);
  return result + std::string(newExtension);
}

std::string AddTrailingBackslash(std::string_view path) {
  std::string result = TrimBlanks(path);
  // An empty path stays empty; adding a separator would turn it into the root folder.
  if (!result.empty() && result.back() != kPathDelimiter) result += kPathDelimiter;
  return result;
}

// Removes one separator at most: "a//" becomes "a/", and "/" becomes empty.
std::string RemoveTrailingBackslash(std::string_view path) {
  std::string result = TrimBlanks(path);
  if (!result.empty() && result.back() == kPathDelimiter) result.pop_back();
  return result;
}

std::string RemoveLeadingBackslash(std::string_view path) {
  std::string result = TrimBlanks(path);
  if (!result.empty() && result.front() == kPathDelimiter) result.erase(0, 1);
  return result;
}

std::string TrimTrailingBackslashes(std::string_view path) {
  std::string result = TrimBlanks(path);
  while (!result.empty() && result.back() == kPathDelimiter) result.pop_back();
  return result;
}

std::string TrimLeadingBackslashes(std::string_view path) {
  std::string result = TrimBlanks(path);
  const size_t first = result.find_first_not_of(kPathDelimiter);
  // A text of separators only has no other character to find and is erased whole.
  result.erase(0, first == std::string::npos ? result.size() : first);
  return result;
}

std::string TrimBackslashes(std::string_view path) {
  return TrimTrailingBackslashes(TrimLeadingBackslashes(path));
}

bool HasPathOrDrive(std::string_view name) {
  return name.empty() || name.find(':') != std::string_view::npos ||
         name.find(kPathDelimiter) != std::string_view::npos;
}

std::string UniqueTempFileName(std::string_view folder, std::string_view extension,
                               const std::function<bool(const std::string&)>& exists) {
  // A thread id of 1234567 gives the tag "12345", so threads can share a tag; the `exists` test is
  // what tells their names apart.
  const std::string tag = std::to_string(std::llabs(static_cast<long long>(gettid()))).substr(0, 5);
  const std::string prefix = AddTrailingBackslash(folder) + tag;
  // Ends only when `exists` answers false. No file is created here, so until the caller creates
  // it, another call can return the same name.
  for (unsigned long long n = 0;; ++n) {
    std::string candidate = prefix + std::to_string(n) + std::string(extension);
    if (!exists(candidate)) return candidate;
  }
}

}  // namespace storage
