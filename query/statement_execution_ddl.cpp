// CREATE TABLE, ALTER TABLE, DROP TABLE, CREATE INDEX and DROP INDEX: the
// field and index descriptors are built from the parsed definitions and
// handed to the engine cursor placed on the named table.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "query/query_planner.h"
#include "query/query_statement.h"
#include "query/source_table.h"
#include "query/statement_execution.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/field_types.h"
#include "storage/index/index_file_header.h"
#include "storage/index/key_encoding.h"
#include "storage/maintenance/table_creation.h"
#include "storage/runtime/language_string_list.h"
#include "storage/runtime/text_utils.h"
#include "storage/tables/data_directory.h"

namespace query {

namespace {

constexpr size_t kNameLength = storage::TFieldDescriptor::kNameLength;
constexpr size_t kTextLength = storage::TFieldDescriptor::kValueTextLength;

// Text longer than n is shortened silently, not refused. Utf8FitLength picks the cut from the text
// as well as the limit, because a plain cut at byte n could split a multi-byte UTF-8 character.
std::string Cut(const std::string& text, size_t n) { return text.substr(0, storage::Utf8FitLength(text, n)); }

[[noreturn]] void RaiseInvalidIndexField(const std::string& field, const std::string& index) {
  RaiseSqlError("Invalid field name '" + field + "' specified for index '" + index + "'");
}

[[noreturn]] void RaiseColumnNotFound(const std::string& name) { RaiseSqlError("Column " + name + " not found"); }

// Count and number are checked apart because ALTER TABLE numbers a new column one above the
// highest in use. With columns numbered 1, 2 and 1024, adding one gives a count of 4 but a number
// of 1025, which is refused.
void CheckColumnLimit(size_t count, int32_t highestNumber) {
  if (count > static_cast<size_t>(storage::kMaxTableFields) || highestNumber > storage::kMaxTableFields)
    RaiseSqlError("Maximum number of columns (1024) in table exceeded");
}

bool HasLength(uint8_t type) {
  return type == storage::kFieldString || type == storage::kFieldBytes || type == storage::kFieldVarBytes;
}

// Sets all four type members together, so that a column redefined from CHAR(20) to INTEGER does
// not keep its old length: Length becomes 0 for types without a size and Decimals 0 for types
// other than BCD.
void TakeType(storage::TFieldDescriptor& desc, const TCreateField& field) {
  desc.Type = field.DataType;
  desc.Subtype = field.SubType;
  desc.Length = HasLength(field.DataType) ? field.Size : 0;
  desc.Decimals = field.DataType == storage::kFieldBcd ? field.Scale : 0;
}

storage::TFieldDescriptor FieldDescriptorOf(const TCreateField& field, int16_t number) {
  storage::TFieldDescriptor desc;
  desc.Number = number;
  desc.Name = Cut(field.ColumnName, kNameLength);
  TakeType(desc, field);
  desc.Description = Cut(field.Description, kTextLength);
  desc.Required = field.Required;
  desc.CharCase = field.CharCase;
  desc.MinValue = Cut(field.MinValue, kTextLength);
  desc.MaxValue = Cut(field.MaxValue, kTextLength);
  desc.DefaultValue = Cut(field.DefaultValue, kTextLength);
  return desc;
}

// The field number of a column named in an index, among descriptors.
template <class TRaise>
uint16_t FieldNumberByName(const std::vector<storage::TFieldDescriptor>& fields, const std::string& name,
                           TRaise&& raise) {
  // The first matching name wins. Its Number is returned, not its place in the list, since the two
  // can differ once ALTER TABLE has moved or dropped columns.
  for (const auto& desc : fields)
    if (SameName(desc.Name, name)) return static_cast<uint16_t>(desc.Number);
  // raise has to throw: running off the end of a function that returns a value is undefined
  // behaviour.
  raise(name);
}

// Resolves the column names against the given descriptors, so the caller must pass the columns as
// they will stand when the statement is done. An unknown name raises an error that quotes the
// index name, which is '' for a primary key written without one.
storage::TIndexDescriptor IndexDescriptorOf(const TCreateIndex& index,
                                            const std::vector<storage::TFieldDescriptor>& fields) {
  storage::TIndexDescriptor desc;
  desc.Name = Cut(index.IndexName, storage::TIndexDescriptor::kMaxNameLength);
  desc.Unique = index.Unique;
  desc.Descending = index.Descending;
  desc.CaseInsensitive = index.NoCase;
  desc.Compression = index.Compression;
  if (index.ColumnNames.size() > storage::kMaxKeyFields)
    RaiseSqlError("Too many columns specified for index '" + index.IndexName + "'");
  desc.FieldCount = static_cast<uint8_t>(index.ColumnNames.size());
  for (size_t i = 0; i < index.ColumnNames.size(); ++i) {
    desc.FieldNumbers[i] = FieldNumberByName(fields, index.ColumnNames[i], [&](const std::string& name) {
      RaiseInvalidIndexField(name, index.IndexName);
    });
    desc.FieldDescending[i] = index.Descending ? 1 : 0;
  }
  return desc;
}

storage::TIndexDescriptor TextIndexDescriptorOf(const TCreateIndex* index,
                                                const std::vector<storage::TFieldDescriptor>& fields) {
  // Starts from the engine's own text-index descriptor, so the text slot is filled even without a
  // TEXT INDEX clause. A written clause replaces just the field count and the field numbers.
  storage::TIndexDescriptor desc = storage::SysTextDescriptor();
  if (index == nullptr) return desc;
  if (index->ColumnNames.size() > storage::kMaxKeyFields)
    RaiseSqlError("Too many columns specified for text index");
  desc.FieldCount = static_cast<uint8_t>(index->ColumnNames.size());
  for (size_t i = 0; i < index->ColumnNames.size(); ++i)
    desc.FieldNumbers[i] = FieldNumberByName(fields, index->ColumnNames[i], [](const std::string& name) {
      RaiseSqlError("Invalid field name '" + name + "' specified for text index");
    });
  return desc;
}

// Repacks the set into bytes, eight characters to each, lowest code in the lowest bit. 'A' is 65,
// so it sets bit 1 (65 % 8) of byte 8 (65 / 8).
storage::TCharSet EngineCharSet(const TCharSet& set) {
  storage::TCharSet out{};
  for (size_t c = 0; c < set.size(); ++c)
    if (set.test(c)) out[c / 8] = static_cast<uint8_t>(out[c / 8] | (1u << (c % 8)));
  return out;
}

storage::TLanguageStringList StopWordList(const TDataQuery* query) {
  storage::TLanguageStringList words;
  words.LanguageId = query->LanguageId;
  words.SortId = static_cast<uint16_t>(query->SortId);
  for (const std::string& word : query->StopWords) words.Add(word);
  return words;
}

bool AskStatementPassword(void* owner, storage::TDataCursor*) {
  return static_cast<TQueryStatement*>(owner)->AskPassword();
}

// Sets the modes of the query's result cursor but does not open it. A database with an empty path
// is taken as in memory. The IF EXISTS checks read cursor.InMemory, so this has to run before
// them.
storage::TDataCursor& DefinitionCursor(TDataQuery* query) {
  storage::TDataCursor& cursor = *query->ResultCursor;
  cursor.StoreExclusive(true);
  cursor.StoreInMemory(query->ResultDatabase->Path.empty());
  cursor.StoreTemporary(false);
  cursor.StoreResultSet(false);
  return cursor;
}

// Opens the definition cursor, asking the statement for a password; closes
// it again on the way out.
class TOpenDefinitionCursor {
 public:
  // If OpenCursor throws, the object was never constructed and its destructor does not run, so the
  // callback is taken off here on both paths. The cursor outlives this object and would otherwise
  // keep a pointer to the statement.
  explicit TOpenDefinitionCursor(TDataQuery* query) : Cursor(DefinitionCursor(query)) {
    Cursor.SetPasswordCallback(query->Statement, AskStatementPassword);
    try {
      Cursor.OpenCursor();
    } catch (...) {
      Cursor.SetPasswordCallback(nullptr, nullptr);
      throw;
    }
    Cursor.SetPasswordCallback(nullptr, nullptr);
  }
  ~TOpenDefinitionCursor() { Close(); }
  TOpenDefinitionCursor(const TOpenDefinitionCursor&) = delete;
  TOpenDefinitionCursor& operator=(const TOpenDefinitionCursor&) = delete;

  // Runs from the destructor, possibly while another exception is unwinding, so nothing may escape
  // from it. The Open check makes a second call do nothing.
  void Close() {
    if (!Cursor.Open) return;
    try {
      Cursor.CloseCursor(true);
    } catch (...) {
      // the statement's result or failure stands
    }
  }

  storage::TDataCursor& Cursor;
};

std::vector<storage::TFieldDescriptor> TableFields(storage::TDataCursor& cursor) {
  std::vector<storage::TFieldDescriptor> fields;
  const int32_t count = cursor.TableFieldCount();
  for (int32_t n = 1; n <= count; ++n) {
    storage::TFieldDescriptor desc;
    cursor.GetTableFieldDesc(static_cast<uint16_t>(n), desc);
    fields.push_back(std::move(desc));
  }
  return fields;
}

// ExecuteAlterTable fills this by position in a braced list, so a member added or moved here must
// be added or moved there too. Neighbours of type uint16_t could be swapped and still compile.
struct TTableProperties {
  uint16_t LanguageId = 0;
  uint16_t SortId = 0;
  uint16_t UserMajorVersion = 1;
  uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  std::string Password;
  std::string Description;
  uint16_t BlobBlockSize = 512;
};

// Gives the closed table its new definition; the table keeps its last
// auto-increment value unless one was written.
void AlterTableStructure(TDataQuery* query, storage::TDataCursor& cursor, const TTableProperties& properties,
                         std::vector<storage::TFieldDescriptor>& fields, uint8_t secondary,
                         std::vector<storage::TIndexDescriptor>& indexes, const storage::TLanguageStringList* stopWords,
                         const storage::TCharSet& spaceChars, const storage::TCharSet& includeChars) {
  cursor.SetPasswordCallback(query->Statement, AskStatementPassword);
  try {
    cursor.RestructureTable(properties.LanguageId, properties.SortId, properties.UserMajorVersion,
                            properties.UserMinorVersion, properties.Encrypted, properties.Password,
                            properties.Description, properties.BlobBlockSize, static_cast<uint16_t>(fields.size()),
                            fields, secondary, indexes, true, query->LastAutoIncValue, stopWords, spaceChars,
                            includeChars, query->NoBackup, false, false);
  } catch (...) {
    cursor.SetPasswordCallback(nullptr, nullptr);
    throw;
  }
  cursor.SetPasswordCallback(nullptr, nullptr);
}

}  // namespace

void PrepareTableDefinition(TDataQuery* query) { PlaceResultTable(query, false); }

// Builds and checks the whole definition before asking the engine for anything, so a bad column or
// index name fails with no table made. By the same order, IF NOT EXISTS does not hide such an
// error when the table already exists.
void ExecuteCreateTable(TDataQuery* query) {
  query->RowsAffected = 0;
  CheckColumnLimit(query->CreateFields.size(), static_cast<int32_t>(query->CreateFields.size()));
  std::vector<storage::TFieldDescriptor> fields;
  for (size_t i = 0; i < query->CreateFields.size(); ++i)
    fields.push_back(FieldDescriptorOf(*query->CreateFields[i], static_cast<int16_t>(i + 1)));

  std::vector<storage::TIndexDescriptor> indexes(storage::kIndexSlotCount);
  // Ordinary indexes take the slots below kSysTextSlot, the first written one slot 0. One more
  // would land in kSysTextSlot and be overwritten by the text index.
  if (query->CreateIndexes.size() > storage::kSysTextSlot)
    RaiseSqlError("Too many indexes specified for table '" + query->TargetName + "'");
  for (size_t i = 0; i < query->CreateIndexes.size(); ++i)
    indexes[i] = IndexDescriptorOf(*query->CreateIndexes[i], fields);
  indexes[storage::kSysTextSlot] = TextIndexDescriptorOf(query->TextIndex.get(), fields);
  // Slot 0 is not counted: one index gives 0, three give 2. The empty list needs its own case
  // because 0 - 1 would wrap in an unsigned type.
  const auto secondary = static_cast<uint8_t>(query->CreateIndexes.empty() ? 0 : query->CreateIndexes.size() - 1);

  storage::TDataCursor& cursor = DefinitionCursor(query);
  if (query->CreateIfNotExists && query->ResultDatabase->TableExists(cursor.TableName, cursor.InMemory)) return;
  const storage::TLanguageStringList words = StopWordList(query);
  cursor.CreateTable(query->LanguageId, static_cast<uint16_t>(query->SortId),
                     static_cast<uint16_t>(query->UserMajorVersion), static_cast<uint16_t>(query->UserMinorVersion),
                     query->Encrypted, query->Password, query->Description,
                     static_cast<uint16_t>(query->BlobBlockSize), static_cast<uint16_t>(fields.size()), fields,
                     secondary, indexes, true, query->StopWordsGiven ? &words : nullptr,
                     EngineCharSet(query->SpaceChars), EngineCharSet(query->IncludeChars), false);
}

// Works in three steps: reads the present definition through an open cursor, edits the copies in
// memory, column clauses first and key clauses after them, then hands the complete result to
// RestructureTable. Faults found in the clauses are raised in the second step, before the table is
// changed.
void ExecuteAlterTable(TDataQuery* query) {
  query->RowsAffected = 0;
  bool encrypted = query->Encrypted;
  std::string password = query->Password;
  uint16_t languageId = query->LanguageId;
  auto sortId = static_cast<uint16_t>(query->SortId);
  auto blobBlockSize = static_cast<uint16_t>(query->BlobBlockSize);
  std::string description = query->Description;
  auto majorVersion = static_cast<uint16_t>(query->UserMajorVersion);
  auto minorVersion = static_cast<uint16_t>(query->UserMinorVersion);
  std::vector<storage::TFieldDescriptor> fields;
  std::vector<storage::TIndexDescriptor> indexes(storage::kIndexSlotCount);
  uint8_t secondary = 0;
  bool primaryInternal = true;
  {
    TOpenDefinitionCursor open(query);
    storage::TDataCursor& cursor = open.Cursor;
    // Settings that were not written are taken from the table; otherwise an ALTER that only adds a
    // column would reset its language, description or versions. Encryption and password go
    // together under one flag.
    if (!query->EncryptedGiven) {
      encrypted = cursor.TableEncrypted();
      password = cursor.TablePassword();
    }
    if (!query->LanguageGiven) languageId = static_cast<uint16_t>(cursor.GetLocaleId());
    if (!query->SortGiven) sortId = static_cast<uint16_t>(cursor.GetSortId());
    if (!query->BlobBlockSizeGiven) blobBlockSize = static_cast<uint16_t>(cursor.GetBlobBlockSize());
    if (!query->DescriptionGiven) description = cursor.TableDescription();
    if (!query->UserMajorVersionGiven) majorVersion = static_cast<uint16_t>(cursor.GetUserMajorVersion());
    if (!query->UserMinorVersionGiven) minorVersion = static_cast<uint16_t>(cursor.GetUserMinorVersion());
    fields = TableFields(cursor);
    secondary = static_cast<uint8_t>(cursor.GetIndexCount());
    // The bound is inclusive because GetIndexCount leaves out slot 0: a primary key and two
    // secondary indexes fill slots 0, 1 and 2. The text index sits apart in kSysTextSlot and is
    // read on its own.
    for (uint8_t slot = 0; slot <= secondary; ++slot) cursor.GetIndexDesc(slot, indexes[slot]);
    cursor.GetIndexDesc(storage::kSysTextSlot, indexes[storage::kSysTextSlot]);
    primaryInternal = cursor.IsPrimaryIndexInternal();
  }

  int32_t highest = 0;
  // New columns are numbered upwards from this value. It is not lowered when a clause drops a
  // column, so a number freed in this statement is not given to another column while indexes may
  // still refer to it.
  for (const auto& desc : fields) highest = std::max<int32_t>(highest, desc.Number);
  // Searches the list as the earlier clauses left it: a column renamed by one clause is known to
  // the next by its new name.
  auto find = [&fields](const std::string& name) {
    auto found = std::find_if(fields.begin(), fields.end(),
                              [&](const storage::TFieldDescriptor& desc) { return SameName(desc.Name, name); });
    if (found == fields.end()) RaiseColumnNotFound(name);
    return found;
  };
  // Position is 1-based; past the end, or not written, means the end.
  auto place = [&fields](storage::TFieldDescriptor desc, int16_t position) {
    // With Id, Label, Spare, AT 2 gives index 1 and lands between Id and Label, while AT 9 is past
    // the three columns and appends.
    const size_t at = position >= 1 && static_cast<size_t>(position) <= fields.size() ? position - 1u : fields.size();
    fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(at), std::move(desc));
  };
  for (const auto& item : query->CreateFields) {
    const TCreateField& field = *item;
    if (field.AddColumn) {
      CheckColumnLimit(fields.size() + 1, highest + 1);
      place(FieldDescriptorOf(field, static_cast<int16_t>(++highest)), field.Position);
    } else if (field.RedefineColumn) {
      auto found = find(field.ColumnName);
      // Starting from a copy keeps the column's Number through a rename or a move, so existing
      // indexes, which hold field numbers, still point at it.
      storage::TFieldDescriptor desc = *found;
      if (field.DataType != 0) TakeType(desc, field);
      if (!field.NewColumnName.empty()) desc.Name = Cut(field.NewColumnName, kNameLength);
      if (field.DescriptionGiven) desc.Description = Cut(field.Description, kTextLength);
      if (field.RequiredGiven) desc.Required = field.Required;
      if (field.CharCaseGiven) desc.CharCase = field.CharCase;
      if (field.MinValueGiven) desc.MinValue = Cut(field.MinValue, kTextLength);
      if (field.MaxValueGiven) desc.MaxValue = Cut(field.MaxValue, kTextLength);
      if (field.DefaultValueGiven) desc.DefaultValue = Cut(field.DefaultValue, kTextLength);
      if (field.Position > 0) {
        // Taken out before it is placed again, so Position counts the list without this column.
        // The erase invalidates found, so only the copy in desc may be used from here.
        fields.erase(found);
        place(std::move(desc), field.Position);
      } else {
        *found = std::move(desc);
      }
    } else if (field.DropColumn) {
      fields.erase(find(field.ColumnName));
    }
  }

  bool primaryDropped = false;
  for (const auto& item : query->CreateIndexes) {
    const TCreateIndex& index = *item;
    // A DROP empties the slot and is remembered, so that a later ADD in the same statement passes
    // the check below. ADD alone is refused when the table has a written primary key; REDEFINE
    // replaces it.
    if (index.DropIndex) {
      indexes[0] = storage::TIndexDescriptor{};
      primaryDropped = true;
      continue;
    }
    if (index.AddIndex && !primaryInternal && !primaryDropped)
      RaiseSqlError("Cannot REDEFINE the primary key using the ADD keyword");
    // Resolved after the column clauses have run, so a key can use a column that this statement
    // adds or renames.
    indexes[0] = IndexDescriptorOf(index, fields);
  }
  if (query->TextIndex) indexes[storage::kSysTextSlot] = TextIndexDescriptorOf(query->TextIndex.get(), fields);

  // Text-index settings not written are the defaults, with no stop words,
  // not the table's own.
  const storage::TLanguageStringList words = StopWordList(query);
  AlterTableStructure(query, DefinitionCursor(query),
                      {languageId, sortId, majorVersion, minorVersion, encrypted, password, description,
                       blobBlockSize},
                      fields, secondary, indexes, &words,
                      EngineCharSet(query->SpaceChars), EngineCharSet(query->IncludeChars));
}

void ExecuteDropTable(TDataQuery* query) {
  query->RowsAffected = 0;
  storage::TDataCursor& cursor = DefinitionCursor(query);
  if (query->DropIfExists && !query->ResultDatabase->TableExists(cursor.TableName, cursor.InMemory)) return;
  cursor.DeleteTable();
}

// Uses the first entry of CreateIndexes, which must be there. The descriptor is built before the
// IF NOT EXISTS check, so an unknown column is reported even when the index already exists. The
// early return closes the cursor too, through open.
void ExecuteCreateIndex(TDataQuery* query) {
  query->RowsAffected = 0;
  TOpenDefinitionCursor open(query);
  storage::TDataCursor& cursor = open.Cursor;
  const TCreateIndex& index = *query->CreateIndexes.front();
  const storage::TIndexDescriptor desc = IndexDescriptorOf(index, TableFields(cursor));
  if (query->CreateIfNotExists && cursor.IndexExists(index.IndexName)) return;
  cursor.AddSecondaryIndex(desc, false);
}

void ExecuteDropIndex(TDataQuery* query) {
  query->RowsAffected = 0;
  TOpenDefinitionCursor open(query);
  storage::TDataCursor& cursor = open.Cursor;
  // PRIMARY is a reserved name here, and the primary index is passed to DeleteIndex by an empty
  // name. A table whose primary index is internal has no written key, so IF EXISTS finds nothing
  // to drop.
  if (SameName(query->IndexName, "PRIMARY")) {
    if (query->DropIfExists && cursor.IsPrimaryIndexInternal()) return;
    cursor.DeleteIndex("", true);
    return;
  }
  if (query->DropIfExists && !cursor.IndexExists(query->IndexName)) return;
  cursor.DeleteIndex(query->IndexName, true);
}

}  // namespace query
