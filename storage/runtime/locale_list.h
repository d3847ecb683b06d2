// Locale identifiers and the engine's list of language names, by which SQL
// names a table's language and sort order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace storage {

// One row of the locale list; a row's position is its row number.
struct TLocaleListRow {
  const char* Name;
  uint16_t LanguageId;  // 0: "ANSI Standard", the engine's own byte order
};

// The 99 languages in row order.
std::span<const TLocaleListRow> LocaleList();

// The German rows, the only ones that also offer the phone-book order.
constexpr int kFirstGermanRow = 48;
constexpr int kLastGermanRow = 52;

constexpr uint16_t kSortDefault = 0;
constexpr uint16_t kSortGermanPhoneBook = 1;

// Sort id in the high 16 bits, language id in the low 16 bits.
constexpr uint32_t MakeLocaleId(uint16_t languageId, uint16_t sortId) {
  return static_cast<uint32_t>(sortId) << 16 | languageId;
}

// Sub-language in bits 10 and up, the low 8 bits of the primary language below.
constexpr uint16_t MakeLanguageId(uint16_t primaryLanguage, uint16_t subLanguage) {
  return static_cast<uint16_t>((static_cast<uint32_t>(subLanguage) * 1024 + (primaryLanguage & 0xFF)) & 0x3FFFF);
}

// True when texts can be compared and mapped under the locale.
bool IsLocaleInstalled(uint32_t locale);

struct TSortName {
  std::string Name;
  uint16_t SortId;
};

// Language names compare without regard to case.
bool IsLanguageName(std::string_view name);
// The language id of the first row with that name; 0 when none.
uint16_t LanguageIdOfName(std::string_view name);
// "Default Order", and "German Phone Book Order" for the German rows.
std::vector<TSortName> SortNamesOfLanguage(int row);
// A language id that no row carries offers "Default Order" only.
bool IsSortName(uint16_t languageId, std::string_view name);
// 0 when the name is not offered for the language.
uint16_t SortIdOfName(uint16_t languageId, std::string_view name);

}  // namespace storage
