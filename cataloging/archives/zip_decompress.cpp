/*
 * Turns an entry's packed bytes back into plain ones: ZipDecode picks the decoder by method
 * number, and the decoder puts its output in the caller's TZipOutput, whose limit bounds it.
 * Except for stored data, input comes through TBitReader, and since that invents zero bits past
 * the end, decoders must test Exhausted() before they trust what they read. Inflate and explode
 * share THuffman and CopyBack. Deflate and stored data carry their own end, so surplus output is
 * TooBig; the other decoders simply stop when the output is full. TZipDecrypter and ZipCrc32 stand
 * apart and share CrcStep.
 */
#include "cataloging/archives/zip_decompress.h"

#include <algorithm>
#include <array>

namespace cataloging {
namespace {

// One byte of the reflected CRC-32 (polynomial 0xEDB88320), table-driven.
uint32_t CrcStep(uint32_t crc, uint8_t b) {
  // Entry i is what eight shifts make of the byte i. For i = 128, seven shifts bring the set bit
  // down to 1 and the eighth gives 0xEDB88320.
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

// Bits come least significant first. Reading past the end yields zero bits
// and marks the reader exhausted, so a decoder on cut data always ends.
class TBitReader {
 public:
  explicit TBitReader(std::span<const uint8_t> in) : In(in) {}

  // Takes n bits, at most 16 in this file; n = 0 gives 0 and consumes nothing, which codes without
  // extra bits rely on. Bytes are loaded only while too few bits are buffered, so Buffer holds 23
  // bits at most.
  uint32_t Bits(int n) {
    while (Count < n) {
      uint8_t b = Pos < In.size() ? In[Pos] : 0;
      ++Pos;
      Buffer |= uint64_t(b) << Count;
      Count += 8;
    }
    uint32_t v = static_cast<uint32_t>(Buffer & ((uint64_t(1) << n) - 1));
    Buffer >>= n;
    Count -= n;
    // Counts bits handed out, not bytes loaded, so bits still waiting in Buffer do not make the
    // reader look exhausted.
    Consumed += n;
    return v;
  }
  void AlignToByte() {
    // Whole bytes are loaded, so Count % 8 is what remains of a partly read byte. After the 3
    // header bits of a first block Count is 5, and those 5 bits are dropped.
    int drop = Count % 8;
    Buffer >>= drop;
    Count -= drop;
    Consumed += drop;
  }
  // True only once a bit past the end was taken: with 2 bytes of input, 16 bits are fine and the
  // 17th sets it. It never goes back to false.
  bool Exhausted() const { return Consumed > 8 * uint64_t(In.size()); }

 private:
  std::span<const uint8_t> In;
  size_t Pos = 0;
  uint64_t Buffer = 0;
  int Count = 0;
  uint64_t Consumed = 0;
};

// A canonical prefix code: codes of one length are consecutive and shorter
// codes come first. Decoded one bit at a time, most significant code bit
// first; the imploding method stores its codes with every bit inverted.
class THuffman {
 public:
  static constexpr int kMaxBits = 16;

  // Returns the number of unused code slots: 0 for a complete code, above
  // 0 for an incomplete one, below 0 for an over-subscribed one.
  int Build(const uint8_t* lengths, int n) {
    Counts.fill(0);
    Symbols.assign(n, 0);
    for (int i = 0; i < n; ++i) ++Counts[lengths[i]];
    Used = n - Counts[0];
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
      // `left` is the number of free codes at this length: each longer length doubles it, then its
      // own codes are taken off. Lengths 1, 2, 2 give 1, then 0: complete. An over-subscribed code
      // returns before Symbols is filled and must not be decoded with.
      left <<= 1;
      left -= Counts[len];
      if (left < 0) return left;
    }
    std::array<int, kMaxBits + 2> offsets{};
    for (int len = 1; len < kMaxBits; ++len)
      offsets[len + 1] = offsets[len] + Counts[len];
    // Sorts the symbols by code length and, within a length, by symbol value, the order in which
    // canonical codes are handed out.
    for (int i = 0; i < n; ++i)
      if (lengths[i] != 0) Symbols[offsets[lengths[i]]++] = i;
    return left;
  }

  // The symbol, or -1 for a code the table does not hold.
  int Decode(TBitReader& bits, bool inverted = false) const {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      code |= static_cast<int>(bits.Bits(1) ^ (inverted ? 1 : 0));
      int count = Counts[len];
      // `first` is the first code of this length and `index` its place in Symbols. With lengths 1,
      // 2, 2 the codes are 0, 10, 11. Reading 1, 1: at length 1 the code 1 is out of range, so
      // index becomes 1 and first 2; at length 2 the code is 3, which gives Symbols[1 + (3 - 2)],
      // the third symbol.
      if (code - count < first) return Symbols[index + (code - first)];
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    return -1;
  }

  int Used = 0;  // symbols with a code

 private:
  std::array<int, kMaxBits + 1> Counts{};
  std::vector<int> Symbols;
};

// Copies `length` bytes from `distance` back, stopping when the output is
// full. Returns false when the copy had to stop early for that reason.
bool CopyBack(TZipOutput& out, size_t distance, size_t length) {
  // Goes byte by byte because the source may overlap what is being written: distance 1 and length
  // 5 repeat the last byte five times. Back() counts from the moving end, so the distance stays
  // the same throughout.
  for (size_t i = 0; i < length; ++i)
    if (!out.Put(out.Back(distance))) return false;
  return true;
}

// ---- inflate ----

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10,  11, 13,
                                      15, 17, 19, 23, 27, 31, 35, 43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
// Extra bits of a distance code: none for the first four, then one more
// for every second code.
constexpr uint8_t DistExtra(int code) { return code < 4 ? 0 : (code - 2) / 2; }

// A code of one symbol (length 1) is allowed to leave half its space
// unused; any other incomplete code is damage.
bool AcceptableCode(int left, const THuffman& h, bool emptyAllowed) {
  if (left < 0) return false;
  if (left == 0) return true;
  // A distance code may be empty, since a block of literals needs none; Decode then returns -1 if
  // a match asks for a distance after all.
  if (h.Used == 0) return emptyAllowed;
  return h.Used == 1;
}

TZipDecodeResult InflateCodes(TBitReader& bits, const THuffman& lit,
                              const THuffman& dist, TZipOutput& out) {
  for (;;) {
    int sym = lit.Decode(bits);
    // Tested before the symbol is used, since the zero bits past the end can spell a valid code.
    if (bits.Exhausted() || sym < 0) return TZipDecodeResult::Inconsistent;
    if (sym < 256) {
      if (!out.Put(static_cast<uint8_t>(sym))) return TZipDecodeResult::TooBig;
    } else if (sym == 256) {
      return TZipDecodeResult::Ok;
    } else {
      sym -= 257;
      if (sym >= 29) return TZipDecodeResult::Inconsistent;
      // Symbol 265 becomes index 8: base 11 and one extra bit, so length 11 or 12. Distance code 4
      // likewise has base 5 and one extra bit, so distance 5 or 6. The extra bits of the length
      // come before the distance code, so these reads cannot be reordered.
      size_t length = kLengthBase[sym] + bits.Bits(kLengthExtra[sym]);
      int dsym = dist.Decode(bits);
      if (dsym < 0 || dsym >= 30) return TZipDecodeResult::Inconsistent;
      size_t distance = kDistBase[dsym] + bits.Bits(DistExtra(dsym));
      if (bits.Exhausted()) return TZipDecodeResult::Inconsistent;
      if (!CopyBack(out, distance, length)) return TZipDecodeResult::TooBig;
    }
  }
}

TZipDecodeResult InflateStored(TBitReader& bits, TZipOutput& out) {
  bits.AlignToByte();
  uint32_t len = bits.Bits(16);
  uint32_t nlen = bits.Bits(16);
  // NLEN must be the bitwise complement of LEN; for LEN 5 it is 0xFFFA.
  if (bits.Exhausted() || len != (~nlen & 0xFFFF))
    return TZipDecodeResult::Inconsistent;
  for (uint32_t i = 0; i < len; ++i) {
    uint8_t b = static_cast<uint8_t>(bits.Bits(8));
    if (bits.Exhausted()) return TZipDecodeResult::Inconsistent;
    if (!out.Put(b)) return TZipDecodeResult::TooBig;
  }
  return TZipDecodeResult::Ok;
}

TZipDecodeResult InflateFixed(TBitReader& bits, TZipOutput& out) {
  // Built at the first fixed block and then shared. All 288 and 32 symbols get lengths so that
  // both codes are complete; the surplus symbols 286, 287 and distances 30, 31 are refused in
  // InflateCodes.
  static const auto tables = [] {
    std::pair<THuffman, THuffman> t;
    uint8_t lengths[288];
    std::fill(lengths, lengths + 144, 8);
    std::fill(lengths + 144, lengths + 256, 9);
    std::fill(lengths + 256, lengths + 280, 7);
    std::fill(lengths + 280, lengths + 288, 8);
    t.first.Build(lengths, 288);
    std::fill(lengths, lengths + 32, 5);
    t.second.Build(lengths, 32);
    return t;
  }();
  return InflateCodes(bits, tables.first, tables.second, out);
}

TZipDecodeResult InflateDynamic(TBitReader& bits, TZipOutput& out) {
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                         11, 4,  12, 3, 13, 2, 14, 1, 15};
  int nlen = static_cast<int>(bits.Bits(5)) + 257;
  int ndist = static_cast<int>(bits.Bits(5)) + 1;
  int ncode = static_cast<int>(bits.Bits(4)) + 4;
  if (nlen > 286 || ndist > 30) return TZipDecodeResult::Inconsistent;

  uint8_t lengths[286 + 30] = {};
  // The code length lengths arrive in kOrder, and those not sent stay 0. They borrow the front of
  // `lengths`, which the loop below overwrites once lencode is built.
  for (int i = 0; i < ncode; ++i) lengths[kOrder[i]] = static_cast<uint8_t>(bits.Bits(3));
  THuffman lencode;
  if (lencode.Build(lengths, 19) != 0) return TZipDecodeResult::Inconsistent;

  int index = 0;
  // Literal and distance lengths form one run, so a repeat may cross from the first table into the
  // second; they are split only when the codes are built.
  while (index < nlen + ndist) {
    int sym = lencode.Decode(bits);
    if (sym < 0 || bits.Exhausted()) return TZipDecodeResult::Inconsistent;
    if (sym < 16) {
      lengths[index++] = static_cast<uint8_t>(sym);
      continue;
    }
    uint8_t value = 0;
    int repeat;
    if (sym == 16) {
      if (index == 0) return TZipDecodeResult::Inconsistent;
      value = lengths[index - 1];
      repeat = 3 + static_cast<int>(bits.Bits(2));
    } else if (sym == 17) {
      repeat = 3 + static_cast<int>(bits.Bits(3));
    } else {
      repeat = 11 + static_cast<int>(bits.Bits(7));
    }
    // Keeps a repeat inside the declared total, and so inside the array.
    if (index + repeat > nlen + ndist) return TZipDecodeResult::Inconsistent;
    while (repeat--) lengths[index++] = value;
  }
  // Symbol 256 ends the block; without a code for it the block could end only by damage or a full
  // output.
  if (lengths[256] == 0) return TZipDecodeResult::Inconsistent;

  THuffman lit, dist;
  if (!AcceptableCode(lit.Build(lengths, nlen), lit, false) ||
      !AcceptableCode(dist.Build(lengths + nlen, ndist), dist, true))
    return TZipDecodeResult::Inconsistent;
  return InflateCodes(bits, lit, dist, out);
}

// ---- explode ----

// A tree is stored as a count byte and then bytes that each give a code
// length (low nibble + 1) and how many symbols in a row have it (high
// nibble + 1).
bool ReadImplodeTree(TBitReader& bits, int n, THuffman& tree) {
  uint8_t lengths[256];
  int pairs = static_cast<int>(bits.Bits(8)) + 1;
  int k = 0;
  while (pairs--) {
    uint32_t b = bits.Bits(8);
    // A nibble plus one is 1..16, within THuffman::kMaxBits. The byte 0x37 gives length 8 to the
    // next 4 symbols.
    int len = static_cast<int>(b & 0x0F) + 1;
    int repeat = static_cast<int>(b >> 4) + 1;
    if (k + repeat > n) return false;
    while (repeat--) lengths[k++] = static_cast<uint8_t>(len);
  }
  // The runs must cover exactly n symbols, and the code must be complete: unlike in deflate, no
  // single-symbol exception is made.
  if (k != n || bits.Exhausted()) return false;
  return tree.Build(lengths, n) == 0;
}

}  // namespace

TZipDecodeResult ZipCopyStored(std::span<const uint8_t> in, TZipOutput& out) {
  for (uint8_t b : in)
    if (!out.Put(b)) return TZipDecodeResult::TooBig;
  return TZipDecodeResult::Ok;
}

TZipDecodeResult ZipInflate(std::span<const uint8_t> in, TZipOutput& out) {
  TBitReader bits(in);
  bool last = false;
  while (!last) {
    last = bits.Bits(1) != 0;
    uint32_t type = bits.Bits(2);
    if (bits.Exhausted()) return TZipDecodeResult::Inconsistent;
    TZipDecodeResult r;
    switch (type) {
      case 0: r = InflateStored(bits, out); break;
      case 1: r = InflateFixed(bits, out); break;
      case 2: r = InflateDynamic(bits, out); break;
      default: return TZipDecodeResult::Inconsistent;
    }
    if (r != TZipDecodeResult::Ok) return r;
  }
  return TZipDecodeResult::Ok;
}

TZipDecodeResult ZipExplode(std::span<const uint8_t> in, uint16_t flags,
                            TZipOutput& out) {
  TBitReader bits(in);
  const bool threeTrees = (flags & kZipFlagImplode3Trees) != 0;
  const int lowBits = (flags & kZipFlagImplode8K) ? 7 : 6;
  const size_t minLength = threeTrees ? 3 : 2;
  THuffman literals, lengths, distances;
  if (threeTrees && !ReadImplodeTree(bits, 256, literals))
    return TZipDecodeResult::Inconsistent;
  // The trees are stored in this order, so the left-to-right evaluation of || matters.
  if (!ReadImplodeTree(bits, 64, lengths) || !ReadImplodeTree(bits, 64, distances))
    return TZipDecodeResult::Inconsistent;

  // The data has no end mark; the declared size alone ends the loop.
  while (!out.Full()) {
    if (bits.Bits(1)) {
      int lit = threeTrees ? literals.Decode(bits, true) : static_cast<int>(bits.Bits(8));
      if (bits.Exhausted() || lit < 0) return TZipDecodeResult::Inconsistent;
      out.Put(static_cast<uint8_t>(lit));
      continue;
    }
    size_t low = bits.Bits(lowBits);
    int high = distances.Decode(bits, true);
    int lcode = lengths.Decode(bits, true);
    if (high < 0 || lcode < 0) return TZipDecodeResult::Inconsistent;
    size_t length = minLength + static_cast<size_t>(lcode);
    // Length code 63 is open-ended and adds a byte, so with three trees the longest match is 3 +
    // 63 + 255 = 321.
    if (lcode == 63) length += bits.Bits(8);
    if (bits.Exhausted()) return TZipDecodeResult::Inconsistent;
    // The tree gives the high part and the raw bits the low part. With 7 low bits, high 2 and low
    // 5 give 256 + 5 + 1 = 262; the largest distance is 63 * 128 + 127 + 1 = 8192, or 4096 with 6
    // low bits.
    size_t distance = (static_cast<size_t>(high) << lowBits) + low + 1;
    CopyBack(out, distance, length);
  }
  return TZipDecodeResult::Ok;
}

TZipDecodeResult ZipUnreduce(std::span<const uint8_t> in, int factor,
                             TZipOutput& out) {
  static constexpr uint8_t kLengthMask[5] = {0, 0x7F, 0x3F, 0x1F, 0x0F};
  static constexpr uint8_t kDistShift[5] = {0, 7, 6, 5, 4};
  // Also guards the two tables, which `factor` indexes.
  if (factor < 1 || factor > 4) return TZipDecodeResult::UnknownMethod;
  TBitReader bits(in);
  uint8_t followers[256][64];
  uint8_t setSize[256];
  // The sets are stored from byte 255 down to 0, each with a 6-bit size, so at most 63 of the 64
  // slots are filled.
  for (int x = 255; x >= 0; --x) {
    setSize[x] = static_cast<uint8_t>(bits.Bits(6));
    for (int i = 0; i < setSize[x]; ++i) followers[x][i] = static_cast<uint8_t>(bits.Bits(8));
  }
  // Bits of a follower index: enough for the set's size, at least one.
  auto indexBits = [](int n) {
    int b = 1;
    while ((1 << b) < n) ++b;
    return b;
  };

  uint8_t last = 0;
  int state = 0;
  uint32_t v = 0, length = 0;
  while (!out.Full()) {
    uint8_t c;
    // An empty set has no flag bit in the data, and the short circuit keeps one from being read.
    // Otherwise 1 announces a plain byte and 0 an index into the followers of the previous byte.
    if (setSize[last] == 0 || bits.Bits(1)) {
      c = static_cast<uint8_t>(bits.Bits(8));
    } else {
      uint32_t i = bits.Bits(indexBits(setSize[last]));
      // The index width rounds up to a power of two: a set of 5 uses 3 bits, and the values 5 to 7
      // would reach unfilled slots.
      if (i >= setSize[last]) return TZipDecodeResult::Inconsistent;
      c = followers[last][i];
    }
    if (bits.Exhausted()) return TZipDecodeResult::Inconsistent;
    // Tracks every unpacked byte, including those that only form a match, not the bytes put out.
    last = c;
    // The second layer: 144 opens a match, and 144 followed by 0 is a literal 144. State 2 fetches
    // a length byte when the length bits are all ones, and state 3 the low distance byte. With
    // factor 1, v = 0x85 and c = 9 give length 5 and distance 256 + 9 + 1 = 266, copying 8 bytes.
    switch (state) {
      case 0:
        if (c != 144) out.Put(c);
        else state = 1;
        break;
      case 1:
        if (c != 0) {
          v = c;
          length = v & kLengthMask[factor];
          state = length == kLengthMask[factor] ? 2 : 3;
        } else {
          out.Put(144);
          state = 0;
        }
        break;
      case 2:
        length += c;
        state = 3;
        break;
      default: {
        size_t distance = ((v >> kDistShift[factor]) << 8) + c + 1;
        CopyBack(out, distance, length + 3);
        state = 0;
      }
    }
  }
  return TZipDecodeResult::Ok;
}

TZipDecodeResult ZipUnshrink(std::span<const uint8_t> in, TZipOutput& out) {
  constexpr int kCodes = 8192;
  constexpr int kFirstFree = 257;
  // A code from 257 up stands for the string of its prefix code plus one suffix byte; 0 to 255 are
  // the bytes themselves and 256 is the control code.
  std::vector<int16_t> prefix(kCodes, 0);
  std::vector<uint8_t> suffix(kCodes, 0);
  std::vector<uint8_t> isFree(kCodes, 1);
  std::vector<uint8_t> stack(kCodes + 1);
  int nextFree = kFirstFree;
  int width = 9;
  TBitReader bits(in);

  auto advanceFree = [&](int from) {
    // nextFree is the lowest free code, or kCodes when the table is full; decoder and packed data
    // must agree on it.
    nextFree = from;
    while (nextFree < kCodes && !isFree[nextFree]) ++nextFree;
  };
  // Frees every code that is no other code's prefix.
  auto partialClear = [&] {
    // Children are marked before any code is freed, so one clearing removes only the ends of
    // chains: if 258 extends 257 and 259 extends 258, just 259 goes.
    std::vector<uint8_t> hasChild(kCodes, 0);
    for (int c = kFirstFree; c < kCodes; ++c)
      if (!isFree[c] && prefix[c] >= kFirstFree) hasChild[prefix[c]] = 1;
    for (int c = kFirstFree; c < kCodes; ++c)
      if (!hasChild[c]) isFree[c] = 1;
    advanceFree(kFirstFree);
  };

  if (out.Full()) return TZipDecodeResult::Ok;
  // The first code must be a plain byte and defines no entry, as there is no previous string to
  // extend.
  int old = static_cast<int>(bits.Bits(width));
  if (bits.Exhausted() || old > 255) return TZipDecodeResult::Inconsistent;
  out.Put(static_cast<uint8_t>(old));
  uint8_t oldFirst = static_cast<uint8_t>(old);

  while (!out.Full()) {
    int code = static_cast<int>(bits.Bits(width));
    if (bits.Exhausted()) return TZipDecodeResult::Inconsistent;
    if (code == 256) {
      uint32_t control = bits.Bits(width);
      if (control == 1 && width < 13) ++width;
      else if (control == 2) partialClear();
      else return TZipDecodeResult::Inconsistent;
      continue;
    }
    // Spell the code backwards onto the stack. A code not yet defined is
    // the previous string plus its own first character.
    size_t depth = 0;
    int walk = code;
    if (code >= kFirstFree && isFree[code]) {
      // Only the code about to be defined may be used early. After 'a' (97), code 257 is still
      // free and equals nextFree: it spells 'a' plus 'a', and the entry added below makes it
      // exactly that.
      if (code != nextFree) return TZipDecodeResult::Inconsistent;
      stack[depth++] = oldFirst;
      walk = old;
    }
    while (walk >= kFirstFree) {
      // The depth test ends a walk round a loop of prefixes and leaves room for the last byte,
      // hence the kCodes + 1 slots.
      if (depth >= static_cast<size_t>(kCodes) || isFree[walk])
        return TZipDecodeResult::Inconsistent;
      stack[depth++] = suffix[walk];
      walk = prefix[walk];
    }
    if (walk == 256) return TZipDecodeResult::Inconsistent;
    stack[depth++] = static_cast<uint8_t>(walk);
    uint8_t first = static_cast<uint8_t>(walk);
    while (depth > 0 && out.Put(stack[--depth])) {
    }

    if (nextFree < kCodes) {
      // The new entry is the previous string plus the first byte of this one. It is added after
      // the output, so the early-use case above still sees the code as free.
      prefix[nextFree] = static_cast<int16_t>(old);
      suffix[nextFree] = first;
      isFree[nextFree] = 0;
      advanceFree(nextFree + 1);
    }
    old = code;
    oldFirst = first;
  }
  return TZipDecodeResult::Ok;
}

TZipDecodeResult ZipDecode(uint16_t method, uint16_t flags,
                           std::span<const uint8_t> in, TZipOutput& out) {
  switch (method) {
    case kZipStored: return ZipCopyStored(in, out);
    case kZipShrunk: return ZipUnshrink(in, out);
    case kZipImploded: return ZipExplode(in, flags, out);
    case kZipDeflated: return ZipInflate(in, out);
    default:
      if (method >= kZipReduced1 && method <= kZipReduced4)
        return ZipUnreduce(in, method - 1, out);
      return TZipDecodeResult::UnknownMethod;
  }
}

uint32_t ZipCrc32(std::span<const uint8_t> bytes, uint32_t crc) {
  // Undoes the complement of an earlier result, so a CRC can be continued; 0 becomes the all-ones
  // start.
  crc = ~crc;
  for (uint8_t b : bytes) crc = CrcStep(crc, b);
  return ~crc;
}

TZipDecrypter::TZipDecrypter(const std::string& password)
    : Keys{0x12345678u, 0x23456789u, 0x34567890u} {
  for (unsigned char c : password) UpdateKeys(c);
}

void TZipDecrypter::UpdateKeys(uint8_t plain) {
  // The order matters: each key takes in the one just updated before it.
  Keys[0] = CrcStep(Keys[0], plain);
  Keys[1] = (Keys[1] + (Keys[0] & 0xFF)) * 134775813u + 1;
  Keys[2] = CrcStep(Keys[2], static_cast<uint8_t>(Keys[1] >> 24));
}

uint8_t TZipDecrypter::StreamByte() const {
  // Setting bit 1 keeps temp from being 0 or 1, for which the product would be 0. The product of
  // two 16-bit values fits 32 bits.
  uint32_t temp = (Keys[2] | 2) & 0xFFFF;
  return static_cast<uint8_t>((temp * (temp ^ 1)) >> 8);
}

uint8_t TZipDecrypter::DecryptByte(uint8_t cipher) {
  uint8_t plain = cipher ^ StreamByte();
  // The keys move on by the plain byte on both sides, which keeps EncryptByte and DecryptByte in
  // step; one object therefore serves one stream in one direction, in order.
  UpdateKeys(plain);
  return plain;
}

uint8_t TZipDecrypter::EncryptByte(uint8_t plain) {
  uint8_t cipher = plain ^ StreamByte();
  UpdateKeys(plain);
  return cipher;
}

void TZipDecrypter::DecryptInPlace(std::span<uint8_t> bytes) {
  for (uint8_t& b : bytes) b = DecryptByte(b);
}

bool TZipDecrypter::CheckHeader(std::span<const uint8_t, kHeaderSize> header,
                                uint8_t checkByte) {
  uint8_t last = 0;
  // All 12 bytes are decrypted, as this also brings the keys to where the entry's data begins:
  // call it first, then DecryptInPlace on the same object. One byte is compared, so about one
  // wrong password in 256 passes.
  for (uint8_t b : header) last = DecryptByte(b);
  return last == checkByte;
}

}  // namespace cataloging
