/*
 * Fills in the part objects of a parsed query from expression nodes: names, numbers and types of a
 * column definition, and the column list of an index. An index gathers its nodes in a chain first
 * and reads the names off it afterwards.
 */
#include "query/query_parts.h"

#include "storage/expressions/field_types.h"

namespace query {

void TResultField::SetColumnName(const std::string& name) {
  if (name == ColumnName) return;
  ColumnName = name;
  if (ResultName.empty() && name != "*") ResultName = name;
}

void TCreateField::TakeDefinition(int16_t fieldNumber) {
  const storage::TExpToken* node = Definition.get();
  if (node == nullptr) return;
  ColumnName = node->ColumnName;
  FieldNumber = fieldNumber;
  DataType = node->DataType;
  SubType = node->SubType;
  // A string node's size counts one byte more than the column's length, so 21 is stored as 20.
  if (node->DataType == storage::kFieldString)
    Size = static_cast<uint8_t>(node->Size > 0 ? node->Size - 1 : 0);
  else if (node->DataType == storage::kFieldBytes || node->DataType == storage::kFieldVarBytes)
    Size = static_cast<uint8_t>(node->Size);
  if (node->DataType == storage::kFieldBcd) Scale = node->Scale;
  if (RedefineColumn && node->Left != nullptr) {
    NewColumnName = ColumnName;
    ColumnName = node->Left->ColumnName;
  }
}

void TCreateIndex::AppendColumn(storage::TExpNode column) {
  // Walking the owning links themselves makes an empty chain no special case: slot then still
  // points at Columns.
  storage::TExpNode* slot = &Columns;
  while (*slot != nullptr) slot = &(*slot)->Left;
  *slot = std::move(column);
}

void TCreateIndex::CollectColumnNames() {
  ColumnNames.clear();
  for (const storage::TExpToken* node = Columns.get(); node != nullptr; node = node->Left.get()) {
    if (node->Kind == storage::kConstantNode && !node->IsParameter && node->DataType == storage::kFieldString)
      ColumnNames.emplace_back(node->IsNull ? "" : node->ValueText());
    else
      ColumnNames.push_back(node->ColumnName);
  }
}

}  // namespace query
