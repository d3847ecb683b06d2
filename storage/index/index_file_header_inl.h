// The text-parameter stream reader, a template over how the next page of the
// chain is fetched.
#pragma once

#include <cstring>

#include "platform/bytes.h"
#include "storage/runtime/engine_error.h"

namespace storage {

template <typename NextPage>
TTextIndexParams DecodeTextParams(const uint8_t* firstPage, NextPage nextPage, const std::string& tableName) {
  const uint8_t* page = firstPage;
  size_t at = 0;
  auto fail = [&]() { RaiseEngineError(8965, {.table = tableName}); };
  // Moves to the next page when `n` bytes do not fit on this one.
  auto need = [&](size_t n) {
    if (n > kPageDataSize) fail();
    if (at + n > kPageDataSize) {
      page = nextPage();
      if (page == nullptr) fail();
      at = 0;
    }
  };
  auto length = [&]() {
    need(4);
    const int32_t n = platform::GetI32(page + at);
    at += 4;
    if (n < 0 || n > static_cast<int32_t>(kPageDataSize)) fail();
    return static_cast<size_t>(n);
  };
  TTextIndexParams params;
  const size_t count = length();
  for (size_t i = 0; i < count; ++i) {
    const size_t n = length();
    need(n);
    params.StopWords.emplace_back(reinterpret_cast<const char*>(page + at), n);
    at += n;
  }
  for (auto* set : {&params.SpaceChars, &params.IncludeChars}) {
    const size_t n = length();
    need(n);
    std::memcpy(set->data(), page + at, std::min(n, set->size()));
    at += n;
  }
  return params;
}

}  // namespace storage
