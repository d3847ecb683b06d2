/*
 * Picks the next file for a target disk by working in whole clusters. PickBestFitFile tries each
 * tagged file as the start of a chain, ChainFitClusters extends it greedily along the fill order,
 * and the chain leaving the fewest free clusters wins. The list is held by reference, must outlive
 * the planner and needs its fill order built first. TFilledDisks separately remembers free bytes
 * by volume label.
 */
#include "tools/offload_planner.h"

#include "platform/locale.h"

namespace tools {

int64_t ClustersOf(int64_t size, int64_t clusterSize) {
  if (clusterSize <= 0 || size <= 0) return 0;
  // Adding the remainder's cluster separately can't overflow, as rounding up by addition could.
  // 513 bytes in 512-byte clusters take 1 + 1 = 2.
  return size / clusterSize + (size % clusterSize != 0 ? 1 : 0);
}

// Free space rounds down, since a part of a cluster can't hold file data: 1,000 bytes in 512-byte
// clusters count as 1.
TBestFitPlanner::TBestFitPlanner(const TOffloadFileList& list, int64_t freeBytes, int64_t clusterSize,
                                 int64_t maxFileSize)
    : FreeClusters(clusterSize > 0 && freeBytes > 0 ? freeBytes / clusterSize : 0),
      list_(list),
      clusterSize_(clusterSize),
      maxFileSize_(maxFileSize) {}

int64_t TBestFitPlanner::Candidate(int position) const {
  const TDiskFillFileRec& file = list_.Entry(list_.FillIndex(position));
  if (!file.Tagged || file.Size > maxFileSize_) return -1;
  return ClustersOf(file.Size, clusterSize_);
}

int TBestFitPlanner::PickBestFitFile() {
  int64_t bestLeftover = std::numeric_limits<int64_t>::max();
  int best = -1;
  for (int p = 0; p < list_.FileCount(); ++p) {
    const int64_t c = Candidate(p);
    if (c < 0 || c > FreeClusters) continue;
    if (c == FreeClusters) return p;
    chainDepth_ = 0;
    const int64_t leftover = FreeClusters - ChainFitClusters(p, c);
    // The strict comparison keeps the earlier, larger or equal, file when two chains leave the
    // same space.
    if (leftover < bestLeftover) {
      if (leftover == 0) return p;
      best = p;
      bestLeftover = leftover;
    }
  }
  return best;
}

int64_t TBestFitPlanner::ChainFitClusters(int position, int64_t total) {
  const int64_t remaining = FreeClusters - total;
  if (remaining <= 0) return total;
  // Each level adds one file, so the eleventh returns the total unchanged.
  if (++chainDepth_ > kMaxChainDepth) {
    --chainDepth_;
    return total;
  }
  for (int q = position + 1; q < list_.FileCount(); ++q) {
    const int64_t c = Candidate(q);
    if (c < 0 || c > remaining) continue;
    total += c;
    // When the file takes exactly what remained, the disk is full and the chain ends here.
    if (c < remaining) total = ChainFitClusters(q, total);
    --chainDepth_;
    return total;
  }
  --chainDepth_;
  return total;
}

std::string TrimAtNul(std::string_view text) {
  const size_t nul = text.find('\0');
  return std::string(nul == std::string_view::npos ? text : text.substr(0, nul));
}

namespace {

// Cutting at the NUL comes first, so blanks just before it are dropped too. Labels of nothing but
// blanks all give the empty key.
std::string LabelKey(std::string_view label) {
  std::string key = TrimAtNul(label);
  const size_t first = key.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  key = key.substr(first, key.find_last_not_of(' ') - first + 1);
  platform::MapWesternCase(key.data(), key.size(), true);
  return key;
}

}  // namespace

bool SameVolumeLabel(std::string_view a, std::string_view b) { return LabelKey(a) == LabelKey(b); }

void TFilledDisks::RememberDiskFree(std::string_view label, int64_t freeBytes) {
  const std::string cut = platform::CutUtf8(label, kLabelBytes);
  for (TDiskFreeRec& slot : slots_)
    if (SameVolumeLabel(slot.VolLabel, cut)) {
      slot.FreeBytes = freeBytes;
      return;
    }
  // Starting from -1, the first label gets slot 0. The vector grows until it holds kSlots entries;
  // then new labels overwrite from slot 0 on.
  pos_ = (pos_ + 1) % kSlots;
  if (pos_ >= FilledDiskCount())
    slots_.push_back({cut, freeBytes});
  else
    slots_[static_cast<size_t>(pos_)] = {cut, freeBytes};
}

// The pointer leads into slots_, so a later RememberDiskFree may invalidate it or change what it
// shows.
const TDiskFreeRec* TFilledDisks::Find(std::string_view label) const {
  for (const TDiskFreeRec& slot : slots_)
    if (SameVolumeLabel(slot.VolLabel, label)) return &slot;
  return nullptr;
}

}  // namespace tools
