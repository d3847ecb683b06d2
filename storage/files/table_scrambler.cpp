/*
 * Masks bytes in place by XOR with a rising and a falling counter, and keeps the process-wide key
 * pairs that callers fetch and pass in as the counters' start values.
 */
#include "storage/files/table_scrambler.h"

#include <atomic>

namespace storage {
namespace {

// Four key bytes packed in one word, so readers never see half a change.
uint32_t Pack(const TScramblerKey& key) {
  return uint32_t{key.Content.First} | uint32_t{key.Content.Second} << 8 |
         uint32_t{key.Password.First} << 16 | uint32_t{key.Password.Second} << 24;
}

// A function-local static is built on first use, so the setting works even during static
// initialisation.
std::atomic<uint32_t>& CurrentKey() {
  static std::atomic<uint32_t> key{Pack(TScramblerKey{})};
  return key;
}

}  // namespace

TScramblerKey ScramblerKey() {
  const uint32_t packed = CurrentKey().load(std::memory_order_acquire);
  TScramblerKey key;
  key.Content = {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8)};
  key.Password = {static_cast<uint8_t>(packed >> 16), static_cast<uint8_t>(packed >> 24)};
  return key;
}

void SetScramblerKey(const TScramblerKey& key) {
  CurrentKey().store(Pack(key), std::memory_order_release);
}

void ScrambleBuffer(uint8_t* buffer, uint32_t length, uint8_t firstKey, uint8_t secondKey) {
  uint8_t up = firstKey;
  uint8_t down = secondKey;
  for (uint32_t i = 0; i < length; ++i) {
    // Both counters wrap at 256, so the mask repeats every 256 bytes.
    buffer[i] = static_cast<uint8_t>(buffer[i] ^ up ^ down);
    ++up;
    --down;
  }
}

}  // namespace storage
