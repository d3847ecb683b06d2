/*
 * Keeps the state of one parsed query from reset to teardown, and answers the questions the engine
 * asks about it. The query owns its part lists and condition trees, while links to other queries
 * are plain pointers it never frees. The result cursor is either owned or borrowed from a source
 * table, and ResultIsSourceCursor tells CloseResult which. Rights checking maps the statement kind
 * to an operation code for the session, and join marking annotates a condition tree in place.
 */
#include "query/data_query.h"

#include <vector>

#include "query/query_statement.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/expression_binder.h"
#include "storage/runtime/engine_error.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"

namespace query {

namespace {

// "Access denied to table '%s'"
constexpr uint16_t kAccessDenied = 11013;

}  // namespace

const char* StatementKindName(uint8_t kind) {
  static constexpr const char* kNames[] = {
      "UNKNOWN",      "SELECT",     "INSERT",       "UPDATE",     "DELETE",            "CREATE TABLE", "ALTER TABLE",
      "DROP TABLE",   "CREATE INDEX", "DROP INDEX", "START TRANSACTION", "ROLLBACK",   "COMMIT",
  };
  // The names stand in the order of the kStatement constants, so a new kind needs its name at the
  // same index. With 13 entries, 12 gives "COMMIT" and 13 falls back to "UNKNOWN".
  return kind < std::size(kNames) ? kNames[kind] : kNames[0];
}

TDataQuery* TDataQuery::CreateForStatement(TQueryStatement* statement) { return new TDataQuery(statement); }

TDataQuery::TDataQuery(TQueryStatement* statement) : Statement(statement) {}

TDataQuery::~TDataQuery() {
  StopWords.clear();
  // Joins are emptied in all tables first, so no table is destroyed while another still holds join
  // entries.
  for (auto& table : SourceTables) table->Joins.clear();
  // The result cursor may be the first source table's own: it is given up
  // here without being freed, and freed once with its source table below.
  CloseResult();
  SourceTables.clear();
  FunctionTables.clear();
  ResultFields.clear();
  UpdateFields.clear();
  UpdateValues.clear();
  CreateFields.clear();
  CreateIndexes.clear();
  TextIndex.reset();
  OrderByFields.clear();
  GroupByFields.clear();
  WhereCondition.reset();
  HavingCondition.reset();
  ResidualCondition.reset();
  RowCondition.reset();
}

void TDataQuery::ResetForParse() {
  IsSubSelect = false;
  StatementKind = kStatementUnknown;
  Parenthesized = false;
  ExecutionTime = 0;
  RowsAffected = 0;
  Distinct = false;
  HasAverage = false;
  HasCalculatedColumns = false;
  MultipleTables = false;
  NoJoinOptimize = false;
  HasWhere = false;
  HasHaving = false;
  HasOrderBy = false;
  OrderByNoCase = false;
  HasGroupBy = false;
  LiveResult = false;
  // CloseResult goes by this flag to decide whether to delete ResultCursor, which the reset leaves
  // in place. A borrowed cursor must therefore be given up before this method runs.
  ResultIsSourceCursor = false;
  InMemory = false;
  InsertFromSelect = false;
  InsertSource = nullptr;
  IsUnionMember = false;
  HasUnion = false;
  UnionAll = true;
  // The union links and InsertSource are not owned here, so dropping the pointers frees nothing.
  NextUnionQuery = nullptr;
  PreviousUnionQuery = nullptr;
  TargetName.clear();
  IndexName.clear();
  LockTables = false;
  DrivingTable = nullptr;
  Encrypted = false;
  Password.clear();
  LanguageId = 0;
  SortId = 0;
  BlobBlockSize = 512;
  Description.clear();
  UserMajorVersion = 1;
  UserMinorVersion = 0;
  LastAutoIncValue = -1;
  NoAutoInc = false;
  NoBackup = false;
  CommitInterval = 0;
  CommitFlush = false;
  EncryptedGiven = false;
  LanguageGiven = false;
  SortGiven = false;
  BlobBlockSizeGiven = false;
  DescriptionGiven = false;
  UserMajorVersionGiven = false;
  UserMinorVersionGiven = false;
  CommitIntervalGiven = false;
  TopCount = -1;
  DropIfExists = false;
  CreateIfNotExists = false;
  StopWords.clear();
  StopWordsGiven = false;
  SpaceChars.reset();
  IncludeChars.reset();
  SelectsAllColumns = false;
  SubqueryFilter = nullptr;
  OrderByIndexFound = false;
  OrderByIndex = 255;
  OrderByOnCalculated = false;
  OrderBySatisfied = false;
  ImplicitGrouping = false;
  CountStarOnly = false;
  HasBlobColumns = false;
  HasCalculatedBlob = false;
  FirstAccumulation = false;
  AverageCountFields = 0;
  // The two planning trees are freed here, unlike WhereCondition and HavingCondition, which keep
  // what they hold.
  ResidualCondition.reset();
  HasResidualCondition = false;
  RowCondition.reset();
  HasRowCondition = false;
  WhereFilter = nullptr;
  OpenParentheses = 0;
}

void TDataQuery::CloseResult() {
  if (ResultCursor != nullptr) {
    storage::TDataCursor* cursor = ResultCursor;
    // Each member is cleared before its object is released, so a repeated call, or one made during
    // the release, finds null and does nothing. The cursor goes before the database it may read
    // from.
    ResultCursor = nullptr;
    if (!ResultIsSourceCursor) delete cursor;
  }
  if (ResultDatabase != nullptr) {
    storage::TDataDirectory* database = ResultDatabase;
    ResultDatabase = nullptr;
    database->Session->CloseDataDirectory(database, false);
  }
}

void TDataQuery::CheckStatementRight(storage::TDataDirectory* database) {
  int operation = 0;
  switch (StatementKind) {
    case kStatementInsert: operation = 1; break;
    case kStatementUpdate: operation = 2; break;
    case kStatementDelete: operation = 3; break;
    // Reading a table and creating a table or index share operation 4. Kinds without a case, such
    // as the transaction statements, return without asking the session.
    case kStatementSelect:
    case kStatementCreateTable:
    case kStatementCreateIndex: operation = 4; break;
    case kStatementAlterTable: operation = 5; break;
    case kStatementDropTable:
    case kStatementDropIndex: operation = 6; break;
    default: return;
  }
  if (database == nullptr) return;
  // Starts as true, so an answer left untouched lets the statement go on.
  bool allowed = true;
  database->Session->CheckStatementRight(database, operation, allowed);
  // A hook that answers no without raising must still stop the statement.
  if (!allowed) storage::RaiseEngineError(kAccessDenied, {.database = database->GetDisplayName(), .table = TargetName});
}

int32_t TDataQuery::ResultColumnCount() const { return static_cast<int32_t>(ResultFields.size()); }

storage::TSourceTable* TDataQuery::AddFunctionTableReference(const std::string& tableName) {
  FunctionTables.push_back(std::make_unique<TSourceTable>(this));
  // The list holds pointers, so the address handed out stays valid when later additions make the
  // vector grow. The query keeps ownership.
  TSourceTable* table = FunctionTables.back().get();
  table->AssignTableName(tableName);
  return table;
}

void MarkJoinCondition(TDataQuery*, uint8_t joinKind, storage::TExpToken* condition) {
  // Iterative: a long chain of ANDs must not exhaust the stack.
  std::vector<storage::TExpToken*> pending;
  if (condition != nullptr) pending.push_back(condition);
  while (!pending.empty()) {
    storage::TExpToken* node = pending.back();
    pending.pop_back();
    node->JoinChecked = true;
    // The range test relies on the comparison operators having consecutive codes from kOpEqual to
    // kOpLessEqual. In "a.x = b.y AND a.z = 5" the first comparison gets joinKind; the second has
    // a column on one side and is just marked as checked, like the AND itself.
    if (node->Kind == storage::kBinaryNode && node->Code >= storage::kOpEqual && node->Code <= storage::kOpLessEqual &&
        storage::HasColumnReference(node->Left.get()) && storage::HasColumnReference(node->Right.get()))
      node->JoinKind = joinKind;
    if (node->Left) pending.push_back(node->Left.get());
    if (node->Right) pending.push_back(node->Right.get());
    if (node->Third) pending.push_back(node->Third.get());
    for (const storage::TExpNode& argument : node->Arguments)
      if (argument) pending.push_back(argument.get());
  }
}

}  // namespace query
