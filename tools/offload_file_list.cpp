/*
 * Keeps the listed files in the order they were added and expresses every other order as indexes
 * into that sequence, so an entry's index stays valid until Clear. Sort and BuildFillOrder each
 * compute a permutation and store its k-th value in entry k. Tag changes all pass through
 * SetTagged, which adjusts the tagged totals. Adding or clearing marks the fill order stale, and
 * only BuildFillOrder makes it current again.
 */
#include "tools/offload_file_list.h"

#include <algorithm>
#include <numeric>

#include "platform/wildcard.h"

namespace tools {

namespace {

// String comparison may return any magnitude; this reduces it to the -1, 0 or 1 the comparators
// promise.
int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// Compares instead of subtracting, because the difference of two 64-bit sizes may not fit in an
// int.
template <class T>
int Order(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// The result points into the caller's text, so it must not outlive it. "a.tar.gz" gives "gz", and
// "a." gives an empty extension just like "a".
std::string_view FileExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

void TOffloadFileList::Clear() {
  entries_.clear();
  FilesInListCount = BytesInListTotal = TaggedFileCount = TaggedByteTotal = 0;
  FillOrderStale = true;
}

bool TOffloadFileList::Add(const TListedFile& file, bool tagged) {
  // The limit also keeps every index within the 16 bits of DisplayOrder and FillOrder.
  if (FileCount() >= kMaxFiles) return false;
  TDiskFillFileRec rec;
  rec.Name = file.Name;
  rec.Size = file.Size;
  rec.Time = file.Time;
  rec.Attr = file.Attr;
  rec.ModTime = file.ModTime;
  // The new entry's own index is the next unused value, so both orders remain permutations even
  // when a file is added after a sort.
  rec.DisplayOrder = static_cast<uint16_t>(entries_.size());
  rec.FillOrder = static_cast<uint16_t>(entries_.size());
  rec.Tagged = tagged;
  entries_.push_back(std::move(rec));
  ++FilesInListCount;
  BytesInListTotal += file.Size;
  if (tagged) {
    ++TaggedFileCount;
    TaggedByteTotal += file.Size;
  }
  FillOrderStale = true;
  return true;
}

void TOffloadFileList::SetTagged(int index, bool tagged) {
  TDiskFillFileRec& rec = entries_[static_cast<size_t>(index)];
  // Without this return, tagging a 200-byte file twice would add 200 bytes and one file twice.
  if (rec.Tagged == tagged) return;
  rec.Tagged = tagged;
  TaggedFileCount += tagged ? 1 : -1;
  TaggedByteTotal += tagged ? rec.Size : -rec.Size;
}

void TOffloadFileList::TagAll() {
  for (int i = 0; i < FileCount(); ++i) SetTagged(i, true);
}

void TOffloadFileList::ClearTags() {
  for (int i = 0; i < FileCount(); ++i) SetTagged(i, false);
}

void TOffloadFileList::InvertTags() {
  for (int i = 0; i < FileCount(); ++i) FlipTag(i);
}

void TOffloadFileList::TagMatching(std::string_view spec, bool tagged) {
  const platform::TTextMask mask(Trimmed(spec));
  for (int i = 0; i < FileCount(); ++i)
    if (entries_[static_cast<size_t>(i)].Tagged != tagged && mask.Matches(entries_[static_cast<size_t>(i)].Name))
      SetTagged(i, tagged);
}

// The entry and its tag totals stay, so FileCount() no longer equals FilesInListCount afterwards.
// Nothing marks the entry as dropped: call this at most once per file.
void TOffloadFileList::DropFromListTotals(int index) {
  --FilesInListCount;
  BytesInListTotal -= entries_[static_cast<size_t>(index)].Size;
}

int TOffloadFileList::CompareByName(int a, int b) const {
  // Byte by byte, then by length: capitals sort before small letters.
  return Sign(Entry(a).Name.compare(Entry(b).Name));
}

int TOffloadFileList::CompareByExt(int a, int b) const {
  // Names without an extension compare as empty and come first in ascending order.
  return Sign(FileExtension(Entry(a).Name).compare(FileExtension(Entry(b).Name)));
}

int TOffloadFileList::CompareBySize(int a, int b) const { return Order(Entry(a).Size, Entry(b).Size); }

int TOffloadFileList::CompareByDate(int a, int b) const { return Order(Entry(a).Time, Entry(b).Time); }

void TOffloadFileList::Sort(TDiskFillSortKey key, bool reverse) {
  const int count = FileCount();
  std::vector<uint16_t> order(static_cast<size_t>(count));
  // Each sort starts from the stored order, so the previous one has no influence. With the key
  // None this order is the result, whatever the direction.
  std::iota(order.begin(), order.end(), uint16_t{0});
  if (key != TDiskFillSortKey::None) {
    auto compare = [this, key](int a, int b) {
      switch (key) {
        case TDiskFillSortKey::Name: return CompareByName(a, b);
        case TDiskFillSortKey::Extension: return CompareByExt(a, b);
        case TDiskFillSortKey::Size: return CompareBySize(a, b);
        case TDiskFillSortKey::Date: return CompareByDate(a, b);
        case TDiskFillSortKey::None: break;
      }
      return 0;
    };
    // Reversing the comparison, rather than the finished order, keeps files with equal keys in
    // stored order in both directions.
    std::stable_sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) {
      const int c = compare(a, b);
      return reverse ? c > 0 : c < 0;
    });
  }
  for (int k = 0; k < count; ++k) entries_[static_cast<size_t>(k)].DisplayOrder = order[static_cast<size_t>(k)];
}

void TOffloadFileList::BuildFillOrder() {
  const int count = FileCount();
  std::vector<uint16_t> order(static_cast<size_t>(count));
  std::iota(order.begin(), order.end(), uint16_t{0});
  // Equal sizes keep their stored order: sizes 4, 6, 4, 5 give the indexes 1, 3, 0, 2.
  std::stable_sort(order.begin(), order.end(),
                   [this](uint16_t a, uint16_t b) { return CompareBySize(a, b) > 0; });
  for (int k = 0; k < count; ++k) entries_[static_cast<size_t>(k)].FillOrder = order[static_cast<size_t>(k)];
  FillOrderStale = false;
}

}  // namespace tools
