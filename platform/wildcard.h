// Wildcard masks as the user writes them for names, labels and folders:
// "*" any run of characters, "?" one character, "[...]" one character of a
// set (ranges a-z allowed, "!" right after "[" inverts it). Case is ignored
// by the same mapping as TTextMask below.
// "*" and "?" never stand for a backslash, so a mask "\DOCS\*.TXT" admits the
// files directly in \DOCS and not those of its sub-folders.
// The mask "*.*" matches every name, with or without a dot. A mask that
// cannot be parsed (an unclosed set) matches nothing. This is the form of
// the cataloging run's include and exclude specs and of folder listings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

bool MatchesMask(std::string_view name, std::string_view mask);
// The form of report criteria and the tools: "*" and "?" stand for a
// backslash too, so "*.TXT" finds the file in any folder.
bool MatchesMask(std::string_view name, std::string_view mask, bool acrossFolders);

// The masks of report criteria, report definitions, tagging and the tools,
// compiled once for a scan over many texts: "*" and "?" stand for any
// character, a backslash included, and case is ignored by the Western
// European mapping the engine's case-blind order uses. No mask is special
// ("*.*" wants a dot). A mask that cannot be parsed matches nothing.
class TTextMask {
 public:
  // Without acrossFolders "*" and "?" never stand for a backslash, as in the
  // cataloging form above.
  explicit TTextMask(std::string_view mask, bool acrossFolders = true);
  bool Matches(std::string_view text) const;
  bool Valid() const { return valid_; }

 private:
  enum class TKind : uint8_t { Literal, AnyOne, AnyRun, Set };
  struct TToken {
    TKind Kind = TKind::Literal;
    bool Inverted = false;
    char32_t Char = 0;
    std::vector<std::pair<char32_t, char32_t>> Ranges;  // inclusive
  };
  bool MatchesOne(const TToken& token, char32_t c) const;

  std::vector<TToken> tokens_;
  bool valid_ = true;
  bool acrossFolders_ = true;
};

// One text against one mask of that form.
bool MatchesTextMask(std::string_view text, std::string_view mask);

}  // namespace platform
