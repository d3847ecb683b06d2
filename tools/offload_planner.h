// How the offload tool fills one target disk: the best-fit choice of the
// next file over the fill order, scored by a short greedy look-ahead, and
// the free space remembered for each disk filled while the window is open.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "tools/offload_file_list.h"

namespace tools {

// Clusters a file of `size` bytes takes on a disk of `clusterSize` bytes
// per cluster; a zero-byte file takes none.
int64_t ClustersOf(int64_t size, int64_t clusterSize);

// One choice of the next file for a disk. A file larger than the target's
// filesystem can hold (MaxFileSize) never fits.
class TBestFitPlanner {
 public:
  static constexpr int kMaxChainDepth = 10;

  TBestFitPlanner(const TOffloadFileList& list, int64_t freeBytes, int64_t clusterSize,
                  int64_t maxFileSize = std::numeric_limits<int64_t>::max());

  // The fill position of the chosen file, or -1 when no tagged file fits.
  int PickBestFitFile();
  // Clusters of the chain that starts with the file at `position` (its own
  // clusters already in `total`), taking the first fitting file at each of
  // at most kMaxChainDepth further steps.
  int64_t ChainFitClusters(int position, int64_t total);

  int64_t FreeClusters = 0;

 private:
  // The clusters of the file at a fill position, or -1 when it is untagged
  // or too large for the filesystem.
  int64_t Candidate(int position) const;

  const TOffloadFileList& list_;
  int64_t clusterSize_;
  int64_t maxFileSize_;
  int chainDepth_ = 0;
};

// Labels of the program's volumes compare without regard to case, by the
// language-0 mapping, after trailing blanks and anything from a NUL on are
// dropped.
std::string TrimAtNul(std::string_view text);
bool SameVolumeLabel(std::string_view a, std::string_view b);

// A disk filled while the offload window is open.
struct TDiskFreeRec {
  std::string VolLabel;  // at most 32 bytes
  int64_t FreeBytes = 0;
};

// The disks filled while the window is open, as a ring of 1,000 slots: a
// label already present has its free space replaced, a new one takes the
// slot after the last written, wrapping around.
class TFilledDisks {
 public:
  static constexpr int kSlots = 1000;
  static constexpr size_t kLabelBytes = 32;

  void RememberDiskFree(std::string_view label, int64_t freeBytes);
  // The remembered free bytes of a label, or nothing.
  const TDiskFreeRec* Find(std::string_view label) const;
  int FilledDiskCount() const { return static_cast<int>(slots_.size()); }
  int FilledDiskPos() const { return pos_; }
  const TDiskFreeRec& Slot(int index) const { return slots_[static_cast<size_t>(index)]; }

 private:
  std::vector<TDiskFreeRec> slots_;
  int pos_ = -1;  // the slot last written
};

}  // namespace tools
