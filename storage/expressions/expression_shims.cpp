/*
 * Checks and converts number texts, strips paths down to bare names and reads the clock in stored
 * form. The integer tests share one range-checked parser, and the float test simply runs the
 * conversion and turns its exception into false.
 */
#include "storage/expressions/expression_shims.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace storage::expression_shims {
namespace {

bool ReadInteger(const std::string& text, long long low, long long high) {
  // strtoll skips leading white space by itself, so such text is refused beforehand.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  // errno, cleared above, reveals overflow of the 64-bit parse. A lone "-" fails because nothing
  // is consumed and end still points at it.
  return errno == 0 && *end == 0 && value >= low && value <= high;
}

}  // namespace

bool IsIntegerText(const std::string& text) { return ReadInteger(text, INT32_MIN, INT32_MAX); }

bool IsLargeIntText(const std::string& text) { return ReadInteger(text, INT64_MIN, INT64_MAX); }

double StdTextToFloat(const std::string& text) {
  // Only digits, one '.', an exponent and signs: no hex, no inf or nan.
  for (char ch : text)
    if (!std::isdigit(static_cast<unsigned char>(ch)) && ch != '.' && ch != 'e' && ch != 'E' && ch != '+' && ch != '-')
      throw std::invalid_argument("'" + text + "' is not a valid floating point value");
  if (text.empty()) throw std::invalid_argument("'' is not a valid floating point value");
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // The character filter lets "." or "1e5e" through; the unread rest rejects them here. "1e999" is
  // read in full but overflows to infinity, so it throws too.
  if (*end != 0 || !std::isfinite(value)) throw std::invalid_argument("'" + text + "' is not a valid floating point value");
  return value;
}

bool IsFloatText(const std::string& text) {
  try {
    StdTextToFloat(text);
    return true;
  } catch (const std::invalid_argument&) {
    return false;
  }
}

// The extension is compared with its dot and without regard to case: "C:\data\Orders.DAT" with
// ".dat" gives "Orders", with "dat" it stays "Orders.DAT". An empty extension strips whatever
// follows the last dot.
std::string ExtractBareName(const std::string& path, const std::string& extension) {
  size_t cut = path.find_last_of("\\/:");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name;
  std::string ext = name.substr(dot);
  bool same = ext.size() == extension.size();
  for (size_t i = 0; same && i < ext.size(); ++i)
    same = std::toupper(static_cast<unsigned char>(ext[i])) == std::toupper(static_cast<unsigned char>(extension[i]));
  return extension.empty() || same ? name.substr(0, dot) : name;
}

TStoredNow StoredNow() {
  using namespace std::chrono;
  // Date, time and milliseconds all derive from this single reading, so they cannot straddle
  // midnight.
  auto now = system_clock::now();
  std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  year_month_day ymd{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                     day{static_cast<unsigned>(local.tm_mday)}};
  // sys_days counts from 1970-01-01, which is day number 719163.
  TStoredNow result;
  result.Date = static_cast<int32_t>(sys_days(ymd).time_since_epoch().count() + 719163);
  result.Time = ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + ms;
  result.TimeStamp = static_cast<double>(result.Date) * 86400000.0 + result.Time;
  return result;
}

}  // namespace storage::expression_shims
