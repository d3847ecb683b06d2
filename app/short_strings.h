#pragma once

// Small helpers on short texts: fixed-column lines of text reports, volume
// labels and their aliases, archive names and SQL text. Texts are UTF-8;
// lengths and widths count characters, and a text is only ever cut between
// two characters. A byte that starts no well-formed character counts as one
// character of its own. None of these fails.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/date_time.h"

namespace app {

// The letters a to z become A to Z; every other character stays.
void UpcaseInPlace(std::string& text);
std::string UpperCopy(std::string_view text);
// The first line of a comment: cut at the first line feed, then at the
// first carriage return.
std::string CommentFirstLine(std::string_view comment);
// The letters of the attributes set, in the order R H S A.
std::string AttributeLetters(int32_t attribute);

// count copies of the character.
std::string RepeatChar(size_t count, char character);

// Left-justified, right-justified or centred in a width of characters; a
// longer text is cut to its first width characters in all three. Centring
// puts the odd blank on the right.
std::string PadRight(std::string_view text, size_t width);
std::string PadLeft(std::string_view text, size_t width);
std::string PadCenter(std::string_view text, size_t width);

// Without the trailing run of blanks, NULs and characters of code 255 (ÿ,
// or a lone byte 255).
std::string TrimTrailing(std::string_view text);

// Every blank becomes the digit 0 (volume-label aliases).
std::string BlanksToZeros(std::string_view text);

// For use between double quotes in SQL text: each double quote doubled,
// nothing else changed, and the result never cut.
std::string QuoteSqlText(std::string_view text);

// "2003-10-7": year, month and day without leading zeros.
std::string DateToYmdText(platform::TDateTime date);

// The number of characters in the text, as the widths above count them.
size_t CharacterCount(std::string_view text);

}  // namespace app
