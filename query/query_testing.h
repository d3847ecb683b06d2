// Test helpers of the SQL engine: a session on a private folder, and real
// tables made there (or in "Memory") by the cursor's own table creation.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "storage/files/data_file_header.h"
#include "storage/index/index_file_header.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"

namespace query::testing {

struct TColumnSpec {
  std::string Name;
  uint8_t Type = 0;
  uint8_t Length = 0;
  uint8_t Subtype = 0;
};

struct TQueryIndexSpec {
  std::string Name;
  std::vector<uint16_t> Fields;  // table field numbers
  bool Descending = false;
  bool CaseInsensitive = false;
  bool Unique = false;
  std::vector<bool> FieldDescending;  // empty: every field as Descending
};

struct TTableSpec {
  std::vector<TColumnSpec> Columns;
  // The primary index; no name: the internal record order.
  TQueryIndexSpec Primary;
  std::vector<TQueryIndexSpec> Secondary;
  bool InMemory = false;
  std::string Password;  // not empty: the table is encrypted with it
};

class TQueryTest : public ::testing::Test {
 protected:
  TQueryTest();
  ~TQueryTest() override;

  // Creates the table (replacing one of that name) and closes it again.
  void CreateTable(const std::string& name, const TTableSpec& spec);

  std::string Folder;  // with a trailing separator
  storage::TDataSession Session{false};
  storage::TDataDirectory* Database = nullptr;
};

storage::TIndexDescriptor IndexDescriptor(const TQueryIndexSpec& spec);

}  // namespace query::testing
