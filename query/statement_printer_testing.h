// Test helpers: a parsed query printed as one line of its non-default
// fields, and SQL text parsed the way a statement's preparation reads it.
#pragma once

#include <memory>
#include <string>

#include "query/query_statement.h"

namespace query {

std::string PrintTree(const storage::TExpToken* node);
std::string PrintQuery(const TDataQuery& query);

// The statement keeps the queries of the last statement read.
struct TParsedText {
  std::unique_ptr<TQueryStatement> Statement;
  std::string Printed;  // every statement's master query, "; " between
  std::string Error;    // the SQL error's detail, or the conversion error
};
TParsedText ParseText(const std::string& text, storage::TDataDirectory* database = nullptr, bool print = true);

// One row of a grammar table: the text parses to Printed, or fails with Error.
struct TParseCase {
  const char* Text;
  const char* Printed;  // every statement read, or empty when Error is set
  const char* Error = "";
};
void CheckParse(const TParseCase& c);

}  // namespace query
