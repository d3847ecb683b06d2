/*
 * Turns the language and sort names used in SQL into ids by searching a fixed table from the top.
 * Names are compared under language 0 without case, so the result doesn't depend on an installed
 * locale. Sort names are not stored in the table: they are built per row, and the German rows are
 * known by their position alone. The id lookups return 0 for an unknown name, which is also a
 * valid id, so the matching Is... function has to tell the two apart.
 */
#include "storage/runtime/locale_list.h"

#include "platform/locale.h"
#include "storage/runtime/locale_collation.h"

namespace storage {
namespace {

// Row order is part of the contract: kFirstGermanRow and kLastGermanRow (48 and 52) index this
// table, so a row added or removed above the German ones must move both constants. Row 0 carries
// language 0, the id that a failed name lookup also returns.
constexpr TLocaleListRow kLocaleList[] = {
    {"ANSI Standard", 0},
    {"Afrikaans", 1078},
    {"Albanian", 1052},
    {"Arabic (Saudi Arabia)", 1025},
    {"Arabic (Iraq)", 2049},
    {"Arabic (Egypt)", 3073},
    {"Arabic (Libya)", 4097},
    {"Arabic (Algeria)", 5121},
    {"Arabic (Morocco)", 6145},
    {"Arabic (Tunisia)", 7169},
    {"Arabic (Oman)", 8193},
    {"Arabic (Yemen)", 9217},
    {"Arabic (Syria)", 10241},
    {"Arabic (Jordan)", 11265},
    {"Arabic (Lebanon)", 12289},
    {"Arabic (Kuwait)", 13313},
    {"Arabic (U.A.E)", 14337},
    {"Arabic (Bahrain)", 15361},
    {"Arabic (Qatar)", 16385},
    {"Basque", 1069},
    {"Belarusian", 1059},
    {"Bulgarian", 1026},
    {"Catalan", 1027},
    {"Croatian", 1050},
    {"Czech", 1029},
    {"Danish", 1030},
    {"Dutch (Standard)", 1043},
    {"Dutch (Belgian)", 2067},
    {"English (USA)", 1033},
    {"English (UK)", 2057},
    {"English (Australian)", 3081},
    {"English (Canadian)", 4105},
    {"English (New Zealand)", 5129},
    {"English (Irish)", 6153},
    {"English (South Africa)", 7177},
    {"English (Jamaica)", 8201},
    {"English (Caribbean)", 9225},
    {"English (Belize)", 10249},
    {"English (Trinidad)", 11273},
    {"Estonian", 1061},
    {"Faeroese", 1080},
    {"Farsi", 1065},
    {"Finnish", 1035},
    {"French (Standard)", 1036},
    {"French (Belgian)", 2060},
    {"French (Canadian)", 3084},
    {"French (Swiss)", 4108},
    {"French (Luxembourg)", 5132},
    {"German (Standard)", 1031},
    {"German (Swiss)", 2055},
    {"German (Austrian)", 3079},
    {"German (Luxembourg)", 4103},
    {"German (Liechtenstein)", 5127},
    {"Greek", 1032},
    {"Hebrew", 1037},
    {"Hungarian", 1038},
    {"Icelandic", 1039},
    {"Indonesian", 1057},
    {"Italian (Standard)", 1040},
    {"Italian (Swiss)", 2064},
    {"Latvian", 1062},
    {"Lithuanian", 1063},
    {"Norwegian (Bokmal)", 1044},
    {"Norwegian (Nynorsk)", 2068},
    {"Polish", 1045},
    {"Portuguese (Standard)", 2070},
    {"Portuguese (Brazilian)", 1046},
    {"Romanian", 1048},
    {"Russian", 1049},
    {"Serbian (Latin)", 2074},
    {"Serbian (Cyrillic)", 3098},
    {"Slovak", 1051},
    {"Slovenian", 1060},
    {"Spanish (Castilian)", 1034},
    {"Spanish (Mexican)", 2058},
    {"Spanish (Modern)", 3082},
    {"Spanish (Guatemala)", 4106},
    {"Spanish (Costa Rica)", 5130},
    {"Spanish (Panama)", 6154},
    {"Spanish (Dominican Republic)", 7178},
    {"Spanish (Venezuela)", 8202},
    {"Spanish (Colombia)", 9226},
    {"Spanish (Peru)", 10250},
    {"Spanish (Argentina)", 11274},
    {"Spanish (Ecuador)", 12298},
    {"Spanish (Chile)", 13322},
    {"Spanish (Uruguay)", 14346},
    {"Spanish (Paraguay)", 15370},
    {"Spanish (Bolivia)", 16394},
    {"Spanish (El Salvador)", 17418},
    {"Spanish (Honduras)", 18442},
    {"Spanish (Nicaragua)", 19466},
    {"Spanish (Puerto Rico)", 20490},
    {"Swedish (Standard)", 1053},
    {"Swedish (Finland)", 2077},
    {"Thai", 1054},
    {"Turkish", 1055},
    {"Ukranian", 1058},
    {"Vietnamese", 1066},
};

constexpr const char* kDefaultOrder = "Default Order";
constexpr const char* kGermanPhoneBookOrder = "German Phone Book Order";

// A string_view need not end in a zero, but length 0 makes CompareLocaleText read up to the
// terminator, hence the copies. Case is ignored for ASCII and the Western European letters only.
bool SameName(std::string_view a, std::string_view b) {
  const std::string textA(a);
  const std::string textB(b);
  return CompareLocaleText(0, 0, textA.c_str(), textB.c_str(), 0, true) == 0;
}

// The row number of the first row carrying the language id, or -1.
int RowOfLanguage(uint16_t languageId) {
  for (size_t row = 0; row < std::size(kLocaleList); ++row)
    if (kLocaleList[row].LanguageId == languageId) return static_cast<int>(row);
  return -1;
}

// The returned pointer points into `names`, which is why the caller supplies the vector: it must
// stay alive and unchanged while the result is in use. Null means that the language doesn't offer
// the name.
const TSortName* FindSortName(uint16_t languageId, std::string_view name, std::vector<TSortName>& names) {
  const int row = RowOfLanguage(languageId);
  // An id without a row, such as 9999, is treated as row 0, which lies outside the German range
  // and so offers the default order only.
  names = SortNamesOfLanguage(row < 0 ? 0 : row);
  for (const TSortName& sortName : names)
    if (SameName(sortName.Name, name)) return &sortName;
  return nullptr;
}

}  // namespace

// The table is static, so the span stays valid for the whole run.
std::span<const TLocaleListRow> LocaleList() { return kLocaleList; }

// Takes the combined id, not a bare language id: language 2055 with sort 1 is 65536 + 2055 =
// 67591.
bool IsLocaleInstalled(uint32_t locale) { return platform::IsValidLocale(locale); }

// Row 0 takes part in the search, so "ANSI Standard" counts as a language name.
bool IsLanguageName(std::string_view name) {
  for (const TLocaleListRow& row : kLocaleList)
    if (SameName(row.Name, name)) return true;
  return false;
}

// 0 stands both for "ANSI Standard" and for an unknown name; call IsLanguageName first where that
// matters.
uint16_t LanguageIdOfName(std::string_view name) {
  for (const TLocaleListRow& row : kLocaleList)
    if (SameName(row.Name, name)) return row.LanguageId;
  return 0;
}

// Takes a row number, not a language id. The default order is always at index 0, and rows 48 to 52
// get the phone book at index 1. A row outside the table, even a negative one, gets just the
// default.
std::vector<TSortName> SortNamesOfLanguage(int row) {
  std::vector<TSortName> names = {{kDefaultOrder, kSortDefault}};
  if (row >= kFirstGermanRow && row <= kLastGermanRow) names.push_back({kGermanPhoneBookOrder, kSortGermanPhoneBook});
  return names;
}

bool IsSortName(uint16_t languageId, std::string_view name) {
  std::vector<TSortName> names;
  return FindSortName(languageId, name, names) != nullptr;
}

// The id is read while the local `names` still holds the entry found. An unknown name gives the
// same 0 as "Default Order"; IsSortName tells them apart.
uint16_t SortIdOfName(uint16_t languageId, std::string_view name) {
  std::vector<TSortName> names;
  const TSortName* found = FindSortName(languageId, name, names);
  return found == nullptr ? kSortDefault : found->SortId;
}

}  // namespace storage
