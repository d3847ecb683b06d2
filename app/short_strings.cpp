/*
 * Pads, trims, cases and quotes short texts without splitting a UTF-8 character. CharacterEnd
 * steps from one character to the next; CharacterCount counts those steps, while FitWidth stops
 * after a given number and reports how many it took, from which the three padding functions work
 * out their blanks. The remaining functions can go byte by byte, because what they look for is
 * ASCII or, in TrimTrailing, a lone byte or a whole two-byte sequence.
 */
#include "app/short_strings.h"

#include "platform/files.h"

namespace app {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The end of the character that starts at pos: a lead byte with as many of
// its continuation bytes as follow; any other byte stands alone.
size_t CharacterEnd(std::string_view text, size_t pos) {
  // pos must lie inside the text. The result is at least pos + 1, which is what ends the callers'
  // loops. For E2 82 followed by "a" the lead byte expects 3 bytes, but "a" continues nothing, so
  // the character ends at pos + 2.
  const unsigned char lead = static_cast<unsigned char>(text[pos]);
  size_t expected = 1;
  if (lead >= 0xC0 && lead <= 0xDF)
    expected = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    expected = 3;
  else if (lead >= 0xF0 && lead <= 0xF7)
    expected = 4;
  size_t end = pos + 1;
  while (end < text.size() && end - pos < expected &&
         IsContinuation(static_cast<unsigned char>(text[end])))
    ++end;
  return end;
}

// The text cut to its first width characters, and how many it kept.
std::string_view FitWidth(std::string_view text, size_t width, size_t& kept) {
  // kept never exceeds width, so callers can compute width - kept in unsigned arithmetic without
  // wrapping.
  size_t pos = 0;
  kept = 0;
  while (pos < text.size() && kept < width) {
    pos = CharacterEnd(text, pos);
    ++kept;
  }
  return text.substr(0, pos);
}

}  // namespace

size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size(); pos = CharacterEnd(text, pos)) ++count;
  return count;
}

void UpcaseInPlace(std::string& text) {
  // Bytes a to z never occur inside a multi-byte character.
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

std::string UpperCopy(std::string_view text) {
  std::string copy(text);
  UpcaseInPlace(copy);
  return copy;
}

std::string RepeatChar(size_t count, char character) { return std::string(count, character); }

std::string PadRight(std::string_view text, size_t width) {
  size_t kept = 0;
  std::string result(FitWidth(text, width, kept));
  result.append(width - kept, ' ');
  return result;
}

std::string PadLeft(std::string_view text, size_t width) {
  size_t kept = 0;
  const std::string_view fitted = FitWidth(text, width, kept);
  std::string result(width - kept, ' ');
  result.append(fitted);
  return result;
}

std::string PadCenter(std::string_view text, size_t width) {
  size_t kept = 0;
  const std::string_view fitted = FitWidth(text, width, kept);
  // Integer division puts the smaller half in front: "abcd" in a width of 9 leaves 5 blanks, 2
  // before and 3 after.
  const size_t before = (width - kept) / 2;
  std::string result(before, ' ');
  result.append(fitted);
  result.append(width - kept - before, ' ');
  return result;
}

std::string TrimTrailing(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    // A byte BF is dropped only behind C3. In E2 82 BF it belongs to another character, and the
    // loop stops there.
    const unsigned char last = static_cast<unsigned char>(text[end - 1]);
    if (last == ' ' || last == 0 || last == 0xFF) {
      --end;
    } else if (last == 0xBF && end >= 2 && static_cast<unsigned char>(text[end - 2]) == 0xC3) {
      end -= 2;  // U+00FF
    } else {
      break;
    }
  }
  return std::string(text.substr(0, end));
}

std::string BlanksToZeros(std::string_view text) {
  std::string copy(text);
  for (char& c : copy)
    if (c == ' ') c = '0';
  return copy;
}

std::string QuoteSqlText(std::string_view text) {
  std::string quoted;
  // The 8 extra bytes only spare a reallocation when there are few quotes; the string grows
  // further if it must.
  quoted.reserve(text.size() + 8);
  for (char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted;
}

std::string DateToYmdText(platform::TDateTime date) {
  int year = 0, month = 0, day = 0;
  platform::DecodeDate(date, year, month, day);
  return std::to_string(year) + '-' + std::to_string(month) + '-' + std::to_string(day);
}

std::string CommentFirstLine(std::string_view comment) {
  // With no match find gives npos and substr keeps the whole text. The two cuts together end the
  // text at whichever mark comes first.
  comment = comment.substr(0, comment.find('\n'));
  return std::string(comment.substr(0, comment.find('\r')));
}

std::string AttributeLetters(int32_t attribute) {
  std::string letters;
  if (attribute & platform::kAttrReadOnly) letters += 'R';
  if (attribute & platform::kAttrHidden) letters += 'H';
  if (attribute & platform::kAttrSystem) letters += 'S';
  if (attribute & platform::kAttrArchive) letters += 'A';
  return letters;
}

}  // namespace app
