/*
 * Checks the scrambler against fixed bytes, against its formula and by scrambling twice, then
 * checks that the process-wide key setting can be changed and read back.
 */
#include "storage/files/table_scrambler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace storage {
namespace {

TEST(TableScrambler, GoldenBytes) {
  struct Case {
    const char* name;
    uint8_t first, second;
    std::vector<uint8_t> plain, scrambled;
  };
  // The first text byte is 0x54 ^ 0x10 ^ 0xF0 = 0xB4; the next uses 0x11 and 0xEF, so 0x61 becomes
  // 0x9F. In the second case the rising counter goes from 0xFF to 0x00 at the third byte, just as
  // the falling one reaches 0x00, so the mask there is zero.
  const Case cases[] = {
      {"text", 0x10, 0xF0, {'T', 'a', 'l', 'l', 'o', 'r', 'y', '!'},
       {0xB4, 0x9F, 0x90, 0x92, 0x97, 0x8C, 0x85, 0xDF}},
      {"both counters wrap", 0xFE, 0x02, {0, 0, 0, 0, 0}, {0xFC, 0xFE, 0x00, 0xFE, 0xFC}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> buffer = c.plain;
    ScrambleBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()), c.first, c.second);
    EXPECT_EQ(buffer, c.scrambled);
  }
}

TEST(TableScrambler, ZeroBlockShowsTheTwoCounters) {
  const TScramblerKeyPair key = TScramblerKey::kDefaultContent;
  // XOR with zero leaves the mask itself, and 256 bytes cover one full turn of both counters.
  std::vector<uint8_t> block(256, 0);
  ScrambleBuffer(block.data(), 256, key);
  for (int i = 0; i < 256; ++i) {
    const uint8_t expected = static_cast<uint8_t>((key.First + i) ^ (key.Second - i));
    ASSERT_EQ(block[i], expected) << "position " << i;
  }
}

// Every unit the engine scrambles, with the key pair it uses.
TEST(TableScrambler, RoundTripsEveryUnit) {
  struct Case {
    const char* name;
    uint32_t length;
    TScramblerKeyPair key;
  };
  const TScramblerKey keys;
  const Case cases[] = {
      {"empty", 0, keys.Content},
      {"descriptor block of one field", 768, keys.Content},
      {"descriptor block of 256 fields", 196608, keys.Content},
      {"smallest record", 6, keys.Content},
      {"odd record size", 1021, keys.Content},
      {"largest record", 65535, keys.Content},
      {"password characters", 255, keys.Password},
      {"description characters", 80, keys.Password},
      {"index file header or page", 4096, keys.Content},
      {"blob file header", 512, keys.Content},
      {"blob block header", 18, keys.Content},
  };
  const uint32_t seed = 113;
  std::mt19937 random(seed);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
    std::vector<uint8_t> plain(c.length);
    for (uint8_t& b : plain) b = static_cast<uint8_t>(random());
    std::vector<uint8_t> buffer = plain;
    ScrambleBuffer(buffer.data(), c.length, c.key);
    // An empty unit has nothing to change, so only longer ones must differ.
    if (c.length > 0) {
      EXPECT_NE(buffer, plain);
    }
    // The second call starts again from the same key bytes, so its mask is identical and cancels
    // the first.
    ScrambleBuffer(buffer.data(), c.length, c.key);
    EXPECT_EQ(buffer, plain);
  }
}

TEST(TableScrambler, KeySettingDefaultsAndChanges) {
  const TScramblerKey defaults;
  EXPECT_EQ(ScramblerKey(), defaults);
  EXPECT_NE(defaults.Content, defaults.Password);

  TScramblerKey changed;
  changed.Content = {0x01, 0x02};
  changed.Password = {0x03, 0x04};
  SetScramblerKey(changed);
  EXPECT_EQ(ScramblerKey(), changed);
  // The setting is shared by the whole process, so the defaults go back for whatever runs next.
  SetScramblerKey(defaults);
  EXPECT_EQ(ScramblerKey(), defaults);
}

}  // namespace
}  // namespace storage
