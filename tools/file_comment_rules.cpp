/*
 * Decides row by row whether an entry belongs in the filtered list. FilterMode selects the column
 * and the kind of test, and the criteria and CompareOp refine it. In modes 7 to 10 an edit can
 * make a row fail its own filter, so NoteBeforePost records the row's tag as sticky and Passes
 * keeps letting it through. ResetForShow forgets these tags.
 */
#include "tools/file_comment_rules.h"

#include <charconv>

#include "data/data_set.h"
#include "platform/locale.h"
#include "platform/wildcard.h"

namespace tools {

// Cuts control characters as well as blanks. The unsigned cast matters: as signed char, accented
// letters above 127 would be negative and be trimmed too.
std::string TrimText(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<uint8_t>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<uint8_t>(text[end - 1]) <= ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

// Slots are counted from 1, so one extra is allocated and slot 0 stays unused.
TFileCommentRules::TFileCommentRules() : StickyTags(static_cast<size_t>(kStickySlots) + 1, 0) {}

void TFileCommentRules::ResetForShow() {
  LastComment.clear();
  LastCategory.clear();
  BufferFullShown = false;
  // Resetting the count is enough, because IsStickyTag never reads beyond it.
  StickyCount = 0;
}

const std::string& TFileCommentRules::Criterion() const {
  // A static empty string, so the returned reference stays valid when there are no specs.
  static const std::string kNone;
  return FilterSpecs.empty() ? kNone : FilterSpecs.front();
}

// Puts a comment on one line in upper case: "red\r\nbox" becomes "RED BOX". Criteria are compared
// as given, so their letters have to be in upper case to match.
std::string TFileCommentRules::PreparedComment(std::string_view comment) {
  std::string text = TrimText(comment);
  platform::MapWesternCase(text.data(), text.size(), true);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') continue;
    out.push_back(c == '\r' ? ' ' : c);
  }
  return out;
}

// Drops a bracketed suffix: "A.TXT <B.TXT>" gives "A.TXT". The result is a view into the argument
// and must not outlive it.
std::string_view TFileCommentRules::MatchedFileName(std::string_view name) {
  if (!name.empty() && name.back() == '>') {
    const size_t cut = name.find(" <");
    if (cut != std::string_view::npos) return name.substr(0, cut);
  }
  return name;
}

bool TFileCommentRules::IsStickyTag(int32_t tag) const {
  for (int32_t i = 1; i <= StickyCount; ++i)
    if (StickyTags[static_cast<size_t>(i)] == tag) return true;
  return false;
}

// When all slots are taken, the tag is silently not added.
void TFileCommentRules::AddSticky(int32_t tag) {
  if (StickyCount < kStickySlots) StickyTags[static_cast<size_t>(++StickyCount)] = tag;
}

// Returns true at most once between resets, when the last slot has been filled, so that the caller
// can tell the user.
bool TFileCommentRules::NoteBeforePost(int32_t tag) {
  if (FilterMode < 7 || FilterMode > 10) return false;
  if (IsStickyTag(tag)) return false;
  AddSticky(tag);
  if (StickyCount == kStickySlots && !BufferFullShown) {
    BufferFullShown = true;
    return true;
  }
  return false;
}

bool TFileCommentRules::Compare(double value, double criterion) const {
  switch (CompareOp) {
    case 0: return value == criterion;
    case 1: return value != criterion;
    case 2: return value < criterion;
    case 3: return value <= criterion;
    case 4: return value > criterion;
    case 5: return value >= criterion;
    default: return true;
  }
}

// Splits at blanks and stops at kMaxKeywords; further words are ignored.
void TFileCommentRules::SplitKeywords() {
  Keywords.clear();
  const std::string text = TrimText(Criterion());
  size_t i = 0;
  while (i < text.size() && static_cast<int>(Keywords.size()) < kMaxKeywords) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t end = i;
    while (end < text.size() && text[end] != ' ') ++end;
    if (end > i) Keywords.push_back(text.substr(i, end - i));
    i = end;
  }
  KeywordCount = static_cast<int>(Keywords.size());
}

bool TFileCommentRules::KeywordsPass(const std::string& prepared, int32_t tag) {
  // A negative count means not split yet, so the split is done once and not for each row.
  if (KeywordCount < 0) SplitKeywords();
  if (KeywordCount == 0) return false;
  int found = 0;
  // CompareOp 0 needs every word, so the first missing one decides. CompareOp 1 needs
  // WordsRequired of them: with 2 of 3, the second hit passes the row. Words match inside others,
  // so "RED" is found in "HUNDRED".
  for (const std::string& word : Keywords) {
    if (prepared.find(word) != std::string::npos) {
      ++found;
      if (CompareOp == 1 && found >= WordsRequired) return true;
    } else if (CompareOp == 0) {
      return IsStickyTag(tag);
    }
  }
  if (CompareOp == 0) return true;
  return IsStickyTag(tag);
}

bool TFileCommentRules::Passes(const data::TDataSet& row) {
  // Fields are read only when a mode asks for them, and the tag mostly only after the direct test
  // has failed.
  auto text = [&row](const char* field) { return row.FieldByName(field).AsString(); };
  auto tag = [&row] { return row.FieldByName("Tag").AsInteger(); };
  switch (FilterMode) {
    case 1: {
      const std::string label = text("VolumeLabel");
      for (const std::string& spec : FilterSpecs)
        if (platform::MatchesMask(label, spec, true)) return true;
      return false;
    }
    case 2: return platform::MatchesMask(MatchedFileName(text("FileName")), Criterion(), true);
    case 3: return platform::MatchesMask(text("FolderName"), Criterion(), true);
    case 4: return platform::MatchesMask(text("ArchiveID"), Criterion(), true);
    // Sizes are compared as 64-bit integers, since the double used by Compare is not exact above
    // 2^53. An empty size counts as 0, and text that is not wholly a number fails the row.
    case 5: {
      const std::string size = text("FileSize");
      int64_t value = 0;
      if (!size.empty()) {
        const auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), value);
        if (ec != std::errc() || end != size.data() + size.size()) return false;
      }
      if (CompareOp > 5) return true;
      switch (CompareOp) {
        case 0: return value == SizeCriterion;
        case 1: return value != SizeCriterion;
        case 2: return value < SizeCriterion;
        case 3: return value <= SizeCriterion;
        case 4: return value > SizeCriterion;
        default: return value >= SizeCriterion;
      }
    }
    case 6: return Compare(row.FieldByName("DateModified").AsDateTime(), DateCriterion);
    case 7: return text("CategoryCode") == Criterion() || IsStickyTag(tag());
    case 8: return PreparedComment(text("Comment")).find(Criterion()) != std::string::npos || IsStickyTag(tag());
    case 9: return KeywordsPass(PreparedComment(text("Comment")), tag());
    case 10: return TrimText(text("Comment")).empty() || IsStickyTag(tag());
    case 11: {
      const int32_t t = tag();
      // Known tags skip the callback. New hits are remembered while slots are free, so they keep
      // passing even if the callback later says no.
      if (IsStickyTag(t)) return true;
      if (!PointerHasTag || !PointerHasTag(t)) return false;
      AddSticky(t);
      return true;
    }
    default: return true;
  }
}

}  // namespace tools
