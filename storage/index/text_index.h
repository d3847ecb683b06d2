// Cutting texts into the words of a table's full-text index, and the small
// conversions of its word parameters.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/runtime/language_string_list.h"

namespace storage {

using TCharSet = std::array<uint8_t, 32>;  // bit c of byte c / 8, low bit first

// Longest word kept, in bytes; a longer word keeps its first whole
// characters that fit.
constexpr size_t kMaxTextWordLength = 60;

// Clears the list and fills it with the words of the first `length` bytes.
// Count mode: each word's object is its number of occurrences (at most
// 65,535); otherwise the 0-based position of its first kept byte. With
// `wildcard` a "*" belongs to the word even when it is a space character.
void SplitTextWords(const char* text, int32_t length, TLanguageStringList& words, const TCharSet& space,
                    const TCharSet& include, bool countMode, bool wildcard);
// The pieces between single blanks; no empty last piece.
void SplitOnBlanks(const std::string& text, std::vector<std::string>& pieces);
TCharSet TextToCharSet(const std::string& text);
// The characters of codes 1 to 255 in the set, in code order.
std::string CharSetToText(const TCharSet& set);
// Null lists are absent; entries compare position by position, ignoring
// case.
bool SameWordLists(uint16_t languageId, uint16_t sortId, const TLanguageStringList* a, const TLanguageStringList* b);

}  // namespace storage
