// A join from one source table to another, owned by the join list of the
// table it starts from. Join stepping and planning fill and use it.
#pragma once

#include <cstdint>

#include "storage/expressions/exp_token.h"

namespace query {

class TSourceTable;

class TTableJoin {
 public:
  TSourceTable* LeftTable = nullptr;
  // 0 a chaining join without a condition, 1 inner, 2 left outer.
  uint8_t JoinKind = 0;
  TSourceTable* RightTable = nullptr;
  storage::TExpNode Condition;
  // The filter the join installs on the right table's cursor; none until used.
  void* Filter = nullptr;
};

}  // namespace query
