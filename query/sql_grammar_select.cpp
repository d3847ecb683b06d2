// The statement dispatcher, the rules every statement shares (table
// references, WHERE, the JOIN chain, the end of a statement) and the whole
// SELECT statement with its clauses, UNION and sub-selects.
#include <limits>

#include "query/data_query.h"
#include "query/query_statement.h"
#include "query/sql_grammar_rules.h"
#include "storage/expressions/expression_binder.h"
#include "storage/runtime/locale_list.h"

namespace query {
namespace {

using storage::TExpNode;
using storage::TExpToken;

// Statements nest through sub-selects and UNION members by recursion;
// hostile text must not be able to exhaust the stack.
constexpr int kMaxStatementNesting = 64;

// These masks tell the expression parser what a clause admits. The select list takes aggregates
// but no parameters or sub-selects, WHERE takes the reverse, and a JOIN condition takes parameters
// but no sub-selects.
constexpr uint8_t kSelectColumnFlags = storage::kAllowAggregates | storage::kAllowStar | storage::kAllowPredicates;
constexpr uint8_t kWhereFlags = storage::kAllowPredicates | storage::kAllowParameters | storage::kAllowSubSelects;
constexpr uint8_t kJoinFlags = storage::kAllowPredicates | storage::kAllowParameters;
// COUNT(*) is admitted in HAVING as in the select list.
constexpr uint8_t kHavingFlags = storage::kAllowAggregates | storage::kAllowStar;

// Words that are not read as a correlation name when AS is left out. Without them FROM T ORDER BY
// 1 would name the table ORDER and then fail at BY. A new clause that can follow the table list
// needs its first word here.
const TWordList kFromStopWords = {"LEFT",   "RIGHT", "INNER", "JOIN",     "WHERE",     "ORDER",          "GROUP", "HAVING",
                                  "TOP",    "RANGE", "WITH",  "ENCRYPTED", "LANGUAGE", "NOJOINOPTIMIZE", "UNION"};
const TWordList kJoinStopWords = {"ON"};

// Keeps a reference to the statement's own counter and undoes the step in the destructor, so the
// count stays balanced when a nested statement returns early or raises.
struct TStatementDepth {
  int& Depth;
  explicit TStatementDepth(int& depth) : Depth(depth) { ++Depth; }
  ~TStatementDepth() { --Depth; }
};

// Answers kAggregateNone for an ordinary function. The code has this meaning only on a function
// node, so callers must test the node's kind first.
uint8_t AggregateKindOf(uint8_t functionCode) {
  switch (functionCode) {
    case storage::kFnSum: return kAggregateSum;
    case storage::kFnRunSum: return kAggregateRunSum;
    case storage::kFnCount: return kAggregateCount;
    case storage::kFnMin: return kAggregateMin;
    case storage::kFnMax: return kAggregateMax;
    case storage::kFnAvg: return kAggregateAvg;
  }
  return kAggregateNone;
}

// The range is checked before the narrowing: 32767 passes, while 32768 is refused instead of
// turning into -32768. Zero passes here.
int16_t ReadColumnNumber(storage::TExpressionParser& parser, std::string_view fixed) {
  return static_cast<int16_t>(ReadInteger(parser, fixed, 0, std::numeric_limits<int16_t>::max()));
}

}  // namespace

// Finds the statement's kind from its first words and hands over to that kind's reader. For
// SELECT, INSERT, UPDATE, DELETE, ROLLBACK and COMMIT the keyword itself is still current when the
// reader starts; for CREATE, ALTER, DROP and START the parser already stands on the second word.
// ParseUnion calls back into this function for each further member.
void ParseSqlStatement(TDataQuery* query, bool isSubSelect, bool isUnionMember, TDataQuery* previousUnionQuery) {
  // Returns without reading a token, so the parser stays where it was.
  if (query->Executed) return;
  TQueryStatement* statement = query->Statement;
  storage::TExpressionParser& parser = *statement->Parser;
  TStatementDepth depth(statement->ParseDepth);
  // The guard has already counted this call, so with a count starting at 0 the 64th level still
  // passes and the 65th raises.
  if (statement->ParseDepth > kMaxStatementNesting)
    RaiseSqlError(parser, "Unknown or unexpected symbol '" + parser.TokenText() + "' found in " + parser.ContextName);

  query->ResetForParse();
  // Set after the reset, so that the reset cannot undo them.
  query->IsSubSelect = isSubSelect;
  query->IsUnionMember = isUnionMember;
  query->PreviousUnionQuery = previousUnionQuery;

  // Only SELECT may stand in parentheses. The flag makes ParseSelect ask for the closing one.
  if (parser.IsTokenKind('(')) {
    parser.NextToken();
    query->Parenthesized = true;
    if (!parser.IsKeyword("SELECT")) RaiseExpected(parser, "SELECT keyword expected, instead found '");
    query->StatementKind = kStatementSelect;
  } else if (parser.IsKeyword("SELECT")) {
    query->StatementKind = kStatementSelect;
  } else if (parser.IsKeyword("INSERT")) {
    query->StatementKind = kStatementInsert;
  } else if (parser.IsKeyword("UPDATE")) {
    query->StatementKind = kStatementUpdate;
  } else if (parser.IsKeyword("DELETE")) {
    query->StatementKind = kStatementDelete;
  } else if (parser.IsKeyword("CREATE")) {
    parser.NextToken();
    if (parser.IsKeyword("TABLE"))
      query->StatementKind = kStatementCreateTable;
    else if (IsAnyKeyword(parser, {"INDEX", "UNIQUE", "ASC", "ASCENDING", "DESC", "DESCENDING", "NOCASE"}))
      query->StatementKind = kStatementCreateIndex;
    else
      RaiseExpected(parser,
                    "TABLE, INDEX, UNIQUE, ASC, ASCENDING, DESC, DESCENDING, or NOCASE keyword expected, instead found '");
  } else if (parser.IsKeyword("ALTER")) {
    parser.NextToken();
    if (!parser.IsKeyword("TABLE")) RaiseExpected(parser, "TABLE keyword expected, instead found '");
    query->StatementKind = kStatementAlterTable;
  } else if (parser.IsKeyword("DROP")) {
    parser.NextToken();
    if (parser.IsKeyword("TABLE"))
      query->StatementKind = kStatementDropTable;
    else if (parser.IsKeyword("INDEX"))
      query->StatementKind = kStatementDropIndex;
    else
      RaiseExpected(parser, "TABLE or INDEX keyword expected, instead found '");
  } else if (parser.IsKeyword("START")) {
    parser.NextToken();
    if (!parser.IsKeyword("TRANSACTION")) RaiseExpected(parser, "TRANSACTION keyword expected, instead found '");
    query->StatementKind = kStatementStartTransaction;
  } else if (parser.IsKeyword("ROLLBACK")) {
    query->StatementKind = kStatementRollback;
  } else if (parser.IsKeyword("COMMIT")) {
    query->StatementKind = kStatementCommit;
  } else {
    RaiseExpected(parser,
                  "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, or DROP keyword expected, instead found '");
  }

  // Every branch above has either set a kind or raised, so the kind is known here.
  switch (query->StatementKind) {
    case kStatementSelect: query->ParseSelect(); break;
    case kStatementInsert: query->ParseInsert(); break;
    case kStatementUpdate: query->ParseUpdate(); break;
    case kStatementDelete: query->ParseDelete(); break;
    case kStatementCreateTable: query->ParseCreateTable(); break;
    case kStatementAlterTable: query->ParseAlterTable(); break;
    case kStatementDropTable: query->ParseDropTable(); break;
    case kStatementCreateIndex: query->ParseCreateIndex(); break;
    case kStatementDropIndex: query->ParseDropIndex(); break;
    case kStatementStartTransaction: query->ParseStartTransaction(); break;
    case kStatementRollback: query->ParseRollback(); break;
    case kStatementCommit: query->ParseCommit(); break;
  }
}

storage::TExpressionParser& TDataQuery::Parser() const { return *Statement->Parser; }

// A semicolon is read, which puts the parser on the next statement of the text. The end token is
// left current, so that a caller looping over statements can still see it.
void TDataQuery::ParseEndOfStatement() {
  storage::TExpressionParser& parser = Parser();
  if (parser.IsTokenKind(';')) {
    parser.NextToken();
    return;
  }
  if (parser.IsTokenKind(storage::kTokenEnd)) return;
  RaiseSqlError(parser, std::string("End of ") + StatementKindName(StatementKind) + " statement expected, " +
                            "instead found '" + parser.TokenText() + "'");
}

// Reads an optional MEMORY, the table path and an optional correlation name, then enters the table
// in SourceTables. Until the insertion the table belongs to the local pointer, so an error on the
// way frees it.
TSourceTable& TDataQuery::ReadTableReference(std::string_view nameMessage, const TWordList& stopWords, bool atFront) {
  storage::TExpressionParser& parser = Parser();
  auto table = std::make_unique<TSourceTable>(this);
  if (SkipKeyword(parser, "MEMORY")) table->InMemory = true;
  std::string name = ReadTablePath(parser, nameMessage);
  // Numbers follow the order of reading, not the place in the list: in A RIGHT JOIN B, B gets
  // number 2 but stands before A, which has number 1.
  table->TableNumber = static_cast<int16_t>(SourceTables.size() + 1);
  table->AssignTableName(name);
  // After AS a name token is taken even if it is a stop word. Without AS a stop word is left for
  // the clause it begins.
  if (SkipKeyword(parser, "AS"))
    table->AssignCorrelationName(ReadName(parser, "Symbol or string expected after AS keyword, instead found '"));
  else if (parser.IsNameToken() && !IsAnyKeyword(parser, stopWords))
    table->AssignCorrelationName(ReadName(parser, ""));
  CheckCorrelationName(*table);
  auto position = atFront ? SourceTables.begin() : SourceTables.end();
  // The list holds pointers, so this reference stays good when later insertions move its elements.
  return **SourceTables.insert(position, std::move(table));
}

// As the correlation name defaults to the table name, FROM T, T is refused while FROM T, T b
// passes. The table itself is skipped by address, so the check also works for one already in the
// list.
void TDataQuery::CheckCorrelationName(const TSourceTable& table) {
  for (const auto& other : SourceTables)
    if (other.get() != &table && SameName(other->CorrelationName, table.CorrelationName))
      RaiseSqlError(Parser(), "Duplicate table correlation name '" + table.CorrelationName + "'" +
                                  " found in source tables");
}

int TDataQuery::CountOpenParentheses() {
  int count = 0;
  while (Parser().IsTokenKind('(')) {
    Parser().NextToken();
    ++count;
  }
  return count;
}

void TDataQuery::ReadFromList(const TWordList& stopWords) {
  storage::TExpressionParser& parser = Parser();
  for (;;) {
    // Counted afresh for each item between commas; ParseTableReference closes what is opened here.
    OpenParentheses = CountOpenParentheses();
    ReadTableReference("Table name expected after FROM keyword, instead found '", stopWords, false);
    ParseTableReference();
    if (!parser.IsTokenKind(',')) break;
    parser.NextToken();
    MultipleTables = true;
  }
}

void TDataQuery::ParseTableReference() {
  storage::TExpressionParser& parser = Parser();
  // A plain table ends here, with the parser still on the comma or the next clause.
  if (!IsAnyKeyword(parser, {"JOIN", "INNER", "RIGHT", "LEFT"})) return;
  bool joined = false;
  for (;;) {
    uint8_t kind;
    if (SkipKeyword(parser, "JOIN")) {
      kind = kJoinInner;
    } else if (SkipKeyword(parser, "INNER")) {
      ExpectKeyword(parser, "JOIN", "JOIN keyword expected after INNER keyword, instead found '");
      kind = kJoinInner;
    } else if (SkipKeyword(parser, "LEFT")) {
      // The answer is ignored because OUTER may be left out.
      SkipKeyword(parser, "OUTER");
      ExpectKeyword(parser, "JOIN", "JOIN keyword expected after LEFT or OUTER keyword, instead found '");
      kind = kJoinLeft;
    } else if (SkipKeyword(parser, "RIGHT")) {
      SkipKeyword(parser, "OUTER");
      ExpectKeyword(parser, "JOIN", "JOIN keyword expected after RIGHT or OUTER keyword, instead found '");
      kind = kJoinRight;
    } else {
      break;
    }
    MultipleTables = true;
    // A right join keeps all rows of the table on its right, so that table goes to the front of
    // the list.
    ReadTableReference("Table name expected after JOIN keyword, instead found '", kJoinStopWords, kind == kJoinRight);
    ExpectKeyword(parser, "ON", "ON keyword expected in JOIN clause, instead found '");
    TExpToken* condition = nullptr;
    {
      TContextName context(parser, "WHERE or JOIN clause");
      TExpNode tree = parser.ParseExpression(kJoinFlags);
      if (tree == nullptr) RaiseSqlError(parser, "WHERE or JOIN clause is empty");
      // Kept before the tree is handed over. AddCondition moves the ownership and not the node, so
      // the pointer still finds this condition when it lies deep below an AND.
      condition = tree.get();
      AddCondition(std::move(tree));
    }
    // ON and WHERE conditions end up in one tree; the mark is what ties this part to its kind of
    // join.
    MarkJoinCondition(this, kind, condition);
    // Set even if no WHERE follows, because the ON condition now stands in WhereCondition.
    HasWhere = true;
    // (A JOIN B ON c) has one parenthesis counted ahead of A, and it is closed here after c. The
    // count is then 0, so later joins of the same chain ask for none.
    for (; OpenParentheses > 0; --OpenParentheses) {
      if (!parser.IsTokenKind(')')) RaiseSqlError(parser, "Mismatched join parentheses");
      parser.NextToken();
    }
    joined = true;
  }
  // FULL matches none of the words above and so ends the loop. Naming it here gives a clearer
  // message than the check for the end of the statement would.
  if (joined && parser.IsKeyword("FULL"))
    RaiseSqlError(parser, "Full outer joins are currently not supported in ISAM SQL SELECT statements");
}

// Takes ownership of the condition. The first one becomes the tree itself; later ones are joined
// to its right, so c1, c2 and c3 give (c1 AND c2) AND c3.
void TDataQuery::AddCondition(TExpNode condition) {
  if (WhereCondition == nullptr) {
    WhereCondition = std::move(condition);
    return;
  }
  TExpNode both = storage::NewExpressionNode();
  both->Kind = storage::kBinaryNode;
  both->Code = storage::kOpAnd;
  both->Text = "AND";
  both->DataType = 4;
  both->Left = std::move(WhereCondition);
  both->Right = std::move(condition);
  WhereCondition = std::move(both);
}

void TDataQuery::ParseCondition(uint8_t flags) {
  storage::TExpressionParser& parser = Parser();
  TContextName context(parser, "WHERE or JOIN clause");
  TExpNode tree = parser.ParseExpression(flags);
  if (tree == nullptr) RaiseSqlError(parser, "WHERE or JOIN clause is empty");
  AddCondition(std::move(tree));
}

// Runs after the table list, so the clause is added to the ON conditions already gathered: A JOIN
// B ON c WHERE d gives c AND d, of which only c carries a join mark.
void TDataQuery::ParseWhereClause() {
  if (!SkipKeyword(Parser(), "WHERE")) return;
  HasWhere = true;
  ParseCondition(kWhereFlags);
}

// Reads the clauses in one fixed order. A clause out of its place is not recognised, and in a
// plain query it ends in the error of ParseEndOfStatement. In a union the first query also reads
// the closing ORDER BY and the end of the statement on behalf of all members.
void TDataQuery::ParseSelect() {
  storage::TExpressionParser& parser = Parser();
  parser.NextToken();  // SELECT
  SkipKeyword(parser, "ALL");
  if (SkipKeyword(parser, "DISTINCT")) Distinct = true;
  for (;;) {
    // Entered in the list before it is read, so the query owns the field if the expression raises.
    ResultFields.push_back(std::make_unique<TResultField>(this));
    TResultField& field = *ResultFields.back();
    ParseSelectColumn(field);
    bool named = false;
    // Without AS, only INTO and FROM are kept from being read as the column's name; after AS they
    // are not excluded.
    if (SkipKeyword(parser, "AS")) {
      field.ResultName = ReadName(parser, "Symbol or string expected after AS keyword, instead found '");
      named = true;
    } else if (parser.IsNameToken() && !IsAnyKeyword(parser, {"INTO", "FROM"})) {
      field.ResultName = ReadName(parser, "");
      named = true;
    }
    if (named) {
      field.NoAlias = false;
      // Only the part after the point is kept: AS a.b names the column b.
      if (parser.IsTokenKind('.')) {
        parser.NextToken();
        field.ResultName =
            ReadName(parser, "Symbol or string expected after table correlation name, instead found '");
      }
    }
    if (!parser.IsTokenKind(',')) break;
    parser.NextToken();
  }
  // COUNT(*) names "*" as its argument, not as the select list.
  SelectsAllColumns = ResultFields.size() == 1 && ResultFields[0]->ColumnName == "*" &&
                      ResultFields[0]->AggregateKind == kAggregateNone;

  ParseIntoClause();
  ExpectKeyword(parser, "FROM", "FROM keyword expected, instead found '");
  // NOAUTOINC and COMMIT must not become a correlation name when the SELECT feeds an INSERT. The
  // master query is asked, so the longer list holds for union members and sub-selects of that
  // statement too.
  if (Statement->MasterQuery != nullptr && Statement->MasterQuery->InsertFromSelect) {
    TWordList words = kFromStopWords;
    words.push_back("NOAUTOINC");
    words.push_back("COMMIT");
    ReadFromList(words);
  } else {
    ReadFromList(kFromStopWords);
  }
  ParseWhereClause();
  ParseGroupBy();
  ParseHaving();
  // A member leaves ORDER BY unread, and it falls to the first query once the recursion has
  // returned.
  if (!IsUnionMember) ParseOrderBy();
  ParseSelectOptions();
  // Closed before UNION is looked for, so that (SELECT ...) UNION (SELECT ...) can be read.
  if (Parenthesized) ExpectChar(parser, ')', "Right parentheses expected after SELECT statement, instead found '");
  ParseUnion();
  // In SELECT a FROM T UNION SELECT b FROM U ORDER BY 1, the member on U stops at ORDER and this
  // query stores the entry. A TOP after that ORDER BY is also its own, while a TOP directly after
  // U goes to the member.
  if (HasUnion && !IsUnionMember) {
    ParseOrderBy();
    ParseTop();
    if (!IsSubSelect) ParseEndOfStatement();
  } else if (!HasUnion && !IsUnionMember && !IsSubSelect) {
    ParseEndOfStatement();
  }
}

// Sorts the column into one of three forms by the top node of its tree: a plain column, an
// aggregate, or a calculated expression. An aggregate is admitted only at the top, so SUM(a)
// passes and SUM(a) + 1 does not.
void TDataQuery::ParseSelectColumn(TResultField& field) {
  storage::TExpressionParser& parser = Parser();
  TExpNode tree;
  {
    TContextName context(parser, "source column expression");
    // Marks where the expression begins, so that its text can be kept as written.
    parser.MarkPosition();
    tree = parser.ParseExpression(kSelectColumnFlags);
    if (tree == nullptr) RaiseSqlError(parser, "Source column expression is empty");
  }
  const std::string written = MarkedSourceText(parser);
  TExpToken& top = *tree;
  // Code also holds operators, such as kOpAnd in AddCondition, so it is compared with function
  // codes on function nodes only.
  uint8_t aggregate = top.Kind == storage::kFunctionNode ? AggregateKindOf(top.Code) : kAggregateNone;
  if (top.Kind == storage::kColumnNode) {
    field.IsExpression = false;
    field.SourceText = written;
    field.TableName = top.TableName;
    field.SetColumnName(top.ColumnName);
  } else if (aggregate != kAggregateNone) {
    field.AggregateKind = aggregate;
    if (aggregate == kAggregateAvg) HasAverage = true;
    const TExpToken* argument = top.ArgumentAt(0);
    if (argument != nullptr) {
      // Looks through the whole argument: SUM(MAX(a)) is refused, while SUM(a * 2) goes on as a
      // calculated column.
      if (storage::HasAggregate(argument)) RaiseSqlError(parser, "Aggregate functions cannot be nested");
      if (argument->Kind == storage::kColumnNode) {
        field.IsExpression = false;
        field.TableName = argument->TableName;
        field.SetColumnName(argument->ColumnName);
        // An aggregate over a column does not take that column's name. An alias is not lost by
        // this, because ParseSelect reads it after this method returns.
        field.ResultName.clear();
      } else {
        field.IsExpression = true;
        field.SourceText = written;
        HasCalculatedColumns = true;
      }
    }
  } else {
    if (storage::HasAggregate(&top)) RaiseSqlError(parser, "Aggregate functions cannot be used within expressions");
    field.IsExpression = true;
    field.SourceText = written;
    HasCalculatedColumns = true;
  }
  field.Expression = std::move(tree);
}

// The clause is optional and stands between the select list and FROM. It turns off the request for
// a live result, as the rows go to a table of their own.
void TDataQuery::ParseIntoClause() {
  storage::TExpressionParser& parser = Parser();
  if (!parser.IsKeyword("INTO")) return;
  // Union members and sub-selects are queries of their own and fail this test.
  if (this != Statement->MasterQuery) RaiseSqlError(parser, "The INTO clause can only be used with the master query");
  parser.NextToken();
  RequestLive = false;
  // The in-memory form takes a single, optional name; the form below needs a name and also accepts
  // a folder before it.
  if (SkipKeyword(parser, "MEMORY")) {
    InMemory = true;
    // FROM must follow the clause, so it never names the result table.
    if (parser.IsNameToken() && !parser.IsKeyword("FROM")) TargetName = ReadName(parser, "");
    return;
  }
  TargetName = ReadTablePath(parser, "Result table name expected in INTO clause, instead found '");
}

namespace {

// A GROUP BY or ORDER BY entry: [table.]column or a select-list position.
template <class TEntry>
void ReadClauseEntry(storage::TExpressionParser& parser, TEntry& entry, std::string_view message) {
  // An entry is filled by name or by position: b.Name sets TableName and ColumnName, Name sets
  // ColumnName only, and 2 sets ColumnNumber. Whether such a column exists is not checked here.
  if (parser.IsNameToken()) {
    std::string first = ReadName(parser, message);
    if (parser.IsTokenKind('.')) {
      parser.NextToken();
      entry.TableName = first;
      entry.ColumnName = ShortString(parser.TokenText());
      parser.NextToken();
    } else {
      entry.ColumnName = first;
    }
  } else if (parser.IsTokenKind(storage::kTokenInteger)) {
    entry.ColumnNumber = ReadColumnNumber(parser, message);
  } else {
    RaiseExpected(parser, message);
  }
}

}  // namespace

void TDataQuery::ParseGroupBy() {
  storage::TExpressionParser& parser = Parser();
  if (!SkipKeyword(parser, "GROUP")) return;
  ExpectKeyword(parser, "BY", "BY keyword expected after GROUP keyword, instead found '");
  HasGroupBy = true;
  for (;;) {
    GroupByFields.push_back(std::make_unique<TGroupByField>(this));
    ReadClauseEntry(parser, *GroupByFields.back(),
                    "Column name or column number expected in GROUP BY clause, instead found '");
    if (!parser.IsTokenKind(',')) break;
    parser.NextToken();
  }
}

void TDataQuery::ParseHaving() {
  if (!SkipKeyword(Parser(), "HAVING")) return;
  HasHaving = true;
  ParseHavingCondition();
}

// Kept in a tree of its own, not added to WhereCondition: HAVING is judged on groups, WHERE on
// single rows.
void TDataQuery::ParseHavingCondition() {
  storage::TExpressionParser& parser = Parser();
  TContextName context(parser, "HAVING clause");
  HavingCondition = parser.ParseExpression(kHavingFlags);
  if (HavingCondition == nullptr) RaiseSqlError(parser, "HAVING clause is empty");
}

// Called before the options in a single query and once more after the members of a union.
void TDataQuery::ParseOrderBy() {
  storage::TExpressionParser& parser = Parser();
  if (!SkipKeyword(parser, "ORDER")) return;
  ExpectKeyword(parser, "BY", "BY keyword expected after ORDER keyword, instead found '");
  HasOrderBy = true;
  for (;;) {
    OrderByFields.push_back(std::make_unique<TOrderByField>(this));
    TOrderByField& entry = *OrderByFields.back();
    ReadClauseEntry(parser, entry, "Column name or column number expected in ORDER BY clause, instead found '");
    // The direction belongs to one entry; with none of these words Descending keeps its initial
    // value.
    if (SkipKeyword(parser, "ASC") || SkipKeyword(parser, "ASCENDING"))
      entry.Descending = false;
    else if (SkipKeyword(parser, "DESC") || SkipKeyword(parser, "DESCENDING"))
      entry.Descending = true;
    if (!parser.IsTokenKind(',')) break;
    parser.NextToken();
  }
  // Read once after the last entry, so it applies to the whole list. After an earlier entry it
  // would end the list.
  if (SkipKeyword(parser, "NOCASE")) OrderByNoCase = true;
}

// All five are optional, but their order is fixed: in a plain query WITH LOCKS TOP 5 fails, since
// TOP has already been passed by.
void TDataQuery::ParseSelectOptions() {
  ParseTop();
  ParseWithLocks();
  ParseLanguage();
  ParseEncryptedWith();
  ParseNoJoinOptimize();
}

void TDataQuery::ParseTop() {
  storage::TExpressionParser& parser = Parser();
  if (!SkipKeyword(parser, "TOP")) return;
  // The first query of a union can come here twice, before UNION and after the closing ORDER BY;
  // the later count replaces the earlier one.
  TopCount = ReadInteger(parser, "Integer value expected after TOP keyword, instead found '");
}

void TDataQuery::ParseWithLocks() {
  storage::TExpressionParser& parser = Parser();
  if (!SkipKeyword(parser, "WITH")) return;
  ExpectKeyword(parser, "LOCKS", "LOCKS keyword expected after WITH keyword, instead found '");
  LockTables = true;
}

void TDataQuery::ParseLanguage() {
  storage::TExpressionParser& parser = Parser();
  if (!SkipKeyword(parser, "LANGUAGE")) return;
  std::string name = parser.TokenText();
  // Checked before the token is passed, so the word is refused here and not looked up as an
  // unknown name.
  if (!storage::IsLanguageName(name))
    RaiseSqlError(parser, "Invalid language constant '" + name + "'" + " specified after LANGUAGE keyword");
  parser.NextToken();
  LanguageId = storage::LanguageIdOfName(name);
  LanguageGiven = true;
  // SORT is read only after a language, because sort names are looked up within LanguageId, which
  // must be set by then.
  if (!SkipKeyword(parser, "SORT")) return;
  name = parser.TokenText();
  if (!storage::IsSortName(LanguageId, name))
    RaiseSqlError(parser, "Invalid sort constant '" + name + "'" + " specified after SORT keyword");
  parser.NextToken();
  SortId = static_cast<int16_t>(storage::SortIdOfName(LanguageId, name));
  SortGiven = true;
}

void TDataQuery::ParseEncryptedWith() {
  storage::TExpressionParser& parser = Parser();
  if (!SkipKeyword(parser, "ENCRYPTED")) return;
  ExpectKeyword(parser, "WITH", "WITH keyword expected after ENCRYPTED keyword, instead found '");
  Password = ShortString(parser.TokenText());
  parser.NextToken();
  // EncryptedGiven is set apart from Encrypted, so a clause with an empty password can be told
  // from no clause at all.
  Encrypted = !Password.empty();
  EncryptedGiven = true;
}

void TDataQuery::ParseNoJoinOptimize() {
  if (SkipKeyword(Parser(), "NOJOINOPTIMIZE")) NoJoinOptimize = true;
}

// Links a new query behind this one and parses it at once. That member looks for a UNION of its
// own, so A UNION B UNION C becomes a chain through NextUnionQuery, built by recursion.
void TDataQuery::ParseUnion() {
  storage::TExpressionParser& parser = Parser();
  if (!parser.IsKeyword("UNION")) return;
  // Sorting applies to the whole union, so ORDER BY may stand only after the last member.
  if (HasOrderBy) RaiseSqlError(parser, "You cannot use an ORDER BY clause within a UNIONed query");
  HasUnion = true;
  RequestLive = true;
  TDataQuery* next = CreateForStatement(Statement);
  NextUnionQuery = next;
  // Entered in the statement before its text is read, so that it is already on record there if
  // parsing raises.
  Statement->AddQuery(next);
  next->RequestLive = true;
  parser.NextToken();
  // Stored with the query on the left of the word: in A UNION ALL B UNION C it is true for A and
  // false for B.
  UnionAll = SkipKeyword(parser, "ALL");
  // Only a query may be a member of a union, never a statement that
  // changes data or tables.
  if (!parser.IsKeyword("SELECT") && !parser.IsTokenKind('('))
    RaiseExpected(parser, "SELECT keyword expected, instead found '");
  // Each member is parsed inside the one before it and adds a level to ParseDepth, so a long union
  // counts against the nesting limit just as nested sub-selects do.
  ParseSqlStatement(next, false, true, this);
}

}  // namespace query
