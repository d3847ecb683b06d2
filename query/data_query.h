// One query of an SQL statement: the statement's own (master) query, a
// UNION member, a sub-select, or the SELECT of INSERT ... SELECT. It holds
// the parsed form of one statement as lists of part objects, and its
// grammar readers fill them from the statement's parser.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "query/cursor_rows.h"
#include "query/query_parts.h"
#include "query/source_table.h"
#include "storage/expressions/exp_token.h"
#include "storage/expressions/query_services.h"

namespace storage {
class TDataCursor;
class TDataDirectory;
class TExpressionParser;
}  // namespace storage

namespace query {

class TQueryStatement;

// Statement kinds, of queries and of statements alike.
inline constexpr uint8_t kStatementUnknown = 0;
inline constexpr uint8_t kStatementSelect = 1;
inline constexpr uint8_t kStatementInsert = 2;
inline constexpr uint8_t kStatementUpdate = 3;
inline constexpr uint8_t kStatementDelete = 4;
inline constexpr uint8_t kStatementCreateTable = 5;
inline constexpr uint8_t kStatementAlterTable = 6;
inline constexpr uint8_t kStatementDropTable = 7;
inline constexpr uint8_t kStatementCreateIndex = 8;
inline constexpr uint8_t kStatementDropIndex = 9;
inline constexpr uint8_t kStatementStartTransaction = 10;
inline constexpr uint8_t kStatementRollback = 11;
inline constexpr uint8_t kStatementCommit = 12;

// "SELECT", "CREATE TABLE", ...; "UNKNOWN" for 0 and unknown codes.
const char* StatementKindName(uint8_t kind);

// Join kinds a JOIN clause gives the comparisons of its condition.
inline constexpr uint8_t kJoinInner = 1;
inline constexpr uint8_t kJoinLeft = 2;
inline constexpr uint8_t kJoinRight = 3;

using TCharSet = std::bitset<256>;
using TWordList = std::vector<std::string_view>;

class TDataQuery : public storage::TDataQuery {
 public:
  // TDataQuery.CreateForStatement: a fresh query with empty lists; the
  // creator adds it to the statement (TQueryStatement.AddQuery).
  static TDataQuery* CreateForStatement(TQueryStatement* statement);
  explicit TDataQuery(TQueryStatement* statement);
  TDataQuery(const TDataQuery&) = delete;
  TDataQuery& operator=(const TDataQuery&) = delete;
  ~TDataQuery() override;

  TQueryStatement* Statement = nullptr;
  storage::TDataDirectory* ResultDatabase = nullptr;
  bool Executed = false;
  bool IsSubSelect = false;
  uint8_t StatementKind = kStatementUnknown;
  bool Parenthesized = false;
  double ExecutionTime = 0;
  bool RequestLive = false;
  int32_t RowsAffected = 0;
  int32_t MaxRowCount = -1;
  bool Distinct = false;
  bool HasAverage = false;
  bool HasCalculatedColumns = false;
  bool MultipleTables = false;
  bool NoJoinOptimize = false;
  bool HasWhere = false;
  bool HasHaving = false;
  bool HasOrderBy = false;
  std::vector<std::unique_ptr<TOrderByField>> OrderByFields;
  bool OrderByNoCase = false;
  bool HasGroupBy = false;
  std::vector<std::unique_ptr<TGroupByField>> GroupByFields;
  bool LiveResult = false;
  bool ResultIsSourceCursor = false;
  bool InMemory = false;
  bool InsertFromSelect = false;
  TDataQuery* InsertSource = nullptr;
  bool IsUnionMember = false;
  bool HasUnion = false;
  bool UnionAll = true;
  TDataQuery* NextUnionQuery = nullptr;
  TDataQuery* PreviousUnionQuery = nullptr;
  std::string TargetName;
  std::string IndexName;
  storage::TDataCursor* ResultCursor = nullptr;
  bool LockTables = false;
  TSourceTable* DrivingTable = nullptr;
  std::vector<std::unique_ptr<TSourceTable>> SourceTables;
  std::vector<std::unique_ptr<TSourceTable>> FunctionTables;
  std::vector<std::unique_ptr<TResultField>> ResultFields;
  std::vector<std::unique_ptr<TUpdateField>> UpdateFields;
  std::vector<std::unique_ptr<TUpdateValue>> UpdateValues;
  std::vector<std::unique_ptr<TCreateField>> CreateFields;
  std::vector<std::unique_ptr<TCreateIndex>> CreateIndexes;
  std::unique_ptr<TCreateIndex> TextIndex;
  storage::TExpNode WhereCondition;
  storage::TExpNode HavingCondition;
  bool Encrypted = false;
  std::string Password;
  uint16_t LanguageId = 0;
  int16_t SortId = 0;
  int16_t BlobBlockSize = 512;
  std::string Description;
  int16_t UserMajorVersion = 1;
  int16_t UserMinorVersion = 0;
  int32_t LastAutoIncValue = -1;  // -1: the table keeps its value
  bool NoAutoInc = false;
  bool NoBackup = false;
  int32_t CommitInterval = 0;
  bool CommitFlush = false;
  bool EncryptedGiven = false;
  bool LanguageGiven = false;
  bool SortGiven = false;
  bool BlobBlockSizeGiven = false;
  bool DescriptionGiven = false;
  bool UserMajorVersionGiven = false;
  bool UserMinorVersionGiven = false;
  bool CommitIntervalGiven = false;
  int32_t TopCount = -1;
  bool DropIfExists = false;
  bool CreateIfNotExists = false;
  std::vector<std::string> StopWords;
  bool StopWordsGiven = false;
  TCharSet SpaceChars;
  TCharSet IncludeChars;
  bool SelectsAllColumns = false;

  // Working fields of preparation and execution.
  TFilterHandle SubqueryFilter = nullptr;
  bool OrderByIndexFound = false;
  uint8_t OrderByIndex = 255;  // 0 primary, 1 to 30 secondary; 255 none
  bool OrderByOnCalculated = false;
  bool OrderBySatisfied = false;
  bool ImplicitGrouping = false;
  bool CountStarOnly = false;
  bool HasBlobColumns = false;
  bool HasCalculatedBlob = false;
  bool FirstAccumulation = false;
  uint16_t AverageCountFields = 0;
  // Working fields of join and condition planning.
  storage::TExpNode ResidualCondition;
  bool HasResidualCondition = false;
  storage::TExpNode RowCondition;
  bool HasRowCondition = false;
  TFilterHandle WhereFilter = nullptr;

  // Sets the fields back to their initial values; leaves Executed,
  // RequestLive, MaxRowCount, the result, the lists and the trees alone.
  void ResetForParse();
  // Closes and frees the result cursor unless it is the first source
  // table's own, and releases the result database.
  void CloseResult();
  // Asks the session's statement-rights hook about this query's kind on
  // the database; raises what the hook raises, or 11013 when it refuses.
  void CheckStatementRight(storage::TDataDirectory* database);

  // The engine's view of a sub-select.
  int32_t ResultColumnCount() const override;
  void SetRequestLive(bool live) override { RequestLive = live; }
  bool BindSubqueryColumn(storage::TExpToken& node) override;
  void ApplySubqueryFilter(storage::TExpToken& condition) override;
  uint32_t ResultVisibleRecordCount() override;
  storage::TSourceTable* AddFunctionTableReference(const std::string& tableName) override;

  // Grammar readers. Each leaves the parser on the first token after what
  // it read; the readers of optional clauses act only at their keyword.
  void ParseSelect();
  void ParseSelectColumn(TResultField& field);
  void ParseIntoClause();
  void ParseTableReference();
  int CountOpenParentheses();
  void CheckCorrelationName(const TSourceTable& table);
  void ParseWhereClause();
  void ParseCondition(uint8_t flags);
  void ParseGroupBy();
  void ParseHaving();
  void ParseHavingCondition();
  void ParseOrderBy();
  void ParseSelectOptions();
  void ParseTop();
  void ParseWithLocks();
  void ParseLanguage();
  void ParseEncryptedWith();
  void ParseNoJoinOptimize();
  void ParseUnion();
  void ParseEndOfStatement();

  void ParseInsert();
  void ParseUpdate();
  void ParseDelete();
  void ParseCreateTable();
  void ParseAlterTable();
  void ParseDropTable();
  void ParseCreateIndex();
  void ParseDropIndex();
  void ParseStartTransaction();
  void ParseRollback();
  void ParseCommit();
  void ParseInsertOptions();
  void ParseUpdateOptions();
  void ParseDeleteOptions();
  void ParseNoAutoInc();
  void ParseCommitOptions();
  void ParseCreateTableOptions();
  void ParseAlterTableOptions();
  void ParseTextIndex();
  void ParseDescription();
  void ParseBlobBlockSize();
  void ParseUserVersion();
  void ParseLastAutoInc();
  void ParseNoBackup();
  void ParseIndexOptions(TCreateIndex& index);
  void ParseIndexColumns(TCreateIndex& index);
  void ParseIndexColumn(TCreateIndex& index);
  void ParseCompress(TCreateIndex& index);
  void ParseColumnDefinition(TCreateField& field, bool typeRequired);
  void ParseInsertColumn(TUpdateField& field);
  void ParseUpdateColumn(TUpdateField& field);
  void ParseInsertValue(TUpdateValue& value);
  void ParseUpdateValue(TUpdateValue& value);
  // Reads [table.]index into TargetName and IndexName; answers the name as
  // written, the folder when a '\' follows.
  std::string ParseIndexNameExpression();
  void ParseAutoIncValue();
  void ParseStopWords();
  TCharSet ParseCharacterSet();

 private:
  friend void ParseSqlStatement(TDataQuery*, bool, bool, TDataQuery*);

  storage::TExpressionParser& Parser() const;
  // One table of a FROM list, JOIN, DELETE or UPDATE FROM: MEMORY, the
  // name, its number, the correlation name unless it is one of stopWords.
  TSourceTable& ReadTableReference(std::string_view nameMessage, const TWordList& stopWords, bool atFront);
  // MEMORY and a table name with an optional '\' part, into TargetName.
  void ReadTargetTable(std::string_view nameMessage);
  // The FROM list of SELECT and DELETE.
  void ReadFromList(const TWordList& stopWords);
  void ReadColumnAttributes(TCreateField& field, bool alter);
  void ReadIndexItem(TCreateIndex& index);
  std::string ReadConstantText(const char* context, const char* emptyMessage);
  void ParseKeyIndex(TCreateIndex& index);
  // Joins a condition to WhereCondition by AND.
  void AddCondition(storage::TExpNode condition);

  int OpenParentheses = 0;
};

// Marks every node of a JOIN condition as coming from a JOIN clause, and
// gives each comparison of two column operands the join kind.
void MarkJoinCondition(TDataQuery* query, uint8_t joinKind, storage::TExpToken* condition);

// The grammar's entry: reads one statement from the parser's current token
// into the query (nothing when the query is Executed).
void ParseSqlStatement(TDataQuery* query, bool isSubSelect, bool isUnionMember, TDataQuery* previousUnionQuery);

}  // namespace query
