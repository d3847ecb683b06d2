// The default word parameters of a table's full-text index: the stop words
// and the two character sets that apply while a table has no parameter pages
// of its own.
#pragma once

#include "storage/cursor/data_cursor.h"

namespace storage {

// Codes 1 to 32 and * + , - . / : ; < = > \ and the grave accent.
bool IsDefaultSpaceChar(uint8_t c);
TCharSet DefaultSpaceChars();
// Letters, digits, "_" and the codes 128 to 254.
TCharSet DefaultIncludeChars();
// The 22 default stop words into the list; both sets replaced.
void SetDefaultTextIndexParams(TLanguageStringList& stopWords, TCharSet& space, TCharSet& include);

inline bool CharSetHas(const TCharSet& set, uint8_t c) { return (set[c / 8] >> (c % 8) & 1) != 0; }
inline void CharSetAdd(TCharSet& set, uint8_t c) { set[c / 8] = static_cast<uint8_t>(set[c / 8] | 1 << (c % 8)); }
inline bool CharSetEmpty(const TCharSet& set) {
  for (uint8_t b : set)
    if (b != 0) return false;
  return true;
}

}  // namespace storage
