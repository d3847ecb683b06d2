// The bytes of a table's data file: the fixed header, one descriptor per
// field, and the record layout that every record of the file shares.
//
//   header              at 0, TDataFileHeader::kSize bytes
//   field descriptors   at 127, field count x TFieldDescriptor::kSize
//   records             record n (1-based) at DataAreaOffset + (n - 1) x record size
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace storage {

// The fixed header at the start of every data file. Another process learns
// that the table changed by comparing ChangeCounter with its own copy.
struct TDataFileHeader {
  static constexpr size_t kSize = 127;
  static constexpr uint8_t kFormat = 5;  // any other value: 12035
  static constexpr int64_t kEngineVersion = 32'400;
  static constexpr size_t kDescriptionLength = 50;
  static constexpr size_t kPasswordLength = 15;
  // The last-update time is stored as the date-time value minus this.
  static constexpr double kUpdateTimeBias = 693'594.0;

  int32_t ChangeCounter = 0;
  uint32_t BlobBlockSize = 0;  // 0 means 512
  uint8_t Format = kFormat;
  int32_t FirstFree = 0;  // head of the free chain; 0 = empty
  int32_t NextPhysicalRecord = 1;
  int32_t LastRecordId = 0;
  uint16_t RecordSize = 0;  // the 9-byte record header included
  uint16_t FieldCount = 0;
  int16_t BlobFieldCount = 0;
  double LastUpdate = 0;  // as stored, the bias already taken off
  // Stored forms: when the table is encrypted the characters (not the
  // length) are scrambled with the password key pair.
  std::string Description;
  uint8_t Encrypted = 0;
  std::string Password;
  int16_t LanguageId = 0;
  int16_t SortId = 0;
  int16_t UserMajorVersion = 0;
  int16_t UserMinorVersion = 0;
  // Set in memory while the header differs from the file; written with its
  // current value and cleared whenever a header is read.
  uint8_t HeaderChanged = 0;
  int32_t LastBlobRevision = 0;
  int64_t EngineVersion = 0;

  void EncodeTo(uint8_t* dst) const;  // exactly kSize bytes
  static TDataFileHeader DecodeFrom(const uint8_t* src);
};

// One field's 768-byte descriptor. Only the documented bytes are kept; the
// reserved rest is zero on disk, and the in-memory members below never
// reach the file.
struct TFieldDescriptor {
  static constexpr size_t kSize = 768;
  static constexpr size_t kNameLength = 30;
  static constexpr size_t kDescriptionLength = 50;
  static constexpr size_t kValueTextLength = 50;
  static constexpr uint16_t kAutoIncrementOffset = 5;
  static constexpr uint8_t kMaxDeclaredLength = 250;

  int16_t Number = 0;  // the field's 1-based position
  std::string Name;
  std::string Description;
  uint8_t Type = 0;  // 0 is invalid
  uint8_t Subtype = 0;
  uint8_t Length = 0;  // declared length of string and byte types
  uint8_t Decimals = 0;
  uint8_t StoredSize = 0;   // value bytes in the record
  uint8_t StoredScale = 0;  // copy of Decimals
  uint16_t Offset = 0;      // of the null-flag byte in the record
  bool Required = false;
  uint8_t CharCase = 0;  // 0 as entered, 1 lower, 2 upper
  std::string MinValue;
  std::string MaxValue;
  std::string DefaultValue;
  bool Computed = false;  // a query result's expression column: no area
  // A query result's working column (an AVG's count or sum): kept out of
  // field definitions and "*".
  bool Internal = false;

  // In memory only.
  void* Expression = nullptr;  // a computed field's expression tree
  uint16_t Position = 0;       // set in the copies that lookups return
  bool Descending = false;     // set in sort field copies
  // Set in a cursor's copies: where an SQL result column comes from.
  std::string QualifiedName;       // table name, ".", field name
  uint16_t SourceFieldNumber = 0;  // the table field; 0 = none
  std::string DatabaseName;

  bool IsAutoIncrement() const;
  // Autoincrement integers (their value is the record ID) and computed
  // fields have no null flag and no value area.
  bool TakesRecordArea() const;
  // Recomputes StoredSize from type and length, and StoredScale.
  void SetStoredSizes();

  void EncodeTo(uint8_t* dst) const;  // exactly kSize bytes
  static TFieldDescriptor DecodeFrom(const uint8_t* src);
};

// Bytes a value of the type takes in a record (a string's terminating
// zero included).
uint16_t StoredFieldSize(uint8_t type, uint8_t length);
// Types whose declared length is 1 to 250: string, bytes and variable bytes.
bool HasDeclaredLength(uint8_t type);

// The record layout: a deleted flag, the record's own number (or, when
// deleted, the next free record), the record ID, then the field areas.
constexpr size_t kRecordHeaderSize = 9;
constexpr size_t kRecordDeletedOffset = 0;
constexpr size_t kRecordLinkOffset = 1;
constexpr size_t kRecordIdOffset = 5;

// File offset of the first record.
constexpr int64_t DataAreaOffset(int64_t fieldCount) {
  return static_cast<int64_t>(TDataFileHeader::kSize) + static_cast<int64_t>(TFieldDescriptor::kSize) * fieldCount;
}

// Short strings: a length byte, then the characters; the rest of the area
// is zero. The reader takes the length byte at its word, bounded only by
// the end of the block it reads from, so an overlong stored length is seen.
void PutShortString(uint8_t* dst, std::string_view text, size_t maxLength);
std::string GetShortString(const uint8_t* src, size_t bytesAvailable);

}  // namespace storage
