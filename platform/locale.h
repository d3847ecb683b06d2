// Locale-aware text comparison and case mapping on UTF-8 text, keyed by the
// locale identifiers the engine stores in its tables: a 16-bit language id in
// the low half and a 16-bit sort id in the high half.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

using TLocaleId = uint32_t;

constexpr uint16_t LanguageOfLocale(TLocaleId locale) { return static_cast<uint16_t>(locale & 0xFFFF); }
constexpr uint16_t SortOfLocale(TLocaleId locale) { return static_cast<uint16_t>(locale >> 16); }

// The collation locale name behind a locale identifier ("de_DE@collation=phonebook"),
// or an empty text when the identifier is not one this program knows.
std::string IcuLocaleName(TLocaleId locale);

// True when texts can be compared and mapped under the locale. Language 0 is
// the engine's own byte order and never a locale of its own.
bool IsValidLocale(TLocaleId locale);

// -1, 0 or 1 as `a` sorts before, equal to or after `b`; -2 when the locale
// is not valid. Accents never count; case counts unless `ignoreCase`.
// Punctuation and symbols count like letters.
int CompareLocaleStrings(TLocaleId locale, std::string_view a, std::string_view b, bool ignoreCase);

// Upper- or lower-cases `length` bytes of UTF-8 in place, character by
// character under the locale. A character whose counterpart has another byte
// length, and any byte that is not part of a well-formed character, stays as
// it is, so the text keeps its byte length. Does nothing for an invalid locale.
void MapLocaleCase(TLocaleId locale, char* text, size_t length, bool upper);

// The Western European case mapping of the engine's own order: ASCII
// letters, the Latin-1 letters (à↔À ... þ↔Þ), ÿ↔Ÿ, š↔Š, œ↔Œ and ž↔Ž map;
// every other character and every stray byte stays as it is.
void MapWesternCase(char* text, size_t length, bool upper);

// The text cut to at most `bytes` bytes, never inside a UTF-8 character.
std::string CutUtf8(std::string_view text, size_t bytes);

}  // namespace platform
