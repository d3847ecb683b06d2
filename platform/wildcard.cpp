#include "platform/wildcard.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <vector>

namespace platform {
namespace {

// Code points folded for a comparison without case; bytes that are not
// valid UTF-8 stay distinct from every character.
std::vector<UChar32> FoldedCodePoints(std::string_view text) {
  std::vector<UChar32> out;
  out.reserve(text.size());
  int32_t i = 0;
  const int32_t length = static_cast<int32_t>(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  while (i < length) {
    UChar32 c;
    int32_t start = i;
    U8_NEXT(s, i, length, c);
    if (c < 0) c = 0x110000 + s[start];  // outside Unicode: matches only itself
    else c = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    out.push_back(c);
  }
  return out;
}

enum class TTokenKind { Literal, AnyOne, AnyRun, Set };

struct TToken {
  TTokenKind Kind = TTokenKind::Literal;
  UChar32 Char = 0;
  bool Inverted = false;
  std::vector<std::pair<UChar32, UChar32>> Ranges;  // inclusive
};

bool ParseMask(const std::vector<UChar32>& mask, std::vector<TToken>& tokens) {
  for (size_t i = 0; i < mask.size(); ++i) {
    TToken t;
    UChar32 c = mask[i];
    if (c == '*') {
      if (!tokens.empty() && tokens.back().Kind == TTokenKind::AnyRun) continue;
      t.Kind = TTokenKind::AnyRun;
    } else if (c == '?') {
      t.Kind = TTokenKind::AnyOne;
    } else if (c == '[') {
      t.Kind = TTokenKind::Set;
      size_t j = i + 1;
      if (j < mask.size() && mask[j] == '!') {
        t.Inverted = true;
        ++j;
      }
      bool closed = false;
      while (j < mask.size()) {
        if (mask[j] == ']') {
          closed = true;
          break;
        }
        UChar32 low = mask[j];
        if (j + 2 < mask.size() && mask[j + 1] == '-' && mask[j + 2] != ']') {
          UChar32 high = mask[j + 2];
          if (high < low) return false;
          t.Ranges.emplace_back(low, high);
          j += 3;
        } else {
          t.Ranges.emplace_back(low, low);
          ++j;
        }
      }
      if (!closed) return false;
      i = j;
    } else {
      t.Char = c;
    }
    tokens.push_back(std::move(t));
  }
  return true;
}

bool MatchesOne(const TToken& t, UChar32 c, bool acrossFolders) {
  switch (t.Kind) {
    case TTokenKind::Literal: return t.Char == c;
    case TTokenKind::AnyOne: return acrossFolders || c != '\\';
    case TTokenKind::Set: {
      bool in = false;
      for (const auto& [low, high] : t.Ranges)
        if (c >= low && c <= high) in = true;
      return in != t.Inverted;
    }
    case TTokenKind::AnyRun: return false;
  }
  return false;
}

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask) { return MatchesMask(name, mask, false); }

bool MatchesMask(std::string_view name, std::string_view mask, bool acrossFolders) {
  if (mask == "*.*") return true;
  std::vector<TToken> tokens;
  if (!ParseMask(FoldedCodePoints(mask), tokens)) return false;
  const std::vector<UChar32> text = FoldedCodePoints(name);

  // Greedy match with one back-track point for the latest "*": linear in
  // practice and never exponential.
  size_t t = 0, k = 0;
  size_t starToken = SIZE_MAX, starText = 0;
  while (t < text.size()) {
    if (k < tokens.size() && tokens[k].Kind == TTokenKind::AnyRun) {
      starToken = k++;
      starText = t;
    } else if (k < tokens.size() && MatchesOne(tokens[k], text[t], acrossFolders)) {
      ++k;
      ++t;
    } else if (starToken != SIZE_MAX && (acrossFolders || text[starText] != '\\')) {
      k = starToken + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (k < tokens.size() && tokens[k].Kind == TTokenKind::AnyRun) ++k;
  return k == tokens.size();
}

}  // namespace platform
