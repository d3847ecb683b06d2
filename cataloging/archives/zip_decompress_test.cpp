/*
 * Checks the decoders mainly by round trip: the helper encoders pack the samples and ZipDecode
 * must give the same bytes back. The same samples and table of methods serve the cut-data test,
 * while hand-made bits and random bytes cover damage that an encoder would not produce. The CRC
 * and the cipher are tested on their own. Random data comes from fixed seeds, so every run sees
 * the same input.
 */
#include "cataloging/archives/zip_decompress.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "cataloging/archives/zip_encoders_testing.h"

namespace cataloging {
namespace {

using testing::DeflateForTest;
using testing::ImplodeForTest;
using testing::ReduceForTest;
using testing::ShrinkForTest;

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Samples that reach the decoders' different paths: short text, long runs
// (long matches, 144 bytes that reduce escapes), noise (literals only) and
// a long varied text that fills the shrink table several times.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Samples() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> s;
  s.push_back({"empty", {}});
  s.push_back({"one byte", {0x90}});
  s.push_back({"text", Bytes("Tallory catalogs disks.\r\nA description line.\r\n")});
  std::vector<uint8_t> runs;
  // In each 700 bytes, 400 are the value 144 and the rest cycle through a, b, c, which gives
  // matches at distances 1 and 3.
  for (int i = 0; i < 3000; ++i) runs.push_back(i % 700 < 400 ? 144 : static_cast<uint8_t>('a' + i % 3));
  s.push_back({"runs", runs});
  std::mt19937 rng(1234);
  std::vector<uint8_t> noise(5000);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  s.push_back({"noise", noise});
  std::vector<uint8_t> words;
  const char* vocab[] = {"disk ", "volume ", "archive ", "entry ", "comment ", "zip ", "\r\n"};
  for (int i = 0; i < 5000; ++i) {
    const char* w = vocab[rng() % 7];
    words.insert(words.end(), w, w + std::char_traits<char>::length(w));
    words.push_back(static_cast<uint8_t>('0' + rng() % 10));
  }
  s.push_back({"words", words});
  std::vector<uint8_t> letters(30000);
  for (auto& b : letters) b = static_cast<uint8_t>('a' + rng() % 16);
  s.push_back({"letters", letters});
  return s;
}

// Pairs an encoder with the method and flags that ZipDecode needs to undo it.
struct TMethod {
  std::string name;
  uint16_t method, flags;
  std::vector<uint8_t> (*encode)(const std::vector<uint8_t>&);
};

// The lambdas capture nothing, so they convert to plain function pointers. For implode the number
// passed to the encoder must equal the flags column (2 for 8K, 4 for three trees), or the decoder
// would read another layout. Reduce factor n is method n + 1.
const TMethod kMethods[] = {
    {"shrink", kZipShrunk, 0, [](const std::vector<uint8_t>& d) { return ShrinkForTest(d); }},
    {"shrink, no clearing", kZipShrunk, 0,
     [](const std::vector<uint8_t>& d) { return ShrinkForTest(d, false); }},
    {"reduce 1", 2, 0, [](const std::vector<uint8_t>& d) { return ReduceForTest(d, 1); }},
    {"reduce 2", 3, 0, [](const std::vector<uint8_t>& d) { return ReduceForTest(d, 2); }},
    {"reduce 3", 4, 0, [](const std::vector<uint8_t>& d) { return ReduceForTest(d, 3); }},
    {"reduce 4", 5, 0, [](const std::vector<uint8_t>& d) { return ReduceForTest(d, 4); }},
    {"implode 4K 2 trees", kZipImploded, 0,
     [](const std::vector<uint8_t>& d) { return ImplodeForTest(d, 0); }},
    {"implode 8K 2 trees", kZipImploded, 2,
     [](const std::vector<uint8_t>& d) { return ImplodeForTest(d, 2); }},
    {"implode 4K 3 trees", kZipImploded, 4,
     [](const std::vector<uint8_t>& d) { return ImplodeForTest(d, 4); }},
    {"implode 8K 3 trees", kZipImploded, 6,
     [](const std::vector<uint8_t>& d) { return ImplodeForTest(d, 6); }},
    {"deflate fast", kZipDeflated, 0,
     [](const std::vector<uint8_t>& d) { return DeflateForTest(d, 1); }},
    {"deflate best", kZipDeflated, 0,
     [](const std::vector<uint8_t>& d) { return DeflateForTest(d, 9); }},
    {"stored", kZipStored, 0, [](const std::vector<uint8_t>& d) { return d; }},
};

TEST(ZipDecode, EveryMethodGivesBackItsInput) {
  for (const auto& [sampleName, data] : Samples()) {
    for (const TMethod& m : kMethods) {
      SCOPED_TRACE(m.name + " / " + sampleName);
      std::vector<uint8_t> packed = m.encode(data);
      // The limit is the exact size: the methods without an end mark stop there, and one byte more
      // from the others would be TooBig.
      TZipOutput out(static_cast<uint32_t>(data.size()));
      EXPECT_EQ(ZipDecode(m.method, m.flags, packed, out), TZipDecodeResult::Ok);
      EXPECT_TRUE(out.Bytes == data);
    }
  }
  // The letters fill the shrink table, so clearing took place.
  auto letters = Samples().back().second;
  // A round trip alone would also pass if the table never filled, so the two packings are compared
  // as well.
  EXPECT_NE(ShrinkForTest(letters, true), ShrinkForTest(letters, false));
}

TEST(ZipDecode, CutDataIsInconsistent) {
  // Index 5 is "words", long enough that half its packed data cannot fill the output first.
  auto data = Samples()[5].second;
  for (const TMethod& m : kMethods) {
    // Cut stored data is just a shorter copy: ZipCopyStored returns Ok for it.
    if (m.method == kZipStored) continue;
    SCOPED_TRACE(m.name);
    std::vector<uint8_t> packed = m.encode(data);
    packed.resize(packed.size() / 2);
    TZipOutput out(static_cast<uint32_t>(data.size()));
    EXPECT_EQ(ZipDecode(m.method, m.flags, packed, out), TZipDecodeResult::Inconsistent);
  }
}

TEST(ZipDecode, OutputBeyondTheDeclaredSizeIsRefused) {
  auto data = Bytes("0123456789abcdef0123456789abcdef");
  TZipOutput inflated(10);
  EXPECT_EQ(ZipInflate(DeflateForTest(data), inflated), TZipDecodeResult::TooBig);
  // The bytes before the refused one stay in the output.
  EXPECT_EQ(inflated.Size(), 10u);
  TZipOutput stored(10);
  EXPECT_EQ(ZipCopyStored(data, stored), TZipDecodeResult::TooBig);
  // The methods that know their size stop there and leave the CRC to judge.
  TZipOutput shrunk(10);
  EXPECT_EQ(ZipUnshrink(ShrinkForTest(data), shrunk), TZipDecodeResult::Ok);
  EXPECT_EQ(shrunk.Size(), 10u);
}

TEST(ZipDecode, DamagedDeflateBlocksAreInconsistent) {
  struct Case { const char* name; std::vector<uint8_t> data; };
  // Bits are read from the low end. 0x07 is the last-block bit and then type 3. 0xF5 is last, type
  // 2 and then 30, so 30 + 257 = 287 codes against a limit of 286. In the final case an empty
  // stored block is valid but not marked last, so the next header is read past the end.
  const Case cases[] = {
      // last stored block, LEN 5 but NLEN not its complement
      {"stored length mismatch", {0x01, 0x05, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e'}},
      {"block type 3", {0x07}},
      // dynamic block declaring 287 literal/length codes (HLIT 30)
      {"too many length codes", {0xF5, 0x00, 0x00}},
      // dynamic block declaring 31 distance codes (HDIST 30)
      {"too many distance codes", {0x05, 0x0F, 0x00}},
      {"no final block", {0x00, 0x00, 0x00, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZipOutput out(100);
    EXPECT_EQ(ZipInflate(c.data, out), TZipDecodeResult::Inconsistent);
  }
}

TEST(ZipDecode, ShrinkCodesNeverGrowPastThirteenBits) {
  // Four widenings (9 -> 13 bits) and a fifth: the fifth is damage.
  std::vector<uint8_t> bits;
  uint64_t acc = 0;
  int n = 0, width = 9;
  // Packs values low bits first, as TBitReader takes them.
  auto put = [&](uint32_t v, int w) {
    acc |= uint64_t(v) << n;
    n += w;
    while (n >= 8) {
      bits.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      n -= 8;
    }
  };
  // The first code has to be a plain byte, or the decoder would stop before reaching a control
  // code.
  put('A', 9);
  for (int i = 0; i < 5; ++i) {
    put(256, width);
    // Control 1 after code 256 widens by one bit. Both are written at the old width, since the
    // change holds from the next code on.
    put(1, width);
    if (width < 13) ++width;
  }
  // Pads the last byte: 119 bits are written before this, and 7 of them would otherwise stay in
  // acc.
  put(0, 16);
  TZipOutput out(100);
  EXPECT_EQ(ZipUnshrink(bits, out), TZipDecodeResult::Inconsistent);
}

TEST(ZipDecode, RandomBytesNeverCrashOrHang) {
  const uint32_t seed = 20240601;
  std::mt19937 rng(seed);
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> junk(rng() % 400);
    for (auto& b : junk) b = static_cast<uint8_t>(rng());
    // Gives 0 to 8, so the undecoded method 7 is tried too; the mask 6 below varies both implode
    // flags.
    uint16_t method = static_cast<uint16_t>(rng() % 9);
    TZipOutput out(1 << 16);
    // The result is ignored, as junk may happen to decode; what counts is that the call returns
    // and the limit holds.
    ZipDecode(method, static_cast<uint16_t>(rng() & 6), junk, out);
    ASSERT_LE(out.Size(), out.Limit) << "seed " << seed << " round " << i;
  }
}

TEST(ZipCrc32, MatchesTheKnownCheckValue) {
  EXPECT_EQ(ZipCrc32(Bytes("123456789")), 0xCBF43926u);
  // Continuing from the CRC of the first part must equal the CRC of the whole.
  EXPECT_EQ(ZipCrc32(Bytes("6789"), ZipCrc32(Bytes("12345"))), 0xCBF43926u);
  EXPECT_EQ(ZipCrc32({}), 0u);
}

TEST(ZipDecrypter, DecryptsWhatItEncryptedAndChecksTheHeader) {
  auto plain = Bytes("FILE_ID.DIZ text");
  uint32_t crc = ZipCrc32(plain);
  TZipDecrypter enc("secret");
  std::vector<uint8_t> cipher;
  // Eleven filler bytes and then the high CRC byte make up the 12-byte header; the body follows
  // with the same object, because the keys run on.
  for (int i = 0; i < 11; ++i) cipher.push_back(enc.EncryptByte(static_cast<uint8_t>(i * 37)));
  cipher.push_back(enc.EncryptByte(static_cast<uint8_t>(crc >> 24)));
  for (uint8_t b : plain) cipher.push_back(enc.EncryptByte(b));

  TZipDecrypter right("secret");
  EXPECT_TRUE(right.CheckHeader(std::span<const uint8_t, 12>(cipher.data(), 12), crc >> 24));
  std::vector<uint8_t> body(cipher.begin() + 12, cipher.end());
  // Works only after CheckHeader on the same object, which has moved the keys past the header.
  right.DecryptInPlace(body);
  EXPECT_EQ(body, plain);
  EXPECT_NE(enc.EncryptByte(0), TZipDecrypter("").EncryptByte(0));
}

}  // namespace
}  // namespace cataloging
