/*
 * Converts index descriptors, page headers and the file header to and from their fixed byte
 * layouts, and splits the text-index parameters into page-sized blocks. NewFile starts from a
 * zeroed header and goes through SetDescriptor, which calls TIndexDescriptor::EncodeTo on the
 * slot's bytes, so an offset used by an encoder has to match the one in its DecodeFrom. The file
 * header itself is read and changed in place at fixed offsets. EncodeTextParams writes a stream
 * that DecodeTextParams reads back page by page.
 */
#include "storage/index/index_file_header.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"

namespace storage {

using platform::GetU16;
using platform::GetU32;
using platform::PutU16;
using platform::PutU32;

void TIndexDescriptor::EncodeTo(uint8_t* dst) const {
  // Bytes without a field, such as 102 to 119, are stored as 0 whatever the buffer held.
  std::memset(dst, 0, kSize);
  // Clipped to 30 characters so that the length byte and the text fill at most bytes 0 to 30 and
  // do not reach KeySize at byte 31.
  const size_t length = std::min(Name.size(), kMaxNameLength);
  dst[0] = static_cast<uint8_t>(length);
  std::memcpy(dst + 1, Name.data(), length);
  PutU16(dst + 31, KeySize);
  dst[33] = Descending;
  dst[34] = CaseInsensitive;
  dst[35] = Unique;
  dst[36] = Compression;
  dst[37] = FieldCount;
  for (int i = 0; i < kMaxKeyFields; ++i) {
    dst[38 + i] = FieldDescending[static_cast<size_t>(i)];
    PutU16(dst + 54 + 2 * i, FieldNumbers[static_cast<size_t>(i)]);
  }
  PutU32(dst + 86, RootPage);
  PutU32(dst + 90, FirstFreePage);
  dst[94] = Byte94;
  dst[95] = RemovalMark;
  PutU32(dst + 96, TextParamPage);
  dst[100] = NoKeyCounts;
  dst[101] = Temporary;
}

TIndexDescriptor TIndexDescriptor::DecodeFrom(const uint8_t* src) {
  TIndexDescriptor d;
  // A stored length above 30 is cut down, so the name cannot take in the bytes of KeySize and the
  // flags behind it.
  d.Name.assign(reinterpret_cast<const char*>(src + 1), std::min<size_t>(src[0], kMaxNameLength));
  d.KeySize = GetU16(src + 31);
  d.Descending = src[33] != 0;
  d.CaseInsensitive = src[34] != 0;
  d.Unique = src[35] != 0;
  d.Compression = src[36];
  d.FieldCount = src[37];
  for (int i = 0; i < kMaxKeyFields; ++i) {
    d.FieldDescending[static_cast<size_t>(i)] = src[38 + i];
    d.FieldNumbers[static_cast<size_t>(i)] = GetU16(src + 54 + 2 * i);
  }
  d.RootPage = GetU32(src + 86);
  d.FirstFreePage = GetU32(src + 90);
  d.Byte94 = src[94];
  d.RemovalMark = src[95];
  d.TextParamPage = GetU32(src + 96);
  d.NoKeyCounts = src[100] != 0;
  d.Temporary = src[101] != 0;
  return d;
}

uint32_t TIndexFileHeader::ChangeCounter() const { return GetU32(Bytes.data() + kChangeCounterAt); }
void TIndexFileHeader::SetChangeCounter(uint32_t value) { PutU32(Bytes.data() + kChangeCounterAt, value); }
uint32_t TIndexFileHeader::NextPage() const { return GetU32(Bytes.data() + kNextPageAt); }
void TIndexFileHeader::SetNextPage(uint32_t value) { PutU32(Bytes.data() + kNextPageAt, value); }
int32_t TIndexFileHeader::RecordCount() const { return platform::GetI32(Bytes.data() + kRecordCountAt); }
void TIndexFileHeader::SetRecordCount(int32_t value) { platform::PutI32(Bytes.data() + kRecordCountAt, value); }

TIndexDescriptor SysDeletedDescriptor() {
  TIndexDescriptor d;
  d.Name = "Sys Deleted";
  d.KeySize = 5;
  d.Compression = kCompressNone;
  return d;
}

TIndexDescriptor SysTextDescriptor() {
  TIndexDescriptor d;
  d.Name = "Sys Text";
  d.KeySize = 68;
  d.Compression = kCompressFull;
  return d;
}

TIndexFileHeader TIndexFileHeader::NewFile() {
  TIndexFileHeader h;
  h.SetFormat(kFormat);
  h.SetNextPage(1);
  h.SetDescriptor(31, SysDeletedDescriptor());
  h.SetDescriptor(32, SysTextDescriptor());
  return h;
}

void TPageHeader::EncodeTo(uint8_t* dst) const {
  dst[0] = Kind;
  PutU16(dst + 1, EntryCount);
  PutU32(dst + 3, PrevPage);
  PutU32(dst + 7, NextPage);
  PutU16(dst + 11, PackedSize);
}

TPageHeader TPageHeader::DecodeFrom(const uint8_t* src) {
  TPageHeader h;
  h.Kind = src[0];
  h.EntryCount = GetU16(src + 1);
  h.PrevPage = GetU32(src + 3);
  h.NextPage = GetU32(src + 7);
  h.PackedSize = GetU16(src + 11);
  return h;
}

std::vector<TPageData> EncodeTextParams(const TTextIndexParams& params) {
  std::vector<TPageData> pages(1, TPageData{});
  size_t at = 0;
  // Starts a fresh zeroed page when n bytes do not fit: at offset 4,080 a 4-byte length would end
  // at 4,084, past 4,083, so it opens the next page at offset 0. An item has to be no longer than
  // one page.
  auto room = [&](size_t n) {
    if (at + n > kPageDataSize) {
      pages.emplace_back();
      at = 0;
    }
  };
  auto put = [&](const void* bytes, size_t n) {
    room(n);
    std::memcpy(pages.back().data() + at, bytes, n);
    at += n;
  };
  auto putLength = [&](size_t n) {
    uint8_t b[4];
    platform::PutU32(b, static_cast<uint32_t>(n));
    put(b, 4);
  };
  putLength(params.StopWords.size());
  for (const std::string& word : params.StopWords) {
    // The 255-byte limit keeps each word far below a page; longer words come back cut.
    const size_t n = std::min<size_t>(word.size(), 255);
    putLength(n);
    put(word.data(), n);
  }
  putLength(32);
  put(params.SpaceChars.data(), 32);
  putLength(32);
  put(params.IncludeChars.data(), 32);
  return pages;
}

}  // namespace storage
