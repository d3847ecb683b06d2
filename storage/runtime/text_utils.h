// Text routines behind the engine's string functions and names. Text is
// UTF-8 bytes: lengths and positions count bytes, and no routine that cuts a
// text to a byte count cuts inside a character.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace storage {

// The longest prefix of at most maxBytes bytes that ends on a character
// boundary.
size_t Utf8FitLength(std::string_view text, size_t maxBytes);

// Zero-terminated texts (values of expression nodes and record fields).

// 1-based byte position of the first occurrence; 0 when absent or when
// either text is empty. A match never starts inside a character.
int32_t TextPos(std::string_view search, std::string_view text);
// Non-overlapping occurrences, left to right; 0 for an empty search.
int32_t CountOccurrences(std::string_view search, std::string_view text);
int32_t ReplacedLength(std::string_view search, std::string_view replacement,
                       std::string_view text);
std::string ReplaceAllText(std::string_view search, std::string_view replacement,
                           std::string_view text);

// In place on a zero-terminated text; each returns `text`.
char* TrimCharLeft(char* text, char character);
char* TrimCharRight(char* text, char character);
char* TrimCharBothEnds(char* text, char character);

// A copy without CR and LF.
std::string RemoveLineBreaks(std::string_view text);

// Frees a block taken with std::malloc or std::realloc and clears the
// variable; a null variable is left alone.
template <class T>
void DisposeBuffer(T*& buffer) {
  if (buffer != nullptr) {
    std::free(buffer);
    buffer = nullptr;
  }
}

// Short strings (names and paths).

// With the delimiter in text: head := the part before its first
// occurrence, text := the part after it. Without: head := text, text := "".
void SplitAtDelimiter(std::string& text, std::string_view delimiter, std::string& head);
std::string PadLeftText(std::string_view text, size_t width, char fill);
std::string LeftChars(std::string_view text, size_t n);
std::string RightChars(std::string_view text, size_t n);
// 1-based position of the last occurrence, by plain byte comparison.
int32_t LastTextPos(std::string_view search, std::string_view text);

// Blanks and control characters removed from both ends.
std::string TrimBlanks(std::string_view text);

}  // namespace storage
