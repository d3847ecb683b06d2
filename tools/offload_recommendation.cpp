/*
 * Finds the first catalog row whose disk is worth offering for the tagged files. Recommend walks
 * the rows in the order given and asks UsableFreeSpace about each; that rejects squelched disks,
 * reads the free space and requires a tagged file that fits. A label passed to Squelch is
 * therefore skipped by the next Recommend.
 */
#include "tools/offload_recommendation.h"

#include <charconv>

#include "platform/locale.h"
#include "platform/wildcard.h"

namespace tools {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

bool TDiskRecommender::IsDiskSquelched(std::string_view label, std::string_view origin) const {
  // What the user squelched in this window holds even when the settings'
  // specifications are ignored.
  for (const std::string& squelched : squelched_)
    if (SameVolumeLabel(squelched, label)) return true;
  if (IgnoreSquelched) return false;
  for (const std::string& spec : specs_) {
    const std::string_view mask = Trim(spec);
    if (!mask.empty() && platform::MatchesTextMask(label, mask)) return true;
  }
  const std::string_view from = Trim(origin);
  if (from.empty()) return false;
  const char first = from.front();
  if (first == '*') return true;
  // Only a capital letter indexes drives_, 'C' as 2; the range test keeps other characters from
  // reaching outside it.
  return first >= 'A' && first <= 'Z' && drives_[static_cast<size_t>(first - 'A')];
}

int64_t TDiskRecommender::UsableFreeSpace(std::string_view label, std::string_view origin,
                                          std::string_view freeText) const {
  if (IsDiskSquelched(label, origin)) return -1;
  std::string_view digits = Trim(freeText);
  // A decimal column may give "2000.00": its whole part counts.
  if (const size_t dot = digits.find('.'); dot != std::string_view::npos) {
    // "2000." passes with nothing after the point, while "20.0.0" is refused because its second
    // point is not a digit.
    if (digits.substr(dot + 1).find_first_not_of("0123456789") != std::string_view::npos) return -1;
    digits = digits.substr(0, dot);
  }
  int64_t free = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), free);
  // The whole text must be a number, so "12 MB" is refused, and so is ".50", which has no whole
  // part.
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return -1;
  // The space remembered after a fill replaces the catalog's figure, which predates it or may
  // differ from it.
  if (const TDiskFreeRec* filled = filled_.Find(label)) free = filled->FreeBytes;
  if (free <= 0) return -1;
  // One tagged file that fits is enough; the rest may need other disks.
  for (int i = 0; i < list_.FileCount(); ++i)
    if (list_.Entry(i).Tagged && list_.Entry(i).Size <= free) return free;
  return -1;
}

std::optional<TRecommendation> TDiskRecommender::Recommend(const std::vector<TRecommendCandidate>& walk) const {
  for (const TRecommendCandidate& row : walk) {
    const int64_t free = UsableFreeSpace(row.CatalogVolumeLabel, row.CatalogedFrom, row.DiskFree);
    if (free == -1) continue;
    // Drive stays 0 when the row's origin is blank.
    TRecommendation found{row.CatalogVolumeLabel, free, 0};
    const std::string_view from = Trim(row.CatalogedFrom);
    if (!from.empty()) found.Drive = from.front();
    return found;
  }
  return std::nullopt;
}

// False means the list is full and the label was not added. Repeated labels each take a place.
bool TDiskRecommender::Squelch(std::string_view label) {
  if (static_cast<int>(squelched_.size()) >= kMaxSquelched) return false;
  squelched_.push_back(platform::CutUtf8(label, kLabelBytes));
  return true;
}

}  // namespace tools
