#include "platform/wildcard.h"

#include <unicode/utf8.h>

#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/locale.h"

namespace platform {
namespace {

// Code points of the upper-cased text; a byte that starts no well-formed
// character stands for itself outside Unicode, so it matches only itself.
void UpperCodePoints(std::string_view text, std::vector<char32_t>& out) {
  out.clear();
  std::string upper(text);
  MapWesternCase(upper.data(), upper.size(), true);
  const auto* s = reinterpret_cast<const uint8_t*>(upper.data());
  const int32_t length = static_cast<int32_t>(upper.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    out.push_back(c < 0 ? static_cast<char32_t>(0x110000 + s[start]) : static_cast<char32_t>(c));
  }
}

char32_t AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char32_t>(c - 32) : static_cast<unsigned char>(c); }

}  // namespace

TTextMask::TTextMask(std::string_view mask, bool acrossFolders) : acrossFolders_(acrossFolders) {
  std::vector<char32_t> m;
  UpperCodePoints(mask, m);
  for (size_t i = 0; i < m.size(); ++i) {
    TToken t;
    const char32_t c = m[i];
    if (c == '*') {
      if (!tokens_.empty() && tokens_.back().Kind == TKind::AnyRun) continue;
      t.Kind = TKind::AnyRun;
    } else if (c == '?') {
      t.Kind = TKind::AnyOne;
    } else if (c == '[') {
      t.Kind = TKind::Set;
      size_t j = i + 1;
      if (j < m.size() && m[j] == '!') {
        t.Inverted = true;
        ++j;
      }
      bool closed = false;
      while (j < m.size()) {
        if (m[j] == ']') {
          closed = true;
          break;
        }
        if (j + 2 < m.size() && m[j + 1] == '-' && m[j + 2] != ']') {
          if (m[j + 2] < m[j]) valid_ = false;
          t.Ranges.emplace_back(m[j], m[j + 2]);
          j += 3;
        } else {
          t.Ranges.emplace_back(m[j], m[j]);
          ++j;
        }
      }
      if (!closed) valid_ = false;
      i = j;
    } else {
      t.Char = c;
    }
    tokens_.push_back(std::move(t));
  }
  if (!valid_) tokens_.clear();
}

bool TTextMask::MatchesOne(const TToken& t, char32_t c) const {
  switch (t.Kind) {
    case TKind::Literal: return t.Char == c;
    case TKind::AnyOne: return acrossFolders_ || c != '\\';
    case TKind::Set: {
      bool in = false;
      for (const auto& [low, high] : t.Ranges)
        if (c >= low && c <= high) in = true;
      return in != t.Inverted;
    }
    case TKind::AnyRun: return false;
  }
  return false;
}

bool TTextMask::Matches(std::string_view text) const {
  if (!valid_) return false;
  // Plain ASCII texts, nearly every file name, go without decoding.
  thread_local std::vector<char32_t> decoded;
  const bool ascii = IsAscii(text);
  if (!ascii) UpperCodePoints(text, decoded);
  const size_t length = ascii ? text.size() : decoded.size();
  auto at = [&](size_t i) { return ascii ? AsciiUpper(text[i]) : decoded[i]; };

  // Greedy match with one back-track point for the latest "*": linear in
  // practice and never exponential.
  size_t t = 0, k = 0;
  size_t starToken = SIZE_MAX, starText = 0;
  while (t < length) {
    if (k < tokens_.size() && tokens_[k].Kind == TKind::AnyRun) {
      starToken = k++;
      starText = t;
    } else if (k < tokens_.size() && MatchesOne(tokens_[k], at(t))) {
      ++k;
      ++t;
    } else if (starToken != SIZE_MAX && (acrossFolders_ || at(starText) != '\\')) {
      k = starToken + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (k < tokens_.size() && tokens_[k].Kind == TKind::AnyRun) ++k;
  return k == tokens_.size();
}

bool MatchesMask(std::string_view name, std::string_view mask) { return MatchesMask(name, mask, false); }

bool MatchesMask(std::string_view name, std::string_view mask, bool acrossFolders) {
  if (mask == "*.*") return true;
  return TTextMask(mask, acrossFolders).Matches(name);
}

bool MatchesTextMask(std::string_view text, std::string_view mask) { return TTextMask(mask).Matches(text); }

}  // namespace platform
