/*
 * Converts the table header and the field descriptors between their in-memory structs and
 * fixed-size byte blocks, and works out how many bytes a field's value takes in a record. Encoding
 * and decoding share one table of offsets, so both directions stay in step as long as an offset
 * changes for both. Texts pass through the two short-string helpers, which cut or bound them to
 * their area. Nothing here checks the values: a decoded format, count or type is returned as the
 * bytes hold it, and judging it is left to the caller.
 */
#include "storage/files/data_file_header.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"
#include "storage/expressions/field_types.h"

namespace storage {
namespace {

using platform::GetF64;
using platform::GetI16;
using platform::GetI32;
using platform::GetI64;
using platform::GetU16;
using platform::GetU32;
using platform::PutF64;
using platform::PutI16;
using platform::PutI32;
using platform::PutI64;
using platform::PutU16;
using platform::PutU32;

// Header offsets.
constexpr size_t kChangeCounterAt = 0;
constexpr size_t kBlobBlockSizeAt = 4;
constexpr size_t kFormatAt = 8;
// From here many multi-byte values start at odd offsets (9, 13, 17), which a struct with default
// alignment would not reproduce; hence each value is placed by its own offset.
constexpr size_t kFirstFreeAt = 9;
constexpr size_t kNextPhysicalAt = 13;
constexpr size_t kLastRecordIdAt = 17;
constexpr size_t kRecordSizeAt = 21;
constexpr size_t kFieldCountAt = 23;
constexpr size_t kBlobFieldCountAt = 25;
constexpr size_t kLastUpdateAt = 27;
// A text area is one length byte plus its maximum length: 35 + 1 + 50 = 86, where the next value
// starts.
constexpr size_t kDescriptionAt = 35;
constexpr size_t kEncryptedAt = 86;
constexpr size_t kPasswordAt = 87;
constexpr size_t kLanguageIdAt = 103;
constexpr size_t kSortIdAt = 105;
constexpr size_t kUserMajorAt = 107;
constexpr size_t kUserMinorAt = 109;
constexpr size_t kHeaderChangedAt = 111;
constexpr size_t kBlobRevisionAt = 112;
// Ends at byte 124; the last three of the 127 header bytes carry no value and are written as zero.
constexpr size_t kEngineVersionAt = 116;

// Descriptor offsets.
constexpr size_t kNumberAt = 0;
constexpr size_t kNameAt = 2;
constexpr size_t kFieldDescriptionAt = 33;
constexpr size_t kTypeAt = 84;
constexpr size_t kSubtypeAt = 85;
constexpr size_t kLengthAt = 86;
constexpr size_t kDecimalsAt = 87;
constexpr size_t kStoredSizeAt = 88;
constexpr size_t kStoredScaleAt = 89;
constexpr size_t kOffsetAt = 90;
constexpr size_t kRequiredAt = 92;
constexpr size_t kCharCaseAt = 93;
constexpr size_t kMinValueAt = 94;
constexpr size_t kMaxValueAt = 145;
constexpr size_t kDefaultValueAt = 196;
constexpr size_t kComputedAt = 247;
// Bytes 248 to 251 before this flag and everything after it up to 768 belong to no member.
constexpr size_t kInternalAt = 252;

}  // namespace

// Writes exactly maxLength + 1 bytes, so dst must have that much room. Longer text is cut without
// notice: 60 characters with a maximum of 50 are stored as length 50 and the first 50. The maximum
// must not exceed 255, the most a length byte can hold.
void PutShortString(uint8_t* dst, std::string_view text, size_t maxLength) {
  const size_t length = std::min(text.size(), maxLength);
  std::memset(dst, 0, maxLength + 1);
  dst[0] = static_cast<uint8_t>(length);
  std::memcpy(dst + 1, text.data(), length);
}

// bytesAvailable counts the length byte too. With 51 available, a stored length of 200 yields 50
// characters.
std::string GetShortString(const uint8_t* src, size_t bytesAvailable) {
  // Without this, src[0] would be read from an empty block and bytesAvailable - 1 would wrap to a
  // huge bound.
  if (bytesAvailable == 0) return {};
  const size_t length = std::min<size_t>(src[0], bytesAvailable - 1);
  // The explicit length keeps zero bytes inside the text, which scrambled characters may contain.
  return std::string(reinterpret_cast<const char*>(src + 1), length);
}

void TDataFileHeader::EncodeTo(uint8_t* dst) const {
  // Clears the bytes that no member covers, so that leftovers of the caller's buffer do not reach
  // the file.
  std::memset(dst, 0, kSize);
  PutI32(dst + kChangeCounterAt, ChangeCounter);
  PutU32(dst + kBlobBlockSizeAt, BlobBlockSize);
  dst[kFormatAt] = Format;
  PutI32(dst + kFirstFreeAt, FirstFree);
  PutI32(dst + kNextPhysicalAt, NextPhysicalRecord);
  PutI32(dst + kLastRecordIdAt, LastRecordId);
  PutU16(dst + kRecordSizeAt, RecordSize);
  PutU16(dst + kFieldCountAt, FieldCount);
  PutI16(dst + kBlobFieldCountAt, BlobFieldCount);
  PutF64(dst + kLastUpdateAt, LastUpdate);
  PutShortString(dst + kDescriptionAt, Description, kDescriptionLength);
  dst[kEncryptedAt] = Encrypted;
  // Copied in its stored form, as is the description; no scrambling happens here.
  PutShortString(dst + kPasswordAt, Password, kPasswordLength);
  PutI16(dst + kLanguageIdAt, LanguageId);
  PutI16(dst + kSortIdAt, SortId);
  PutI16(dst + kUserMajorAt, UserMajorVersion);
  PutI16(dst + kUserMinorAt, UserMinorVersion);
  dst[kHeaderChangedAt] = HeaderChanged;
  PutI32(dst + kBlobRevisionAt, LastBlobRevision);
  PutI64(dst + kEngineVersionAt, EngineVersion);
}

TDataFileHeader TDataFileHeader::DecodeFrom(const uint8_t* src) {
  TDataFileHeader h;
  h.ChangeCounter = GetI32(src + kChangeCounterAt);
  h.BlobBlockSize = GetU32(src + kBlobBlockSizeAt);
  h.Format = src[kFormatAt];
  h.FirstFree = GetI32(src + kFirstFreeAt);
  h.NextPhysicalRecord = GetI32(src + kNextPhysicalAt);
  h.LastRecordId = GetI32(src + kLastRecordIdAt);
  h.RecordSize = GetU16(src + kRecordSizeAt);
  h.FieldCount = GetU16(src + kFieldCountAt);
  h.BlobFieldCount = GetI16(src + kBlobFieldCountAt);
  h.LastUpdate = GetF64(src + kLastUpdateAt);
  h.Description = GetShortString(src + kDescriptionAt, kDescriptionLength + 1);
  h.Encrypted = src[kEncryptedAt];
  h.Password = GetShortString(src + kPasswordAt, kPasswordLength + 1);
  h.LanguageId = GetI16(src + kLanguageIdAt);
  h.SortId = GetI16(src + kSortIdAt);
  h.UserMajorVersion = GetI16(src + kUserMajorAt);
  h.UserMinorVersion = GetI16(src + kUserMinorAt);
  // Taken over as stored; clearing it after a read is up to the caller.
  h.HeaderChanged = src[kHeaderChangedAt];
  h.LastBlobRevision = GetI32(src + kBlobRevisionAt);
  h.EngineVersion = GetI64(src + kEngineVersionAt);
  return h;
}

bool HasDeclaredLength(uint8_t type) {
  return type == kFieldString || type == kFieldBytes || type == kFieldVarBytes;
}

// Counts value bytes only, without the null flag that precedes them.
uint16_t StoredFieldSize(uint8_t type, uint8_t length) {
  switch (type) {
    case kFieldString:
      // One more for the terminating zero: a declared length of 20 takes 21 bytes.
      return static_cast<uint16_t>(length + 1);
    case kFieldDate:
    case kFieldInteger:
    case kFieldTime:
    case kFieldType13:
      return 4;
    case kFieldBlob:
    case kFieldFloat:
    case kFieldTimeStamp:
    case kFieldLargeInt:
      return 8;
    case kFieldBoolean:
    case kFieldSmallInt:
    case kFieldWord:
      return 2;
    case kFieldBcd:
      return 34;
    case kFieldType14:
      return 10;
    default:
      // Reached by the bytes and variable bytes types, and by unknown types, which get their
      // declared length unchecked.
      return length;
  }
}

bool TFieldDescriptor::IsAutoIncrement() const { return Type == kFieldInteger && Subtype == kSubtypeAutoInc; }

bool TFieldDescriptor::TakesRecordArea() const { return !IsAutoIncrement() && !Computed; }

// Must run after a change of Type, Length or Decimals, because EncodeTo writes the stored sizes as
// it finds them. The narrowing to one byte loses nothing up to the declared maximum of 250, where
// a string takes 251.
void TFieldDescriptor::SetStoredSizes() {
  StoredSize = static_cast<uint8_t>(StoredFieldSize(Type, Length));
  StoredScale = Decimals;
}

void TFieldDescriptor::EncodeTo(uint8_t* dst) const {
  std::memset(dst, 0, kSize);
  PutI16(dst + kNumberAt, Number);
  PutShortString(dst + kNameAt, Name, kNameLength);
  PutShortString(dst + kFieldDescriptionAt, Description, kDescriptionLength);
  dst[kTypeAt] = Type;
  dst[kSubtypeAt] = Subtype;
  dst[kLengthAt] = Length;
  dst[kDecimalsAt] = Decimals;
  dst[kStoredSizeAt] = StoredSize;
  dst[kStoredScaleAt] = StoredScale;
  PutU16(dst + kOffsetAt, Offset);
  dst[kRequiredAt] = Required ? 1 : 0;
  dst[kCharCaseAt] = CharCase;
  PutShortString(dst + kMinValueAt, MinValue, kValueTextLength);
  PutShortString(dst + kMaxValueAt, MaxValue, kValueTextLength);
  PutShortString(dst + kDefaultValueAt, DefaultValue, kValueTextLength);
  dst[kComputedAt] = Computed ? 1 : 0;
  dst[kInternalAt] = Internal ? 1 : 0;
}

// The in-memory members keep their defaults, so a descriptor that is encoded and decoded again
// loses its Expression, Position and source names.
TFieldDescriptor TFieldDescriptor::DecodeFrom(const uint8_t* src) {
  TFieldDescriptor d;
  d.Number = GetI16(src + kNumberAt);
  // Bounded by the whole descriptor instead of the 31-byte name area, so an overlong length shows
  // up as a name running into the bytes behind it: a stored 40 returns 40 characters.
  d.Name = GetShortString(src + kNameAt, kSize - kNameAt);
  d.Description = GetShortString(src + kFieldDescriptionAt, kDescriptionLength + 1);
  d.Type = src[kTypeAt];
  d.Subtype = src[kSubtypeAt];
  d.Length = src[kLengthAt];
  d.Decimals = src[kDecimalsAt];
  d.StoredSize = src[kStoredSizeAt];
  d.StoredScale = src[kStoredScaleAt];
  d.Offset = GetU16(src + kOffsetAt);
  // Any nonzero byte counts as true, and EncodeTo writes it back as 1.
  d.Required = src[kRequiredAt] != 0;
  d.CharCase = src[kCharCaseAt];
  d.MinValue = GetShortString(src + kMinValueAt, kValueTextLength + 1);
  d.MaxValue = GetShortString(src + kMaxValueAt, kValueTextLength + 1);
  d.DefaultValue = GetShortString(src + kDefaultValueAt, kValueTextLength + 1);
  d.Computed = src[kComputedAt] != 0;
  d.Internal = src[kInternalAt] != 0;
  return d;
}

}  // namespace storage
