// The statements other than SELECT: INSERT, UPDATE and DELETE with their
// options, CREATE TABLE, ALTER TABLE, DROP TABLE, CREATE INDEX, DROP INDEX,
// and the transaction statements.
#include <cstring>
#include <limits>

#include "platform/bytes.h"
#include "query/data_query.h"
#include "query/query_statement.h"
#include "query/sql_grammar_rules.h"
#include "storage/expressions/expression_binder.h"
#include "storage/expressions/expression_evaluator.h"
#include "storage/expressions/field_types.h"
#include "storage/expressions/value_conversion.h"
#include "storage/runtime/path_utils.h"

namespace query {
namespace {

using storage::TExpNode;
using storage::TExpToken;

// Upper bound handed to ReadInteger wherever the result is cast to int16_t, so that the cast
// cannot change the value.
constexpr int32_t kInt16Max = std::numeric_limits<int16_t>::max();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

// Words that may follow a table in the FROM clause of UPDATE. Any other name there is read as a
// correlation name, so a new clause or option that can follow a table has to be added here, or its
// first word would be taken as a name.
const TWordList kUpdateFromStopWords = {"LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "NOAUTOINC", "COMMIT", "NOJOINOPTIMIZE"};
// Same purpose as the UPDATE list, but without NOAUTOINC, which DELETE does not accept as an
// option.
const TWordList kDeleteStopWords = {"LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "COMMIT", "NOJOINOPTIMIZE"};
// A definition that begins with one of these words is a key, not a column; CREATE TABLE and ALTER
// TABLE both choose by this list.
const TWordList kIndexOptionWords = {"CONSTRAINT", "PRIMARY", "UNIQUE", "ASC", "ASCENDING", "DESC", "DESCENDING", "NOCASE"};
// Words that end the column list of CREATE TABLE. It has to include the words of
// kIndexOptionWords, since a key after a comma would otherwise be read as one more column.
const TWordList kColumnListEndWords = {"CONSTRAINT", "PRIMARY", "UNIQUE",      "ASC",  "ASCENDING", "DESC",     "DESCENDING",
                                       "NOCASE",     "TEXT",    "DESCRIPTION", "BLOB", "LANGUAGE",  "ENCRYPTED", "USER"};
// After REDEFINE and a column these words begin an attribute, so no second definition follows.
const TWordList kRedefineEndWords = {"AT", "DESCRIPTION", "NOT", "DEFAULT", "MIN", "MINIMUM", "MAX", "MAXIMUM", "CHARCASE"};

// A parameter marker can have the constant kind too, so it is ruled out by its own flag: its text
// is not known while parsing.
bool IsTextConstant(const TExpToken& node) {
  return node.Kind == storage::kConstantNode && !node.IsParameter && node.DataType == storage::kFieldString;
}

std::string ConstantText(const TExpToken& node) { return node.IsNull ? std::string() : node.ValueText(); }

// A column written as a quoted text in INSERT or UPDATE names a column; the
// node keeps the constant's type so the binder can turn it back.
void MakeTextColumn(TExpToken& node) {
  // INSERT INTO t ('Name') ends up with a column node named Name. Nodes that are not text
  // constants stay as parsed, and so does an empty or null text, which could not name a column.
  if (!IsTextConstant(node) || node.IsNull || ConstantText(node).empty()) return;
  node.ColumnName = ShortString(ConstantText(node));
  node.Kind = storage::kColumnNode;
  node.FromString = true;
  node.SavedDataType = node.DataType;
  node.SavedSubType = node.SubType;
  node.SavedSize = node.Size;
  node.SavedScale = node.Scale;
}

}  // namespace

// INSERT, UPDATE, DELETE

void TDataQuery::ParseInsert() {
  // Reads the target table, an optional column list, then VALUES or a SELECT, then the options.
  // INSERT INTO t (a, b) VALUES (1, ?) fills UpdateFields with a and b and UpdateValues with 1 and
  // the marker. INSERT INTO t SELECT ... leaves UpdateValues empty and sets InsertSource instead.
  storage::TExpressionParser& parser = Parser();
  RequestLive = true;
  parser.NextToken();  // INSERT
  ExpectKeyword(parser, "INTO", "INTO keyword expected, instead found '");
  if (!parser.IsNameToken()) RaiseExpected(parser, "Table name expected after INTO clause, instead found '");
  SourceTables.push_back(std::make_unique<TSourceTable>(this));
  // The table object lives on the heap behind a unique_ptr, so this reference stays good even if
  // the list grows.
  TSourceTable& table = *SourceTables.back();
  if (SkipKeyword(parser, "MEMORY")) table.InMemory = true;
  std::string name = ReadTablePath(parser, "Table name expected after INTO keyword, instead found '");
  table.TableNumber = 1;
  table.AssignTableName(name);
  // In INSERT INTO t VALUES (1) the word VALUES would pass as a correlation name if it were not
  // excluded, and the same goes for SELECT.
  if (parser.IsNameToken() && !IsAnyKeyword(parser, {"VALUES", "SELECT"}))
    table.AssignCorrelationName(ReadName(parser, ""));

  // A parenthesis after the table opens either a column list or the source SELECT. The flag
  // records the second case, where the closing parenthesis is still owed after the SELECT has been
  // read.
  bool selectInParentheses = false;
  if (parser.IsTokenKind('(')) {
    parser.NextToken();
    if (parser.IsKeyword("SELECT")) {
      selectInParentheses = true;
    } else {
      for (;;) {
        UpdateFields.push_back(std::make_unique<TUpdateField>(this));
        ParseInsertColumn(*UpdateFields.back());
        if (!parser.IsTokenKind(',')) break;
        parser.NextToken();
      }
      ExpectChar(parser, ')', "Right parentheses expected after list of table columns, instead found '");
    }
  }
  // Without a column list a single field named * stands for the columns. INSERT INTO t VALUES (1,
  // 2) therefore has one field but two values, and code that pairs them must test for * first.
  if (UpdateFields.empty()) {
    UpdateFields.push_back(std::make_unique<TUpdateField>(this));
    UpdateFields.back()->ColumnName = "*";
  }

  // SELECT is already the current token if the parenthesis belonged to it, so VALUES is not tried
  // in that case.
  if (!selectInParentheses && SkipKeyword(parser, "VALUES")) {
    ExpectChar(parser, '(', "Left parentheses expected after VALUES keyword, instead found '");
    for (;;) {
      UpdateValues.push_back(std::make_unique<TUpdateValue>(this));
      ParseInsertValue(*UpdateValues.back());
      if (!parser.IsTokenKind(',')) break;
      parser.NextToken();
    }
    ExpectChar(parser, ')', "Right parentheses expected after list of values, instead found '");
  } else {
    if (!parser.IsKeyword("SELECT")) RaiseExpected(parser, "VALUES or SELECT  keyword expected, instead found '");
    InsertFromSelect = true;
    TDataQuery* source = CreateForStatement(Statement);
    InsertSource = source;
    // The source is added to the statement before it is parsed, so it stands ahead of any
    // sub-selects that its own text adds.
    Statement->AddQuery(source);
    source->RequestLive = true;
    ParseSqlStatement(source, true, false, nullptr);
    if (selectInParentheses)
      ExpectChar(parser, ')', "Right parentheses expected after SELECT statement, instead found '");
  }
  ParseInsertOptions();
  // Each option reader returns quietly if its keyword is absent, so this last call is what refuses
  // leftover or misplaced words. The other statements end with it for the same reason.
  ParseEndOfStatement();
}

// Reads one entry of the column list and copies its table and column name out of the parsed node
// for later use.
void TDataQuery::ParseInsertColumn(TUpdateField& field) {
  storage::TExpressionParser& parser = Parser();
  {
    TContextName context(parser, "table column");
    // MarkPosition pairs with MarkedSourceText below, which returns the text read since the mark.
    // Setting another mark in between would lose the start of this column.
    parser.MarkPosition();
    field.Column = parser.ParseExpression(0);
    if (field.Column == nullptr) RaiseSqlError(parser, "Table column name is empty");
  }
  // This has to come before the names are copied, since a quoted column has its ColumnName filled
  // in only here.
  MakeTextColumn(*field.Column);
  field.SourceText = MarkedSourceText(parser);
  field.TableName = field.Column->TableName;
  field.ColumnName = field.Column->ColumnName;
}

// Like ParseInsertColumn, except for how much of the text it reads as the column.
void TDataQuery::ParseUpdateColumn(TUpdateField& field) {
  storage::TExpressionParser& parser = Parser();
  {
    TContextName context(parser, "table column");
    parser.MarkPosition();
    // ParsePrimary stops before an operator. A full expression would take the whole of "a = 1" as
    // a comparison and leave no = for the assignment.
    field.Column = parser.ParsePrimary(0);
    if (field.Column == nullptr) RaiseSqlError(parser, "Table column name is empty");
  }
  MakeTextColumn(*field.Column);
  field.SourceText = MarkedSourceText(parser);
  field.TableName = field.Column->TableName;
  field.ColumnName = field.Column->ColumnName;
}

void TDataQuery::ParseInsertValue(TUpdateValue& value) {
  storage::TExpressionParser& parser = Parser();
  TContextName context(parser, "value expression");
  parser.MarkPosition();
  // Values may contain ? markers, so they get kAllowParameters; column names are parsed with 0
  // instead.
  value.Expression = parser.ParseExpression(storage::kAllowParameters);
  if (value.Expression == nullptr) RaiseSqlError(parser, "Value expression is empty");
  value.SourceText = MarkedSourceText(parser);
}

// A new value in SET follows the same rules as one in VALUES, markers included.
void TDataQuery::ParseUpdateValue(TUpdateValue& value) { ParseInsertValue(value); }

// Reads the updated table, the SET list, an optional FROM, WHERE and the options. The updated
// table is source table 1 before SET is read, and tables joined in through FROM come after it.
void TDataQuery::ParseUpdate() {
  storage::TExpressionParser& parser = Parser();
  RequestLive = true;
  parser.NextToken();  // UPDATE
  if (!parser.IsNameToken()) RaiseExpected(parser, "Table name expected, instead found '");
  SourceTables.push_back(std::make_unique<TSourceTable>(this));
  TSourceTable& updated = *SourceTables.back();
  if (SkipKeyword(parser, "MEMORY")) updated.InMemory = true;
  std::string name = ReadTablePath(parser, "Table name expected, instead found '");
  updated.TableNumber = 1;
  updated.AssignTableName(name);
  // SET is ruled out as a correlation name only where AS is missing, since there it has to start
  // the assignments.
  if (SkipKeyword(parser, "AS"))
    updated.AssignCorrelationName(ReadName(parser, "Symbol or string expected after AS keyword, instead found '"));
  else if (parser.IsNameToken() && !parser.IsKeyword("SET"))
    updated.AssignCorrelationName(ReadName(parser, ""));

  ExpectKeyword(parser, "SET", "SET keyword expected, instead found '");
  // Each pass adds one field and one value, so entry i of UpdateFields belongs to entry i of
  // UpdateValues.
  for (;;) {
    UpdateFields.push_back(std::make_unique<TUpdateField>(this));
    ParseUpdateColumn(*UpdateFields.back());
    ExpectChar(parser, '=', "Assignment (=) operator expected after column name, instead found '");
    UpdateValues.push_back(std::make_unique<TUpdateValue>(this));
    ParseUpdateValue(*UpdateValues.back());
    if (!parser.IsTokenKind(',')) break;
    parser.NextToken();
  }

  if (SkipKeyword(parser, "FROM")) {
    constexpr const char* kFromMessage = "Table name expected after FROM keyword, instead found '";
    // The first entry names the updated table again; it makes no new
    // source table, but must match it.
    bool memory = SkipKeyword(parser, "MEMORY");
    std::string first = ReadTablePath(parser, kFromMessage);
    std::string correlation;
    // Kept apart from the name because a missing correlation name is not compared at all. UPDATE t
    // x SET ... FROM t is accepted, while FROM t y is refused, as y is not x.
    bool correlationGiven = false;
    if (SkipKeyword(parser, "AS")) {
      correlation = ReadName(parser, "Symbol or string expected after AS keyword, instead found '");
      correlationGiven = true;
    } else if (parser.IsNameToken() && !IsAnyKeyword(parser, kUpdateFromStopWords)) {
      correlation = ReadName(parser, "");
      correlationGiven = true;
    }
    // The path is reduced to its bare table name before the comparison, because TableName is held
    // in that form. MEMORY is checked one way: if the updated table is in memory the word may be
    // left out in FROM, but it may not be added there for a table that was named without it.
    if ((memory && !updated.InMemory) ||
        !SameName(storage::ExtractBareName(storage::SlashesToBackslashes(first), ".DAT"), updated.TableName) ||
        (correlationGiven && !SameName(correlation, updated.CorrelationName)))
      RaiseSqlError(parser,
                    "The first source table specified in FROM clause must match the table being updated in the UPDATE "
                    "statement");
    // The first entry was read by hand above, so this goes on with what follows it, just as it
    // does after each ReadTableReference in the loop.
    ParseTableReference();
    while (parser.IsTokenKind(',')) {
      parser.NextToken();
      MultipleTables = true;
      // Unlike the first entry, a table after a comma is new to the statement and goes through the
      // normal reader.
      ReadTableReference(kFromMessage, kUpdateFromStopWords, false);
      ParseTableReference();
    }
  }
  ParseWhereClause();
  ParseUpdateOptions();
  ParseEndOfStatement();
}

void TDataQuery::ParseDelete() {
  storage::TExpressionParser& parser = Parser();
  RequestLive = true;
  parser.NextToken();  // DELETE
  ExpectKeyword(parser, "FROM", "FROM keyword expected, instead found '");
  // The whole list, including the table to delete from, goes through the shared FROM reader; the
  // stop words keep WHERE in DELETE FROM t WHERE ... from becoming a correlation name.
  ReadFromList(kDeleteStopWords);
  ParseWhereClause();
  ParseDeleteOptions();
  ParseEndOfStatement();
}

void TDataQuery::ParseInsertOptions() {
  ParseNoAutoInc();
  ParseCommitOptions();
}

// The order is fixed because each reader looks once. In COMMIT FLUSH NOAUTOINC the last word comes
// too late, is left over and is refused at the end of the statement.
void TDataQuery::ParseUpdateOptions() {
  ParseNoAutoInc();
  ParseCommitOptions();
  ParseNoJoinOptimize();
}

void TDataQuery::ParseDeleteOptions() {
  ParseCommitOptions();
  ParseNoJoinOptimize();
}

void TDataQuery::ParseNoAutoInc() {
  if (SkipKeyword(Parser(), "NOAUTOINC")) NoAutoInc = true;
}

// COMMIT INTERVAL 100 FLUSH sets the interval, its Given flag and CommitFlush; COMMIT FLUSH sets
// only the last. COMMIT with neither word is an error, and FLUSH has to come after the interval.
void TDataQuery::ParseCommitOptions() {
  storage::TExpressionParser& parser = Parser();
  if (!SkipKeyword(parser, "COMMIT")) return;
  if (SkipKeyword(parser, "INTERVAL")) {
    CommitInterval = ReadInteger(parser, "Integer value expected after INTERVAL keyword, instead found '");
    // Lets later code tell a written interval from the field's initial value.
    CommitIntervalGiven = true;
    if (SkipKeyword(parser, "FLUSH")) CommitFlush = true;
  } else if (SkipKeyword(parser, "FLUSH")) {
    CommitFlush = true;
  } else {
    RaiseExpected(parser, "INTERVAL and/or FLUSH keywords expected after COMMIT keyword, instead found '");
  }
}

// Table definitions

void TDataQuery::ReadTargetTable(std::string_view nameMessage) {
  // Sets TargetName and InMemory for CREATE, ALTER and DROP TABLE and for CREATE INDEX, which keep
  // their table here and not in SourceTables. It has to run before columns are read, because the
  // checks on data types and constants are given TargetName.
  storage::TExpressionParser& parser = Parser();
  if (!parser.IsNameToken()) RaiseExpected(parser, nameMessage);
  if (SkipKeyword(parser, "MEMORY")) InMemory = true;
  TargetName = ReadTablePath(parser, nameMessage);
}

// Columns, the primary key and the table options all stand inside one pair of parentheses, in that
// order. CREATE TABLE t (a INTEGER, PRIMARY KEY (a) USER MAJOR VERSION 2) passes through the loop
// once and then through the key and the options.
void TDataQuery::ParseCreateTable() {
  storage::TExpressionParser& parser = Parser();
  parser.NextToken();  // TABLE
  if (SkipKeyword(parser, "IF")) {
    ExpectKeyword(parser, "NOT", "NOT keyword expected after IF keyword, instead found '");
    ExpectKeyword(parser, "EXISTS", "EXISTS keyword expected after NOT keyword, instead found '");
    CreateIfNotExists = true;
  }
  ReadTargetTable("Table name expected after CREATE TABLE keywords, instead found '");
  ExpectChar(parser, '(', "Left parentheses expected before list of table columns, instead found '");
  // The test is made again after each comma, so a comma may lead to another column or to the first
  // word of the key or of an option.
  while (!IsAnyKeyword(parser, kColumnListEndWords) && !parser.IsTokenKind(')')) {
    CreateFields.push_back(std::make_unique<TCreateField>(this));
    TCreateField& field = *CreateFields.back();
    ParseColumnDefinition(field, true);
    // The size is taken after the new field was added, so the first column gets 1, not 0.
    field.TakeDefinition(static_cast<int16_t>(CreateFields.size()));
    // A comma decides whose DESCRIPTION follows. In "a INTEGER DESCRIPTION 'x'" it belongs to
    // column a, while in "a INTEGER, DESCRIPTION 'x'" it ends the list and describes the table.
    if (!parser.IsTokenKind(',')) ReadColumnAttributes(field, false);
    if (!parser.IsTokenKind(',')) break;
    parser.NextToken();
  }
  if (IsAnyKeyword(parser, kIndexOptionWords)) {
    CreateIndexes.push_back(std::make_unique<TCreateIndex>(this));
    ParseKeyIndex(*CreateIndexes.back());
  }
  ParseCreateTableOptions();
  ExpectChar(parser, ')', "Right parentheses expected after CREATE TABLE statement, instead found '");
  ParseEndOfStatement();
}

// Reads a column name and its data type into field.Definition. The type may be missing if
// typeRequired is false, as for DROP and REDEFINE. A second call on the same field does not
// discard the first definition but hangs it under the new one as Left.
void TDataQuery::ParseColumnDefinition(TCreateField& field, bool typeRequired) {
  storage::TExpressionParser& parser = Parser();
  TContextName context(parser, "table column");
  parser.MarkPosition();
  TExpNode node = parser.ParsePrimary(0);
  if (node == nullptr) RaiseSqlError(parser, "Table column name is empty");
  if (IsTextConstant(*node)) {
    // A quoted text only names the column; the type comes from what follows.
    node->ColumnName = ShortString(ConstantText(*node));
    // The node still has the string type of the constant. Where the type is optional and not
    // written, that type would otherwise pass for the column's own and be checked below.
    node->DataType = 0;
    node->SubType = 0;
    node->Size = 0;
    node->Scale = 0;
  }
  // The old definition has to be moved away before the next line overwrites the field. For a new
  // field it is empty and Left stays null.
  node->Left = std::move(field.Definition);
  field.Definition = std::move(node);
  parser.ParseDataType(*field.Definition, 0, !typeRequired);
  if (field.Definition->DataType != 0)
    storage::CheckDataTypeArguments(kSqlParseError, parser.DatabaseName, TargetName, *field.Definition, "table column");
  std::string written = MarkedSourceText(parser);
  // With two definitions the texts are joined, so REDEFINE a b INTEGER gives "a b INTEGER".
  field.SourceText = field.Definition->Left != nullptr ? ShortString(field.SourceText + " " + written) : written;
}

// All attributes are optional but must come in the order tested here; a word out of order is left
// for the caller. The Given flags take the value of alter, so they are set for ALTER TABLE and
// stay false for CREATE TABLE even if the attribute was written.
void TDataQuery::ReadColumnAttributes(TCreateField& field, bool alter) {
  storage::TExpressionParser& parser = Parser();
  // Stores the text of the current token whatever its kind, so DEFAULT 5 and DEFAULT '5' both
  // store 5 as text.
  auto readText = [&parser](std::string& target) {
    target = ShortString(parser.TokenText());
    parser.NextToken();
  };
  if (alter && SkipKeyword(parser, "AT"))
    field.Position =
        static_cast<int16_t>(ReadInteger(parser, "Integer value expected after AT keyword, instead found '", 0, kInt16Max));
  if (SkipKeyword(parser, "DESCRIPTION")) {
    readText(field.Description);
    field.DescriptionGiven = alter;
  }
  if (SkipKeyword(parser, "NOT")) {
    ExpectKeyword(parser, "NULL", "NULL keyword expected after NOT keyword, instead found '");
    field.Required = true;
    field.RequiredGiven = alter;
  }
  if (SkipKeyword(parser, "DEFAULT")) {
    readText(field.DefaultValue);
    field.DefaultValueGiven = alter;
  }
  if (SkipKeyword(parser, "MIN") || SkipKeyword(parser, "MINIMUM")) {
    readText(field.MinValue);
    field.MinValueGiven = alter;
  }
  if (SkipKeyword(parser, "MAX") || SkipKeyword(parser, "MAXIMUM")) {
    readText(field.MaxValue);
    field.MaxValueGiven = alter;
  }
  // The word after CHARCASE is only tested in the branches and is passed once below, after it
  // proved to be one of the three.
  if (SkipKeyword(parser, "CHARCASE")) {
    if (parser.IsKeyword("UPPER"))
      field.CharCase = kCharCaseUpper;
    else if (parser.IsKeyword("LOWER"))
      field.CharCase = kCharCaseLower;
    else if (parser.IsKeyword("NOCHANGE"))
      field.CharCase = kCharCaseNoChange;
    else
      RaiseExpected(parser, "UPPER, LOWER, or NOCHANGE keyword expected after CHARCASE keyword, instead found '");
    parser.NextToken();
    field.CharCaseGiven = alter;
  }
}

// Reads the key of CREATE TABLE and of ALTER TABLE ADD or REDEFINE. Options stand before the key
// words, as in CONSTRAINT k UNIQUE DESC PRIMARY KEY (a, b) COMPRESS FULL.
void TDataQuery::ParseKeyIndex(TCreateIndex& index) {
  storage::TExpressionParser& parser = Parser();
  if (SkipKeyword(parser, "CONSTRAINT")) parser.NextToken();  // the constraint's name is not kept
  ParseIndexOptions(index);
  ExpectKeyword(parser, "PRIMARY", "PRIMARY keyword expected, instead found '");
  ExpectKeyword(parser, "KEY", "KEY keyword expected after PRIMARY keyword, instead found '");
  ParseIndexColumns(index);
  ParseCompress(index);
}

// Takes UNIQUE, then a direction, then NOCASE, each optional. They apply to the index as a whole,
// not to single columns. CREATE INDEX uses this as well, before the word INDEX.
void TDataQuery::ParseIndexOptions(TCreateIndex& index) {
  storage::TExpressionParser& parser = Parser();
  if (SkipKeyword(parser, "UNIQUE")) index.Unique = true;
  if (SkipKeyword(parser, "ASC") || SkipKeyword(parser, "ASCENDING"))
    index.Descending = false;
  else if (SkipKeyword(parser, "DESC") || SkipKeyword(parser, "DESCENDING"))
    index.Descending = true;
  if (SkipKeyword(parser, "NOCASE")) index.NoCase = true;
}

// A column is read before the first look for a comma, so an empty pair of parentheses is an error.
void TDataQuery::ParseIndexColumns(TCreateIndex& index) {
  storage::TExpressionParser& parser = Parser();
  ExpectChar(parser, '(', "Left parentheses expected, instead found '");
  for (;;) {
    ParseIndexColumn(index);
    if (!parser.IsTokenKind(',')) break;
    parser.NextToken();
  }
  ExpectChar(parser, ')', "Right parentheses expected, instead found '");
  // The names are collected once, after the last column has been appended.
  index.CollectColumnNames();
}

// Reads one column for a key, an index or the text index. An index belongs to a single target
// table, so a column written as t.a is refused even if t is that table.
void TDataQuery::ParseIndexColumn(TCreateIndex& index) {
  storage::TExpressionParser& parser = Parser();
  TContextName context(parser, "index column");
  parser.MarkPosition();
  TExpNode node = parser.ParsePrimary(0);
  if (node == nullptr) RaiseSqlError(parser, "Index column name is empty");
  if (node->Kind == storage::kColumnNode && !node->TableName.empty())
    RaiseSqlError(parser, "Invalid use of table correlation name '" + node->TableName + "'" +
                              " specified in indexed columns");
  // Holds the text of the column being added and is overwritten by the next one, so it is set
  // right before AppendColumn.
  index.ColumnText = MarkedSourceText(parser);
  index.AppendColumn(std::move(node));
}

// Without COMPRESS the index keeps the compression it was created with. With it, one of the four
// kinds must follow.
void TDataQuery::ParseCompress(TCreateIndex& index) {
  storage::TExpressionParser& parser = Parser();
  if (!SkipKeyword(parser, "COMPRESS")) return;
  if (parser.IsKeyword("FULL"))
    index.Compression = kCompressFull;
  else if (parser.IsKeyword("DUPBYTE"))
    index.Compression = kCompressDupByte;
  else if (parser.IsKeyword("TRAILBYTE"))
    index.Compression = kCompressTrailByte;
  else if (parser.IsKeyword("NONE"))
    index.Compression = kCompressNone;
  else
    RaiseExpected(parser, "FULL, DUPBYTE, TRAILBYTE, or NONE keyword expected after COMPRESS keyword, instead found '");
  parser.NextToken();
}

void TDataQuery::ParseCreateTableOptions() {
  ParseTextIndex();
  ParseDescription();
  ParseBlobBlockSize();
  ParseLanguage();
  ParseEncryptedWith();
  // One call reads one version, either MAJOR or MINOR, so two calls let both be given in either
  // order, as in USER MAJOR VERSION 1 USER MINOR VERSION 2.
  ParseUserVersion();
  ParseUserVersion();
  ParseLastAutoInc();
}

// NOBACKUP is specific to ALTER TABLE and has to stand after the options shared with CREATE TABLE.
void TDataQuery::ParseAlterTableOptions() {
  ParseCreateTableOptions();
  ParseNoBackup();
}

// Reads the columns of the text index and then STOP WORDS, SPACE CHARS and INCLUDE CHARS, each
// optional, in this order. The column loop is its own, not ParseIndexColumns, so that the messages
// name this clause.
void TDataQuery::ParseTextIndex() {
  storage::TExpressionParser& parser = Parser();
  if (!SkipKeyword(parser, "TEXT")) return;
  ExpectKeyword(parser, "INDEX", "INDEX keyword expected after TEXT keyword, instead found '");
  ExpectChar(parser, '(', "Left parentheses expected after TEXTINDEX keyword, instead found '");
  TextIndex = std::make_unique<TCreateIndex>(this);
  for (;;) {
    ParseIndexColumn(*TextIndex);
    if (!parser.IsTokenKind(',')) break;
    parser.NextToken();
  }
  ExpectChar(parser, ')', "Right parentheses expected after TEXT INDEX clause, instead found '");
  TextIndex->CollectColumnNames();
  if (SkipKeyword(parser, "STOP")) {
    ExpectKeyword(parser, "WORDS", "WORDS keyword expected after STOP keyword, instead found '");
    ParseStopWords();
  }
  if (SkipKeyword(parser, "SPACE")) {
    ExpectKeyword(parser, "CHARS", "CHARS keyword expected after SPACE keyword, instead found '");
    SpaceChars = ParseCharacterSet();
  }
  if (SkipKeyword(parser, "INCLUDE")) {
    ExpectKeyword(parser, "CHARS", "CHARS keyword expected after INCLUDE keyword, instead found '");
    IncludeChars = ParseCharacterSet();
  }
}

// Parses a constant expression, evaluates it at once and returns its value as text. Callers can
// therefore take a number as well as a quoted text; a null value gives an empty string.
std::string TDataQuery::ReadConstantText(const char* context, const char* emptyMessage) {
  storage::TExpressionParser& parser = Parser();
  TContextName contextName(parser, context);
  TExpNode tree = parser.ParseAdditive(0);
  if (tree == nullptr) RaiseSqlError(parser, emptyMessage);
  // Binding gets an empty context and no tables, so there is nothing a column name could refer to.
  storage::TExpressionContext noNames;
  storage::BindExpression(kSqlParseError, parser.DatabaseName, TargetName, context, tree.get(), nullptr, noNames,
                          nullptr, false, false);
  TExpNode value = storage::EvaluateExpression(tree.get(), nullptr, noNames, nullptr, 0, 0);
  if (value == nullptr || value->IsNull) return {};
  if (value->DataType == storage::kFieldString || value->DataType == storage::kFieldBlob)
    return ShortString(value->ValueText());
  storage::TValueBuffer buffer{};
  // The copy is limited by both the buffer and the memory that the value really has, whichever is
  // smaller. The conversion then turns the value into text within the same buffer.
  std::memcpy(buffer.data(), value->Value.get(), std::min<size_t>(buffer.size(), value->ValueCapacity));
  storage::ConvertFieldValue(value->DataType, static_cast<size_t>(value->Size), value->Scale, storage::kFieldString,
                             buffer.size() - 1, 0, buffer);
  // The conversion was given one byte less than the buffer, and this last byte is set to zero so
  // that reading it as a C string must end inside the buffer.
  buffer.back() = 0;
  return ShortString(reinterpret_cast<const char*>(buffer.data()));
}

// Splits the text at spaces and skips empty pieces: "a  the" with two spaces gives a and the. The
// new list replaces the old one, and StopWordsGiven is set even if no word remains, so an empty
// list counts as given.
void TDataQuery::ParseStopWords() {
  std::string text = ReadConstantText("stop words", "Stop words are empty");
  StopWords.clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) StopWords.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  StopWordsGiven = true;
}

TCharSet TDataQuery::ParseCharacterSet() {
  TCharSet set;
  // The cast keeps bytes above 127 within 128 to 255; a negative char would become a huge index. A
  // number is taken by its digits, so 32 puts the characters 3 and 2 into the set.
  for (char ch : ReadConstantText("character set", "Character set is empty")) set.set(static_cast<uint8_t>(ch));
  return set;
}

// The text of the next token is taken as it stands. Unlike the Given flags of column attributes,
// DescriptionGiven is set for CREATE TABLE too.
void TDataQuery::ParseDescription() {
  storage::TExpressionParser& parser = Parser();
  if (!SkipKeyword(parser, "DESCRIPTION")) return;
  Description = ShortString(parser.TokenText());
  parser.NextToken();
  DescriptionGiven = true;
}

// BLOB BLOCK SIZE 512 stores 512; the limits 0 and 32767 are the only ones applied to the size
// here.
void TDataQuery::ParseBlobBlockSize() {
  storage::TExpressionParser& parser = Parser();
  if (!SkipKeyword(parser, "BLOB")) return;
  ExpectKeyword(parser, "BLOCK", "BLOCK keyword expected after BLOB keyword, instead found '");
  ExpectKeyword(parser, "SIZE", "SIZE keyword expected after BLOCK keyword, instead found '");
  BlobBlockSize =
      static_cast<int16_t>(ReadInteger(parser, "Integer value expected after SIZE keyword, instead found '", 0, kInt16Max));
  BlobBlockSizeGiven = true;
}

void TDataQuery::ParseUserVersion() {
  storage::TExpressionParser& parser = Parser();
  if (!SkipKeyword(parser, "USER")) return;
  constexpr const char* kValueMessage = "Integer value expected after VERSION keyword, instead found '";
  if (SkipKeyword(parser, "MAJOR")) {
    ExpectKeyword(parser, "VERSION", "VERSION keyword expected after MAJOR keyword, instead found '");
    UserMajorVersion = static_cast<int16_t>(ReadInteger(parser, kValueMessage, 0, kInt16Max));
    UserMajorVersionGiven = true;
  } else if (SkipKeyword(parser, "MINOR")) {
    ExpectKeyword(parser, "VERSION", "VERSION keyword expected after MINOR keyword, instead found '");
    UserMinorVersion = static_cast<int16_t>(ReadInteger(parser, kValueMessage, 0, kInt16Max));
    UserMinorVersionGiven = true;
  } else {
    RaiseExpected(parser, "MAJOR or MINOR keyword expected after USER keyword, instead found '");
  }
}

void TDataQuery::ParseLastAutoInc() {
  storage::TExpressionParser& parser = Parser();
  if (!SkipKeyword(parser, "LAST")) return;
  ExpectKeyword(parser, "AUTOINC", "AUTOINC keyword expected after LAST keyword, instead found '");
  ParseAutoIncValue();
}

// A sign is not part of the number token: -5 is parsed as a negate node above the constant 5, so
// the sign is taken off here and applied to the value at the end. One sign is taken off; a second
// one leaves a unary node and is refused.
void TDataQuery::ParseAutoIncValue() {
  storage::TExpressionParser& parser = Parser();
  // Declared outside the block because constant points into this tree until the value has been
  // read.
  TExpNode tree;
  {
    TContextName context(parser, "next auto-increment number");
    parser.MarkPosition();
    tree = parser.ParseUnary(0);
    if (tree == nullptr) RaiseSqlError(parser, "Next auto-increment number is empty");
  }
  const TExpToken* constant = tree.get();
  bool negative = false;
  if (constant->Kind == storage::kUnaryNode &&
      (constant->Code == storage::kOpNegate || constant->Code == storage::kOpPlusSign)) {
    negative = constant->Code == storage::kOpNegate;
    constant = constant->Left.get();
  }
  // The null test must come first, since a unary node may lack its operand. The rest makes sure
  // that Value holds the 32-bit integer that GetI32 reads; a marker or a null constant does not.
  if (constant == nullptr || constant->Kind != storage::kConstantNode || constant->IsParameter || constant->IsNull ||
      constant->DataType != storage::kFieldInteger)
    RaiseSqlError(parser, "Integer constant expected after AUTOINC keyword, instead found '" +
                              MarkedSourceText(parser) + "'");
  int32_t value = platform::GetI32(constant->Value.get());
  LastAutoIncValue = negative ? -value : value;
}

void TDataQuery::ParseNoBackup() {
  if (SkipKeyword(Parser(), "NOBACKUP")) NoBackup = true;
}

// Reads a comma-separated list of ADD, REDEFINE and DROP actions in any mix, then the table
// options. Actions on columns go to CreateFields and actions on the key to CreateIndexes, each
// entry with a flag for its kind of change. A comma may also lead to the first option, which ends
// the loop.
void TDataQuery::ParseAlterTable() {
  storage::TExpressionParser& parser = Parser();
  parser.NextToken();  // TABLE
  ReadTargetTable("Table name expected after ALTER TABLE keywords, instead found '");
  while (IsAnyKeyword(parser, {"ADD", "REDEFINE", "DROP"})) {
    if (SkipKeyword(parser, "DROP")) {
      // DROP CONSTRAINT k PRIMARY KEY and DROP PRIMARY KEY do the same; the name is passed over
      // and no columns are read.
      if (IsAnyKeyword(parser, {"CONSTRAINT", "PRIMARY"})) {
        CreateIndexes.push_back(std::make_unique<TCreateIndex>(this));
        CreateIndexes.back()->DropIndex = true;
        if (SkipKeyword(parser, "CONSTRAINT")) parser.NextToken();
        ExpectKeyword(parser, "PRIMARY", "PRIMARY keyword expected, instead found '");
        ExpectKeyword(parser, "KEY", "KEY keyword expected after PRIMARY keyword, instead found '");
      } else {
        // COLUMN is optional and changes nothing, so the result is ignored.
        SkipKeyword(parser, "COLUMN");
        CreateFields.push_back(std::make_unique<TCreateField>(this));
        TCreateField& field = *CreateFields.back();
        field.DropColumn = true;
        ParseColumnDefinition(field, false);
        field.TakeDefinition(static_cast<int16_t>(CreateFields.size()));
      }
    } else {
      // Remembered now because the next call passes the word, and both branches below still need
      // it.
      bool add = parser.IsKeyword("ADD");
      parser.NextToken();
      if (IsAnyKeyword(parser, kIndexOptionWords)) {
        CreateIndexes.push_back(std::make_unique<TCreateIndex>(this));
        TCreateIndex& index = *CreateIndexes.back();
        (add ? index.AddIndex : index.RedefineIndex) = true;
        ParseKeyIndex(index);
      } else {
        SkipKeyword(parser, "COLUMN");
        CreateFields.push_back(std::make_unique<TCreateField>(this));
        TCreateField& field = *CreateFields.back();
        (add ? field.AddColumn : field.RedefineColumn) = true;
        ParseColumnDefinition(field, add);
        // REDEFINE may give the column a new name. In REDEFINE a b INTEGER the first call reads a
        // and finds no type, then b, being neither an attribute word nor an end mark, starts a
        // second definition. In REDEFINE a INTEGER nothing is left and the first definition stands
        // alone.
        if (!add && !parser.IsTokenKind(storage::kTokenEnd) && !parser.TokenText().empty() &&
            !IsAnyKeyword(parser, kRedefineEndWords) && !parser.IsTokenKind(';') && !parser.IsTokenKind(','))
          ParseColumnDefinition(field, false);
        field.TakeDefinition(static_cast<int16_t>(CreateFields.size()));
        // A comma here starts the next action, so attributes are looked for only without one.
        if (!parser.IsTokenKind(',')) ReadColumnAttributes(field, true);
      }
    }
    if (!parser.IsTokenKind(',')) break;
    parser.NextToken();
  }
  ParseAlterTableOptions();
  ParseEndOfStatement();
}

// DropIfExists only records IF EXISTS; whether the table is there is not looked up while parsing.
void TDataQuery::ParseDropTable() {
  storage::TExpressionParser& parser = Parser();
  parser.NextToken();  // TABLE
  if (SkipKeyword(parser, "IF")) {
    ExpectKeyword(parser, "EXISTS", "EXISTS keyword expected after IF keyword, instead found '");
    DropIfExists = true;
  }
  ReadTargetTable("Table name expected after DROP TABLE keywords, instead found '");
  ParseEndOfStatement();
}

// Does not pass a token first, unlike the TABLE statements, because options stand before the word
// INDEX: CREATE UNIQUE DESC INDEX i ON t (a). The entry in CreateIndexes is made at once so that
// they have a place to go.
void TDataQuery::ParseCreateIndex() {
  storage::TExpressionParser& parser = Parser();
  CreateIndexes.push_back(std::make_unique<TCreateIndex>(this));
  TCreateIndex& index = *CreateIndexes.back();
  ParseIndexOptions(index);
  ExpectKeyword(parser, "INDEX", "INDEX keyword expected, instead found '");
  if (SkipKeyword(parser, "IF")) {
    ExpectKeyword(parser, "NOT", "NOT keyword expected after IF keyword, instead found '");
    ExpectKeyword(parser, "EXISTS", "EXISTS keyword expected after NOT keyword, instead found '");
    CreateIfNotExists = true;
  }
  index.IndexName = ReadName(parser, "Index name expected after INDEX keyword, instead found '");
  ExpectKeyword(parser, "ON", "ON keyword expected after index name, instead found '");
  ReadTargetTable("Table name expected after ON keyword, instead found '");
  ParseIndexColumns(index);
  ParseCompress(index);
  ParseEndOfStatement();
}

// The index is named together with its table, as in t.i, and one folder may stand in front, as in
// dir\t.i. The parser reads t.i like a table and a column, which ParseIndexNameExpression turns
// into TargetName and IndexName.
void TDataQuery::ParseDropIndex() {
  storage::TExpressionParser& parser = Parser();
  constexpr const char* kNameMessage = "Table name expected after DROP INDEX keywords, instead found '";
  parser.NextToken();  // INDEX
  if (SkipKeyword(parser, "IF")) {
    ExpectKeyword(parser, "EXISTS", "EXISTS keyword expected after IF keyword, instead found '");
    DropIfExists = true;
  }
  if (!parser.IsNameToken()) RaiseExpected(parser, kNameMessage);
  if (SkipKeyword(parser, "MEMORY")) InMemory = true;
  std::string folder = ParseIndexNameExpression();
  if (parser.IsTokenKind('\\')) {
    parser.NextToken();
    if (!parser.IsNameToken()) RaiseExpected(parser, kNameMessage);
    // This second call overwrites both names, since what the first call stored there was really
    // the folder. For dir\t.i it leaves t and i, and the next line puts the folder before t.
    ParseIndexNameExpression();
    TargetName = ShortString(folder + storage::kPathDelimiter + TargetName);
  }
  ParseEndOfStatement();
}

// Stores the table and index name and returns the text that was read, which the caller needs if it
// proves to be a folder.
std::string TDataQuery::ParseIndexNameExpression() {
  storage::TExpressionParser& parser = Parser();
  TContextName context(parser, "index name expression");
  parser.MarkPosition();
  TExpNode node = parser.ParsePrimary(0);
  if (node == nullptr) RaiseSqlError(parser, "Index name expression is empty");
  if (IsTextConstant(*node)) {
    // A quoted text holds an index name without a table, so no table name may be left from an
    // earlier call.
    TargetName.clear();
    IndexName = ShortString(ConstantText(*node));
    return IndexName;
  }
  TargetName = ShortString(node->TableName);
  IndexName = ShortString(node->ColumnName);
  return ShortString(node->Text);
}

// Transactions

void TDataQuery::ParseStartTransaction() {
  // The current token is already the second word of the statement; nothing may follow it.
  Parser().NextToken();  // TRANSACTION
  ParseEndOfStatement();
}

void TDataQuery::ParseRollback() {
  storage::TExpressionParser& parser = Parser();
  parser.NextToken();  // ROLLBACK
  // WORK may be left out and has no effect, here and in COMMIT.
  SkipKeyword(parser, "WORK");
  ParseEndOfStatement();
}

void TDataQuery::ParseCommit() {
  storage::TExpressionParser& parser = Parser();
  parser.NextToken();  // COMMIT
  SkipKeyword(parser, "WORK");
  // Shares CommitFlush with the COMMIT option of INSERT, UPDATE and DELETE, but INTERVAL is not
  // accepted here.
  if (SkipKeyword(parser, "FLUSH")) CommitFlush = true;
  ParseEndOfStatement();
}

}  // namespace query
