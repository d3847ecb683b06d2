// Text comparison, case mapping and collation maps under a table's language
// and sort id. Language 0 is the engine's own order: plain bytes, with the
// Western European case mapping. Every other language goes through the
// platform's locale functions. Texts are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace storage {

// -1, 0 or 1 as `a` sorts before, equal to or after `b`; -2 when a named
// language's locale cannot compare. `length` 0 compares the whole
// zero-terminated texts; otherwise the first `length` bytes of each.
int CompareLocaleText(uint16_t languageId, uint16_t sortId, const char* a, const char* b, size_t length,
                      bool ignoreCase);

// Compares two single bytes. Language 0 ignores case; a named language
// counts case, ranks the bytes 1-127 as one-character texts and puts the
// bytes 128-255, never a whole UTF-8 character, after them in byte order.
int CompareLocaleChar(uint16_t languageId, uint16_t sortId, char a, char b);
inline int LocaleCharCompare(uint16_t languageId, uint16_t sortId, char a, char b) {
  return CompareLocaleChar(languageId, sortId, a, b);
}

// Upper- or lower-cases a zero-terminated text (or a whole string) in
// place; the byte length never changes.
void MapUpperCase(uint16_t languageId, uint16_t sortId, char* text);
void MapLowerCase(uint16_t languageId, uint16_t sortId, char* text);
void MapUpperCase(uint16_t languageId, uint16_t sortId, std::string& text);
void MapLowerCase(uint16_t languageId, uint16_t sortId, std::string& text);

// The collation map: entry k is the byte of rank k, so entry 0 is the lowest
// and entry 255 the highest character; the identity for language 0. It only
// serves to find the lowest and highest characters for key bounds.
constexpr size_t kCollationMapSize = 256;
void GetCollationMap(uint16_t languageId, uint16_t sortId, uint8_t* map);

// The process-wide cache of collation maps; a map is built at most once per
// language and sort while the cache lives.
class TLanguageCharMapsList {
 public:
  void GetMap(uint16_t languageId, uint16_t sortId, uint8_t* map);
  void Clear();
  size_t Count();

 private:
  struct TEntry {
    uint16_t LanguageId;
    uint16_t SortId;
    uint8_t Map[kCollationMapSize];
  };

  std::mutex Lock;
  std::vector<std::unique_ptr<TEntry>> Maps;
};

// Made and freed with the engine library; GetCollationMap builds without
// caching while there is none.
void CreateCollationMapCache();
void FreeCollationMapCache();

}  // namespace storage
