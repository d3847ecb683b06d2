/*
 * Builds compressed test data in four formats. The shrink, reduce and implode encoders pack their
 * output through one bit writer, lowest bit first, while deflate is cut out of what the gzip
 * program prints. Reduce and implode first turn the input into literals and back-references with a
 * shared match finder, gather statistics over that whole sequence, and only then write the tables
 * followed by the coded data. Shrink works in one pass over a growing string table. Nothing is
 * kept between calls.
 */
#include "cataloging/archives/zip_encoders_testing.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <algorithm>
#include <functional>
#include <map>
#include <queue>
#include <stdexcept>
#include <unordered_map>

namespace cataloging::testing {
namespace {

// Packs values into bytes from the lowest bit up: Put(1, 1) then Put(2, 2) gives the bits 1, 0, 1
// and so the byte 5. Bits of a value at position n or higher are ignored.
class TBitWriter {
 public:
  void Put(uint32_t value, int n) {
    for (int i = 0; i < n; ++i) {
      if ((value >> i) & 1) Pending |= uint8_t(1u << Count);
      if (++Count == 8) Flush();
    }
  }
  void Byte(uint8_t b) { Put(b, 8); }
  // Fills the last byte with zero bits. The buffer is moved out, so a writer serves for one
  // stream.
  std::vector<uint8_t> Finish() {
    if (Count > 0) Flush();
    return std::move(Out);
  }

 private:
  void Flush() {
    Out.push_back(Pending);
    Pending = 0;
    Count = 0;
  }
  std::vector<uint8_t> Out;
  uint8_t Pending = 0;
  int Count = 0;
};

// Huffman code lengths for the weights (each at least 1), at most maxBits.
std::vector<int> CodeLengths(std::vector<uint64_t> weights, int maxBits) {
  const size_t n = weights.size();
  // Builds a Huffman tree and measures its depth; if a leaf lies too deep, flattens the weights
  // and starts over.
  for (;;) {
    struct Node { uint64_t weight; int index; };
    auto cmp = [](const Node& a, const Node& b) { return a.weight > b.weight; };
    std::priority_queue<Node, std::vector<Node>, decltype(cmp)> heap(cmp);
    // Leaves take indexes 0 to n-1 and merged nodes follow, at most 2n-1 in all. The root keeps
    // parent -1, which ends the depth walk below.
    std::vector<int> parent(2 * n, -1);
    for (size_t i = 0; i < n; ++i) heap.push({weights[i], static_cast<int>(i)});
    int next = static_cast<int>(n);
    while (heap.size() > 1) {
      Node a = heap.top(); heap.pop();
      Node b = heap.top(); heap.pop();
      parent[a.index] = parent[b.index] = next;
      heap.push({a.weight + b.weight, next++});
    }
    std::vector<int> lengths(n);
    int longest = 0;
    for (size_t i = 0; i < n; ++i) {
      int depth = 0;
      for (int p = parent[i]; p != -1; p = parent[p]) ++depth;
      lengths[i] = depth;
      longest = std::max(longest, depth);
    }
    if (longest <= maxBits) return lengths;
    // Halving narrows the gaps between weights while the added 1 keeps each at least 1: 100, 3 and
    // 1 become 51, 2 and 1. Repeated rounds bring the weights close together and the tree near
    // balance, so the loop ends as long as maxBits can hold a balanced tree.
    for (auto& w : weights) w = w / 2 + 1;
  }
}

// Canonical codes for the lengths: shorter first, by symbol within a length.
std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
  int maxLen = *std::max_element(lengths.begin(), lengths.end());
  std::vector<int> count(maxLen + 2, 0);
  for (int l : lengths) ++count[l];
  // Length 0 marks a symbol without a code; counting those would shift the first code of length 1.
  count[0] = 0;
  std::vector<uint32_t> next(maxLen + 2, 0);
  uint32_t code = 0;
  for (int len = 1; len <= maxLen; ++len) {
    // The first code of a length follows the last one of the length before, with a zero bit
    // appended. Lengths 2, 1, 2 give first codes 0 for length 1 and 2 for length 2, so the symbols
    // get 2, 0 and 3.
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t i = 0; i < lengths.size(); ++i)
    if (lengths[i]) codes[i] = next[lengths[i]]++;
  return codes;
}

// A length of 0 means that no usable match was found.
struct TMatch {
  size_t length = 0;
  size_t distance = 0;
};

// Finds earlier matches through chains of the positions where each
// three-byte prefix occurred, trying the most recent few.
class TMatchFinder {
 public:
  explicit TMatchFinder(std::span<const uint8_t> data) : Data(data) {}

  // Longest match at `pos` within the limits; records `pos` for later.
  TMatch Find(size_t pos, size_t maxDistance, size_t minLength, size_t maxLength) {
    // Only compares; positions become sources through Add, which the caller runs after each Find.
    // As chains are keyed by three bytes, a match of two bytes is not found even when minLength is
    // 2.
    TMatch best;
    if (pos + 3 > Data.size()) return best;
    auto& chain = Chains[Key(pos)];
    int tried = 0;
    for (auto it = chain.rbegin(); it != chain.rend() && tried < 32; ++it, ++tried) {
      size_t from = *it;
      // Positions are added in rising order, so the ones still to come in this backward walk are
      // even farther away.
      if (pos - from > maxDistance) break;
      size_t len = 0;
      while (pos + len < Data.size() && len < maxLength && Data[from + len] == Data[pos + len]) ++len;
      // The strict comparison keeps the nearest of equally long matches. A match may run past
      // `pos` into itself: in "aaaaa" position 1 matches position 0 for four bytes.
      if (len > best.length) best = {len, pos - from};
    }
    if (best.length < minLength) best = {};
    return best;
  }
  // Makes positions pos..end-1 available as match sources.
  void Add(size_t pos, size_t end) {
    for (; pos < end; ++pos)
      if (pos + 3 <= Data.size()) Chains[Key(pos)].push_back(pos);
  }

 private:
  uint32_t Key(size_t pos) const { return Data[pos] | (Data[pos + 1] << 8) | (Data[pos + 2] << 16); }
  std::span<const uint8_t> Data;
  std::unordered_map<uint32_t, std::vector<size_t>> Chains;
};

}  // namespace

// LZW coding: codes 0 to 255 are single bytes, 256 introduces a control code, and strings are
// numbered from 257 up to 8191, which needs 13 bits.
std::vector<uint8_t> ShrinkForTest(std::span<const uint8_t> data, bool clearWhenFull) {
  constexpr int kCodes = 8192;
  constexpr int kFirstFree = 257;
  TBitWriter out;
  if (data.empty()) return out.Finish();
  std::vector<int> prefix(kCodes, -1);
  std::vector<uint8_t> suffix(kCodes, 0);
  std::vector<bool> isFree(kCodes, true);
  std::unordered_map<int, int> dict;  // prefix * 256 + byte -> code
  int width = 9;
  int nextFree = kFirstFree;

  // Moves nextFree to the lowest free code from `from` on; kCodes means the table is full.
  auto advanceFree = [&](int from) {
    nextFree = from;
    while (nextFree < kCodes && !isFree[nextFree]) ++nextFree;
  };
  auto emit = [&](int code) {
    // Announces each wider code size in the old width, then switches. The first code of 512 or
    // more is preceded by 256 and 1 in nine bits and goes out in ten. The width does not shrink
    // again, not even after a clear.
    while (code >= (1 << width)) {
      out.Put(256, width);
      out.Put(1, width);
      ++width;
    }
    out.Put(code, width);
  };
  auto hasChildren = [&](int code) {
    for (int c = kFirstFree; c < kCodes; ++c)
      if (!isFree[c] && prefix[c] == code) return true;
    return false;
  };
  auto partialClear = [&] {
    // Parents are marked before anything is freed, so one clear removes just the present leaves.
    // An entry that loses its last child here stays until a later clear.
    std::vector<bool> hasChild(kCodes, false);
    for (int c = kFirstFree; c < kCodes; ++c)
      if (!isFree[c] && prefix[c] >= kFirstFree) hasChild[prefix[c]] = true;
    for (int c = kFirstFree; c < kCodes; ++c) {
      if (!isFree[c] && !hasChild[c]) {
        dict.erase(prefix[c] * 256 + suffix[c]);
        isFree[c] = true;
      }
    }
    advanceFree(kFirstFree);
  };

  // `w` is the code of the longest known string read but not yet sent, which is why one more emit
  // follows the loop.
  int w = data[0];
  for (size_t i = 1; i < data.size(); ++i) {
    uint8_t c = data[i];
    auto it = dict.find(w * 256 + c);
    if (it != dict.end()) {
      w = it->second;
      continue;
    }
    emit(w);
    // The decoder clears between two codes; the code just sent must stay
    // defined, as the entry added next hangs below it.
    if (nextFree >= kCodes && clearWhenFull && (w < kFirstFree || hasChildren(w))) {
      out.Put(256, width);
      out.Put(2, width);
      partialClear();
    }
    // With a full table, coding goes on with the entries there are. That is the case without
    // clearing, and also while a clear is put off because `w` is a leaf; the test is repeated at
    // the next code sent.
    if (nextFree < kCodes) {
      prefix[nextFree] = w;
      suffix[nextFree] = c;
      isFree[nextFree] = false;
      dict[w * 256 + c] = nextFree;
      advanceFree(nextFree + 1);
    }
    w = c;
  }
  emit(w);
  return out.Finish();
}

std::vector<uint8_t> ReduceForTest(std::span<const uint8_t> data, int factor) {
  static constexpr int kLengthMask[5] = {0, 0x7F, 0x3F, 0x1F, 0x0F};
  static constexpr int kDistShift[5] = {0, 7, 6, 5, 4};
  // The factor indexes both tables, so it must be 1 to 4. It splits one byte between length and
  // distance: factor 1 reaches back 512 bytes with matches up to 385 long, factor 4 reaches back
  // 4096 with matches up to 273.
  const int mask = kLengthMask[factor];
  const size_t maxLength = static_cast<size_t>(mask) + 255 + 3;
  const size_t maxDistance = (static_cast<size_t>(255 >> kDistShift[factor]) << 8) + 256;

  // The symbols the state machine reads: literals, escaped 144s and the
  // bytes of length-distance pairs.
  std::vector<uint8_t> symbols;
  TMatchFinder finder(data);
  for (size_t pos = 0; pos < data.size();) {
    // The minimum of 4 makes `len` at least 1, so the byte after 144 is never 0 for a match. A 0
    // there stands for a literal 144.
    TMatch m = finder.Find(pos, maxDistance, 4, maxLength);
    finder.Add(pos, pos + std::max<size_t>(m.length, 1));
    if (m.length == 0) {
      symbols.push_back(data[pos]);
      if (data[pos] == 144) symbols.push_back(0);
      ++pos;
      continue;
    }
    size_t len = m.length - 3;
    size_t d = m.distance - 1;
    uint8_t high = static_cast<uint8_t>((d >> 8) << kDistShift[factor]);
    symbols.push_back(144);
    // A length part equal to the mask says that another byte follows, even if that byte is 0. With
    // factor 4, length 20 and distance 300 give len 17 and d 299, so the symbols are 144, 31, 2
    // and 43.
    if (len < static_cast<size_t>(mask)) {
      symbols.push_back(static_cast<uint8_t>(high | len));
    } else {
      symbols.push_back(static_cast<uint8_t>(high | mask));
      symbols.push_back(static_cast<uint8_t>(len - mask));
    }
    symbols.push_back(static_cast<uint8_t>(d & 0xFF));
    pos += m.length;
  }

  // Follower sets: the most frequent successors of each symbol, up to 16.
  std::vector<std::vector<uint8_t>> followers(256);
  {
    std::vector<std::map<uint8_t, int>> freq(256);
    uint8_t last = 0;
    for (uint8_t s : symbols) {
      ++freq[last][s];
      last = s;
    }
    for (int x = 0; x < 256; ++x) {
      std::vector<std::pair<int, uint8_t>> f;
      // The negated count sorts frequent symbols first and equal counts by byte value.
      for (auto [b, n] : freq[x]) f.push_back({-n, b});
      std::sort(f.begin(), f.end());
      for (size_t i = 0; i < f.size() && i < 16; ++i) followers[x].push_back(f[i].second);
    }
  }
  TBitWriter out;
  // The sets go out from symbol 255 down to 0, each as a six-bit size and its bytes.
  for (int x = 255; x >= 0; --x) {
    out.Put(static_cast<uint32_t>(followers[x].size()), 6);
    for (uint8_t b : followers[x]) out.Byte(b);
  }
  // Must start from 0 as in the counting pass, or the first symbol would be looked up in a set it
  // was not counted for.
  uint8_t last = 0;
  for (uint8_t s : symbols) {
    const auto& set = followers[last];
    if (set.empty()) {
      out.Byte(s);
    } else {
      auto it = std::find(set.begin(), set.end(), s);
      if (it == set.end()) {
        out.Put(1, 1);
        out.Byte(s);
      } else {
        // The index takes the fewest bits that can number the set, but at least one: a set of five
        // needs 3, a set of one still 1.
        int bits = 1;
        while ((1u << bits) < set.size()) ++bits;
        out.Put(0, 1);
        out.Put(static_cast<uint32_t>(it - set.begin()), bits);
      }
    }
    last = s;
  }
  return out.Finish();
}

std::vector<uint8_t> ImplodeForTest(std::span<const uint8_t> data, uint16_t flags) {
  const bool threeTrees = (flags & 4) != 0;
  const int lowBits = (flags & 2) ? 7 : 6;
  const size_t minLength = threeTrees ? 3 : 2;
  const size_t maxLength = minLength + 63 + 255;
  const size_t maxDistance = size_t(64) << lowBits;

  struct TToken { bool literal; uint8_t byte; size_t length, distance; };
  std::vector<TToken> tokens;
  TMatchFinder finder(data);
  for (size_t pos = 0; pos < data.size();) {
    TMatch m = finder.Find(pos, maxDistance, minLength, maxLength);
    finder.Add(pos, pos + std::max<size_t>(m.length, 1));
    if (m.length == 0) {
      tokens.push_back({true, data[pos], 0, 0});
      ++pos;
    } else {
      tokens.push_back({false, 0, m.length, m.distance});
      pos += m.length;
    }
  }
  // Starting at 1 gives even unused symbols a code, so the lengths are 1 to 16 and fit the tree
  // format's four bits as length minus 1.
  std::vector<uint64_t> litW(256, 1), lenW(64, 1), distW(64, 1);
  for (const TToken& t : tokens) {
    if (t.literal) {
      ++litW[t.byte];
    } else {
      ++lenW[std::min<size_t>(t.length - minLength, 63)];
      ++distW[(t.distance - 1) >> lowBits];
    }
  }
  std::vector<int> litL = CodeLengths(litW, 16), lenL = CodeLengths(lenW, 16),
                   distL = CodeLengths(distW, 16);
  TBitWriter out;
  auto writeTree = [&](const std::vector<int>& lengths) {
    std::vector<uint8_t> pairs;
    for (size_t i = 0; i < lengths.size();) {
      size_t run = 1;
      while (i + run < lengths.size() && run < 16 && lengths[i + run] == lengths[i]) ++run;
      // One byte holds a run of up to 16 equal lengths: eight symbols of length 5 become 0x74.
      pairs.push_back(static_cast<uint8_t>(((run - 1) << 4) | (lengths[i] - 1)));
      i += run;
    }
    out.Byte(static_cast<uint8_t>(pairs.size() - 1));
    for (uint8_t p : pairs) out.Byte(p);
  };
  if (threeTrees) writeTree(litL);
  writeTree(lenL);
  writeTree(distL);
  std::vector<uint32_t> litC = CanonicalCodes(litL), lenC = CanonicalCodes(lenL),
                        distC = CanonicalCodes(distL);
  // Codes go most significant bit first, every bit inverted.
  auto putCode = [&](uint32_t code, int len) {
    for (int i = len - 1; i >= 0; --i) out.Put(((code >> i) & 1) ^ 1, 1);
  };
  for (const TToken& t : tokens) {
    if (t.literal) {
      out.Put(1, 1);
      if (threeTrees) putCode(litC[t.byte], litL[t.byte]);
      else out.Byte(t.byte);
      continue;
    }
    out.Put(0, 1);
    size_t d = t.distance - 1;
    // The low distance bits are written plainly and only the upper six go through the tree. With
    // lowBits 6, distance 300 gives d 299, sent as 43 and tree symbol 4.
    out.Put(static_cast<uint32_t>(d & ((1u << lowBits) - 1)), lowBits);
    size_t high = d >> lowBits;
    putCode(distC[high], distL[high]);
    size_t lcode = std::min<size_t>(t.length - minLength, 63);
    putCode(lenC[lcode], lenL[lcode]);
    // Length symbol 63 is open-ended and takes an extra byte: with a minimum of 3, length 100 is
    // sent as 63 and 34.
    if (lcode == 63) out.Byte(static_cast<uint8_t>(t.length - minLength - 63));
  }
  return out.Finish();
}

std::vector<uint8_t> DeflateForTest(std::span<const uint8_t> data, int level) {
  // gzip writes raw deflate between a 10-byte header (no name with -n) and
  // an 8-byte trailer.
  char path[] = "/tmp/tallory-deflate-XXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp");
  if (!data.empty() && ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
    throw std::runtime_error("write");
  ::close(fd);
  std::string cmd = "gzip -n -c -" + std::to_string(level < 1 ? 1 : level) + " < " + path;
  FILE* p = ::popen(cmd.c_str(), "r");
  std::vector<uint8_t> gz;
  int c;
  while ((c = std::fgetc(p)) != EOF) gz.push_back(static_cast<uint8_t>(c));
  ::pclose(p);
  ::unlink(path);
  // Header and trailer alone make 18 bytes; with less, the slice below would have no valid range.
  if (gz.size() < 18) throw std::runtime_error("gzip");
  return std::vector<uint8_t>(gz.begin() + 10, gz.end() - 8);
}

}  // namespace cataloging::testing
