/*
 * Turns a parsed query into one line of text that grammar tests can compare with an expected
 * string. ParseText reads a text statement by statement, and PrintQuery writes each master query
 * through small helpers that give an empty string for a field at its initial value, so a simple
 * statement prints short. Expression trees come out in prefix form from PrintTree. CheckParse
 * joins the two for one table row. The order and spacing of the pieces are part of the expected
 * strings, so changing either breaks the tests that compare them.
 */
#include "query/statement_printer_testing.h"

#include <gtest/gtest.h>

#include "platform/bytes.h"
#include "platform/convert_error.h"
#include "storage/runtime/engine_error.h"

namespace query {
namespace {

std::string Flag(bool on, const char* name) { return on ? std::string(" ") + name : std::string(); }

// Puts the leading space in front itself, as Flag and Number do, so the pieces can be joined
// without separators.
std::string Text(const std::string& name, const std::string& value) {
  return value.empty() ? std::string() : " " + name + "=" + value;
}

// The caller passes the field's initial value, since for some fields 0 is a real setting and -1
// means not set.
std::string Number(const char* name, int64_t value, int64_t initial) {
  return value == initial ? std::string() : std::string(" ") + name + "=" + std::to_string(value);
}

std::string Qualified(const std::string& table, const std::string& column) {
  return table.empty() ? column : table + "." + column;
}

std::string PrintTable(const TSourceTable& table) {
  std::string result = "#" + std::to_string(table.TableNumber) + " " + (table.InMemory ? "mem:" : "") + table.TableName;
  // The correlation name is shown only where it differs: table 1 named Volumes prints "#1
  // Volumes", and with the correlation name V "#1 Volumes=V".
  if (table.CorrelationName != table.TableName) result += "=" + table.CorrelationName;
  return result;
}

std::string PrintIndex(const TCreateIndex& index) {
  // An index without a name prints just its column list, for example "(Id,Label) unique".
  std::string result = index.IndexName.empty() ? "(" : index.IndexName + "(";
  for (size_t i = 0; i < index.ColumnNames.size(); ++i) result += (i > 0 ? "," : "") + index.ColumnNames[i];
  result += ")";
  result += Flag(index.Unique, "unique") + Flag(index.Descending, "desc") + Flag(index.NoCase, "nocase");
  result += Number("compress", index.Compression, 0);
  result += Flag(index.AddIndex, "add") + Flag(index.RedefineIndex, "redefine") + Flag(index.DropIndex, "drop");
  return result;
}

std::string PrintCreateField(const TCreateField& field) {
  // The first flag set wins, so a field prints at most one of these words.
  std::string result = field.AddColumn ? "add " : field.RedefineColumn ? "redefine " : field.DropColumn ? "drop " : "";
  result += field.ColumnName;
  if (!field.NewColumnName.empty()) result += "->" + field.NewColumnName;
  // Type 0 means that no type was given; a sub-type or size is then not printed either.
  if (field.DataType != 0) {
    result += ":" + std::to_string(field.DataType);
    if (field.SubType != 0) result += "/" + std::to_string(field.SubType);
    // Size 20 alone prints "(20)", size 10 with scale 2 "(10,2)". A scale without a size still
    // shows the size as 0, so the two cannot be confused.
    if (field.Size != 0 || field.Scale != 0)
      result += "(" + std::to_string(field.Size) + (field.Scale != 0 ? "," + std::to_string(field.Scale) : "") + ")";
  }
  // The exclamation mark tells that the clause was written in the statement. An empty description
  // that was given prints desc=''! while one not mentioned prints nothing.
  auto given = [](bool flag) { return flag ? "!" : ""; };
  if (field.Position != 0) result += " at=" + std::to_string(field.Position);
  if (!field.Description.empty() || field.DescriptionGiven) result += " desc='" + field.Description + "'" + given(field.DescriptionGiven);
  if (field.Required || field.RequiredGiven) result += std::string(" required") + given(field.RequiredGiven);
  if (!field.DefaultValue.empty() || field.DefaultValueGiven) result += " default='" + field.DefaultValue + "'" + given(field.DefaultValueGiven);
  if (!field.MinValue.empty() || field.MinValueGiven) result += " min='" + field.MinValue + "'" + given(field.MinValueGiven);
  if (!field.MaxValue.empty() || field.MaxValueGiven) result += " max='" + field.MaxValue + "'" + given(field.MaxValueGiven);
  if (field.CharCase != 0 || field.CharCaseGiven) result += " case=" + std::to_string(field.CharCase) + given(field.CharCaseGiven);
  return result;
}

template <class TList, class TPrint>
std::string PrintList(const char* name, const TList& list, TPrint print) {
  // An empty list leaves no trace, not even its name.
  if (list.empty()) return {};
  std::string result = std::string(" ") + name + "=[";
  // The lists hold pointers, and the print function gets the element itself, so an element must
  // not be null.
  for (size_t i = 0; i < list.size(); ++i) result += (i > 0 ? "; " : "") + print(*list[i]);
  return result + "]";
}

const char* AggregateName(uint8_t kind) {
  // Indexed by the aggregate kind, so the order must follow the kind codes; kind 0 is a plain
  // column and adds nothing. A code past the end prints "?:" instead of reading outside the array.
  static constexpr const char* kNames[] = {"", "SUM:", "RUNSUM:", "MIN:", "MAX:", "AVG:", "COUNT:"};
  return kind < std::size(kNames) ? kNames[kind] : "?:";
}

}  // namespace

std::string PrintTree(const storage::TExpToken* node) {
  // A missing operand still takes a place in the output, so "(= Id _)" shows which side is absent.
  if (node == nullptr) return "_";
  // The join kind follows the operator after a caret, and only binary nodes print it.
  std::string mark = node->JoinKind != 0 ? "^" + std::to_string(node->JoinKind) : "";
  switch (node->Kind) {
    case storage::kUnaryNode: return "(" + node->Text + " " + PrintTree(node->Left.get()) + ")";
    case storage::kBinaryNode:
      // Prefix form with brackets makes the grouping visible without precedence rules: a condition
      // Id = 5 prints as "(= Id 5)".
      return "(" + node->Text + mark + " " + PrintTree(node->Left.get()) + " " + PrintTree(node->Right.get()) + ")";
    case storage::kColumnNode:
      // A trailing double quote marks a column that came from a string.
      return Qualified(node->TableName, node->ColumnName) + (node->FromString ? "\"" : "");
    case storage::kConstantNode:
      // Tested before the null check, so a parameter prints as "?" whatever value it holds.
      if (node->IsParameter) return "?";
      if (node->IsNull) return "NULL";
      if (node->DataType == 1) return "'" + std::string(node->ValueText()) + "'";
      return node->Text;
    // The inner query is not printed, so a test of its contents has to look at it separately.
    case storage::kSubSelectNode: return "(SELECT)";
    default: {
      // Node kinds not handled above, functions among them, print their text and then their
      // arguments in order.
      std::string result = "(" + node->Text;
      for (const storage::TExpNode& argument : node->Arguments) result += " " + PrintTree(argument.get());
      return result + ")";
    }
  }
}

std::string PrintQuery(const TDataQuery& q) {
  std::string r = StatementKindName(q.StatementKind);
  r += Flag(q.IsSubSelect, "subselect") + Flag(q.Parenthesized, "parenthesized") + Flag(q.Distinct, "distinct");
  r += PrintList("cols", q.ResultFields, [](const TResultField& f) {
    std::string text = AggregateName(f.AggregateKind);
    // A calculated column is shown by its source text in braces, not by its tree.
    text += f.IsExpression ? "{" + f.SourceText + "}" : Qualified(f.TableName, f.ColumnName);
    if (!f.NoAlias) text += " as " + f.ResultName;
    return text;
  });
  r += Flag(q.SelectsAllColumns, "all") + Flag(q.HasCalculatedColumns, "calc") + Flag(q.HasAverage, "avg");
  r += Text(q.StatementKind == kStatementSelect ? "into" : "target", (q.InMemory ? "mem:" : "") + q.TargetName);
  r += Text("index", q.IndexName);
  r += PrintList("from", q.SourceTables, PrintTable);
  r += Flag(q.MultipleTables, "multi");
  r += PrintList("set", q.UpdateFields,
                 [](const TUpdateField& f) { return f.Column != nullptr ? PrintTree(f.Column.get()) : f.ColumnName; });
  r += PrintList("values", q.UpdateValues, [](const TUpdateValue& v) { return PrintTree(v.Expression.get()); });
  // The SELECT of an INSERT is printed by the same function, nested in braces.
  if (q.InsertSource != nullptr) r += " source={" + PrintQuery(*q.InsertSource) + "}";
  if (q.WhereCondition != nullptr) r += " where=" + PrintTree(q.WhereCondition.get());
  r += PrintList("group", q.GroupByFields, [](const TGroupByField& f) {
    // A column given by number prints that number; 0 means that it was given by name.
    return f.ColumnNumber != 0 ? std::to_string(f.ColumnNumber) : Qualified(f.TableName, f.ColumnName);
  });
  if (q.HavingCondition != nullptr) r += " having=" + PrintTree(q.HavingCondition.get());
  r += PrintList("order", q.OrderByFields, [](const TOrderByField& f) {
    return (f.ColumnNumber != 0 ? std::to_string(f.ColumnNumber) : Qualified(f.TableName, f.ColumnName)) +
           (f.Descending ? " desc" : "");
  });
  // TopCount starts at -1, so a written count of 0 still shows as top=0.
  r += Flag(q.OrderByNoCase, "nocase") + Number("top", q.TopCount, -1) + Flag(q.LockTables, "locks");
  // The flag decides and not the value, so a language that equals the default is printed when it
  // was written.
  if (q.LanguageGiven) r += " language=" + std::to_string(q.LanguageId);
  if (q.SortGiven) r += " sort=" + std::to_string(q.SortId);
  if (q.EncryptedGiven) r += std::string(" encrypted") + (q.Encrypted ? "=" + q.Password : "");
  r += Flag(q.NoJoinOptimize, "nojoinoptimize") + Flag(q.NoAutoInc, "noautoinc");
  if (q.CommitIntervalGiven) r += " interval=" + std::to_string(q.CommitInterval);
  r += Flag(q.CommitFlush, "flush") + Flag(q.CreateIfNotExists, "ifnotexists") + Flag(q.DropIfExists, "ifexists");
  r += PrintList("fields", q.CreateFields, PrintCreateField);
  r += PrintList("indexes", q.CreateIndexes, PrintIndex);
  if (q.TextIndex != nullptr) r += " textindex=" + PrintIndex(*q.TextIndex);
  if (q.StopWordsGiven) {
    r += " stopwords=[";
    for (size_t i = 0; i < q.StopWords.size(); ++i) r += (i > 0 ? "," : "") + q.StopWords[i];
    r += "]";
  }
  // Only the number of characters in the set is printed, so two sets of equal size look the same
  // here.
  if (q.SpaceChars.any()) r += " spacechars=" + std::to_string(q.SpaceChars.count());
  if (q.IncludeChars.any()) r += " includechars=" + std::to_string(q.IncludeChars.count());
  if (q.DescriptionGiven) r += " description='" + q.Description + "'";
  if (q.BlobBlockSizeGiven) r += " blocksize=" + std::to_string(q.BlobBlockSize);
  if (q.UserMajorVersionGiven) r += " major=" + std::to_string(q.UserMajorVersion);
  if (q.UserMinorVersionGiven) r += " minor=" + std::to_string(q.UserMinorVersion);
  r += Number("lastautoinc", q.LastAutoIncValue, -1) + Flag(q.NoBackup, "nobackup");
  // Each further query of a union is nested inside the one before it. HasUnion promises that
  // NextUnionQuery is set.
  if (q.HasUnion) r += std::string(" union") + (q.UnionAll ? "-all" : "") + "={" + PrintQuery(*q.NextUnionQuery) + "}";
  return r;
}

TParsedText ParseText(const std::string& text, storage::TDataDirectory* database, bool print) {
  TParsedText parsed;
  // Held by pointer, so the statement stays at the same address when the result is returned.
  parsed.Statement = std::make_unique<TQueryStatement>(database);
  TQueryStatement& statement = *parsed.Statement;
  statement.Parser->SetText(text);
  try {
    // The first token is read once, ahead of the loop; each pass then starts on the token where
    // the previous statement stopped.
    statement.Parser->NextToken();
    // The end is tested after parsing, so an empty text also goes through ParseSqlStatement once.
    do {
      // The old queries are freed at the start of a pass and not at its end, so those of the last
      // statement are still there for the caller.
      statement.FreeQueries();
      statement.NewMasterQuery();
      ParseSqlStatement(statement.MasterQuery, false, false, nullptr);
      if (print) parsed.Printed += (parsed.Printed.empty() ? "" : "; ") + PrintQuery(*statement.MasterQuery);
    } while (!statement.Parser->IsTokenKind(storage::kTokenEnd));
  } catch (const storage::EIsamEngineError& error) {
    // For a parse error the extra text holds the detail the tables compare; other engine errors
    // have just their message. Printed keeps the statements read before the failure.
    parsed.Error = error.ErrorCode == kSqlParseError ? error.ExtraText : error.Message;
  } catch (const platform::EConvertError& error) {
    parsed.Error = error.what();
  }
  return parsed;
}

void CheckParse(const TParseCase& c) {
  SCOPED_TRACE(c.Text);
  TParsedText parsed = ParseText(c.Text);
  EXPECT_EQ(parsed.Error, c.Error);
  // With an expected error the printed text is not compared, since earlier statements of the text
  // may already have added to it.
  if (*c.Error == 0) {
    EXPECT_EQ(parsed.Printed, c.Printed);
  }
}

}  // namespace query
