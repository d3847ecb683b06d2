/*
 * Compares text, changes case and builds byte order maps for a language and sort id. Language 0
 * takes a separate path that needs no locale: western case mapping and plain byte order, while
 * other languages go to the platform's locale functions. Collation maps come from a process-wide
 * cache when one has been created and are otherwise built for each call.
 */
#include "storage/runtime/locale_collation.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "platform/locale.h"
#include "storage/runtime/locale_list.h"

namespace storage {
namespace {

TLanguageCharMapsList* gCollationMaps = nullptr;

void MapCase(uint16_t languageId, uint16_t sortId, char* text, size_t length, bool upper) {
  if (languageId == 0)
    platform::MapWesternCase(text, length, upper);
  else
    platform::MapLocaleCase(MakeLocaleId(languageId, sortId), text, length, upper);
}

// Compares `count` bytes as unsigned values; the count is a full size so
// texts longer than 65,535 bytes compare right.
int CompareBytes(const char* a, const char* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // Plain char may be signed, which would sort bytes from 0x80 up before ASCII.
    const auto byteA = static_cast<unsigned char>(a[i]);
    const auto byteB = static_cast<unsigned char>(b[i]);
    if (byteA != byteB) return byteA > byteB ? 1 : -1;
  }
  return 0;
}

// A zero-filled copy of `text`, upper-cased, with room for `length` bytes.
std::string UpperCopy(const char* text, size_t length) {
  const size_t size = length == 0 ? std::strlen(text) : strnlen(text, length);
  // The zero fill lets a caller compare `length` bytes even when the text is shorter: "ab" with
  // length 5 gives A, B and four zeros.
  std::string copy(std::max(size, length) + 1, '\0');
  std::memcpy(copy.data(), text, size);
  platform::MapWesternCase(copy.data(), size, true);
  return copy;
}

// Fills the map with byte values in ascending collation order, so the index is the rank and the
// entry is the byte. Language 0 and locales the platform does not know keep plain byte order.
void BuildMap(uint16_t languageId, uint16_t sortId, uint8_t* map) {
  std::iota(map, map + kCollationMapSize, 0);
  if (languageId == 0 || !platform::IsValidLocale(MakeLocaleId(languageId, sortId))) return;
  // Characters the locale ranks equal keep their byte order.
  std::stable_sort(map, map + kCollationMapSize, [&](uint8_t a, uint8_t b) {
    return CompareLocaleChar(languageId, sortId, static_cast<char>(a), static_cast<char>(b)) < 0;
  });
}

}  // namespace

int CompareLocaleText(uint16_t languageId, uint16_t sortId, const char* a, const char* b, size_t length,
                      bool ignoreCase) {
  if (languageId != 0) {
    const size_t sizeA = length == 0 ? std::strlen(a) : strnlen(a, length);
    const size_t sizeB = length == 0 ? std::strlen(b) : strnlen(b, length);
    return platform::CompareLocaleStrings(MakeLocaleId(languageId, sortId), {a, sizeA}, {b, sizeB}, ignoreCase);
  }
  // The whole-text compare takes A's terminating zero in, so a prefix sorts first.
  if (ignoreCase) {
    const std::string upperA = UpperCopy(a, length);
    const std::string upperB = UpperCopy(b, length);
    // For "ab" against "abc" three bytes are compared, and A's zero against C gives -1. When B is
    // the shorter one, its own zero differs from A's byte and ends the compare before B's copy
    // runs out.
    return CompareBytes(upperA.c_str(), upperB.c_str(), length == 0 ? std::strlen(upperA.c_str()) + 1 : length);
  }
  return CompareBytes(a, b, length == 0 ? std::strlen(a) + 1 : length);
}

int CompareLocaleChar(uint16_t languageId, uint16_t sortId, char a, char b) {
  auto byteA = static_cast<unsigned char>(a);
  auto byteB = static_cast<unsigned char>(b);
  // Language 0 ignores case here, so 'a' equals 'A'. Other languages rank two ASCII characters by
  // the locale with case counted; if either byte is zero or at least 0x80, the byte values decide.
  if (languageId == 0) {
    char textA[2] = {a, 0};
    char textB[2] = {b, 0};
    platform::MapWesternCase(textA, 1, true);
    platform::MapWesternCase(textB, 1, true);
    byteA = static_cast<unsigned char>(textA[0]);
    byteB = static_cast<unsigned char>(textB[0]);
  } else if (byteA != 0 && byteA < 0x80 && byteB != 0 && byteB < 0x80) {
    return platform::CompareLocaleStrings(MakeLocaleId(languageId, sortId), {&a, 1}, {&b, 1}, false);
  }
  return byteA == byteB ? 0 : byteA > byteB ? 1 : -1;
}

void MapUpperCase(uint16_t languageId, uint16_t sortId, char* text) {
  MapCase(languageId, sortId, text, std::strlen(text), true);
}

void MapLowerCase(uint16_t languageId, uint16_t sortId, char* text) {
  MapCase(languageId, sortId, text, std::strlen(text), false);
}

// Maps the string's full size, including anything after an embedded zero, where the char pointer
// overload stops at the first zero.
void MapUpperCase(uint16_t languageId, uint16_t sortId, std::string& text) {
  MapCase(languageId, sortId, text.data(), text.size(), true);
}

void MapLowerCase(uint16_t languageId, uint16_t sortId, std::string& text) {
  MapCase(languageId, sortId, text.data(), text.size(), false);
}

void GetCollationMap(uint16_t languageId, uint16_t sortId, uint8_t* map) {
  if (gCollationMaps != nullptr)
    gCollationMaps->GetMap(languageId, sortId, map);
  else
    BuildMap(languageId, sortId, map);
}

void TLanguageCharMapsList::GetMap(uint16_t languageId, uint16_t sortId, uint8_t* map) {
  // Held through the build as well, so two threads asking for the same new pair build its map
  // once.
  std::lock_guard<std::mutex> guard(Lock);
  for (const auto& entry : Maps) {
    if (entry->LanguageId == languageId && entry->SortId == sortId) {
      // The caller gets a copy, so a later Clear cannot take the map away from under it.
      std::memcpy(map, entry->Map, kCollationMapSize);
      return;
    }
  }
  auto entry = std::make_unique<TEntry>();
  entry->LanguageId = languageId;
  entry->SortId = sortId;
  BuildMap(languageId, sortId, entry->Map);
  std::memcpy(map, entry->Map, kCollationMapSize);
  // Added only once the map is complete, so an exception while building leaves no half-filled
  // entry in the cache.
  Maps.push_back(std::move(entry));
}

void TLanguageCharMapsList::Clear() {
  std::lock_guard<std::mutex> guard(Lock);
  Maps.clear();
}

size_t TLanguageCharMapsList::Count() {
  std::lock_guard<std::mutex> guard(Lock);
  return Maps.size();
}

void CreateCollationMapCache() {
  // A second call keeps the existing cache and its maps.
  if (gCollationMaps == nullptr) gCollationMaps = new TLanguageCharMapsList;
}

void FreeCollationMapCache() {
  delete gCollationMaps;
  // With the pointer null again, GetCollationMap goes back to building maps directly, and the
  // cache can be created anew.
  gCollationMaps = nullptr;
}

}  // namespace storage
