/*
 * Keeps the data file of a table: a header, the field descriptors right behind it, then fixed-size
 * records numbered from 1. OpenFile loads header and descriptors. Records are reached through
 * GetRecord, which answers from a cache of TRecord objects or fills it with ReadRun, and hands the
 * record back pinned until ReleaseRecord. Changes wait in memory, marked by Dirty, HeaderChanged
 * and DescriptorsChanged, until FlushRecords, WriteHeader and WriteFieldDescriptors store them.
 * Freed records form a chain headed by Header.FirstFree. CheckStructure refuses a file whose
 * header, descriptors and size disagree; VerifyHeader logs such findings and can mend them.
 */
#include "storage/files/data_file.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/bytes.h"
#include "platform/locale.h"
#include "storage/expressions/field_types.h"
#include "storage/expressions/value_conversion.h"
#include "storage/files/record_sort.h"
#include "storage/files/table_scrambler.h"
#include "storage/runtime/engine_error.h"
#include "storage/runtime/locale_list.h"
#include "storage/runtime/text_utils.h"

namespace storage {
namespace {

constexpr int64_t kFileBufferBlock = 4'096;
constexpr int64_t kRecordBufferBlock = 64;


// Local time as a day count with the time of day as its fraction: 18:00 adds 64,800 / 86,400 =
// 0.75. tm counts years from 1900 and months from 0, hence the two corrections.
platform::TDateTime CurrentDateTime() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  const int32_t day = platform::DayNumberOfDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + now.tv_nsec / 1e9;
  return static_cast<double>(day - platform::kDateDelta) + seconds / 86'400.0;
}

void SleepMilliseconds(uint32_t milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Adds in unsigned arithmetic, where wrapping is defined: a counter at INT32_MAX goes on to
// INT32_MIN instead of overflowing a signed value.
int32_t Incremented(int32_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value) + 1u); }

std::string CutText(const std::string& text, size_t maxBytes) {
  return text.substr(0, Utf8FitLength(text, maxBytes));
}

// One call both scrambles and unscrambles: SetTableAttributes and the getters use it with the same
// key and rely on ScrambleBuffer undoing itself. The text is taken by value, so the caller's
// string keeps its bytes.
std::string Scrambled(std::string text, const TScramblerKeyPair& key) {
  ScrambleBuffer(reinterpret_cast<uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), key);
  return text;
}

std::string UpperName(std::string name) {
  platform::MapWesternCase(name.data(), name.size(), true);
  return name;
}

bool SameName(const std::string& a, const std::string& b) {
  return UpperName(TrimBlanks(a)) == UpperName(TrimBlanks(b));
}

// Digits are refused, which is why VerifyHeader puts an underscore before a number. Bytes 128 to
// 254 let in names that begin with a multi-byte UTF-8 character.
bool IsNameStart(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

// Findings of the header verification: a field finding's text is followed
// by its field's name (or number) and the mode's ending.
constexpr const char* kBlankName = "Invalid field name (blank) for field # ";
constexpr const char* kBadFirstCharacter = "Invalid field name (first character) for field ";
constexpr const char* kNameTooLong = "Invalid field name (too long) for field ";
constexpr const char* kDuplicateName = "Invalid field name (duplicate) for field ";
constexpr const char* kUnknownType = "Invalid field data type (Unknown) for field ";
constexpr const char* kBadLength = "Invalid field length for field ";
constexpr const char* kBadDefault = "Invalid default value for field ";
constexpr const char* kBadMinimum = "Invalid minimum value for field ";
constexpr const char* kBadMaximum = "Invalid maximum value for field ";
constexpr const char* kBadDecimals = "Invalid field decimals for field ";
constexpr const char* kBadOffset = "Invalid field offset for field ";
constexpr const char* kBadNumber = "Invalid field number for field ";
constexpr const char* kInHeader = " in table header";
constexpr const char* kErrorFixed = ", error fixed";
constexpr const char* kCannotBeFixed = ", error cannot be fixed";
constexpr const char* kRepairedFieldName = "Repaired_Fld";
constexpr const char* kBadRecordLength = "Invalid physical record length in table header";
constexpr const char* kNotAligned = "Physical records not aligned on even record size boundaries";
constexpr const char* kBadRecordCount = "Physical record count not correct";
constexpr const char* kBadFreePointer = "Invalid next free record pointer";
constexpr const char* kBadBlobCount = "Invalid BLOB field count in table header";
constexpr const char* kUntrusted = "Field definitions do not agree with table header and file size";

// The types a field descriptor may carry; any other byte is damage.
bool IsKnownFieldType(uint8_t type) {
  return (type >= kFieldString && type <= kFieldVarBytes) || type == kFieldLargeInt;
}

}  // namespace

// ---------------------------------------------------------------- TRecord

TRecord::TRecord(TDataFile* owner) : Owner(owner) {}

// Zero bytes also mean not deleted, so the link field carries the record's own number, which must
// be set before this call. With newId the owner's id counter moves on and its header becomes
// changed.
void TRecord::Clear(bool newId) {
  std::memset(Data.Data, 0, RecordSize);
  if (newId) platform::PutI32(Data.Data + kRecordIdOffset, Owner->NextRecordId());
  platform::PutI32(Data.Data + kRecordLinkOffset, RecordNumber);
  Dirty = false;
}

// Unscrambles in the caller's buffer, so an image can be loaded just once; a second call on the
// same bytes would scramble them again.
void TRecord::LoadFrom(uint8_t* bytes) {
  if (Owner->IsEncrypted()) ScrambleBuffer(bytes, RecordSize, ScramblerKey().Content);
  std::memcpy(Data.Data, bytes, RecordSize);
  // In a deleted record the link names the next free record and has to survive. In a live one it
  // is set to the record's number, whatever the file held.
  if (!IsDeleted()) platform::PutI32(Data.Data + kRecordLinkOffset, RecordNumber);
  Dirty = false;
}

// Copies first and scrambles the copy, so the cached bytes stay readable.
void TRecord::SaveTo(uint8_t* bytes) {
  std::memcpy(bytes, Data.Data, RecordSize);
  if (Owner->IsEncrypted()) ScrambleBuffer(bytes, RecordSize, ScramblerKey().Content);
  Dirty = false;
}

bool TRecord::IsDeleted() const { return Data.Data[kRecordDeletedOffset] != 0; }

void TRecord::SetDeleted(bool deleted) {
  Data.Data[kRecordDeletedOffset] = deleted ? 1 : 0;
  Dirty = true;
}

// The link field has two uses, so it is read as a chain link only under the deleted flag. A live
// record answers 0, which is also the end of the chain.
int32_t TRecord::NextFree() const {
  return IsDeleted() ? platform::GetI32(Data.Data + kRecordLinkOffset) : 0;
}

// Call it after SetDeleted(true), as FreeRecord does: in a live record the link stands for the
// record's own number, and NextFree would answer 0.
void TRecord::SetNextFree(int32_t next) {
  platform::PutI32(Data.Data + kRecordLinkOffset, next);
  Dirty = true;
}

int32_t TRecord::RecordId() const { return platform::GetI32(Data.Data + kRecordIdOffset); }

void TRecord::SetRecordId(int32_t id) {
  platform::PutI32(Data.Data + kRecordIdOffset, id);
  Dirty = true;
}

// Dirty is left alone: LoadFrom puts the number into a live record on reading, so this change
// needs no write of its own.
void TRecord::SetRecordNumber(int32_t number) {
  RecordNumber = number;
  if (!IsDeleted()) platform::PutI32(Data.Data + kRecordLinkOffset, number);
}

// The buffer does not shrink: going from a size of 200 to 100 keeps the 256 bytes already
// allocated, and bytes of the former use stay until Clear.
void TRecord::SetSize(uint16_t size) {
  RecordSize = size;
  // The record header is always addressable, even under a corrupt size.
  Data.Resize(std::max<int64_t>(size, kRecordHeaderSize), kRecordBufferBlock);
}

// KeySize only grows here, so it is the largest size asked for so far and not that of the latest
// key.
void TRecord::SetKeySize(uint16_t size) {
  if (size <= KeySize) return;
  KeySize = size;
  Key.Resize(size, kRecordBufferBlock);
}

// Both objects keep their sizes, so the smaller one bounds the copy. Pins, recency links and the
// key are not taken over either, which lets a cached record be copied into an object outside the
// cache.
void TRecord::CopyFrom(const TRecord& other) {
  Owner = other.Owner;
  Dirty = other.Dirty;
  RecordNumber = other.RecordNumber;
  std::memcpy(Data.Data, other.Data.Data, std::min(RecordSize, other.RecordSize));
}

// Compares the record header along with the fields, so a different id, link or deleted flag counts
// too. The bytes must be unscrambled and at least RecordSize long.
bool TRecord::SameData(const uint8_t* bytes) const { return std::memcmp(Data.Data, bytes, RecordSize) == 0; }

// Takes the fields and leaves this record its own header. The size test keeps a record size below
// the header size from giving a negative length, which memcpy would take for a huge one.
void TRecord::CopyFields(const uint8_t* bytes) {
  if (RecordSize > kRecordHeaderSize)
    std::memcpy(Data.Data + kRecordHeaderSize, bytes + kRecordHeaderSize, RecordSize - kRecordHeaderSize);
  Dirty = true;
}

// ----------------------------------------------------------- TRecordStack

TRecordStack::~TRecordStack() {
  for (TRecord* record : Records) delete record;
}

// The size is asked for at each take, as the record size may have changed since the object was
// pooled. A pooled object loses its bytes, pins and list links here, so whoever gives it back need
// not tidy it.
TRecord* TRecordStack::Take() {
  const auto size = static_cast<uint16_t>(Owner->RecordSize());
  TRecord* record;
  if (Records.empty()) {
    record = new TRecord(Owner);
    record->SetSize(size);
  } else {
    record = Records.back();
    Records.pop_back();
    record->SetSize(size);
    // Set before Clear, which copies the number into the link field.
    record->RecordNumber = 0;
    record->Clear(false);
  }
  record->ClearPins();
  record->Older = record->Newer = nullptr;
  return record;
}

// Ownership passes to the stack, so the pointer must not be used afterwards. Beyond kCapacity the
// object is deleted at once, which bounds the memory the pool holds.
void TRecordStack::GiveBack(TRecord* record) {
  if (record == nullptr) return;
  if (Records.size() >= kCapacity) {
    delete record;
    return;
  }
  Records.push_back(record);
}

// -------------------------------------------------------------- TDataFile

TDataFile::TDataFile(TDataFileOwner* table) : Table(table), Clock(CurrentDateTime), RecordPool(this) {}

// CloseFile returns at once when the file is not open, so the cache is cleared here as well for
// records it would leave behind.
TDataFile::~TDataFile() {
  CloseFile();
  ClearRecordCache();
}

void TDataFile::RaiseError(uint16_t code) const {
  RaiseEngineError(code, {.database = Table->GetDatabaseName(), .table = Table->TableName});
}

// Numbers start at 1: with records of 100 bytes, record 3 lies 200 bytes into the data area. The
// product is taken in 64 bits because it can outgrow 32.
int64_t TDataFile::RecordPosition(int32_t recordNumber) const {
  return DataAreaOffset(Header.FieldCount) + static_cast<int64_t>(recordNumber - 1) * Header.RecordSize;
}

int32_t TDataFile::BlobBlockSize() const {
  return Header.BlobBlockSize == 0 ? 512 : static_cast<int32_t>(Header.BlobBlockSize);
}

// ---- open, close, create

void TDataFile::OpenFile() {
  if (IsOpen) return;
  ReadAheadRecords = 0;
  FieldDescriptors.clear();
  try {
    TFileHandler::OpenFile();
    // The header comes first: it tells how many descriptors follow and whether they are scrambled.
    ReadHeader();
    ReadAheadRecords = Header.RecordSize == 0 ? 1 : std::max<int32_t>(1, kReadAheadBytes / Header.RecordSize);
    // Checked before the descriptors are read, as the count sizes the buffer and bounds the loop
    // there.
    if (Header.FieldCount > kMaxFields) RaiseError(8961);
    ReadFieldDescriptors();
    Capacity = CacheLimit();
  } catch (...) {
    CloseFile();
    throw;
  }
}

// Flushes no records and writes no header: changed records are dropped with the cache, so
// FlushRecords and WriteHeader belong before this call if the changes are to last.
void TDataFile::CloseFile() {
  if (!IsOpen) return;
  FieldDescriptors.clear();
  ClearRecordCache();
  ReadWindowSize = 0;
  TFileHandler::CloseFile();
}

// Builds header and descriptors in memory before CreateNewFile is called. The limits are checked
// before Header is touched, so a refused field list leaves the object as it was.
void TDataFile::CreateTableFile(int16_t languageId, int16_t sortId, int16_t userMajorVersion,
                                int16_t userMinorVersion, bool encrypted, const std::string& password,
                                const std::string& description, uint16_t blobBlockSize, int32_t fieldCount,
                                std::span<const TFieldDescriptor> descriptors) {
  // A negative count becomes 0 and one larger than the span is cut to it: a count of 5 with 3
  // descriptors creates 3 fields.
  const size_t count = std::min<size_t>(std::max(fieldCount, 0), descriptors.size());
  std::vector<TFieldDescriptor> fields(descriptors.begin(), descriptors.begin() + static_cast<ptrdiff_t>(count));
  int32_t blobFields = 0;
  int64_t recordSize = kRecordHeaderSize;
  for (const TFieldDescriptor& field : fields) {
    if (field.Type == kFieldBlob && ++blobFields > kMaxBlobFields) RaiseError(9498);
    // A stored field takes one byte more than its stored size: sizes of 4 and 20 add 5 + 21 = 26
    // bytes to the record header.
    if (field.TakesRecordArea()) recordSize += field.StoredSize + 1;
  }
  // The header keeps the record size in 16 bits; a larger sum would be cut to a wrong one.
  if (recordSize > 0xFFFF) RaiseError(9477);

  TDataFileHeader header;
  header.LanguageId = languageId;
  header.SortId = sortId;
  header.UserMajorVersion = userMajorVersion;
  header.UserMinorVersion = userMinorVersion;
  header.Encrypted = encrypted ? 1 : 0;
  header.FieldCount = static_cast<uint16_t>(count);
  header.BlobFieldCount = static_cast<int16_t>(blobFields);
  header.BlobBlockSize = blobBlockSize;
  header.RecordSize = static_cast<uint16_t>(recordSize);
  header.HeaderChanged = 1;
  Header = header;
  // Header.Encrypted must be in place by now, since it decides whether password and description
  // are scrambled.
  SetTableAttributes(password, description, 0, userMajorVersion, userMinorVersion);
  FieldDescriptors = std::move(fields);
  DescriptorsChanged = true;
  ReadAheadRecords = std::max<int32_t>(1, kReadAheadBytes / Header.RecordSize);
  Capacity = CacheLimit();
  CreateNewFile();
}

// ---- structure checks

void TDataFile::CheckFormat() {
  if (Header.Format != TDataFileHeader::kFormat) RaiseError(12035);
}

// Strict check that mends no finding: it walks the descriptors in order, works out where each
// field must lie, and raises 8961 at the first structural disagreement.
void TDataFile::CheckStructure() {
  CheckFormat();
  // Language 0 skips the test, so such a table does not depend on the installed locales.
  if (Header.LanguageId != 0 &&
      !IsLocaleInstalled(MakeLocaleId(static_cast<uint16_t>(Header.LanguageId), static_cast<uint16_t>(Header.SortId))))
    RaiseError(15878);

  int64_t running = kRecordHeaderSize;
  for (size_t i = 0; i < FieldDescriptors.size(); ++i) {
    TFieldDescriptor& field = FieldDescriptors.Change(i);
    const auto position = static_cast<int32_t>(i + 1);
    field.SetStoredSizes();
    bool sound = !field.Name.empty() && field.Name.size() <= TFieldDescriptor::kNameLength &&
                 IsNameStart(static_cast<uint8_t>(field.Name[0])) && IsKnownFieldType(field.Type);
    // Looking back at earlier fields is enough to meet each pair once. Names and numbers must both
    // be unique.
    for (size_t j = 0; sound && j < i; ++j)
      sound = !SameName(FieldDescriptors[j].Name, field.Name) && FieldDescriptors[j].Number != field.Number;
    if (HasDeclaredLength(field.Type))
      sound = sound && field.Length >= 1 && field.Length <= TFieldDescriptor::kMaxDeclaredLength;
    else
      sound = sound && field.Length == 0;
    sound = sound && IsValidFieldValueText(field.MinValue, field.Type) &&
            IsValidFieldValueText(field.MaxValue, field.Type) &&
            IsValidFieldValueText(field.DefaultValue, field.Type);
    sound = sound && (field.Decimals == 0 || field.Type == kFieldBcd);
    // Auto-increment fields have a fixed offset; the others follow one another. Stored sizes of 4
    // and 20 put the first field at the record header's end, the second 5 bytes after it and a
    // third 26 bytes after it.
    const int64_t offset = field.IsAutoIncrement() ? TFieldDescriptor::kAutoIncrementOffset : running;
    sound = sound && field.Offset == offset && field.Number == position;
    if (!sound) RaiseError(8961);
    if (field.TakesRecordArea()) running += StoredFieldSize(field.Type, field.Length) + 1;
  }
  // Getting past this also rules out a record size of 0 for the divisions below.
  if (Header.RecordSize != running) RaiseError(8961);

  // The counts are checked against the file even when it holds no record:
  // they size bitmaps and bound loops.
  const int64_t dataStart = DataAreaOffset(Header.FieldCount);
  const int64_t area = std::max<int64_t>(GetSize() - dataStart, 0);
  const int64_t count = area / Header.RecordSize;
  // One record past the header's count is an append cut short before its
  // header was written: nothing refers to it and the next append at the
  // end writes over it.
  const bool tornAppend = count > 0 && Header.NextPhysicalRecord == count;
  // With 100-byte records and 300 bytes of data, count is 3, so NextPhysicalRecord has to be 4, or
  // 3 after a torn append. FirstFree may then be 0, for an empty chain, up to 3.
  if (area % Header.RecordSize != 0 || (Header.NextPhysicalRecord != count + 1 && !tornAppend) ||
      Header.FirstFree < 0 || Header.FirstFree > count)
    RaiseError(8961);
}

// The smaller of the header's count and what the file holds, with a partial last record counted:
// 250 bytes of 100-byte records hold 3, so a header count of 5 gives 3. A record size of 0 gives
// 0.
int32_t TDataFile::ReadableRecordCount() {
  const int64_t recordSize = Header.RecordSize;
  const int64_t area = GetSize() - DataAreaOffset(Header.FieldCount);
  const int64_t held = recordSize > 0 && area > 0 ? (area + recordSize - 1) / recordSize : 0;
  return static_cast<int32_t>(std::min<int64_t>(PhysicalRecordCount(), held));
}

// ---- header

void TDataFile::ReadHeader() {
  uint8_t bytes[TDataFileHeader::kSize];
  {
    TFileLockGuard guard(*this);
    SeekTo(0, 0);
    ReadBytes(bytes, sizeof bytes, false);
  }
  Header = TDataFileHeader::DecodeFrom(bytes);
  // The header in memory now matches the file, whatever flag value was stored there.
  Header.HeaderChanged = 0;
}

// A write by another process shows as a different ChangeCounter, as WriteHeader moves it each
// time. On true the whole header was replaced, so changes held only in memory are gone; on false
// nothing was touched.
bool TDataFile::RefreshHeader() {
  uint8_t bytes[TDataFileHeader::kSize];
  {
    TFileLockGuard guard(*this);
    SeekTo(0, 0);
    ReadBytes(bytes, sizeof bytes, false);
  }
  TDataFileHeader header = TDataFileHeader::DecodeFrom(bytes);
  if (header.ChangeCounter == Header.ChangeCounter) return false;
  header.HeaderChanged = 0;
  Header = header;
  return true;
}

// The counter moves with forced writes too, so RefreshHeader in other processes notices them.
// HeaderChanged is reset after the write, so a failed one leaves the header still due.
bool TDataFile::WriteHeader(bool force) {
  if (!force && Header.HeaderChanged == 0) return false;
  Header.ChangeCounter = Incremented(Header.ChangeCounter);
  Header.EngineVersion = TDataFileHeader::kEngineVersion;
  Header.LastUpdate = Clock() - TDataFileHeader::kUpdateTimeBias;
  uint8_t bytes[TDataFileHeader::kSize];
  Header.EncodeTo(bytes);
  {
    TFileLockGuard guard(*this);
    SeekTo(0, 0);
    WriteBytes(bytes, sizeof bytes);
  }
  Table->WrittenSinceOpen = true;
  Header.HeaderChanged = 0;
  return true;
}

// Records a change without writing it: other processes see it after the next WriteHeader, which
// moves the counter once more.
void TDataFile::TouchHeader() {
  Header.ChangeCounter = Incremented(Header.ChangeCounter);
  Header.HeaderChanged = 1;
  Table->WrittenSinceOpen = true;
}

void TDataFile::GetHeader(uint8_t* out) { Header.EncodeTo(out); }

// Needs the current Header for the count and the scrambling. The descriptors are read and
// unscrambled as one block, the way WriteFieldDescriptors stores them. With no fields the read is
// skipped.
void TDataFile::ReadFieldDescriptors() {
  const int64_t bytes = static_cast<int64_t>(Header.FieldCount) * TFieldDescriptor::kSize;
  ReadBuffer.Resize(bytes, kFileBufferBlock);
  if (bytes > 0) {
    TFileLockGuard guard(*this);
    SeekTo(0, TDataFileHeader::kSize);
    ReadBytes(ReadBuffer.Data, bytes, false);
  }
  if (IsEncrypted() && bytes > 0) ScrambleBuffer(ReadBuffer.Data, static_cast<uint32_t>(bytes), ScramblerKey().Content);
  FieldDescriptors.clear();
  for (int32_t i = 0; i < Header.FieldCount; ++i)
    FieldDescriptors.push_back(TFieldDescriptor::DecodeFrom(ReadBuffer.Data + i * TFieldDescriptor::kSize));
  DescriptorsChanged = false;
}

// False means there was nothing to write. One changed descriptor rewrites the entire block, which
// is scrambled as a whole.
bool TDataFile::WriteFieldDescriptors() {
  if (!DescriptorsChanged) return false;
  const int64_t bytes = static_cast<int64_t>(FieldDescriptors.size()) * TFieldDescriptor::kSize;
  WriteBuffer.Resize(bytes, kFileBufferBlock);
  for (size_t i = 0; i < FieldDescriptors.size(); ++i)
    FieldDescriptors[i].EncodeTo(WriteBuffer.Data + i * TFieldDescriptor::kSize);
  if (IsEncrypted() && bytes > 0) ScrambleBuffer(WriteBuffer.Data, static_cast<uint32_t>(bytes), ScramblerKey().Content);
  if (bytes > 0) {
    TFileLockGuard guard(*this);
    SeekTo(0, TDataFileHeader::kSize);
    WriteBytes(WriteBuffer.Data, bytes);
  }
  FlushIfForced();
  DescriptorsChanged = false;
  return true;
}

void TDataFile::TruncateAt(int64_t size) {
  const uint8_t none = 0;
  {
    TFileLockGuard guard(*this);
    SeekTo(0, size);
    // A write of zero bytes at the new end is how the file is cut there.
    WriteBytes(&none, 0);
  }
  Table->WrittenSinceOpen = true;
  FlushIfForced();
}

void TDataFile::FlushIfForced() {
  if (Table->SessionSettings().ForceBufferFlush) FlushFile();
}

// Cuts the file back to header and descriptors and resets the values that describe records. The
// header is just marked changed, so WriteHeader has to follow, and records still cached are left
// to the caller.
void TDataFile::EmptyRecords() {
  TruncateAt(DataAreaOffset(Header.FieldCount));
  // The counter goes on rather than back to 0, so that another process
  // holding the old value cannot mistake the emptied file for its own.
  Header.ChangeCounter = Incremented(Header.ChangeCounter);
  Header.FirstFree = 0;
  Header.NextPhysicalRecord = 1;
  Header.LastRecordId = 0;
  Header.HeaderChanged = 1;
}

// Texts are cut before they are scrambled, while the bytes are still characters. A table without
// encryption stores the description as it is and drops a password given for it.
void TDataFile::SetTableAttributes(const std::string& password, const std::string& description, int32_t lastRecordId,
                                   int16_t userMajorVersion, int16_t userMinorVersion) {
  const std::string text = CutText(description, TDataFileHeader::kDescriptionLength);
  if (IsEncrypted()) {
    const TScramblerKeyPair key = ScramblerKey().Password;
    Header.Password = Scrambled(CutText(password, TDataFileHeader::kPasswordLength), key);
    Header.Description = Scrambled(text, key);
  } else {
    Header.Password.clear();
    Header.Description = text;
  }
  Header.LastRecordId = lastRecordId;
  Header.UserMajorVersion = userMajorVersion;
  Header.UserMinorVersion = userMinorVersion;
  Header.HeaderChanged = 1;
}

// Unscrambles a copy, so Header keeps the stored form. Without encryption the answer is an empty
// string.
std::string TDataFile::GetPassword() {
  return IsEncrypted() ? Scrambled(Header.Password, ScramblerKey().Password) : std::string();
}

std::string TDataFile::GetDescription() {
  return IsEncrypted() ? Scrambled(Header.Description, ScramblerKey().Password) : Header.Description;
}

// ---- field descriptors

void TFieldDescriptorList::Touch() {
  // One counter serves the lists of the whole process, so touches of different lists get different
  // stamps as well. Relaxed order is enough, since nothing but a distinct number is asked of it.
  // The first stamp given is 1.
  static std::atomic<uint64_t> last{0};
  stamp_ = last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Positions start at 1. One out of range gives a default descriptor, not an error.
TFieldDescriptor TDataFile::GetFieldDescriptor(int32_t position) {
  if (position < 1 || position > static_cast<int32_t>(FieldDescriptors.size())) return {};
  return FieldDescriptors[position - 1];
}

// Number is what the descriptor says, which need not match its place in a damaged table. Position
// is filled in on the copy, not in the list; on false, out is left as it was.
bool TDataFile::FindFieldByNumber(int32_t number, TFieldDescriptor& out) {
  for (size_t i = 0; i < FieldDescriptors.size(); ++i) {
    if (FieldDescriptors[i].Number != number) continue;
    out = FieldDescriptors[i];
    out.Position = static_cast<uint16_t>(i + 1);
    return true;
  }
  return false;
}

bool TDataFile::FindFieldByName(const std::string& name, TFieldDescriptor& out) {
  const int32_t position = FieldPositionByName(name);
  if (position == 0) return false;
  out = FieldDescriptors[position - 1];
  out.Position = static_cast<uint16_t>(position);
  return true;
}

// 0 means not found. Case is ignored, but blanks count, unlike in SameName, and the first of
// several matches wins.
int32_t TDataFile::FieldPositionByName(const std::string& name) {
  const std::string wanted = UpperName(name);
  for (size_t i = 0; i < FieldDescriptors.size(); ++i)
    if (UpperName(FieldDescriptors[i].Name) == wanted) return static_cast<int32_t>(i + 1);
  return 0;
}

// Takes over what leaves the record layout alone; type, length, decimals and offset stay as they
// are, since the stored records depend on them. Texts are cut to the room a descriptor has, and a
// position out of range is ignored.
void TDataFile::UpdateFieldDescriptor(int32_t position, const TFieldDescriptor& descriptor) {
  if (position < 1 || position > static_cast<int32_t>(FieldDescriptors.size())) return;
  TFieldDescriptor& field = FieldDescriptors.Change(static_cast<size_t>(position - 1));
  field.Number = descriptor.Number;
  field.Name = CutText(descriptor.Name, TFieldDescriptor::kNameLength);
  field.Subtype = descriptor.Subtype;
  field.Description = CutText(descriptor.Description, TFieldDescriptor::kDescriptionLength);
  field.Required = descriptor.Required;
  field.MinValue = CutText(descriptor.MinValue, TFieldDescriptor::kValueTextLength);
  field.MaxValue = CutText(descriptor.MaxValue, TFieldDescriptor::kValueTextLength);
  field.DefaultValue = CutText(descriptor.DefaultValue, TFieldDescriptor::kValueTextLength);
  DescriptorsChanged = true;
}

// ---- counters

int32_t TDataFile::NextRecordId() {
  // The step from INT32_MAX gives 1 instead of overflowing, so ids can repeat after a full round.
  if (Header.LastRecordId == INT32_MAX) Header.LastRecordId = 0;
  ++Header.LastRecordId;
  Header.HeaderChanged = 1;
  return Header.LastRecordId;
}

// An id that stays the same does not mark the header, which spares a write.
void TDataFile::SetLastRecordId(int32_t id) {
  if (Header.LastRecordId == id) return;
  Header.LastRecordId = id;
  Header.HeaderChanged = 1;
}

int32_t TDataFile::NextBlobRevision() {
  if (Header.LastBlobRevision == INT32_MAX) Header.LastBlobRevision = 0;
  ++Header.LastBlobRevision;
  Header.HeaderChanged = 1;
  return Header.LastBlobRevision;
}

// ---- the record cache

void TDataFile::LinkNewest(TRecord* record) {
  record->Newer = nullptr;
  record->Older = MruNewest;
  if (MruNewest != nullptr) MruNewest->Newer = record;
  MruNewest = record;
  // The list was empty, so the record is both its newest and its oldest.
  if (MruOldest == nullptr) MruOldest = record;
}

// Neighbours and list ends take over the record's links before these are cleared. With A, B, C
// from oldest to newest, removing C makes B the newest.
void TDataFile::Unlink(TRecord* record) {
  if (record->Older != nullptr) record->Older->Newer = record->Newer;
  if (record->Newer != nullptr) record->Newer->Older = record->Older;
  if (MruNewest == record) MruNewest = record->Older;
  if (MruOldest == record) MruOldest = record->Newer;
  record->Older = record->Newer = nullptr;
}

void TDataFile::MoveToNewest(TRecord* record) {
  if (MruNewest == record) return;
  Unlink(record);
  LinkNewest(record);
}

TRecord* TDataFile::FindCached(int32_t recordNumber) {
  // Cursors mostly come back to what they just touched.
  TRecord* record = MruNewest;
  for (int i = 0; i < 4 && record != nullptr; ++i, record = record->Older)
    if (record->RecordNumber == recordNumber) return record;
  return FindCachedRecord(recordNumber);
}

TRecord* TDataFile::FindCachedRecord(int32_t recordNumber) {
  const auto it = Cache.find(recordNumber);
  return it == Cache.end() ? nullptr : it->second;
}

// Reuses the map node kept by RemoveCached, so a full cache swaps records without allocating a
// node. If the number is already cached, the old entry stays and the node is kept for next time.
void TDataFile::InsertCached(TRecord* record) {
  if (SpareNode.empty()) {
    Cache.emplace(record->RecordNumber, record);
    return;
  }
  SpareNode.key() = record->RecordNumber;
  SpareNode.mapped() = record;
  auto placed = Cache.insert(std::move(SpareNode));
  if (!placed.inserted) SpareNode = std::move(placed.node);
}

void TDataFile::RemoveCached(TRecord* record) {
  // The lookup goes by RecordNumber, so a record has to be removed before it is renumbered;
  // TakeSlot keeps to that order. Another object under the number means the cache contradicts
  // itself.
  const auto it = Cache.find(record->RecordNumber);
  if (it == Cache.end() || it->second != record) RaiseError(8962);
  // The node is kept for the next record cached, which mostly follows.
  SpareNode = Cache.extract(it);
}

// Searches from the oldest, passing over changed records, which would be lost, and pinned ones,
// which a caller is using. Null means none can be given up as things stand.
TRecord* TDataFile::RecyclableRecord() {
  for (TRecord* record = MruOldest; record != nullptr; record = record->Newer)
    if (!record->Dirty && record->PinCount == 0) return record;
  return nullptr;
}

// A byte budget in the settings wins: 1,000,000 bytes with 200-byte records allow 5,000, and at
// least 1 is granted. Without it the limit can be 0, when a record is larger than DataBufferSize;
// TakeSlot then raises Capacity.
int32_t TDataFile::CacheLimit() {
  const TDataFileSettings settings = Table->SessionSettings();
  if (settings.RecordCacheBytes > 0)
    return std::max<int32_t>(1, settings.RecordCacheBytes / std::max<int32_t>(1, Header.RecordSize));
  if (Header.RecordSize == 0) return settings.MaxDataRecords;
  return std::min(settings.DataBufferSize / static_cast<int32_t>(Header.RecordSize), settings.MaxDataRecords);
}

// A cache slot for the record number, at the newest end of the recency
// list but not yet in Cache. While the transaction lock is held, changed
// records are written to make room only into a journal: a rollback must be
// able to drop them, so without one the cache grows instead.
TRecord* TDataFile::TakeSlot(int32_t recordNumber) {
  TRecord* record = nullptr;
  if (static_cast<int32_t>(Cache.size()) < Capacity) {
    record = RecordPool.Take();
  } else {
    record = RecyclableRecord();
    if (record == nullptr && (!Table->TransactionLocked || Journal != nullptr)) {
      // Flushing makes changed, unpinned records clean, so the second search can succeed where the
      // first did not.
      FlushRecords();
      record = RecyclableRecord();
    }
    if (record != nullptr) {
      RemoveCached(record);
      Unlink(record);
    } else {
      // No record could be given up, so the cache outgrows its limit; ApplyCacheLimits can bring
      // it down again.
      Capacity += kCacheGrowth;
      record = RecordPool.Take();
    }
  }
  LinkNewest(record);
  // Set before Clear, which writes the number into the link field. The caller enters the record in
  // Cache.
  record->RecordNumber = recordNumber;
  record->Clear(false);
  return record;
}

// False when no record can be given up, which ends the loop in ApplyCacheLimits instead of letting
// it spin.
bool TDataFile::EvictOne() {
  TRecord* record = RecyclableRecord();
  if (record == nullptr && (!Table->TransactionLocked || Journal != nullptr)) {
    FlushRecords();
    record = RecyclableRecord();
  }
  if (record == nullptr) return false;
  Unlink(record);
  RemoveCached(record);
  RecordPool.GiveBack(record);
  return true;
}

void TDataFile::ApplyCacheLimits() {
  const int32_t limit = CacheLimit();
  while (static_cast<int32_t>(Cache.size()) > limit && EvictOne()) {
  }
  // If 115 records remain under a limit of 100, Capacity becomes 115 and not less than what is
  // held.
  Capacity = std::max(static_cast<int32_t>(Cache.size()), limit);
}

// Writes nothing and ignores pins, so changed records must be flushed before and no caller may
// still hold a pointer. The links inside the records go stale here; Take resets them.
void TDataFile::ClearRecordCache() {
  for (const auto& [number, record] : Cache) RecordPool.GiveBack(record);
  Cache.clear();
  MruNewest = MruOldest = nullptr;
}

// For records used outside the cache. They come from the same pool, neither pinned nor linked, and
// go back through FreeRecordObject, not ReleaseRecord.
TRecord* TDataFile::NewRecordObject() { return RecordPool.Take(); }

void TDataFile::FreeRecordObject(TRecord* record) { RecordPool.GiveBack(record); }

// Reads neighbouring records in one go and files them in the cache. A cached record that is
// changed or pinned keeps its bytes. Records the chooser will not visit are skipped, apart from
// the requested one.
void TDataFile::ReadRun(int32_t first, int32_t count, int32_t direction, int32_t requested,
                        TDataFileCursor* chooser) {
  const int64_t recordSize = Header.RecordSize;
  const int64_t bytes = count * recordSize;
  ReadBuffer.Resize(bytes, kFileBufferBlock);
  ReadWindowPosition = RecordPosition(first);
  // While the window is open, FlushRecords leaves changed records inside it unwritten. TakeSlot
  // may flush in the middle of the run, and a record made clean that way would then be overwritten
  // with the older image in ReadBuffer.
  ReadWindowSize = bytes;
  // Closes the window on leaving, also when a read or a slot raises.
  struct TWindowReset {
    int64_t& Size;
    ~TWindowReset() { Size = 0; }
  } windowReset{ReadWindowSize};

  // Records appended in the cache may not be on disk yet; a short read is
  // expected only where no other process can have shortened the file.
  const bool acceptShort = (Exclusive || Table->TransactionLocked) && Table->WrittenSinceOpen;
  int64_t got = 0;
  if (bytes > 0) {
    TFileLockGuard guard(*this);
    SeekTo(0, ReadWindowPosition);
    got = ReadBytes(ReadBuffer.Data, bytes, acceptShort);
  }
  // A record read in part is not used: 250 bytes of 100-byte records give 2.
  const int32_t whole = recordSize == 0 ? 0 : static_cast<int32_t>(got / recordSize);

  auto load = [&](int32_t i) {
    const int32_t number = first + i;
    if (chooser != nullptr && number != requested && !chooser->WillVisit(number)) return;
    uint8_t* image = ReadBuffer.Data + i * recordSize;
    TRecord* record = FindCachedRecord(number);
    if (record != nullptr) {
      if (!record->Dirty && record->PinCount == 0) record->LoadFrom(image);
      return;
    }
    // The slot enters Cache after its bytes are loaded, so a failure in between leaves no empty
    // record to be found under this number.
    record = TakeSlot(number);
    record->LoadFrom(image);
    InsertCached(record);
  };
  // The requested record is handled last, so it ends as the newest.
  if (direction == kReadForward) {
    // Records 10 to 13 are loaded as 13, 12, 11, 10. In a cache smaller than the run, later ones
    // may reuse the slots of earlier ones, so the last loaded is the one sure to stay.
    for (int32_t i = whole - 1; i >= 0; --i) load(i);
  } else {
    for (int32_t i = 0; i < whole; ++i) load(i);
  }
}

// Hands out a record in one of three ways: the number right after the last record appends, a
// cached record is returned, and another is read from the file, with neighbours if allowed. On
// true the record is pinned and must go through ReleaseRecord. False, with a null record, comes
// when the cursor's LockForReadAndSync answers true before a read.
bool TDataFile::GetRecord(TDataFileCursor* cursor, int32_t recordNumber, bool readAheadAllowed,
                          bool useCursorReadAhead, int32_t direction, TRecord*& record) {
  record = nullptr;
  if (recordNumber <= 0) RaiseError(8962);

  if (recordNumber == Header.NextPhysicalRecord) {
    // The end of the new record has to fit in the file, so its full number is multiplied here,
    // where RecordPosition uses one less.
    if (recordNumber > kMaxRecordNumber ||
        DataAreaOffset(Header.FieldCount) + static_cast<int64_t>(recordNumber) * Header.RecordSize > kMaxFileSize)
      RaiseError(9479);
    TRecord* slot = FindCachedRecord(recordNumber);
    // A slot may still be cached under this number; it is emptied so that no old bytes show in the
    // new record.
    if (slot != nullptr) {
      MoveToNewest(slot);
      slot->Clear(false);
    } else {
      slot = TakeSlot(recordNumber);
      InsertCached(slot);
    }
    slot->Pin();
    // Moved on once the slot is in hand, so a failure to get one leaves the count as it was.
    // Nothing is on disk yet: the caller fills the record, and later flushes write it.
    Header.NextPhysicalRecord = Incremented(Header.NextPhysicalRecord);
    Header.HeaderChanged = 1;
    record = slot;
    return true;
  }

  if (TRecord* cached = FindCached(recordNumber); cached != nullptr) {
    MoveToNewest(cached);
    cached->Pin();
    record = cached;
    return true;
  }

  if (cursor != nullptr && !Table->SessionSettings().StrictChangeDetection && cursor->LockForReadAndSync())
    return false;

  int32_t count = 1;
  if (readAheadAllowed) {
    // Without a cursor's count, a forward run stops at the last record: with NextPhysicalRecord
    // 11, record 8 brings at most 3, namely 8, 9 and 10.
    if (useCursorReadAhead && cursor != nullptr)
      count = cursor->CountConsecutive(ReadAheadRecords, direction);
    else if (direction == kReadForward)
      count = std::min(ReadAheadRecords, Header.NextPhysicalRecord - recordNumber);
    else
      count = ReadAheadRecords;
    // A backward run never reaches in front of the first record.
    if (direction != kReadForward) count = std::min(count, recordNumber);
    count = std::max(count, 1);
  }
  // A run is read from its lowest number: backward from record 10 with a count of 4 it starts at
  // 7.
  const int32_t first = direction == kReadForward ? recordNumber : recordNumber - count + 1;
  ReadRun(first, count, direction, recordNumber, useCursorReadAhead ? cursor : nullptr);

  TRecord* loaded = FindCachedRecord(recordNumber);
  // The file ended before the requested record was complete, so ReadRun had no whole image to
  // load.
  if (loaded == nullptr) RaiseError(8962);
  loaded->Pin();
  record = loaded;
  return true;
}

// Visits the wanted records in rising order through reads of whole runs, adding none to the cache.
// Deleted records are passed too, so visit has to look at the flag; its bytes are unscrambled and
// valid during the call alone. False can come after some records were visited, so the caller must
// be able to discard or repeat that work.
bool TDataFile::ScanRecords(TDataFileCursor* cursor, int32_t first, int32_t last,
                            const std::function<bool(int32_t)>& wanted,
                            const std::function<void(int32_t, const uint8_t*)>& visit) {
  const int64_t recordSize = Header.RecordSize;
  first = std::max(first, 1);
  // Beyond the last record only an append could be asked for.
  last = std::min(last, PhysicalRecordCount());
  if (recordSize == 0 || first > last) return true;
  const auto runLimit = static_cast<int32_t>(std::max<int64_t>(1, kScanBytes / recordSize));
  const bool encrypted = IsEncrypted();
  // Each record of a run: 0 not wanted, 1 wanted as read, 2 wanted and
  // already taken from the cache.
  std::vector<uint8_t> state;
  // Separate from ReadBuffer, which a visit that calls GetRecord could overwrite.
  std::vector<uint8_t> buffer;
  for (int32_t start = first; start <= last;) {
    while (start <= last && !wanted(start)) ++start;
    if (start > last) break;
    // From record 10 with a limit of 100 the run ends at 109, or at last if that comes first. The
    // sum is taken in 64 bits so that it cannot overflow.
    int32_t end = static_cast<int32_t>(std::min<int64_t>(last, int64_t{start} + runLimit - 1));
    state.assign(static_cast<size_t>(end - start + 1), 0);
    int32_t lastWanted = start;
    state[0] = 1;
    // If 10, 12 and 15 are wanted, the read covers 10 to 15 with 11, 13 and 14 marked 0. Numbers
    // after the last wanted one are asked about again for the next run, so wanted must answer the
    // same each time.
    for (int32_t r = start + 1; r <= end; ++r)
      if (wanted(r)) {
        state[static_cast<size_t>(r - start)] = 1;
        lastWanted = r;
      }
    end = lastWanted;
    const int32_t count = end - start + 1;

    // A run is a cache miss: the same check of the table as GetRecord's.
    if (cursor != nullptr && !Table->SessionSettings().StrictChangeDetection && cursor->LockForReadAndSync())
      return false;
    const int64_t bytes = count * recordSize;
    buffer.resize(static_cast<size_t>(bytes));
    const bool acceptShort = (Exclusive || Table->TransactionLocked) && Table->WrittenSinceOpen;
    int64_t got = 0;
    {
      TFileLockGuard guard(*this);
      SeekTo(0, RecordPosition(start));
      got = ReadBytes(buffer.data(), bytes, acceptShort);
    }
    const auto whole = static_cast<int32_t>(got / recordSize);

    // What the cache holds changed, pinned or not yet written stands over
    // the file's bytes; a clean record is refreshed from the file as a
    // read-ahead would refresh it.
    for (int32_t number = start; number <= end; ++number) {
      TRecord* record = FindCachedRecord(number);
      if (record == nullptr) continue;
      const int32_t i = number - start;
      uint8_t* image = buffer.data() + i * recordSize;
      // The test on whole keeps out images the file did not deliver; a record appended but not yet
      // written is then served from the cache alone.
      if (i < whole && !record->Dirty && record->PinCount == 0) record->LoadFrom(image);
      // Puts the unscrambled cached bytes in place of the image. State 2 keeps them from going
      // through ScrambleBuffer below, which would garble them.
      std::memcpy(image, record->DataPointer(), static_cast<size_t>(recordSize));
      if (state[static_cast<size_t>(i)] != 0) state[static_cast<size_t>(i)] = 2;
    }
    // Visits begin after the whole run is overlaid, so a visit that changes or evicts cached
    // records does not alter the images still to come.
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t how = state[static_cast<size_t>(i)];
      if (how == 0) continue;
      uint8_t* image = buffer.data() + i * recordSize;
      if (how == 1) {
        // Wanted, not cached and not complete in the file: there are no bytes to show for it.
        if (i >= whole) RaiseError(8962);
        if (encrypted) ScrambleBuffer(image, static_cast<uint32_t>(recordSize), ScramblerKey().Content);
        // The same step as in LoadFrom, so visit sees a live record's link as a cached record
        // would hold it.
        if (image[kRecordDeletedOffset] == 0) platform::PutI32(image + kRecordLinkOffset, start + i);
      }
      visit(start + i, image);
    }
    start = end + 1;
  }
  return true;
}

void TDataFile::ReleaseRecord(TRecord* record) {
  if (record != nullptr) record->Unpin();
}

// An answer equal to NextPhysicalRecord means append. Where IsPrimaryIndexInternal holds, the free
// chain is not followed and the file grows instead.
int32_t TDataFile::FirstFreeRecord() {
  if (Header.FirstFree == 0 || Table->IsPrimaryIndexInternal()) return Header.NextPhysicalRecord;
  return Header.FirstFree;
}

// Takes the head of the free chain, or appends. With FirstFree 7, record 7 linked to 3 and 3
// linked to 0, three calls give 7, 3 and a new record. A reused record comes back pinned, still
// flagged deleted and with its old fields, so the caller has to set it up.
bool TDataFile::AllocateRecord(TDataFileCursor* cursor, TRecord*& record) {
  const int32_t number = FirstFreeRecord();
  const bool appended = number == Header.NextPhysicalRecord;
  if (number < 1 || number > Header.NextPhysicalRecord) RaiseError(8962);
  if (!GetRecord(cursor, number, false, false, kReadForward, record)) return false;
  if (!appended) {
    // A free chain that names a live record, itself or a slot beyond the
    // file would hand out a record in use: the table is damaged.
    const int32_t next = record->NextFree();
    if (!record->IsDeleted() || next < 0 || next >= Header.NextPhysicalRecord || next == number) {
      // The pin taken by GetRecord is given back before raising, or the record could not be
      // evicted later.
      ReleaseRecord(record);
      record = nullptr;
      RaiseError(8962);
    }
  }
  // Read while the deleted flag is still set, since NextFree answers 0 without it.
  Header.FirstFree = record->NextFree();
  Header.HeaderChanged = 1;
  return true;
}

// Puts the record at the head of the free chain: freeing 5 while FirstFree is 7 links 5 to 7 and
// makes 5 the first. The flag is set first because the link counts as a chain link only in a
// deleted record.
void TDataFile::FreeRecord(TRecord* record) {
  record->SetDeleted(true);
  const int32_t first = FirstFreeRecord();
  // FirstFreeRecord answers with the append position when there is no chain to follow; the end of
  // a chain is stored as 0.
  record->SetNextFree(first == Header.NextPhysicalRecord ? 0 : first);
  Header.FirstFree = record->RecordNumber;
  Header.HeaderChanged = 1;
}

// Writes changed, unpinned records and tells whether there were any to write. Pinned ones wait, as
// their holder may be in the middle of a change. The header is not written here.
bool TDataFile::FlushRecords() {
  const int64_t recordSize = Header.RecordSize;
  FlushList.clear();
  for (const auto& [number, record] : Cache) {
    if (!record->Dirty || record->PinCount != 0) continue;
    const int64_t position = RecordPosition(record->RecordNumber);
    // True if the record overlaps the run being read. With a window of 400 bytes at 1,000 and
    // 100-byte records, one at 1,300 overlaps and one at 1,400 does not.
    const bool inWindow = ReadWindowSize > 0 && position < ReadWindowPosition + ReadWindowSize &&
                          ReadWindowPosition < position + recordSize;
    if (!inWindow) FlushList.push_back(record);
  }
  if (FlushList.empty()) return false;
  // Written in record order, so neighbours go out in one write.
  std::sort(FlushList.begin(), FlushList.end(),
            [](const TRecord* a, const TRecord* b) { return a->RecordNumber < b->RecordNumber; });

  size_t start = 0;
  // Numbers 4, 5, 6 and 9 go out as two writes: 4 to 6, then 9.
  while (start < FlushList.size()) {
    size_t end = start + 1;
    while (end < FlushList.size() && FlushList[end]->RecordNumber == FlushList[end - 1]->RecordNumber + 1) ++end;
    const int64_t bytes = static_cast<int64_t>(end - start) * recordSize;
    WriteBuffer.Resize(bytes, kFileBufferBlock);
    for (size_t i = start; i < end; ++i) FlushList[i]->SaveTo(WriteBuffer.Data + (i - start) * recordSize);
    {
      TFileLockGuard guard(*this);
      SeekTo(0, RecordPosition(FlushList[start]->RecordNumber));
      WriteBytes(WriteBuffer.Data, bytes);
    }
    Table->WrittenSinceOpen = true;
    start = end;
  }
  FlushList.clear();
  return true;
}

// ---- locks

bool TDataFile::LockRecord(int32_t recordNumber) { return LockBytes(true, 1, kRecordLockBase - recordNumber); }

// Lock bytes count down from kRecordLockBase, with record 1 just below it. The sum must stay the
// same as in LockRecord, or a different byte would be released.
bool TDataFile::UnlockRecord(int32_t recordNumber) { return LockBytes(false, 1, kRecordLockBase - recordNumber); }

bool TDataFile::UnlockAllRecords() { return LockBytes(false, kRecordLockSpan, kRecordLockFirst); }

// No wait follows the last attempt: 3 attempts sleep twice. With fewer than 1 attempt the lock is
// not tried and the answer is false.
bool TDataFile::LockWrite() {
  for (int32_t attempt = 1; attempt <= WriteLockAttempts; ++attempt) {
    if (LockBytes(true, 1, kWriteLockByte)) return true;
    if (attempt < WriteLockAttempts) SleepMilliseconds(WriteLockWaitTime);
  }
  return false;
}

bool TDataFile::UnlockWrite() { return LockBytes(false, 1, kWriteLockByte); }

// A retry count of 3 allows 4 tries with 3 waits. afterFailure runs after each failed try, the
// last included, while beforeRetry runs only when another try follows; either may be empty.
bool LockRecordWithRetries(TDataFile& file, int32_t recordNumber, const TDataFileSettings& settings,
                           const std::function<void()>& afterFailure, const std::function<void()>& beforeRetry) {
  for (int32_t failures = 0;;) {
    if (file.LockRecord(recordNumber)) return true;
    if (afterFailure) afterFailure();
    if (++failures > settings.LockRetryCount) return false;
    SleepMilliseconds(settings.LockWaitTime);
    if (beforeRetry) beforeRetry();
  }
}

// ---- verify and repair

void TDataFile::SortRecords(int32_t sortFieldCount, std::span<const TFieldDescriptor> sortFields, int32_t limit,
                            TSortRecordsProc filter, bool filterSet, TSortRecordsProc finish, bool finishSet,
                            TSortRecordsProc group, bool groupSet, TDataQuery* query, bool distinct,
                            bool caseInsensitive) {
  TRecordSort sort(*this);
  sort.SortRecords(sortFieldCount, sortFields, limit, filter, filterSet, finish, finishSet, group, groupSet, query,
                   distinct, caseInsensitive);
}

// Decides whether the descriptors can guide a repair: types must be known, declared lengths not
// zero, and the record size they add up to must be borne out by the header or the file size. It
// changes nothing.
bool TDataFile::StructureAgrees() {
  int64_t running = kRecordHeaderSize;
  int32_t blobFields = 0;
  for (const TFieldDescriptor& field : FieldDescriptors) {
    if (!IsKnownFieldType(field.Type)) return false;
    uint8_t length = field.Length;
    if (HasDeclaredLength(field.Type)) {
      if (length == 0) return false;
      // Cut the same way VerifyHeader mends it, so running is the record size a repair would
      // arrive at.
      length = std::min<uint8_t>(length, TFieldDescriptor::kMaxDeclaredLength);
    } else {
      length = 0;
    }
    if (field.TakesRecordArea()) running += StoredFieldSize(field.Type, length) + 1;
    if (field.Type == kFieldBlob) ++blobFields;
  }
  // Without records nothing can be lost by taking the descriptors' word.
  const int64_t area = GetSize() - DataAreaOffset(Header.FieldCount);
  if (Header.NextPhysicalRecord == 1 && area == 0) return true;
  // A blob count that the types do not give may mean a changed type byte
  // that leaves every size as it was.
  if (Header.BlobFieldCount != blobFields) return false;
  // If the header says 120 and the descriptors give 110, the last test accepts the descriptors
  // when NextPhysicalRecord is 11 and the data area is exactly 1,100 bytes.
  if (Header.RecordSize == running) return true;
  // Either the record size or a descriptor is damaged; only records that
  // fill the file exactly at the size the descriptors give tell which.
  return Header.NextPhysicalRecord > 1 && area == (int64_t{Header.NextPhysicalRecord} - 1) * running;
}

// Logs each breach of the layout rules and, unless only verifying, mends what it can. The answer
// is false if anything was logged, mended or not, so it takes a second run to report a mended
// table as sound.
bool TDataFile::VerifyHeader(TDataFileCursor* cursor, bool verifyOnly) {
  // Mending a structure that disagrees with itself would lay the records
  // out anew on a guess; such a table is reported and left as it is.
  StructureUntrusted = !StructureAgrees();
  // Becomes true when a wrong offset or record size is found and left in place.
  LayoutUnmended = false;
  const bool mend = !verifyOnly && !StructureUntrusted;
  bool sound = true;
  auto log = [&](const std::string& line) {
    sound = false;
    if (cursor != nullptr) cursor->DoLog(line);
  };
  // A plain check adds no ending. In a repair run a finding is reported as fixed if it can be
  // mended and mending is on, else as beyond repair.
  auto ending = [&](bool fixable) { return verifyOnly ? "" : fixable && mend ? kErrorFixed : kCannotBeFixed; };
  auto fieldLine = [&](const std::string& base, bool fixable) { return base + kInHeader + ending(fixable); };
  auto lengthLine = [&](const std::string& base, int length, bool fixable) {
    return base + kInHeader + " (" + std::to_string(length) + ")" + ending(fixable);
  };
  auto fileLine = [&](const std::string& base) { return base + ending(true); };

  // Field repairs go into a copy, which replaces the list at the end if mending is on. The name
  // checks build on one another, each seeing the name the one before it left.
  std::vector<TFieldDescriptor> fields = FieldDescriptors.All();
  int64_t running = kRecordHeaderSize;
  int32_t blobFields = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    TFieldDescriptor& field = fields[i];
    const auto position = static_cast<int32_t>(i + 1);
    const std::string number = std::to_string(position);
    field.SetStoredSizes();

    if (field.Name.empty()) {
      log(fieldLine(kBlankName + number, true));
      if (mend) field.Name = kRepairedFieldName + number;
    }
    if (!field.Name.empty() && !IsNameStart(static_cast<uint8_t>(field.Name[0]))) {
      log(fieldLine(kBadFirstCharacter + field.Name, true));
      if (mend) field.Name = CutText("_" + field.Name, TFieldDescriptor::kNameLength);
    }
    if (field.Name.size() > TFieldDescriptor::kNameLength) {
      log(fieldLine(kNameTooLong + field.Name, true));
      if (mend) field.Name = CutText(field.Name, TFieldDescriptor::kNameLength);
    }
    bool duplicate = false;
    // Later fields are compared as well. With Name at positions 2 and 5, a repair turns the first
    // into _2Name and then finds the other unique; without repair both are logged.
    for (size_t j = 0; j < fields.size() && !duplicate; ++j)
      duplicate = j != i && SameName(fields[j].Name, field.Name);
    if (duplicate) {
      log(fieldLine(kDuplicateName + field.Name, true));
      // The field number in front keeps the names apart; the underscore
      // before it keeps the name a valid one, so the repaired table opens.
      if (mend) field.Name = CutText("_" + number + field.Name, TFieldDescriptor::kNameLength);
    }
    if (!IsKnownFieldType(field.Type)) log(fieldLine(kUnknownType + field.Name, false));
    if (HasDeclaredLength(field.Type)) {
      if (field.Length == 0) {
        log(lengthLine(kBadLength + field.Name, field.Length, false));
      } else if (field.Length > TFieldDescriptor::kMaxDeclaredLength) {
        log(lengthLine(kBadLength + field.Name, field.Length, true));
        if (mend) field.Length = TFieldDescriptor::kMaxDeclaredLength;
      }
    } else if (field.Length != 0) {
      log(fieldLine(kBadLength + field.Name, true));
      if (mend) field.Length = 0;
    }
    // Worked out again, because Length may just have been mended.
    field.SetStoredSizes();
    if (!IsValidFieldValueText(field.DefaultValue, field.Type)) {
      log(fieldLine(kBadDefault + field.Name, true));
      if (mend) field.DefaultValue.clear();
    }
    if (!IsValidFieldValueText(field.MinValue, field.Type)) {
      log(fieldLine(kBadMinimum + field.Name, true));
      if (mend) field.MinValue.clear();
    }
    if (!IsValidFieldValueText(field.MaxValue, field.Type)) {
      log(fieldLine(kBadMaximum + field.Name, true));
      if (mend) field.MaxValue.clear();
    }
    if (field.Decimals != 0 && field.Type != kFieldBcd) {
      log(fieldLine(kBadDecimals + field.Name, true));
      if (mend) field.Decimals = field.StoredScale = 0;
    }
    // running already counts the mended lengths of the fields before, so a repaired length also
    // moves the offsets that follow it.
    const int64_t offset = field.IsAutoIncrement() ? TFieldDescriptor::kAutoIncrementOffset : running;
    if (field.Offset != offset) {
      LayoutUnmended = !mend;
      log(fieldLine(kBadOffset + field.Name, true));
      if (mend) field.Offset = static_cast<uint16_t>(offset);
    }
    if (field.Number != position) {
      log(fieldLine(kBadNumber + field.Name, true));
      if (mend) field.Number = static_cast<int16_t>(position);
    }
    if (field.TakesRecordArea()) running += StoredFieldSize(field.Type, field.Length) + 1;
    if (field.Type == kFieldBlob) ++blobFields;
  }

  // Settled before the file checks, which divide the data area by the record size.
  if (Header.RecordSize != running) {
    LayoutUnmended = !mend;
    log(fileLine(kBadRecordLength));
    if (mend) Header.RecordSize = static_cast<uint16_t>(running);
  }
  const int64_t dataStart = DataAreaOffset(Header.FieldCount);
  const int64_t recordSize = Header.RecordSize;
  int64_t size = GetSize();
  if (size >= dataStart && recordSize > 0) {
    const int64_t area = size - dataStart;
    // With 100-byte records over 250 bytes, the last 50 are cut off, count is 2 and
    // NextPhysicalRecord becomes 3.
    if (area % recordSize != 0) {
      log(fileLine(kNotAligned));
      if (mend) TruncateAt(size - area % recordSize);
    }
    // The count is wrong whenever the data area is not exactly the header's
    // records, so a partial record at the end makes it wrong as well.
    const int64_t count = area / recordSize;
    if (area != (static_cast<int64_t>(Header.NextPhysicalRecord) - 1) * recordSize) {
      log(fileLine(kBadRecordCount));
      if (mend) Header.NextPhysicalRecord = static_cast<int32_t>(count + 1);
    }
    if (Header.FirstFree < 0 || Header.FirstFree > count) {
      log(fileLine(kBadFreePointer));
      if (mend) Header.FirstFree = 0;
    }
  }
  if (Header.BlobFieldCount != blobFields) {
    log(fileLine(kBadBlobCount));
    if (mend) Header.BlobFieldCount = static_cast<int16_t>(blobFields);
  }

  if (StructureUntrusted) log(std::string(kUntrusted) + ending(false));
  if (mend) {
    FieldDescriptors = std::move(fields);
    // A repaired file starts with an empty free chain.
    Header.Format = TDataFileHeader::kFormat;
    Header.FirstFree = 0;
    // The repairs exist in memory so far; WriteHeader and WriteFieldDescriptors have to store
    // them.
    Header.HeaderChanged = 1;
    DescriptorsChanged = true;
  }
  return sound;
}

}  // namespace storage
