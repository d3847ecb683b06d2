// The table scrambler: the one routine through which every scrambled byte of
// an encrypted table passes, and the engine setting holding its key pairs.
#pragma once

#include <cstdint>

namespace storage {

// A start value for an ascending counter and one for a descending counter.
struct TScramblerKeyPair {
  uint8_t First = 0;
  uint8_t Second = 0;

  friend bool operator==(const TScramblerKeyPair&, const TScramblerKeyPair&) = default;
};

// The key pairs every process sharing a table must agree on: a table
// scrambled under one setting reads only under the same setting. The
// defaults are the values tables have always been written with.
struct TScramblerKey {
  static constexpr TScramblerKeyPair kDefaultContent{0x4B, 0xB6};
  static constexpr TScramblerKeyPair kDefaultPassword{0x93, 0x2D};

  // Descriptors, records, index and blob file headers, index pages, blob blocks.
  TScramblerKeyPair Content = kDefaultContent;
  // The characters of the table password and description in the data file header.
  TScramblerKeyPair Password = kDefaultPassword;

  friend bool operator==(const TScramblerKey&, const TScramblerKey&) = default;
};

// The process-wide setting; safe to read and change from any thread.
TScramblerKey ScramblerKey();
void SetScramblerKey(const TScramblerKey& key);

// Scrambles `length` bytes in place; the same call with the same key bytes
// undoes it. Every call starts afresh from the key bytes, so equal units
// scramble to equal bytes wherever they lie.
void ScrambleBuffer(uint8_t* buffer, uint32_t length, uint8_t firstKey, uint8_t secondKey);

inline void ScrambleBuffer(uint8_t* buffer, uint32_t length, const TScramblerKeyPair& key) {
  ScrambleBuffer(buffer, length, key.First, key.Second);
}

}  // namespace storage
