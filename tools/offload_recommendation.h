// Which cataloged volume the offload tool recommends as the next target:
// the one with the least recorded free space that still holds at least one
// tagged file, passing over squelched volumes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/program_state.h"
#include "tools/offload_file_list.h"
#include "tools/offload_planner.h"

namespace tools {

// A volume of <catalog>_SUM as the recommendation reads it.
struct TRecommendCandidate {
  std::string CatalogVolumeLabel;
  std::string CatalogedFrom;
  std::string DiskFree;  // as text
};

struct TRecommendation {
  std::string Label;
  int64_t FreeBytes = 0;
  char Drive = 0;  // the first character of CatalogedFrom, or 0
};

class TDiskRecommender {
 public:
  static constexpr int kMaxSquelched = 5000;
  static constexpr size_t kLabelBytes = 32;

  TDiskRecommender(const TOffloadFileList& list, const TFilledDisks& filled,
                   const app::TSquelchSpecs& specs, const app::TDriveFlags& drives)
      : list_(list), filled_(filled), specs_(specs), drives_(drives) {}

  bool IgnoreSquelched = false;

  bool IsDiskSquelched(std::string_view label, std::string_view origin) const;
  // Free bytes to judge the volume by, or -1 when it is not to be offered.
  int64_t UsableFreeSpace(std::string_view label, std::string_view origin, std::string_view freeText) const;
  // The first usable volume of the walk (least free space first).
  std::optional<TRecommendation> Recommend(const std::vector<TRecommendCandidate>& walk) const;

  // "Squelch && Retry": false when the list is full and nothing was added.
  bool Squelch(std::string_view label);
  const std::vector<std::string>& SquelchedLabels() const { return squelched_; }

 private:
  const TOffloadFileList& list_;
  const TFilledDisks& filled_;
  const app::TSquelchSpecs& specs_;
  const app::TDriveFlags& drives_;
  std::vector<std::string> squelched_;
};

}  // namespace tools
