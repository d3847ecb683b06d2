// Reads arbitrary bytes as a serialised expression tree; a tree that reads
// is written back, must read again to the same tree and write the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "storage/expressions/expression_tree.h"
#include "storage/runtime/engine_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace storage;
  try {
    TReadTree read = ReadExpressionTree(data, size);
    std::vector<uint8_t> written;
    WriteExpressionTree(read.Tree.get(), written);
    TReadTree again = ReadExpressionTree(written.data(), written.size());
    std::vector<uint8_t> rewritten;
    WriteExpressionTree(again.Tree.get(), rewritten);
    if (rewritten != written || !SameExpression(read.Tree.get(), again.Tree.get())) std::abort();
  } catch (const EIsamEngineError&) {
  }
  return 0;
}
