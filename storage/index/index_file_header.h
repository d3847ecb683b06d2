// The bytes of an index file: the 4,096-byte header with its 33 index
// descriptors, the 13-byte page header, and the stream of text-index
// parameters carried by a chain of parameter pages. Integers are
// little-endian; key bytes are the sortable bytes of the key encoder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace storage {

constexpr size_t kIndexBlockSize = 4096;
constexpr size_t kPageHeaderSize = 13;
constexpr size_t kPageDataSize = kIndexBlockSize - kPageHeaderSize;  // 4,083
constexpr int kIndexSlotCount = 33;
constexpr int kMaxSecondaryIndexes = 30;
constexpr int kMaxKeyFields = 16;
constexpr uint16_t kMaxKeySize = 522;
constexpr uint32_t kMaxPageNumber = 2000000000u;
constexpr int64_t kMaxIndexFileSize = 4000000000ll;

// Key compression of leaf pages.
enum TKeyCompression : uint8_t { kCompressNone = 0, kCompressLeading = 1, kCompressTrailing = 2, kCompressFull = 3 };

// Page kinds.
enum TPageKind : uint8_t { kPageRootBranch = 0, kPageBranch = 1, kPageLeaf = 2, kPageRootLeaf = 3, kPageTextParams = 4 };

// One index of the file; the same 120 bytes describe an index that a caller
// asks to create.
struct TIndexDescriptor {
  static constexpr size_t kSize = 120;
  static constexpr size_t kMaxNameLength = 30;

  std::string Name;
  uint16_t KeySize = 0;
  bool Descending = false;
  bool CaseInsensitive = false;
  bool Unique = false;
  uint8_t Compression = kCompressNone;
  uint8_t FieldCount = 0;
  std::array<uint8_t, kMaxKeyFields> FieldDescending{};
  std::array<uint16_t, kMaxKeyFields> FieldNumbers{};
  uint32_t RootPage = 0;
  uint32_t FirstFreePage = 0;
  uint8_t Byte94 = 0;
  uint8_t RemovalMark = 0;  // byte 95: used by verify and repair only
  uint32_t TextParamPage = 0;
  bool NoKeyCounts = false;
  bool Temporary = false;

  void EncodeTo(uint8_t* dst) const;  // exactly kSize bytes
  static TIndexDescriptor DecodeFrom(const uint8_t* src);
  bool operator==(const TIndexDescriptor&) const = default;
};

// The file header, kept byte for byte as stored.
struct TIndexFileHeader {
  static constexpr size_t kSize = kIndexBlockSize;
  static constexpr uint8_t kFormat = 5;  // any other value: 12035
  static constexpr size_t kChangeCounterAt = 0;
  static constexpr size_t kFormatAt = 8;
  static constexpr size_t kNextPageAt = 9;
  static constexpr size_t kIndexCountAt = 13;
  static constexpr size_t kDescriptorsAt = 14;
  static constexpr size_t kRecordCountAt = 3974;
  static constexpr size_t kInternalPrimaryAt = 3978;
  static constexpr size_t kHeaderChangedAt = 3979;

  std::array<uint8_t, kSize> Bytes{};

  uint32_t ChangeCounter() const;
  void SetChangeCounter(uint32_t value);
  uint8_t Format() const { return Bytes[kFormatAt]; }
  void SetFormat(uint8_t value) { Bytes[kFormatAt] = value; }
  uint32_t NextPage() const;
  void SetNextPage(uint32_t value);
  uint8_t IndexCount() const { return Bytes[kIndexCountAt]; }
  void SetIndexCount(uint8_t value) { Bytes[kIndexCountAt] = value; }
  int32_t RecordCount() const;
  void SetRecordCount(int32_t value);
  bool InternalPrimary() const { return Bytes[kInternalPrimaryAt] != 0; }
  void SetInternalPrimary(bool value) { Bytes[kInternalPrimaryAt] = value ? 1 : 0; }
  bool HeaderChanged() const { return Bytes[kHeaderChangedAt] != 0; }
  void SetHeaderChanged(bool value) { Bytes[kHeaderChangedAt] = value ? 1 : 0; }

  uint8_t* DescriptorBytes(int slot) { return Bytes.data() + kDescriptorsAt + TIndexDescriptor::kSize * slot; }
  const uint8_t* DescriptorBytes(int slot) const {
    return Bytes.data() + kDescriptorsAt + TIndexDescriptor::kSize * slot;
  }
  TIndexDescriptor Descriptor(int slot) const { return TIndexDescriptor::DecodeFrom(DescriptorBytes(slot)); }
  void SetDescriptor(int slot, const TIndexDescriptor& descriptor) { descriptor.EncodeTo(DescriptorBytes(slot)); }

  // A new file: format 5, next page 1, the two system indexes.
  static TIndexFileHeader NewFile();
};

// The standard descriptors of the two system slots.
TIndexDescriptor SysDeletedDescriptor();
TIndexDescriptor SysTextDescriptor();

// The 13 bytes in front of every page's entries.
struct TPageHeader {
  uint8_t Kind = 0;
  uint16_t EntryCount = 0;
  uint32_t PrevPage = 0;
  uint32_t NextPage = 0;
  uint16_t PackedSize = 0;

  void EncodeTo(uint8_t* dst) const;
  static TPageHeader DecodeFrom(const uint8_t* src);
};

// The parameters of the full-text index: stop words and the two character
// sets (bit c of byte c / 8, least significant bit first).
struct TTextIndexParams {
  std::vector<std::string> StopWords;
  std::array<uint8_t, 32> SpaceChars{};
  std::array<uint8_t, 32> IncludeChars{};
  bool operator==(const TTextIndexParams&) const = default;
};

using TPageData = std::array<uint8_t, kPageDataSize>;

// The data bytes of as many parameter pages as the stream needs. No item is
// split across pages; the bytes after the last whole item of a page stay 0.
std::vector<TPageData> EncodeTextParams(const TTextIndexParams& params);
// Reads the stream back; `nextPage` gives the data of the chain's next page
// or nullptr when the chain ends. A broken stream raises 8965 for the table.
template <typename NextPage>
TTextIndexParams DecodeTextParams(const uint8_t* firstPage, NextPage nextPage, const std::string& tableName);

}  // namespace storage

#include "storage/index/index_file_header_inl.h"
