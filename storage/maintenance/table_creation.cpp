/*
 * Checks and completes the definition of a new table, has the database create it, and lays out the
 * field list of a cursor. The checks also write: they clean up names, lengths and sizes in the
 * caller's descriptors, and creation then uses those values. Fields are checked before indexes,
 * because key sizes are worked out from the fields. After creation the cursor holds the new table
 * open just long enough to store its full-text parameters, then closes it. Computed fields are
 * placed separately, behind the physical record.
 */
#include "storage/maintenance/table_creation.h"

#include <algorithm>

#include "storage/expressions/field_types.h"
#include "storage/expressions/value_conversion.h"
#include "storage/index/key_encoding.h"
#include "storage/runtime/locale_collation.h"
#include "storage/runtime/locale_list.h"
#include "storage/runtime/text_utils.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"
#include "storage/tables/open_table.h"
#include "storage/cursor/text_index_params.h"
#include "storage/remote/remote_cursor.h"

namespace storage {
namespace {

// These codes go to RaiseCursorError. The checks count on that call not returning: code after a
// raise uses the value that was just found missing.
constexpr uint16_t kFieldLimit = 9492;
constexpr uint16_t kIndexLimit = 9487;
constexpr uint16_t kBlobLimit = 9498;
constexpr uint16_t kInvalidField = 10000;
constexpr uint16_t kInvalidValueText = 10006;
constexpr uint16_t kInvalidPassword = 10015;
constexpr uint16_t kInvalidIndexName = 10022;
constexpr uint16_t kInvalidKeyField = 10023;
constexpr uint16_t kInvalidKeySize = 10026;
constexpr uint16_t kIndexExists = 10027;
constexpr uint16_t kTableInUse = 10031;
constexpr uint16_t kInvalidFieldName = 10038;
constexpr uint16_t kNeedExclusive = 10253;
constexpr uint16_t kAccessDenied = 11013;
constexpr uint16_t kNotTextField = 12292;
constexpr uint16_t kTableExists = 13060;
constexpr uint16_t kNoLanguageDriver = 15878;
constexpr char kPrimaryName[] = "Primary";

// Tests the first byte after upper-casing a copy, so the caller's name is unchanged. An empty name
// fails.
bool StartsLikeName(const std::string& name) {
  std::string upper = name;
  MapUpperCase(0, 0, upper);
  return !upper.empty() && IsNameStartChar(static_cast<uint8_t>(upper[0]));
}

// Looks a field up by its Number, which need not match its place in the list. The result points
// into `fields` and is valid until that vector changes.
const TFieldDescriptor* FieldByNumber(uint16_t fieldCount, const std::vector<TFieldDescriptor>& fields,
                                      uint16_t number) {
  const size_t n = std::min<size_t>(fieldCount, fields.size());
  for (size_t i = 0; i < n; ++i)
    if (static_cast<uint16_t>(fields[i].Number) == number) return &fields[i];
  return nullptr;
}

// The first computed field's place follows the physical record.
void PlaceComputedFields(std::vector<TFieldDescriptor>& fields, uint16_t& recordSize, bool& hasExpressionFields) {
  // recordSize is both input and result, so callers reset it to the physical size first. With a
  // size of 100 and computed fields of stored sizes 4 and 8, the offsets are 100 and 105 and the
  // new size is 114.
  hasExpressionFields = false;
  for (TFieldDescriptor& field : fields) {
    if (!field.Computed) continue;
    field.Offset = recordSize;
    recordSize = static_cast<uint16_t>(recordSize + field.StoredSize + 1);
    hasExpressionFields = true;
  }
}

}  // namespace

// The range from 128 lets a name begin with the first byte of a multi-byte UTF-8 character.
bool IsNameStartChar(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

std::string NormalizedFieldName(const std::string& name) {
  // Trimming comes first, so that leading blanks do not use up the permitted length.
  const std::string trimmed = TrimBlanks(name);
  return trimmed.substr(0, Utf8FitLength(trimmed, TFieldDescriptor::kNameLength));
}

// ---------------------------------------------------------------- guards

void TDataCursor::CheckExclusive() const {
  if (!Exclusive) RaiseCursorError(kNeedExclusive);
}

void TDataCursor::CheckWritable() const {
  if (ReadOnly) RaiseCursorError(kAccessDenied);
}

void TDataCursor::CheckClosed() const {
  if (Open) RaiseCursorError(kTableInUse);
}

// ---------------------------------------------------------------- checks

void TDataCursor::CheckTableDefinition(uint16_t languageId, uint16_t sortId, bool encrypted,
                                       const std::string& password, uint16_t blobBlockSize, int32_t lastAutoIncValue,
                                       uint16_t fieldCount, std::vector<TFieldDescriptor>& fieldDescs,
                                       uint8_t indexCount, std::vector<TIndexDescriptor>& indexDescs,
                                       bool allowInternalPrimary, bool allowComputed) {
  if (encrypted) {
    // The length is measured without surrounding blanks, matching the trimmed password that
    // CreateTable stores.
    const std::string trimmed = TrimBlanks(password);
    if (trimmed.empty() || trimmed.size() > kMaxPasswordLength) RaiseCursorError(kInvalidPassword);
  }
  // Language 0 needs no installed locale.
  if (languageId != 0 && !IsLocaleInstalled(MakeLocaleId(languageId, sortId))) RaiseCursorError(kNoLanguageDriver);
  // The count may not exceed the descriptors given, because CreateTable later builds a span of
  // fieldCount elements over them.
  if (fieldCount > kMaxTableFields || fieldCount > fieldDescs.size() || lastAutoIncValue < -1)
    RaiseCursorError(kFieldLimit);
  if (indexCount > kMaxSecondaryIndexes + 2) RaiseCursorError(kIndexLimit);
  if (blobBlockSize < kMinBlobBlockSize) RaiseCursorError(kBlobLimit);
  CheckFieldDescs(fieldCount, fieldDescs, true, allowComputed);
  CheckIndexDescs(fieldCount, fieldDescs, indexCount, indexDescs, allowInternalPrimary);
}

// Normalizes each field in place and rejects invalid ones. With assignOffsets the fields are laid
// out from the end of the record header; without it the offsets that came in are kept, as
// SetFieldDescs needs for an existing layout.
void TDataCursor::CheckFieldDescs(uint16_t fieldCount, std::vector<TFieldDescriptor>& fieldDescs, bool assignOffsets,
                                  bool allowComputed) {
  const size_t count = std::min<size_t>(fieldCount, fieldDescs.size());
  uint32_t offset = kRecordHeaderSize;
  for (size_t i = 0; i < count; ++i) {
    TFieldDescriptor& field = fieldDescs[i];
    field.Name = NormalizedFieldName(field.Name);
    if (!StartsLikeName(field.Name)) RaiseCursorError(kInvalidFieldName, field.Name);
    // Each field is compared with all others, including later ones whose names are not normalized
    // yet, so the other name is normalized for the comparison. " Name" and "name" therefore clash.
    for (size_t j = 0; j < count; ++j) {
      if (j == i) continue;
      if (SameNameIgnoringCase(NormalizedFieldName(fieldDescs[j].Name), field.Name))
        RaiseCursorError(kInvalidFieldName, field.Name);
      // Numbers have to be unique because index keys refer to fields by number.
      if (fieldDescs[j].Number == field.Number) RaiseCursorError(kInvalidField, field.Name);
    }
    if (field.Type == kFieldUntyped) RaiseCursorError(kInvalidField, field.Name);
    if (HasDeclaredLength(field.Type)) {
      // Strings and byte fields hold 1 to 250 bytes.
      if (field.Length == 0 || field.Length > TFieldDescriptor::kMaxDeclaredLength)
        RaiseCursorError(kInvalidField, field.Name);
    } else {
      // A length given for a type that declares none is discarded, not rejected.
      field.Length = 0;
    }
    for (const std::string* text : {&field.DefaultValue, &field.MinValue, &field.MaxValue})
      if (!IsValidFieldValueText(*text, field.Type)) RaiseCursorError(kInvalidValueText, field.Name);
    if (field.Computed && !allowComputed) RaiseCursorError(kInvalidField, field.Name);
    if (field.Type != kFieldBcd) field.Decimals = 0;
    // Runs once Length and Decimals have their final values, and before StoredSize moves the
    // running offset.
    field.SetStoredSizes();
    // Computed fields take no room in the physical record; PlaceComputedFields gives them their
    // offsets.
    if (field.Computed) continue;
    // The auto-increment field has a fixed place, so it does not move the running offset either.
    if (field.IsAutoIncrement()) {
      if (assignOffsets) field.Offset = TFieldDescriptor::kAutoIncrementOffset;
      continue;
    }
    if (assignOffsets) field.Offset = static_cast<uint16_t>(offset);
    // Each field takes one byte more than its stored size: after a field of stored size 10 at
    // offset p, the next one starts at p + 11.
    offset += field.StoredSize + 1u;
  }
}

// Checks the primary index in slot 0, the secondary ones in slots 1 to indexCount and the
// full-text index in its own slot, and fills in their field counts and key sizes. The fields must
// have passed CheckFieldDescs.
void TDataCursor::CheckIndexDescs(uint16_t fieldCount, const std::vector<TFieldDescriptor>& fieldDescs,
                                  uint8_t indexCount, std::vector<TIndexDescriptor>& indexDescs,
                                  bool allowInternalPrimary) {
  if (indexCount > kMaxSecondaryIndexes) RaiseCursorError(kIndexLimit);
  // The full-text slot is used below even when the caller passed fewer descriptors.
  if (indexDescs.size() < kIndexSlotCount) indexDescs.resize(kIndexSlotCount);
  // Walks the key field numbers; `check` sees each field found. Returns the
  // key size before the record ID.
  auto walk = [&](TIndexDescriptor& index, const std::string& indexText, bool primary, auto&& check) {
    uint32_t keySize = 0;
    uint8_t keyFields = 0;
    for (int k = 0; k < kMaxKeyFields; ++k) {
      const uint16_t number = index.FieldNumbers[static_cast<size_t>(k)];
      if (number == 0) {
        // A zero ends the key if another zero or the end of the array follows. {3, 0, 0} is a key
        // of one field, while {3, 0, 5} has a gap and is rejected. The bound is tested first, so
        // the array is not read past its end.
        if (k + 1 >= kMaxKeyFields || index.FieldNumbers[static_cast<size_t>(k + 1)] == 0) break;
        RaiseCursorError(kInvalidKeyField, "0", indexText);
      }
      const TFieldDescriptor* field = FieldByNumber(fieldCount, fieldDescs, number);
      if (field == nullptr) {
        // Where an internal primary index is allowed, an unknown number in slot 0 just ends the
        // key, and the fields before it still count.
        if (allowInternalPrimary && primary) break;
        RaiseCursorError(kInvalidKeyField, std::to_string(number), indexText);
      }
      check(*field);
      // Each field adds one byte to its key size: parts of 10 and 4 bytes give 11 + 5 = 16.
      keySize += FieldKeySize(TKeyField::FromDescriptor(*field)) + 1u;
      ++keyFields;
    }
    index.FieldCount = keyFields;
    // A table still to be created has no index pages, so page numbers left in the descriptor are
    // cleared.
    index.RootPage = index.FirstFreePage = index.TextParamPage = 0;
    return keySize;
  };
  for (int slot = 0; slot <= indexCount; ++slot) {
    TIndexDescriptor& index = indexDescs[static_cast<size_t>(slot)];
    const bool primary = slot == 0;
    std::string indexText = kPrimaryName;
    if (primary) {
      // The primary index has no name and is unique whatever the caller set; messages call it by
      // the constant instead.
      index.Name.clear();
      index.Unique = true;
    } else {
      const std::string name = NormalizedFieldName(index.Name);
      // Messages show the name as the caller wrote it, while the checks use the normalized form.
      indexText = index.Name;
      if (!StartsLikeName(name)) RaiseCursorError(kInvalidIndexName, {}, indexText);
      for (int other = 1; other <= indexCount; ++other)
        if (other != slot && SameNameIgnoringCase(TrimBlanks(indexDescs[static_cast<size_t>(other)].Name), name))
          RaiseCursorError(kIndexExists, {}, indexText);
    }
    uint32_t keySize = walk(index, indexText, primary, [&](const TFieldDescriptor& field) {
      if (field.Type == kFieldBlob) RaiseCursorError(kNotTextField, field.Name, indexText);
    });
    // An empty key is accepted for an internal primary index and for no other slot here.
    if (keySize > kMaxKeySize || (keySize == 0 && !(primary && allowInternalPrimary)))
      RaiseCursorError(kInvalidKeySize, {}, indexText);
    // The 4 bytes of the record ID are added after the limit check, so the limit covers the field
    // parts alone. A non-unique key of 16 bytes becomes 20.
    if (!index.Unique) keySize += 4;
    index.KeySize = static_cast<uint16_t>(keySize);
  }
  TIndexDescriptor& text = indexDescs[kSysTextSlot];
  // The returned size is ignored, because a full-text key has a fixed size whatever fields it
  // covers. An empty field list is accepted too.
  walk(text, text.Name, false, [&](const TFieldDescriptor& field) {
    const bool memo = field.Type == kFieldBlob && field.Subtype == kSubtypeMemo;
    if (field.Type != kFieldString && !memo) RaiseCursorError(kNotTextField, field.Name, text.Name);
  });
  text.KeySize = kTextIndexKeySize;
}

// ---------------------------------------------------------------- creation

void TDataCursor::CreateTable(uint16_t languageId, uint16_t sortId, uint16_t userMajorVersion,
                              uint16_t userMinorVersion, bool encrypted, const std::string& password,
                              const std::string& description, uint16_t blobBlockSize, uint16_t fieldCount,
                              std::vector<TFieldDescriptor>& fieldDescs, uint8_t indexCount,
                              std::vector<TIndexDescriptor>& indexDescs, bool allowInternalPrimary,
                              const TLanguageStringList* stopWords, const TCharSet& spaceChars,
                              const TCharSet& includeChars, bool overwrite) {
  // An open cursor would lose its table to the new one.
  CheckClosed();
  // A remote cursor hands over the whole definition here, so the local checks below do not run for
  // it.
  if (IsRemote())
    return RemoteCreateTable(*this, languageId, sortId, userMajorVersion, userMinorVersion, encrypted, password,
                             description, blobBlockSize, fieldCount, fieldDescs, indexCount, indexDescs,
                             allowInternalPrimary, stopWords, spaceChars, includeChars, overwrite);
  CheckExclusive();
  CheckWritable();
  // The 0 stands for the last auto-increment value, and the final false rejects computed fields,
  // which have no place in the physical record.
  CheckTableDefinition(languageId, sortId, encrypted, password, blobBlockSize, 0, fieldCount, fieldDescs,
                       indexCount, indexDescs, allowInternalPrimary, false);
  if (Database->TableExists(TableName, InMemory) && !overwrite) RaiseCursorError(kTableExists);

  TTableStructure structure;
  structure.LanguageId = static_cast<int16_t>(languageId);
  structure.SortId = static_cast<int16_t>(sortId);
  structure.UserMajorVersion = static_cast<int16_t>(userMajorVersion);
  structure.UserMinorVersion = static_cast<int16_t>(userMinorVersion);
  structure.Encrypted = encrypted;
  structure.Password = encrypted ? TrimBlanks(password) : std::string();
  structure.Description = description;
  structure.BlobBlockSize = blobBlockSize;
  structure.FieldCount = fieldCount;
  // A view of the caller's vector, not a copy, so the vector has to stay unchanged until the
  // database call returns.
  structure.FieldDescriptors = std::span<const TFieldDescriptor>(fieldDescs.data(), fieldCount);
  structure.IndexCount = indexCount;
  structure.IndexDescriptors = indexDescs;
  TDataTable* table = nullptr;
  const int32_t result = Database->CreateTable(TableName, table, Temporary, InMemory, &structure);
  // Failure comes back as a negated error code: -13060 would be raised as 13060.
  if (result < 0) RaiseCursorError(static_cast<uint16_t>(-result));
  // The cursor adopts the new table, because the steps below work through an open cursor.
  Table = table;
  Open = true;
  LanguageId = languageId;
  SortId = sortId;
  try {
    TLanguageStringList words;
    // The locale is set before sorting is switched on and words are added, since the order of the
    // words depends on it.
    words.LanguageId = languageId;
    words.SortId = sortId;
    words.SetSorted(true);
    TCharSet space{};
    TCharSet include{};
    // Defaults go in first and are then replaced one by one. A null stop word list keeps the
    // default words, while an empty one means no stop words; an empty character set keeps the
    // default set.
    SetDefaultTextIndexParams(words, space, include);
    if (stopWords != nullptr) {
      words.Clear();
      for (size_t i = 0; i < stopWords->Count(); ++i) words.Add(stopWords->Strings(i));
    }
    if (!CharSetEmpty(spaceChars)) space = spaceChars;
    if (!CharSetEmpty(includeChars)) include = includeChars;
    StopWords.LanguageId = languageId;
    StopWords.SortId = sortId;
    SetTextIndexParams(&words, space, include);
  } catch (...) {
    // An error while closing is swallowed, so that the rethrow below reports the original one.
    try {
      CloseCursor(false);
    } catch (...) {
    }
    throw;
  }
  // The new table's files are written, also for a temporary table.
  CloseCursor(false);
}

void TDataCursor::SetFieldDescs(uint16_t fieldCount, std::vector<TFieldDescriptor> fieldDescs) {
  // Runs before the old list is freed, so a rejected definition leaves the cursor's fields as they
  // were. The list is passed by value, which keeps the caller's copy unchanged.
  CheckFieldDescs(fieldCount, fieldDescs, false, true);
  fieldDescs.resize(std::min<size_t>(fieldCount, fieldDescs.size()));
  FreeFieldList();
  FieldCount = static_cast<uint16_t>(fieldDescs.size());
  // Computed places start behind the physical record every time, so a new
  // list never piles up on the places of the one before.
  if (Table != nullptr) RecordSize = static_cast<uint16_t>(Table->RecordSize());
  PlaceComputedFields(fieldDescs, RecordSize, HasExpressionFields);
  FieldList = std::move(fieldDescs);
  // Comes last, because RecordSize now includes the computed fields and the buffer has to hold
  // them.
  if (RecordBuffer != nullptr) RecordBuffer->SetSize(RecordSize);
}

// Places the computed fields of the current list again and gives each field its origin: table,
// database and source number. Starting from the physical record size makes repeated calls give the
// same offsets for an open table.
void TDataCursor::QualifyFieldNames() {
  if (Table != nullptr) RecordSize = static_cast<uint16_t>(Table->RecordSize());
  PlaceComputedFields(FieldList, RecordSize, HasExpressionFields);
  if (RecordBuffer != nullptr) RecordBuffer->SetSize(RecordSize);
  // A remote session names its database, a local one is known by its path.
  const std::string database = Session().IsRemote ? Database->DatabaseName : Database->Path;
  const std::string databaseText = database.substr(0, Utf8FitLength(database, kQualifiedNameLength));
  for (TFieldDescriptor& field : FieldList) {
    const std::string qualified = TableName + "." + field.Name;
    // Cut after joining, so a long table name can take up room that the field name would need.
    field.QualifiedName = qualified.substr(0, Utf8FitLength(qualified, kQualifiedNameLength));
    field.SourceFieldNumber = static_cast<uint16_t>(field.Number);
    field.DatabaseName = databaseText;
  }
}

void TDataCursor::SortRecords(int32_t sortFieldCount, std::span<const TFieldDescriptor> sortFields, int32_t limit,
                              TSortRecordsProc filter, bool filterSet, TSortRecordsProc finish, bool finishSet,
                              TSortRecordsProc group, bool groupSet, TDataQuery* query, bool distinct,
                              bool caseInsensitive) {
  CheckExclusive();
  // Returns without an error, leaving the records as they are, unless the index count is 0 and the
  // primary index is internal. Callers cannot tell from the call whether a sort took place.
  if (GetIndexCount() != 0 || !IsPrimaryIndexInternal()) return;
  Table->SortRecords(sortFieldCount, sortFields, limit, filter, filterSet, finish, finishSet, group, groupSet, query,
                     distinct, caseInsensitive);
}

}  // namespace storage
