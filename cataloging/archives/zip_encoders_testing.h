// Small encoders for the old ZIP methods that no tool here writes any more
// (shrink, reduce, implode), plus raw deflate made by gzip, so tests can
// build entries of every method the reader decodes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace cataloging::testing {

// Shrinks `data`. With `clearWhenFull` the table is partly cleared each time
// it fills up, so long inputs exercise the decoder's clearing.
std::vector<uint8_t> ShrinkForTest(std::span<const uint8_t> data, bool clearWhenFull = true);
// Reduces `data` with compression factor 1..4.
std::vector<uint8_t> ReduceForTest(std::span<const uint8_t> data, int factor);
// Implodes `data`; `flags` bit 1 = 8K window, bit 2 = literal tree.
std::vector<uint8_t> ImplodeForTest(std::span<const uint8_t> data, uint16_t flags);
// Raw deflate at the given level 1..9, made by gzip.
std::vector<uint8_t> DeflateForTest(std::span<const uint8_t> data, int level = 9);

}  // namespace cataloging::testing
