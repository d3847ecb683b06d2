/*
 * Compares and case-maps UTF-8 text by numeric locale id. IcuLocaleName turns an id into an ICU
 * locale name, on which both the cached collators behind IsValidLocale and CompareLocaleStrings
 * and the case mapping in MapLocaleCase rest. MapWesternCase works without ICU or a locale, from
 * fixed byte rules. Both mappers change text in place and so must keep its byte length, while
 * CutUtf8 shortens text without splitting a character.
 */
#include "platform/locale.h"

#include <unicode/ucasemap.h>
#include <unicode/ucol.h>
#include <unicode/utf8.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {
namespace {

struct TLocaleName {
  uint16_t languageId;
  const char* name;
};

// The languages a table can carry, by their stored language id.
constexpr TLocaleName kLocaleNames[] = {
    {1078, "af_ZA"},  {1052, "sq_AL"},  {1025, "ar_SA"},  {2049, "ar_IQ"},  {3073, "ar_EG"},
    {4097, "ar_LY"},  {5121, "ar_DZ"},  {6145, "ar_MA"},  {7169, "ar_TN"},  {8193, "ar_OM"},
    {9217, "ar_YE"},  {10241, "ar_SY"}, {11265, "ar_JO"}, {12289, "ar_LB"}, {13313, "ar_KW"},
    {14337, "ar_AE"}, {15361, "ar_BH"}, {16385, "ar_QA"}, {1069, "eu_ES"},  {1059, "be_BY"},
    {1026, "bg_BG"},  {1027, "ca_ES"},  {1050, "hr_HR"},  {1029, "cs_CZ"},  {1030, "da_DK"},
    {1043, "nl_NL"},  {2067, "nl_BE"},  {1033, "en_US"},  {2057, "en_GB"},  {3081, "en_AU"},
    {4105, "en_CA"},  {5129, "en_NZ"},  {6153, "en_IE"},  {7177, "en_ZA"},  {8201, "en_JM"},
    {9225, "en_029"}, {10249, "en_BZ"}, {11273, "en_TT"}, {1061, "et_EE"},  {1080, "fo_FO"},
    {1065, "fa_IR"},  {1035, "fi_FI"},  {1036, "fr_FR"},  {2060, "fr_BE"},  {3084, "fr_CA"},
    {4108, "fr_CH"},  {5132, "fr_LU"},  {1031, "de_DE"},  {2055, "de_CH"},  {3079, "de_AT"},
    {4103, "de_LU"},  {5127, "de_LI"},  {1032, "el_GR"},  {1037, "he_IL"},  {1038, "hu_HU"},
    {1039, "is_IS"},  {1057, "id_ID"},  {1040, "it_IT"},  {2064, "it_CH"},  {1062, "lv_LV"},
    {1063, "lt_LT"},  {1044, "nb_NO"},  {2068, "nn_NO"},  {1045, "pl_PL"},  {2070, "pt_PT"},
    {1046, "pt_BR"},  {1048, "ro_RO"},  {1049, "ru_RU"},  {2074, "sr_Latn_RS"},
    {3098, "sr_Cyrl_RS"}, {1051, "sk_SK"}, {1060, "sl_SI"},
    // Castilian is the traditional Spanish order, where "ch" and "ll" are letters.
    {1034, "es_ES@collation=traditional"},
    {2058, "es_MX"},  {3082, "es_ES"},  {4106, "es_GT"},  {5130, "es_CR"},  {6154, "es_PA"},
    {7178, "es_DO"},  {8202, "es_VE"},  {9226, "es_CO"},  {10250, "es_PE"}, {11274, "es_AR"},
    {12298, "es_EC"}, {13322, "es_CL"}, {14346, "es_UY"}, {15370, "es_PY"}, {16394, "es_BO"},
    {17418, "es_SV"}, {18442, "es_HN"}, {19466, "es_NI"}, {20490, "es_PR"}, {1053, "sv_SE"},
    {2077, "sv_FI"},  {1054, "th_TH"},  {1055, "tr_TR"},  {1058, "uk_UA"},  {1066, "vi_VN"},
};

constexpr uint16_t kSortDefault = 0;
constexpr uint16_t kSortPhoneBook = 1;
// The low ten bits of a language id name the language and the bits above them the region: 1031 and
// 2055 both give 7 under the mask 0x3FF.
constexpr uint16_t kPrimaryGerman = 7;

// Returns a pointer into the constant table, so nobody frees it, or null for a language that is
// not listed.
const char* BaseLocaleName(uint16_t languageId) {
  for (const TLocaleName& row : kLocaleNames)
    if (row.languageId == languageId) return row.name;
  return nullptr;
}

struct UCollatorCloser {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};
using TCollatorPtr = std::unique_ptr<UCollator, UCollatorCloser>;

// Collators are opened once per locale and case rule and live as long as the
// process; ICU's compare is safe to call from several threads at once.
class TCollatorCache {
 public:
  // The lock is held while a collator is opened, so two threads cannot open the same one twice. A
  // failed open is stored as null and not tried again. The returned pointer stays valid because
  // entries are not removed or replaced.
  UCollator* Get(TLocaleId locale, bool ignoreCase) {
    std::lock_guard<std::mutex> guard(lock_);
    auto key = std::make_pair(locale, ignoreCase);
    auto found = collators_.find(key);
    if (found != collators_.end()) return found->second.get();
    TCollatorPtr collator = Open(locale, ignoreCase);
    // Taken before the move below, which leaves collator empty.
    UCollator* result = collator.get();
    collators_.emplace(key, std::move(collator));
    return result;
  }

 private:
  static TCollatorPtr Open(TLocaleId locale, bool ignoreCase) {
    std::string name = IcuLocaleName(locale);
    if (name.empty()) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    TCollatorPtr collator(ucol_open(name.c_str(), &status));
    if (U_FAILURE(status)) return nullptr;
    // Accents never count; case counts on a level of its own unless ignored.
    ucol_setAttribute(collator.get(), UCOL_STRENGTH, UCOL_PRIMARY, &status);
    // With the case level off "a" equals "A"; with it on they differ, though only after the base
    // letters of the whole strings tie. "e" and "é" are equal either way.
    ucol_setAttribute(collator.get(), UCOL_CASE_LEVEL, ignoreCase ? UCOL_OFF : UCOL_ON, &status);
    // File names arrive composed or decomposed; both must compare alike.
    ucol_setAttribute(collator.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    // ICU calls do nothing once status holds a failure, so one check covers all three settings.
    // Returning null here also closes the collator.
    if (U_FAILURE(status)) return nullptr;
    return collator;
  }

  // Guards collators_.
  std::mutex lock_;
  std::map<std::pair<TLocaleId, bool>, TCollatorPtr> collators_;
};

// Built on first use, which C++ makes thread-safe, so callers do not depend on the order in which
// globals are set up.
TCollatorCache& Collators() {
  static TCollatorCache cache;
  return cache;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Maps the second byte of a two-byte character whose first byte is `lead`;
// returns false when the character has no Western counterpart.
bool MapWesternPair(unsigned char& lead, unsigned char& trail, bool upper) {
  // Behind C3 the capitals have second bytes 80 to 9E and the small letters lie 0x20 higher, so é
  // (C3 A9) becomes É (C3 89). ß (C3 9F) falls outside both ranges and stays.
  if (lead == 0xC3) {
    if (upper) {
      if (trail >= 0xA0 && trail <= 0xBE && trail != 0xB7) {  // à..þ, not ÷
        trail -= 0x20;
        return true;
      }
      // The capital of ÿ sits behind another lead byte, which is why lead is passed by reference
      // and changed too.
      if (trail == 0xBF) {  // ÿ -> Ÿ
        lead = 0xC5;
        trail = 0xB8;
        return true;
      }
    } else if (trail >= 0x80 && trail <= 0x9E && trail != 0x97) {  // À..Þ, not ×
      trail += 0x20;
      return true;
    }
    return false;
  }
  if (lead == 0xC5) {
    struct Pair {
      unsigned char upper, lower;
    };
    // These pairs are listed one by one because the upper form is one below the lower, not 0x20.
    // Other letters behind C5 are left alone.
    constexpr Pair kPairs[] = {{0xA0, 0xA1}, {0x92, 0x93}, {0xBD, 0xBE}};  // Šš Œœ Žž
    for (const Pair& pair : kPairs) {
      if (upper && trail == pair.lower) {
        trail = pair.upper;
        return true;
      }
      if (!upper && trail == pair.upper) {
        trail = pair.lower;
        return true;
      }
    }
    if (!upper && trail == 0xB8) {  // Ÿ -> ÿ
      lead = 0xC3;
      trail = 0xBF;
      return true;
    }
  }
  return false;
}

}  // namespace

// An id carries a language and a sort order. Language 1031 with sort 1 gives
// "de_DE@collation=phonebook"; sort 1 with another language, or a different nonzero sort, gives an
// empty name, which the callers treat as an unsupported locale.
std::string IcuLocaleName(TLocaleId locale) {
  const uint16_t languageId = LanguageOfLocale(locale);
  const uint16_t sortId = SortOfLocale(locale);
  const char* base = BaseLocaleName(languageId);
  if (base == nullptr) return {};
  if (sortId == kSortDefault) return base;
  if (sortId == kSortPhoneBook && (languageId & 0x3FF) == kPrimaryGerman)
    return std::string(base) + "@collation=phonebook";
  return {};
}

// The collator opened for this check stays cached, so a later comparison that counts case finds it
// ready.
bool IsValidLocale(TLocaleId locale) { return Collators().Get(locale, false) != nullptr; }

// Returns -1, 0 or 1 for the order, and -2 when the locale is unsupported or ICU fails, so callers
// must test for -2 before treating a negative value as "less". Both lengths must fit in 32 bits.
int CompareLocaleStrings(TLocaleId locale, std::string_view a, std::string_view b, bool ignoreCase) {
  UCollator* collator = Collators().Get(locale, ignoreCase);
  if (collator == nullptr) return -2;
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult result = ucol_strcollUTF8(collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                             static_cast<int32_t>(b.size()), &status);
  if (U_FAILURE(status)) return -2;
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

// Leaves the text untouched when the locale is unsupported. The locale matters: under tr_TR a
// small "i" maps to İ, which takes two bytes instead of one, so it stays as it is.
void MapLocaleCase(TLocaleId locale, char* text, size_t length, bool upper) {
  std::string name = IcuLocaleName(locale);
  if (name.empty()) return;
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* caseMap = ucasemap_open(name.c_str(), 0, &status);
  if (U_FAILURE(status)) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  size_t at = 0;
  while (at < length) {
    const size_t start = at;
    UChar32 character;
    // Moves at past the character, or past the bad bytes with a negative result.
    U8_NEXT(bytes, at, length, character);
    if (character < 0) continue;  // a stray byte stays as it is
    // Each character maps alone so that one that would change its byte
    // length can stay as it is without shifting the rest of the text.
    char mapped[16];
    // Reset for every character, since a failure left over from one would make ICU skip the rest.
    status = U_ZERO_ERROR;
    const int32_t size = static_cast<int32_t>(at - start);
    // A mapping too long for the buffer reports an error and the character stays. Mapped alone, a
    // character has no neighbours to consult, so a capital sigma at the end of a word becomes the
    // ordinary σ.
    int32_t mappedSize = upper ? ucasemap_utf8ToUpper(caseMap, mapped, sizeof mapped, text + start, size, &status)
                               : ucasemap_utf8ToLower(caseMap, mapped, sizeof mapped, text + start, size, &status);
    // Equal byte length is the test, not equal character count: ß takes two bytes and so does
    // "SS", so upper-casing does replace it here, unlike in MapWesternCase.
    if (U_SUCCESS(status) && mappedSize == size) std::memcpy(text + start, mapped, static_cast<size_t>(size));
  }
  ucasemap_close(caseMap);
}

// Handles a to z plus the two-byte letters MapWesternPair knows. Other characters pass through
// byte by byte; their bytes are 0x80 or higher, so the ASCII tests cannot touch them.
void MapWesternCase(char* text, size_t length, bool upper) {
  auto* bytes = reinterpret_cast<unsigned char*>(text);
  size_t at = 0;
  while (at < length) {
    unsigned char& byte = bytes[at];
    if (upper && byte >= 'a' && byte <= 'z') {
      byte -= 32;
    } else if (!upper && byte >= 'A' && byte <= 'Z') {
      byte += 32;
    } else if ((byte == 0xC3 || byte == 0xC5) && at + 1 < length && IsContinuation(bytes[at + 1])) {
      MapWesternPair(bytes[at], bytes[at + 1], upper);
      // Steps over both bytes even when the pair had no counterpart.
      at += 2;
      continue;
    }
    ++at;
  }
}

std::string CutUtf8(std::string_view text, size_t bytes) {
  if (text.size() <= bytes) return std::string(text);
  // text[cut] is the first byte to be dropped. If it continues a character, the cut moves back to
  // that character's lead byte: "aé" cut to 2 bytes would split C3 A9, so the result is "a". The
  // early return above guarantees that the index is in range.
  size_t cut = bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut));
}

}  // namespace platform
