/*
 * Searches, replaces, trims, splits, pads and cuts byte strings that hold UTF-8 text, keeping no
 * state between calls. Finding, counting and replacing share one forward search that rejects hits
 * starting inside a character, so they agree on what a match is. Cuts to a byte count use the same
 * byte test and give up bytes rather than split a character.
 */
#include "storage/runtime/text_utils.h"

#include <cstring>

namespace storage {
namespace {

// Bytes after a character's first have the form 10xxxxxx: 0xA9 passes, while the lead byte 0xC3
// and ASCII do not.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte offset of the first occurrence at or after `from` that starts a
// character; npos when none.
size_t FindFrom(std::string_view search, std::string_view text, size_t from) {
  // The search must not be empty, which callers check first. A rejected hit advances one byte, not
  // the search's length, so an overlapping valid match is still found.
  while (true) {
    const size_t at = text.find(search, from);
    if (at == std::string_view::npos || !IsContinuationByte(text[at])) return at;
    from = at + 1;
  }
}

}  // namespace

size_t Utf8FitLength(std::string_view text, size_t maxBytes) {
  if (maxBytes >= text.size()) return text.size();
  // Here n is below the size, so text[n], the first byte left out, can be read. If it continues a
  // character, the cut backs up to that character's lead byte.
  size_t n = maxBytes;
  while (n > 0 && IsContinuationByte(text[n])) --n;
  return n;
}

int32_t TextPos(std::string_view search, std::string_view text) {
  if (search.empty() || text.empty()) return 0;
  const size_t at = FindFrom(search, text, 0);
  return at == std::string_view::npos ? 0 : static_cast<int32_t>(at + 1);
}

int32_t CountOccurrences(std::string_view search, std::string_view text) {
  if (search.empty()) return 0;
  int32_t count = 0;
  for (size_t at = FindFrom(search, text, 0); at != std::string_view::npos;
       at = FindFrom(search, text, at + search.size()))
    ++count;
  return count;
}

int32_t ReplacedLength(std::string_view search, std::string_view replacement,
                       std::string_view text) {
  const int32_t count = CountOccurrences(search, text);
  const int32_t length = static_cast<int32_t>(text.size());
  if (count == 0) return length;
  // The signed casts let a shorter replacement shrink the total: "ana" to "" in "banana" gives 6 +
  // 1 * (0 - 3) = 3.
  return length + count * (static_cast<int32_t>(replacement.size()) -
                           static_cast<int32_t>(search.size()));
}

std::string ReplaceAllText(std::string_view search, std::string_view replacement,
                           std::string_view text) {
  if (search.empty() || search == replacement) return std::string(text);
  std::string result;
  result.reserve(static_cast<size_t>(ReplacedLength(search, replacement, text)));
  size_t from = 0;
  for (size_t at = FindFrom(search, text, 0); at != std::string_view::npos;
       at = FindFrom(search, text, from)) {
    result.append(text.substr(from, at - from));
    result.append(replacement);
    // Continuing behind the match in the source text means inserted replacements are never
    // searched again.
    from = at + search.size();
  }
  result.append(text.substr(from));
  return result;
}

char* TrimCharLeft(char* text, char character) {
  size_t skip = 0;
  while (text[skip] != '\0' && text[skip] == character) ++skip;
  // The ranges can overlap, hence memmove; the extra byte carries the terminator along.
  if (skip > 0) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
  return text;
}

char* TrimCharRight(char* text, char character) {
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == character) --n;
  text[n] = '\0';
  return text;
}

char* TrimCharBothEnds(char* text, char character) {
  return TrimCharRight(TrimCharLeft(text, character), character);
}

std::string RemoveLineBreaks(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') result += c;
  return result;
}

void SplitAtDelimiter(std::string& text, std::string_view delimiter, std::string& head) {
  // An empty delimiter counts as absent, so the whole text goes to head.
  const size_t at = delimiter.empty() ? std::string::npos : text.find(delimiter);
  if (at == std::string::npos) {
    head = text;
    text.clear();
    return;
  }
  head = text.substr(0, at);
  text.erase(0, at + delimiter.size());
}

std::string PadLeftText(std::string_view text, size_t width, char fill) {
  if (text.size() >= width) return std::string(text);
  return std::string(width - text.size(), fill) + std::string(text);
}

std::string LeftChars(std::string_view text, size_t n) {
  return std::string(text.substr(0, Utf8FitLength(text, n)));
}

std::string RightChars(std::string_view text, size_t n) {
  if (n >= text.size()) return std::string(text);
  // Moving the start forward can return fewer than n bytes, but never more.
  size_t start = text.size() - n;
  while (start < text.size() && IsContinuationByte(text[start])) ++start;
  return std::string(text.substr(start));
}

int32_t LastTextPos(std::string_view search, std::string_view text) {
  if (search.empty()) return 0;
  const size_t at = text.rfind(search);
  return at == std::string_view::npos ? 0 : static_cast<int32_t>(at + 1);
}

std::string TrimBlanks(std::string_view text) {
  size_t begin = 0;
  // The unsigned casts keep UTF-8 bytes above 0x7F from comparing as negative and being trimmed as
  // blanks.
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

}  // namespace storage
