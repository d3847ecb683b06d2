// The small part objects a parsed query is made of: result columns,
// assignment targets and values, column and index definitions, and the
// entries of ORDER BY and GROUP BY. Each belongs to one query and owns the
// expression nodes it holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/expressions/exp_token.h"

namespace query {

class TDataQuery;
class TSourceTable;

// Aggregate kinds of a result column.
inline constexpr uint8_t kAggregateNone = 0;
inline constexpr uint8_t kAggregateSum = 1;
inline constexpr uint8_t kAggregateRunSum = 2;
inline constexpr uint8_t kAggregateMin = 3;
inline constexpr uint8_t kAggregateMax = 4;
inline constexpr uint8_t kAggregateAvg = 5;
inline constexpr uint8_t kAggregateCount = 6;

// One select-list column.
class TResultField {
 public:
  // TResultField.CreateForQuery.
  explicit TResultField(TDataQuery* query) : Query(query) {}

  TDataQuery* Query = nullptr;
  TSourceTable* SourceTable = nullptr;
  std::string ColumnName;  // "*" for all columns
  int16_t FieldNumber = 0;
  std::string TableName;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint8_t Size = 0;
  uint8_t Scale = 0;
  std::string ResultName;
  bool NoAlias = true;
  int16_t ResultFieldNumber = 0;
  bool IsExpression = false;
  uint8_t AggregateKind = kAggregateNone;
  std::string SourceText;
  storage::TExpNode Expression;

  // Working fields of preparation: the column's type in the result table,
  // the hidden count column of an AVG, and COUNT(*).
  uint8_t ResultDataType = 0;
  uint8_t ResultSubType = 0;
  uint8_t ResultSize = 0;
  uint8_t ResultScale = 0;
  int16_t AverageCountField = 0;
  // An AVG of dates or times: the hidden 64-bit sum column.
  int16_t AverageSumField = 0;
  bool CountsAllRows = false;

  // A new name becomes the column name, and the result name while that is
  // empty (never "*").
  void SetColumnName(const std::string& name);
};

// One column of INSERT's column list or of UPDATE's SET list.
class TUpdateField {
 public:
  explicit TUpdateField(TDataQuery* query) : Query(query) {}

  TDataQuery* Query = nullptr;
  TSourceTable* SourceTable = nullptr;
  std::string ColumnName;  // "*": every column of the table
  int16_t FieldNumber = 0;
  std::string TableName;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint8_t Size = 0;
  uint8_t Scale = 0;
  std::string SourceText;
  storage::TExpNode Column;
};

// One INSERT value or UPDATE assigned value.
class TUpdateValue {
 public:
  explicit TUpdateValue(TDataQuery* query) : Query(query) {}

  TDataQuery* Query = nullptr;
  std::string SourceText;
  storage::TExpNode Expression;
};

// Character case of a column.
inline constexpr uint8_t kCharCaseNoChange = 0;
inline constexpr uint8_t kCharCaseLower = 1;
inline constexpr uint8_t kCharCaseUpper = 2;

// One column of CREATE TABLE, or one ADD, REDEFINE or DROP column item of
// ALTER TABLE.
class TCreateField {
 public:
  explicit TCreateField(TDataQuery* query) : Query(query) {}

  TDataQuery* Query = nullptr;
  std::string ColumnName;
  std::string NewColumnName;
  int16_t FieldNumber = 0;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint8_t Size = 0;
  uint8_t Scale = 0;
  std::string Description;
  bool DescriptionGiven = false;
  bool Required = false;
  bool RequiredGiven = false;
  uint8_t CharCase = kCharCaseNoChange;
  bool CharCaseGiven = false;
  std::string MinValue;
  bool MinValueGiven = false;
  std::string MaxValue;
  bool MaxValueGiven = false;
  std::string DefaultValue;
  bool DefaultValueGiven = false;
  bool AddColumn = false;
  bool RedefineColumn = false;
  bool DropColumn = false;
  int16_t Position = 0;
  std::string SourceText;
  // The last column node read; for REDEFINE with a new name, the new name's
  // node, whose Left link holds the existing column's node.
  storage::TExpNode Definition;

  // Copies name and type from the parsed column node.
  void TakeDefinition(int16_t fieldNumber);
};

// Key compression of an index.
inline constexpr uint8_t kCompressNone = 0;
inline constexpr uint8_t kCompressDupByte = 1;
inline constexpr uint8_t kCompressTrailByte = 2;
inline constexpr uint8_t kCompressFull = 3;

// One index of CREATE INDEX, a primary key, an ALTER TABLE index item or
// the columns of a text index.
class TCreateIndex {
 public:
  // TCreateIndex.CreateForQuery.
  explicit TCreateIndex(TDataQuery* query) : Query(query) {}

  TDataQuery* Query = nullptr;
  std::string IndexName;
  std::vector<std::string> ColumnNames;
  bool Descending = false;
  bool Unique = false;
  bool NoCase = false;
  uint8_t Compression = kCompressNone;
  bool AddIndex = false;
  bool RedefineIndex = false;
  bool DropIndex = false;
  std::string ColumnText;
  // The column nodes in the order written, chained through their Left links.
  storage::TExpNode Columns;

  // Appends a column node at the end of the chain.
  void AppendColumn(storage::TExpNode column);
  // One name per column node: a string constant's text, else the column name.
  void CollectColumnNames();
};

class TOrderByField {
 public:
  explicit TOrderByField(TDataQuery* query) : Query(query) {}

  TDataQuery* Query = nullptr;
  std::string ColumnName;
  std::string TableName;
  int16_t ColumnNumber = 0;  // 1-based select-list position; 0: by name
  bool Descending = false;
};

class TGroupByField {
 public:
  explicit TGroupByField(TDataQuery* query) : Query(query) {}

  TDataQuery* Query = nullptr;
  std::string ColumnName;
  std::string TableName;
  int16_t ColumnNumber = 0;
};

}  // namespace query
