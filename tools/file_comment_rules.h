#pragma once

// What the file comment editor decides about its rows: which pass its
// filter, which stay listed once the user changed them (the sticky list),
// and what its quick-edit buttons remember. The window holds one and asks
// it for every row the catalog table considers.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace data {
class TDataSet;
}

namespace tools {

class TFileCommentRules {
 public:
  static constexpr int32_t kStickySlots = 1000000;
  static constexpr int kMaxKeywords = 100;

  TFileCommentRules();

  // The selection; the first six are the opener's.
  uint8_t FilterMode = 0;  // 1..11; 0 lets every row through
  std::vector<std::string> FilterSpecs;
  int64_t SizeCriterion = 0;
  double DateCriterion = 0;  // today unless the opener sets one
  uint8_t CompareOp = 0;
  int32_t WordsRequired = 0;

  // Rows changed while listed; slots are made once, so editing never
  // allocates.
  std::vector<int32_t> StickyTags;
  int32_t StickyCount = 0;
  bool BufferFullShown = false;

  std::string LastComment, LastCategory;
  std::string ZapComment, ZapCategory;
  std::vector<std::string> Keywords;
  int KeywordCount = -1;

  // Mode 11: whether the comment import listed the tag.
  std::function<bool(int32_t tag)> PointerHasTag;

  // Back to the state of a fresh show.
  void ResetForShow();

  // The filter test of the row the dataset stands on.
  bool Passes(const data::TDataSet& row);

  bool IsStickyTag(int32_t tag) const;
  // Before a post in the modes that keep changed rows listed. True when the
  // list has just filled: the caller tells the user, once per opening.
  bool NoteBeforePost(int32_t tag);
  // Adds a tag while there is room.
  void AddSticky(int32_t tag);

  // Trimmed, upper-cased, line feeds dropped and carriage returns blanked.
  static std::string PreparedComment(std::string_view comment);
  // A name "X <path>" of an archive entry is matched as "X".
  static std::string_view MatchedFileName(std::string_view name);

 private:
  const std::string& Criterion() const;
  bool Compare(double value, double criterion) const;
  bool KeywordsPass(const std::string& prepared, int32_t tag);
  void SplitKeywords();
};

// Blanks and control characters off both ends.
std::string TrimText(std::string_view text);

}  // namespace tools
