/*
 * Keeps an index file's header, its index descriptors and a page cache for each slot in memory and
 * moves them to and from the disk. GetPage serves a page from the slot's cache, from the file or
 * as a new one at the file's end, and pins it until ReleasePage; flushes and reuse pass over
 * pinned pages. Changes stay in memory until pages and header are written, and DiscardPages and
 * CloseFile drop them unwritten, so a caller flushes first. Slots flagged temporary keep their
 * pages in TempFile under page numbers of their own. CheckHeader refuses a damaged header, while
 * VerifyIndexFile logs what it finds and can repair it.
 */
#include "storage/index/index_file.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "platform/bytes.h"
#include "storage/expressions/field_types.h"
#include "storage/files/file_list.h"
#include "storage/files/table_scrambler.h"
#include "storage/runtime/locale_collation.h"
#include "storage/runtime/path_utils.h"

namespace storage {
namespace {

// Byte offsets inside one slot's descriptor, for reading or changing a single value in place
// without decoding the rest. The first three are 32-bit page numbers, the last a one-byte flag.
constexpr size_t kRootAt = 86;
constexpr size_t kFreeAt = 90;
constexpr size_t kTextParamAt = 96;
constexpr size_t kTemporaryAt = 101;

// Takes bytes, not characters: 128 to 254 pass as letters of any code page, while digits, blanks
// and 255 do not.
bool IsNameStart(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

// The form in which names are compared: outer blanks cut and letters in upper case, so " byName "
// and "BYNAME" are the same name. A name of blanks alone becomes empty.
std::string NormalName(const std::string& name) {
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  std::string out = name.substr(first, name.find_last_not_of(' ') - first + 1);
  MapUpperCase(0, 0, out);
  return out;
}

std::string Cut255(std::string text) {
  if (text.size() > 255) text.resize(255);
  return text;
}

}  // namespace

// Each slot gets its own cache with the full limit, so the buffer setting bounds the pages of one
// index and not of the file.
TIndexFile::TIndexFile(TIndexTable* table) : Table(table), pool_(this), caches_(kIndexSlotCount) {
  for (TSlotCache& cache : caches_) cache.Capacity = CacheLimit();
  // Held by a shared pointer so that copies of RandomSlot go on drawing from one sequence.
  auto generator = std::make_shared<std::mt19937>(
      static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  RandomSlot = [generator]() { return static_cast<uint16_t>((*generator)() & 0xFFFF); };
  Sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

TIndexFile::~TIndexFile() {
  // An exception leaving a destructor would end the program, so a failed close is dropped here.
  // Pages still dirty are lost.
  try {
    CloseFile();
  } catch (...) {
  }
}

// Callers rely on this not returning: FileOfSlot, for one, dereferences TempFile right after the
// check that raises.
void TIndexFile::RaiseTableError(uint16_t code) const {
  RaiseEngineError(code, {.database = Table->GetDatabaseName(), .table = Table->TableName()});
}

// Counts 8,192 bytes of the setting for a page: 65,536 gives 8 pages. Anything below 8,192 gives
// 0, and ObtainPage then enlarges the cache as pages are needed.
size_t TIndexFile::CacheLimit() const {
  const int32_t size = Table->IndexBufferSize();
  return size > 0 ? static_cast<size_t>(size / 8192) : 0;
}

// ---- file and header ----

void TIndexFile::OpenFile() {
  if (IsOpen) return;
  TFileHandler::OpenFile();
  try {
    ReadHeader();
    // Checked at once, because later code uses the count to step through the descriptors.
    if (Header.IndexCount() > kMaxSecondaryIndexes) RaiseTableError(8961);
  } catch (...) {
    // A refused header made nothing but the handle: no index of it is ours
    // to drop.
    TFileHandler::CloseFile();
    throw;
  }
}

// Writes nothing: dirty pages and a changed header are lost unless they were flushed before. The
// temporary indexes go first, while their descriptors still carry the flag that selects their
// pages.
void TIndexFile::CloseFile() {
  if (!IsOpen) return;
  DropTemporaryIndexes();
  DiscardPages(true);
  DiscardPages(false);
  TFileHandler::CloseFile();
}

// The new header exists only in memory and is marked changed, so the next WriteHeader stores it.
void TIndexFile::CreateNewFile() {
  TFileHandler::CreateNewFile();
  DiscardPages(false);
  Header = TIndexFileHeader::NewFile();
  Header.SetHeaderChanged(true);
}

std::array<uint8_t, kIndexBlockSize> TIndexFile::ReadHeaderBlock() {
  std::array<uint8_t, kIndexBlockSize> block{};
  {
    // The guard spans seek and read together, so that the bytes come from the position just set.
    // Unscrambling works on the local block and needs no lock.
    TFileLockGuard guard(*this);
    SeekTo(0, 0);
    ReadBytes(block.data(), kIndexBlockSize, false);
  }
  if (Table->IsEncrypted()) ScrambleBuffer(block.data(), kIndexBlockSize, ScramblerKey().Content);
  return block;
}

void TIndexFile::ReadHeader() {
  Header.Bytes = ReadHeaderBlock();
  Header.SetHeaderChanged(false);
}

// Returns whether the header was written; without force an unchanged one is skipped.
bool TIndexFile::WriteHeader(bool force) {
  if (!force && !Header.HeaderChanged()) return false;
  // Raised in the live header before the copy is made, so memory and file carry the same counter
  // and RefreshHeader does not take our own write for another's.
  Header.SetChangeCounter(Header.ChangeCounter() + 1);
  // Packing and scrambling are done on the copy; the live header keeps its temporary indexes and
  // their slots.
  TIndexFileHeader copy = Header;
  // Temporary indexes never reach the file; the permanent ones above them
  // move down so the stored slots stay contiguous.
  if (copy.DescriptorBytes(0)[kTemporaryAt] != 0) std::memset(copy.DescriptorBytes(0), 0, TIndexDescriptor::kSize);
  const int count = std::min<int>(copy.IndexCount(), kMaxSecondaryIndexes);
  int kept = 0;
  // With slots 1 and 3 permanent and 2 temporary, slot 3 is copied to 2, slot 3 is cleared below
  // and the stored count becomes 2.
  for (int slot = 1; slot <= count; ++slot) {
    if (Header.DescriptorBytes(slot)[kTemporaryAt] != 0) continue;
    ++kept;
    if (kept != slot) std::memcpy(copy.DescriptorBytes(kept), Header.DescriptorBytes(slot), TIndexDescriptor::kSize);
  }
  for (int slot = kept + 1; slot <= count; ++slot) std::memset(copy.DescriptorBytes(slot), 0, TIndexDescriptor::kSize);
  // A count above the maximum was capped for the loops and is stored as it stands.
  if (count == copy.IndexCount()) copy.SetIndexCount(static_cast<uint8_t>(kept));
  if (Table->IsEncrypted()) ScrambleBuffer(copy.Bytes.data(), kIndexBlockSize, ScramblerKey().Content);
  {
    TFileLockGuard guard(*this);
    SeekTo(0, 0);
    WriteBytes(copy.Bytes.data(), kIndexBlockSize);
  }
  Table->SetWrittenSinceOpen(true);
  Header.SetHeaderChanged(false);
  return true;
}

// WriteHeader raises the counter again, so one change may move it by two or more. That does no
// harm, as RefreshHeader only asks whether it differs.
void TIndexFile::MarkHeaderChanged() {
  Header.SetChangeCounter(Header.ChangeCounter() + 1);
  Header.SetHeaderChanged(true);
  Table->SetWrittenSinceOpen(true);
}

// True when the stored change counter differs from ours. The stored block then replaces the whole
// header, unsaved changes included, while the cached pages stay as they are and are the caller's
// to deal with.
bool TIndexFile::RefreshHeader() {
  const std::array<uint8_t, kIndexBlockSize> block = ReadHeaderBlock();
  if (platform::GetU32(block.data()) == Header.ChangeCounter()) return false;
  Header.Bytes = block;
  return true;
}

void TIndexFile::CheckVersion() {
  if (Header.Format() != TIndexFileHeader::kFormat) RaiseTableError(12035);
}

void TIndexFile::EmptyIndexFile() {
  // Goes first, so that no dirty page of the old content can be written back later.
  DiscardPages(false);
  SeekTo(0, kIndexBlockSize);
  WriteBytes(nullptr, 0);
  if (Table->ForceBufferFlush()) FlushFile();
  Header.SetFormat(TIndexFileHeader::kFormat);
  // Page numbers start at 1, because a page lies at its number times the block size and block 0 is
  // the header.
  Header.SetNextPage(1);
  Header.SetRecordCount(0);
  // Only the page numbers are cleared; names, fields and key sizes stay, so the indexes remain
  // defined but empty.
  for (int slot = 0; slot < kIndexSlotCount; ++slot) {
    uint8_t* d = Header.DescriptorBytes(slot);
    platform::PutU32(d + kRootAt, 0);
    platform::PutU32(d + kFreeAt, 0);
    platform::PutU32(d + kTextParamAt, 0);
  }
  MarkHeaderChanged();
}

// Sets the flag without raising the change counter, as MarkHeaderChanged would; WriteHeader raises
// it once when the count is stored.
void TIndexFile::IncRecordCount() {
  Header.SetRecordCount(Header.RecordCount() + 1);
  Header.SetHeaderChanged(true);
}
void TIndexFile::DecRecordCount() {
  Header.SetRecordCount(Header.RecordCount() - 1);
  Header.SetHeaderChanged(true);
}
void TIndexFile::SetRecordCount(int32_t n) {
  Header.SetRecordCount(n);
  Header.SetHeaderChanged(true);
}

// ---- descriptor fields ----

uint32_t TIndexFile::GetRootPageNumber(int slot) const {
  return platform::GetU32(Header.DescriptorBytes(slot) + kRootAt);
}

// Writing the value already there is no change, which keeps the counter still and spares a header
// write.
void TIndexFile::SetDescriptorPage(int slot, size_t offset, uint32_t page) {
  uint8_t* at = Header.DescriptorBytes(slot) + offset;
  if (platform::GetU32(at) == page) return;
  platform::PutU32(at, page);
  MarkHeaderChanged();
}

void TIndexFile::SetRootPageNumber(int slot, uint32_t page) { SetDescriptorPage(slot, kRootAt, page); }

uint32_t TIndexFile::GetTextParamPageNumber(int slot) const {
  return platform::GetU32(Header.DescriptorBytes(slot) + kTextParamAt);
}

void TIndexFile::SetTextParamPageNumber(int slot, uint32_t page) { SetDescriptorPage(slot, kTextParamAt, page); }

// With an empty free list this gives the number just past the last page, which GetPage recognises
// as a request to extend the file. It therefore never returns the list's own 0 as such.
uint32_t TIndexFile::GetFirstFreePage(int slot) const {
  const uint32_t first = platform::GetU32(Header.DescriptorBytes(slot) + kFreeAt);
  return first == 0 ? GetNextPageNumber(slot) : first;
}

void TIndexFile::SetFirstFreePage(int slot, uint32_t page) { SetDescriptorPage(slot, kFreeAt, page); }

bool TIndexFile::IsTemporarySlot(int slot) const { return Header.DescriptorBytes(slot)[kTemporaryAt] != 0; }

uint32_t TIndexFile::GetNextPageNumber(int slot) const {
  return IsTemporarySlot(slot) ? TempNextPage : Header.NextPage();
}

void TIndexFile::SetNextPageNumber(int slot, uint32_t page) {
  if (IsTemporarySlot(slot)) {
    TempNextPage = page;
    return;
  }
  Header.SetNextPage(page);
  MarkHeaderChanged();
}

// Setting it to true clears slot 0 even when the flag was set before, so that call marks the
// header changed in either case.
void TIndexFile::SetInternalPrimary(bool value) {
  const bool changed = Header.InternalPrimary() != value;
  Header.SetInternalPrimary(value);
  if (value) std::memset(Header.DescriptorBytes(0), 0, TIndexDescriptor::kSize);
  if (changed || value) MarkHeaderChanged();
}

void TIndexFile::SetIndexCount(uint8_t count) {
  Header.SetIndexCount(count);
  MarkHeaderChanged();
}

std::array<uint16_t, kMaxKeyFields> TIndexFile::GetKeyFieldNumbers(int slot) const {
  return Header.Descriptor(slot).FieldNumbers;
}

// 0 stands for no page and is valid. With a next page of 5, pages 1 to 4 are valid; with 1, no
// page exists yet.
bool TIndexFile::IsValidPageNumber(uint32_t n) const {
  if (n == 0) return true;
  const uint32_t next = Header.NextPage();
  return next != 1 && n <= next - 1;
}

// ---- page cache ----

TFileHandler& TIndexFile::FileOfSlot(int slot) {
  if (IsTemporarySlot(slot)) {
    if (!TempFile) RaiseTableError(8965);
    return *TempFile;
  }
  return *this;
}

TPage* TIndexFile::FindCachedPage(int slot, uint32_t number) const {
  const auto& pages = caches_[static_cast<size_t>(slot)].Pages;
  const auto it = pages.find(number);
  return it == pages.end() ? nullptr : it->second.get();
}

// The chain runs from the page used last, at Head, to the one unused longest, at Tail. It owns
// nothing; the pages belong to the slot's Pages map.
void TIndexFile::ChainRemove(TSlotCache& cache, TPage* page) {
  if (page->ChainPrev != nullptr) page->ChainPrev->ChainNext = page->ChainNext;
  if (page->ChainNext != nullptr) page->ChainNext->ChainPrev = page->ChainPrev;
  if (cache.Head == page) cache.Head = page->ChainNext;
  if (cache.Tail == page) cache.Tail = page->ChainPrev;
  page->ChainPrev = page->ChainNext = nullptr;
}

void TIndexFile::ChainPushFront(TSlotCache& cache, TPage* page) {
  page->ChainPrev = nullptr;
  page->ChainNext = cache.Head;
  if (cache.Head != nullptr) cache.Head->ChainPrev = page;
  cache.Head = page;
  if (cache.Tail == nullptr) cache.Tail = page;
}

// Takes ownership under the page's own number, which must be set before the call. A number already
// cached raises an error instead of replacing that page, to which pointers may still exist.
void TIndexFile::InsertCached(int slot, std::unique_ptr<TPage> page) {
  auto& pages = caches_[static_cast<size_t>(slot)].Pages;
  const uint32_t number = page->PageNumber;
  if (!pages.emplace(number, std::move(page)).second) RaiseTableError(8965);
}

// Hands ownership back, but only if the very same object is listed under its number. The chain is
// not touched, so the caller unlinks the page first.
std::unique_ptr<TPage> TIndexFile::RemoveCached(int slot, TPage* page) {
  auto& pages = caches_[static_cast<size_t>(slot)].Pages;
  const auto it = pages.find(page->PageNumber);
  if (it == pages.end() || it->second.get() != page) RaiseTableError(8965);
  std::unique_ptr<TPage> out = std::move(it->second);
  pages.erase(it);
  return out;
}

// Keeps the decoded form along with the bytes it came from and decodes again when they differ.
// Code that changes descriptor bytes in place therefore has no cache to reset. The result refers
// into this cache, so a later call for the slot may change it.
const TIndexDescriptor& TIndexFile::DescriptorOf(int slot) const {
  TDecodedDescriptor& entry = decoded_.at(static_cast<size_t>(slot));
  const uint8_t* bytes = Header.DescriptorBytes(slot);
  if (!entry.Valid || std::memcmp(entry.Bytes.data(), bytes, TIndexDescriptor::kSize) != 0) {
    entry.Descriptor = TIndexDescriptor::DecodeFrom(bytes);
    std::memcpy(entry.Bytes.data(), bytes, TIndexDescriptor::kSize);
    entry.Valid = true;
  }
  return entry.Descriptor;
}

void TIndexFile::BindPage(TPage* page, int slot) { page->BindToSlot(static_cast<uint8_t>(slot), DescriptorOf(slot)); }

// A page object for the slot, at the head of its chain and outside its list.
TPage* TIndexFile::ObtainPage(int slot) {
  TSlotCache& cache = caches_[static_cast<size_t>(slot)];
  std::unique_ptr<TPage> page;
  if (cache.Pages.size() < cache.Capacity) {
    page = pool_.TakePage();
  } else {
    // Searches from the least recently used end. A pinned page is still in a caller's hands, and a
    // dirty one would lose its changes.
    auto cleanVictim = [&cache]() -> TPage* {
      for (TPage* p = cache.Tail; p != nullptr; p = p->ChainPrev)
        if (!p->Dirty && p->PinCount == 0) return p;
      return nullptr;
    };
    TPage* victim = cleanVictim();
    // No clean page: the least recently used dirty ones are written together
    // and the oldest reused, so the misses after this one find clean pages
    // at the old end instead of walking a chain of dirty ones each. Writing
    // every dirty page of the file here instead would cost a write per
    // cached page on every insert once the tree outgrows the cache.
    if (victim == nullptr && (!Table->TransactionLocked() || Journal != nullptr) && WriteOldestPages(slot))
      victim = cleanVictim();
    if (victim != nullptr) {
      ChainRemove(cache, victim);
      page = RemoveCached(slot, victim);
    }
    // Nothing could be reused: the cached pages are pinned, or dirty and not to be written during
    // a transaction without a journal, or the limit is 0 and the cache is empty. The cache then
    // grows past its limit, and TrimCache brings it back later.
    if (!page) {
      cache.Capacity += 4;
      page = std::make_unique<TPage>(this);
    }
  }
  // A page from the pool or the cache still carries its former content and binding.
  page->ClearPage();
  page->PinCount = 0;
  BindPage(page.get(), slot);
  // The page is now in the chain but owned by nobody. The caller has to set its number and pass it
  // to InsertCached, or unlink it and give it back as GetPage does after a failed read.
  TPage* raw = page.release();
  ChainPushFront(cache, raw);
  return raw;
}

void TIndexFile::ReadPage(int slot, uint32_t number, bool isNew, TPage* page) {
  readBuffer_.resize(kIndexBlockSize);
  TFileHandler& file = FileOfSlot(slot);
  const bool temporary = &file != this;
  // A block cut off by the file's end is accepted only after this table has written, and then only
  // for the temporary file or under the write lock. In other cases the read is told not to accept
  // it.
  const bool acceptShort = Table->WrittenSinceOpen() && (temporary || Table->WriteLocked());
  int64_t done = 0;
  {
    TFileLockGuard guard(file);
    file.SeekTo(0, static_cast<int64_t>(number) * kIndexBlockSize);
    done = file.ReadBytes(readBuffer_.data(), kIndexBlockSize, acceptShort);
  }
  // What a short read did not deliver reads as zero.
  const size_t got = static_cast<size_t>(std::clamp<int64_t>(done, 0, kIndexBlockSize));
  // The buffer is reused between calls, so without this the tail of the page read before would
  // show through.
  if (got < kIndexBlockSize) std::memset(readBuffer_.data() + got, 0, kIndexBlockSize - got);
  page->PageNumber = number;
  page->LoadFromBuffer(readBuffer_.data(), isNew);
}

// True with the page pinned, or false with a null page when the cursor found the table changed by
// another process and the caller must start over. Each page received needs one ReleasePage.
bool TIndexFile::GetPage(TIndexCursor& cursor, uint32_t number, bool isNew, TPage*& page) {
  page = nullptr;
  if (number == 0) RaiseTableError(8965);
  const int slot = cursor.IndexNumber();
  TSlotCache& cache = caches_[static_cast<size_t>(slot)];
  if (number == GetNextPageNumber(slot)) {
    // The end of the new page must fit as well as its start, and this is settled before anything
    // is changed.
    if (number > kMaxPageNumber || static_cast<int64_t>(number) * kIndexBlockSize + kIndexBlockSize > kMaxIndexFileSize)
      RaiseTableError(9479);
    TPage* fresh = ObtainPage(slot);
    // Numbered before InsertCached, which files it under that number. The file's next page number
    // moves on only once the page is cached.
    fresh->PageNumber = number;
    fresh->Pin();
    InsertCached(slot, std::unique_ptr<TPage>(fresh));
    SetNextPageNumber(slot, number + 1);
    page = fresh;
    return true;
  }
  TPage* found = nullptr;
  // The two pages used last are tried first, which saves the map lookup when a caller moves
  // between neighbouring pages.
  if (cache.Head != nullptr && cache.Head->PageNumber == number) {
    found = cache.Head;
  } else if (cache.Head != nullptr && cache.Head->ChainNext != nullptr && cache.Head->ChainNext->PageNumber == number) {
    found = cache.Head->ChainNext;
  } else {
    found = FindCachedPage(slot, number);
  }
  if (found != nullptr) {
    ChainRemove(cache, found);
    ChainPushFront(cache, found);
  } else {
    // Asked before a page object is taken, so giving up here leaves nothing to undo. Under strict
    // change detection this read does not ask.
    if (!Table->StrictChangeDetection() && cursor.LockForReadAndSync()) return false;
    found = ObtainPage(slot);
    try {
      ReadPage(slot, number, isNew, found);
    } catch (...) {
      // The page is already in the chain but not yet in Pages; left there, it would be found at
      // the head by a later call although it was never loaded.
      ChainRemove(cache, found);
      std::unique_ptr<TPage> lost(found);
      pool_.ReturnPage(lost);
      throw;
    }
    InsertCached(slot, std::unique_ptr<TPage>(found));
  }
  if (found->PageNumber != number) RaiseTableError(8965);
  found->Pin();
  page = found;
  return true;
}

void TIndexFile::ReleasePage(TPage* page) {
  if (page != nullptr) page->Unpin();
}

// Takes the first page of the free list, or a new one at the file's end when the list is empty.
// With a list of 7 then 4, page 7 is returned and 4 becomes the first. The page comes back empty,
// dirty and pinned.
void TIndexFile::AllocatePage(TIndexCursor& cursor, TPage*& page) {
  const int slot = cursor.IndexNumber();
  GetPage(cursor, GetFirstFreePage(slot), true, page);
  // An abandoned read cannot be restarted from here and is raised as an error.
  if (page == nullptr) RaiseTableError(8965);
  // Must come before ClearPage, since the link to the next free page is kept in the page itself.
  SetFirstFreePage(slot, page->NextPage);
  page->ClearPage();
  BindPage(page, slot);
  page->Dirty = true;
}

// Puts the page at the front of the slot's free list. It stays pinned, so the caller still
// releases it.
void TIndexFile::FreeIndexPage(TIndexCursor& cursor, TPage* page) {
  const int slot = cursor.IndexNumber();
  // Read straight from the descriptor: for an empty list GetFirstFreePage would give the next new
  // page number, and the list would then run on to a page that does not exist.
  page->SetNextPage(platform::GetU32(Header.DescriptorBytes(slot) + kFreeAt));
  page->SetEntryCount(0);
  page->PackedSize = 0;
  page->Free = true;
  page->Dirty = true;
  SetFirstFreePage(slot, page->PageNumber);
}

// There are three outcomes: false for an index without pages, true with restart set and a null
// page when the read was abandoned, and true with the root page pinned.
bool TIndexFile::GetRootPage(TIndexCursor& cursor, TPage*& page, bool& restart) {
  page = nullptr;
  restart = false;
  const uint32_t root = GetRootPageNumber(cursor.IndexNumber());
  if (root == 0) return false;
  restart = !GetPage(cursor, root, false, page);
  return true;
}

// Has the same three outcomes as GetRootPage, but takes the page number from the descriptor of
// kSysTextSlot, whatever index the cursor is on.
bool TIndexFile::GetTextParamPage(TIndexCursor& cursor, TPage*& page, bool& restart) {
  page = nullptr;
  restart = false;
  const uint32_t first = GetTextParamPageNumber(kSysTextSlot);
  if (first == 0) return false;
  restart = !GetPage(cursor, first, false, page);
  return true;
}

// Returns whether there was anything to write. Pinned pages are passed over and stay dirty for a
// later flush. Slots 31 and 32 belong to the permanent file and are written only with it.
bool TIndexFile::FlushPages(bool temporary) {
  if (Header.IndexCount() > 32) return false;
  std::vector<TPage*> pages;
  auto collect = [&](int slot) {
    for (auto& [number, p] : caches_[static_cast<size_t>(slot)].Pages)
      if (p->Dirty && p->PinCount == 0) pages.push_back(p.get());
  };
  for (int slot = 0; slot <= 30; ++slot)
    if (IsTemporarySlot(slot) == temporary) collect(slot);
  if (!temporary) collect(31), collect(32);
  if (pages.empty()) return false;
  WritePagesInOrder(temporary ? (TempFile ? *TempFile : *this) : *this, pages);
  return true;
}

// Writes up to a quarter of the capacity, at least one page: with 20 pages, the 5 oldest that are
// dirty and unpinned. The chain keeps its order, so ObtainPage can search it again from the old
// end.
bool TIndexFile::WriteOldestPages(int slot) {
  TSlotCache& cache = caches_[static_cast<size_t>(slot)];
  const size_t most = std::max<size_t>(1, cache.Capacity / 4);
  std::vector<TPage*> pages;
  for (TPage* p = cache.Tail; p != nullptr && pages.size() < most; p = p->ChainPrev)
    if (p->Dirty && p->PinCount == 0) pages.push_back(p);
  if (pages.empty()) return false;
  WritePagesInOrder(FileOfSlot(slot), pages);
  return true;
}

// In page order, each run of neighbouring pages in one write.
void TIndexFile::WritePagesInOrder(TFileHandler& file, std::vector<TPage*>& pages) {
  std::sort(pages.begin(), pages.end(),
            [](const TPage* a, const TPage* b) { return PageOrderCompare(a->PageNumber, b->PageNumber) < 0; });
  // Pages 4, 5, 6 and 9 take two writes, one of three blocks at page 4 and one of a single block
  // at page 9.
  for (size_t first = 0; first < pages.size();) {
    size_t last = first;
    while (last + 1 < pages.size() && pages[last + 1]->PageNumber == pages[last]->PageNumber + 1) ++last;
    const size_t count = last - first + 1;
    if (writeBuffer_.size() < count * kIndexBlockSize) writeBuffer_.resize(count * kIndexBlockSize);
    for (size_t i = 0; i < count; ++i) pages[first + i]->SaveToBuffer(writeBuffer_.data() + i * kIndexBlockSize);
    {
      TFileLockGuard guard(file);
      file.SeekTo(0, static_cast<int64_t>(pages[first]->PageNumber) * kIndexBlockSize);
      file.WriteBytes(writeBuffer_.data(), static_cast<int64_t>(count * kIndexBlockSize));
    }
    Table->SetWrittenSinceOpen(true);
    first = last + 1;
  }
}

// Writes the page whether or not it is dirty or pinned; the choice is the caller's.
void TIndexFile::WriteCachedPage(int slot, TPage* page) {
  TFileHandler& file = FileOfSlot(slot);
  if (writeBuffer_.size() < kIndexBlockSize) writeBuffer_.resize(kIndexBlockSize);
  page->SaveToBuffer(writeBuffer_.data());
  {
    TFileLockGuard guard(file);
    file.SeekTo(0, static_cast<int64_t>(page->PageNumber) * kIndexBlockSize);
    file.WriteBytes(writeBuffer_.data(), static_cast<int64_t>(kIndexBlockSize));
  }
  Table->SetWrittenSinceOpen(true);
}

// Drops the pages without writing them, pinned ones included, so no page pointer from GetPage may
// be used afterwards. The slots are chosen by their temporary flag, hence it must run before the
// descriptors are cleared or moved.
void TIndexFile::DiscardPages(bool temporary) {
  auto discard = [&](int slot) {
    TSlotCache& cache = caches_[static_cast<size_t>(slot)];
    for (auto& [number, p] : cache.Pages) {
      // The pool may hand the object out again, and old links would lead into a chain that is
      // gone.
      p->ChainPrev = p->ChainNext = nullptr;
      pool_.ReturnPage(p);
    }
    cache.Pages.clear();
    cache.Head = cache.Tail = nullptr;
  };
  for (int slot = 0; slot <= 30; ++slot)
    if (IsTemporarySlot(slot) == temporary) discard(slot);
  if (!temporary) discard(31), discard(32);
}

// Brings each slot back to the current limit by giving up clean, unpinned pages from the old end.
void TIndexFile::TrimCache() {
  if (Header.IndexCount() > 32) return;
  const size_t limit = CacheLimit();
  for (int slot = 0; slot < kIndexSlotCount; ++slot) {
    TSlotCache& cache = caches_[static_cast<size_t>(slot)];
    while (cache.Pages.size() > limit) {
      TPage* victim = nullptr;
      for (TPage* p = cache.Tail; p != nullptr; p = p->ChainPrev)
        if (!p->Dirty && p->PinCount == 0) {
          victim = p;
          break;
        }
      if (victim == nullptr) break;
      ChainRemove(cache, victim);
      std::unique_ptr<TPage> page = RemoveCached(slot, victim);
      pool_.ReturnPage(page);
    }
    // Stays at the number of pages that could not be given up: with a limit of 8 and 12 pages of
    // which 2 can go, the capacity becomes 10.
    cache.Capacity = std::max(cache.Pages.size(), limit);
  }
}

// ---- locks ----

uint16_t TIndexFile::DrawSlot() {
  const uint16_t slot = RandomSlot();
  // Keeps the slot between 1 and 65535, so a read lock lies below kReadLockBase and never on it.
  return slot == 0 ? 1 : slot;
}

void TIndexFile::Wait() {
  if (Sleep) Sleep(kLockWaitMs);
}

// Locks a single byte at a random place, so that readers seldom ask for the same one. After a
// failure another byte is drawn, since the first may be held for long. The slot is handed back
// because UnlockRead has to name the same byte; on failure it is left unset.
bool TIndexFile::LockRead(uint16_t& slot) {
  uint16_t s = DrawSlot();
  for (int32_t attempt = 0; attempt < LockAttempts; ++attempt) {
    if (attempt > 0) Wait();
    if (LockBytes(true, 1, kReadLockBase - s)) {
      slot = s;
      return true;
    }
    s = DrawSlot();
  }
  return false;
}

bool TIndexFile::UnlockRead(uint16_t slot) { return LockBytes(false, 1, kReadLockBase - slot); }

// Asks for the same fixed range each time and waits between attempts, not before the first or
// after the last.
bool TIndexFile::LockWrite() {
  for (int32_t attempt = 0; attempt < LockAttempts; ++attempt) {
    if (attempt > 0) Wait();
    if (LockBytes(true, kWriteLockLength, kWriteLockOffset)) return true;
  }
  return false;
}

bool TIndexFile::UnlockWrite() { return LockBytes(false, kWriteLockLength, kWriteLockOffset); }

// ---- descriptors ----

void TIndexFile::CheckDescriptorFields(int slot, const TIndexDescriptor& d) {
  for (int i = 0; i < d.FieldCount && i < kMaxKeyFields; ++i) {
    const uint16_t number = d.FieldNumbers[static_cast<size_t>(i)];
    // A number outside the table is passed over here; CheckHeader and VerifyIndexFile deal with
    // those.
    if (number < 1 || number > Table->FieldCount()) continue;
    if (Table->GetKeyField(number).Type == kFieldBlob) {
      RaiseEngineError(12292, {.database = Table->GetDatabaseName(),
                               .table = Table->TableName(),
                               .field = Table->GetFieldName(number),
                               .index = slot == 0 ? std::string("Primary") : d.Name});
    }
  }
}

void TIndexFile::SetPrimaryIndex(const TIndexDescriptor& definition) {
  if (platform::GetU16(Header.DescriptorBytes(0) + 31) != 0) RaiseTableError(9993);
  if (definition.FieldCount > kMaxKeyFields) RaiseTableError(9487);
  if (definition.FieldCount == 0) {
    SetInternalPrimary(true);
    return;
  }
  Header.SetInternalPrimary(false);
  CheckDescriptorFields(0, definition);
  // Built afresh with only the values listed: the name stays empty and the index is unique, as
  // CheckHeader requires of a slot 0 with fields.
  TIndexDescriptor d;
  d.KeySize = definition.KeySize;
  d.Descending = definition.Descending;
  d.CaseInsensitive = definition.CaseInsensitive;
  d.NoKeyCounts = definition.NoKeyCounts;
  d.Compression = definition.Compression;
  d.FieldCount = definition.FieldCount;
  d.FieldNumbers = definition.FieldNumbers;
  d.FieldDescending = definition.FieldDescending;
  d.Unique = true;
  Header.SetDescriptor(0, d);
  MarkHeaderChanged();
}

// Checks everything before the count is raised, so a refused definition leaves the header as it
// was.
void TIndexFile::AddIndexDescriptor(const TIndexDescriptor& definition) {
  const int count = Header.IndexCount();
  if (count >= kMaxSecondaryIndexes || definition.FieldCount > kMaxKeyFields) RaiseTableError(9487);
  if (definition.Name.empty()) RaiseTableError(10010);
  auto raiseNamed = [&](uint16_t code) {
    RaiseEngineError(code,
                     {.database = Table->GetDatabaseName(), .table = Table->TableName(), .index = definition.Name});
  };
  // Tests the name as given, so a leading blank is refused here although NormalName would cut it.
  if (!IsNameStart(static_cast<uint8_t>(definition.Name[0]))) raiseNamed(10022);
  const std::string name = NormalName(definition.Name);
  for (int slot = 1; slot <= count; ++slot)
    if (NormalName(Header.Descriptor(slot).Name) == name) raiseNamed(10027);
  CheckDescriptorFields(count + 1, definition);
  Header.SetIndexCount(static_cast<uint8_t>(count + 1));
  SetIndexDescriptor(count + 1, definition);
  // Made with the first temporary index and shared by later ones. Its page numbers start at 1,
  // apart from those of the permanent file.
  if (definition.Temporary && !TempFile) {
    TempFile = std::make_unique<TFileHandler>();
    TempFile->InMemory = InMemory;
    TempFile->Temporary = true;
    const bool inMemory = InMemory;
    TempFile->FileName = UniqueTempFileName(Table->GetPrivateDir(), ".IDX", [inMemory](const std::string& n) {
      return FileList().FileEntryExists(n, inMemory);
    });
    TempFile->CreateNewFile();
    TempNextPage = 1;
  }
  MarkHeaderChanged();
}

// Starts from what the slot holds, so values not assigned here, such as the first free page, carry
// over. The root page 0 makes the index empty.
void TIndexFile::SetIndexDescriptor(int slot, const TIndexDescriptor& definition) {
  TIndexDescriptor d = Header.Descriptor(slot);
  d.Name = definition.Name.substr(0, TIndexDescriptor::kMaxNameLength);
  d.KeySize = definition.KeySize;
  d.Descending = definition.Descending;
  d.CaseInsensitive = definition.CaseInsensitive;
  d.Unique = definition.Unique;
  d.NoKeyCounts = definition.NoKeyCounts;
  d.Compression = definition.Compression;
  d.FieldCount = definition.FieldCount;
  d.FieldDescending = definition.FieldDescending;
  d.FieldNumbers = definition.FieldNumbers;
  d.Temporary = definition.Temporary;
  d.RootPage = 0;
  d.Byte94 = 0;
  Header.SetDescriptor(slot, d);
  MarkHeaderChanged();
}

void TIndexFile::RenameIndexDescriptor(int slot, const TIndexDescriptor& definition) {
  TIndexDescriptor d = Header.Descriptor(slot);
  d.Name = definition.Name.substr(0, TIndexDescriptor::kMaxNameLength);
  d.FieldNumbers = definition.FieldNumbers;
  // Only the name and field numbers change; the other bytes stay as stored.
  uint8_t* bytes = Header.DescriptorBytes(slot);
  uint8_t encoded[TIndexDescriptor::kSize];
  d.EncodeTo(encoded);
  // The name takes bytes 0 to 30 and the field numbers 54 to 85; the root page number at 86
  // follows directly and is not touched.
  std::memcpy(bytes, encoded, 31);
  std::memcpy(bytes + 54, encoded + 54, 32);
  MarkHeaderChanged();
}

// For slot 0 this means a return to the internal primary index. For others, with remove set, the
// descriptors above move down and the removed one is parked behind the last: of three, removing 1
// puts 2 and 3 into slots 1 and 2 and the old 1 into slot 3.
void TIndexFile::DeleteIndexDescriptor(int slot, bool remove) {
  if (slot == 0) {
    SetInternalPrimary(true);
  } else if (remove) {
    const int count = Header.IndexCount();
    uint8_t removed[TIndexDescriptor::kSize];
    std::memcpy(removed, Header.DescriptorBytes(slot), TIndexDescriptor::kSize);
    for (int s = slot; s < count; ++s)
      std::memcpy(Header.DescriptorBytes(s), Header.DescriptorBytes(s + 1), TIndexDescriptor::kSize);
    std::memcpy(Header.DescriptorBytes(count), removed, TIndexDescriptor::kSize);
    Header.SetIndexCount(static_cast<uint8_t>(count - 1));
  }
  MarkHeaderChanged();
}

void TIndexFile::DropTemporaryIndexes() {
  // Comes first, because the pages are found by the temporary flag that the loop below clears.
  DiscardPages(true);
  // Runs downwards, so that closing a gap only moves slots already looked at.
  for (int slot = std::min<int>(Header.IndexCount(), kMaxSecondaryIndexes); slot >= 0; --slot) {
    if (!IsTemporarySlot(slot)) continue;
    if (slot == 0) {
      std::memset(Header.DescriptorBytes(0), 0, TIndexDescriptor::kSize);
      continue;
    }
    // Permanent indexes above a dropped one move down, as in the file.
    const int count = Header.IndexCount();
    for (int s = slot; s < count; ++s)
      std::memcpy(Header.DescriptorBytes(s), Header.DescriptorBytes(s + 1), TIndexDescriptor::kSize);
    std::memset(Header.DescriptorBytes(count), 0, TIndexDescriptor::kSize);
    Header.SetIndexCount(static_cast<uint8_t>(count - 1));
  }
  if (TempFile) {
    TempFile->CloseFile();
    // A temporary file that cannot be removed must not keep the index file from closing.
    try {
      TempFile->RemoveFile();
    } catch (const EIsamEngineError&) {
    }
    TempFile.reset();
  }
  TempNextPage = 1;
}

// Slot 0 is included and bears no name, so an empty or blank name counts as existing.
bool TIndexFile::IndexNameExists(const std::string& name) const {
  const std::string wanted = NormalName(name);
  for (int slot = 0; slot <= Header.IndexCount() && slot < kIndexSlotCount; ++slot)
    if (NormalName(Header.Descriptor(slot).Name) == wanted) return true;
  return false;
}

// ---- checks ----

void TIndexFile::CheckHeader() {
  CheckVersion();
  const int count = Header.IndexCount();
  if (count > kMaxSecondaryIndexes) RaiseTableError(8961);
  const bool internal = Header.InternalPrimary();
  // Checks one slot's field numbers and returns the key size they add up to, each field counting
  // one byte more than its FieldKeySize.
  auto walk = [&](int slot, const TIndexDescriptor& d, bool textSlot) {
    if (d.FieldCount > kMaxKeyFields) RaiseTableError(8961);
    uint32_t sum = 0;
    for (int i = 0; i < kMaxKeyFields; ++i) {
      const uint16_t n = d.FieldNumbers[static_cast<size_t>(i)];
      if (n == 0) {
        // A 0 followed by another 0 ends the list; one followed by a number, as in 3, 0, 5, is a
        // gap and refused.
        if (i == kMaxKeyFields - 1 || d.FieldNumbers[static_cast<size_t>(i + 1)] == 0) break;
        RaiseTableError(8961);
      }
      const bool isField = n <= Table->FieldCount();
      if (!isField) {
        if (slot == 0 && internal) break;
        RaiseTableError(8961);
      }
      const TKeyField field = Table->GetKeyField(n);
      if (textSlot) {
        // The text slot takes strings and memo blobs only, while an ordinary index takes no blob
        // at all.
        if (field.Type != kFieldString && !(field.Type == kFieldBlob && field.Subtype == kSubtypeMemo))
          RaiseTableError(8961);
      } else if (field.Type == kFieldBlob) {
        RaiseTableError(8961);
      }
      sum += 1u + FieldKeySize(field);
    }
    return sum;
  };
  auto pagesValid = [&](const TIndexDescriptor& d) {
    return IsValidPageNumber(d.RootPage) && IsValidPageNumber(d.FirstFreePage) && IsValidPageNumber(d.TextParamPage);
  };
  for (int slot = 0; slot <= count; ++slot) {
    const TIndexDescriptor d = Header.Descriptor(slot);
    if (slot > 0) {
      const std::string name = NormalName(d.Name);
      if (name.empty() || !IsNameStart(static_cast<uint8_t>(name[0]))) RaiseTableError(8961);
      for (int other = 1; other <= count; ++other)
        if (other != slot && NormalName(Header.Descriptor(other).Name) == name) RaiseTableError(8961);
    } else if (!d.Name.empty() || (!internal && !d.Unique)) {
      RaiseTableError(8961);
    }
    // Even a slot that is not used as an index is read into key buffers.
    if (d.KeySize > kMaxKeySize + 4u) RaiseTableError(8961);
    // A field of 250 bytes gives a sum of 251. The stored key size must then be 251 for a unique
    // index and 255 for a non-unique one, whose keys end in four bytes of record id.
    const uint32_t sum = walk(slot, d, false);
    if (sum > kMaxKeySize || (sum == 0 && !(slot == 0 && internal))) RaiseTableError(8961);
    // An index file of another table names fields of this one with keys
    // of another size.
    if (!(slot == 0 && internal) && d.KeySize != sum + (d.Unique ? 0u : 4u)) RaiseTableError(8961);
    if (!pagesValid(d)) RaiseTableError(8961);
  }
  const TIndexDescriptor text = Header.Descriptor(kSysTextSlot);
  // Called for its checks alone; the size it returns is not compared for this slot.
  walk(kSysTextSlot, text, true);
  if (!pagesValid(text)) RaiseTableError(8961);
}

// Logs each fault through the cursor and returns whether none was reported, so a repaired file
// still gives false. With verifyOnly the findings are logged and the descriptors keep their
// values, except for the removal mark cleared below.
bool TIndexFile::VerifyIndexFile(TIndexCursor& cursor, bool verifyOnly) {
  bool sound = true;
  auto report = [&](const std::string& text) {
    sound = false;
    cursor.DoLog(Cut255(text));
  };
  const std::string fixed = verifyOnly ? "" : ", error fixed";
  const int count = std::min<int>(Header.IndexCount(), kMaxSecondaryIndexes);
  std::vector<int> slots;
  for (int slot = 0; slot <= count; ++slot) slots.push_back(slot);
  slots.push_back(kSysTextSlot);
  // Byte 95 holds the removal mark. Clearing it first means that only marks set by this run lead
  // to a removal.
  for (int slot : slots) Header.DescriptorBytes(slot)[95] = 0;

  for (int slot : slots) {
    TIndexDescriptor d = Header.Descriptor(slot);
    const bool text = slot == kSysTextSlot;
    if (!text && slot > 0) {
      const std::string name = NormalName(d.Name);
      bool bad = name.empty() || !IsNameStart(static_cast<uint8_t>(name[0]));
      std::string message = "Invalid index name for index " + d.Name;
      if (!bad) {
        for (int other = 1; other <= count; ++other)
          if (other != slot && NormalName(Header.Descriptor(other).Name) == name) bad = true;
        message = "Duplicate index name for index " + d.Name;
      }
      if (bad) {
        report(message + fixed);
        // The underscore makes both a valid start and a different name. Of two indexes named A,
        // the lower slot becomes _A and is stored before the next slot is looked at, so the second
        // keeps its name.
        if (!verifyOnly) d.Name = ("_" + d.Name).substr(0, TIndexDescriptor::kMaxNameLength);
      }
    }
    if (slot == 0 && !verifyOnly && !Header.InternalPrimary() && (!d.Name.empty() || !d.Unique)) {
      d.Name.clear();
      d.Unique = true;
    }

    // Field numbers: a 0 ends the list only when nothing follows it.
    int valid = 0;
    uint32_t computed = 0;
    for (int i = 0; i < kMaxKeyFields;) {
      const uint16_t n = d.FieldNumbers[static_cast<size_t>(i)];
      bool rest = false;
      for (int j = i + 1; j < kMaxKeyFields; ++j) rest = rest || d.FieldNumbers[static_cast<size_t>(j)] != 0;
      if (n == 0 && !rest) break;
      if (n == 0 || n > Table->FieldCount()) {
        if (verifyOnly) {
          report("Invalid field number " + std::to_string(n) + " in index " + d.Name);
          ++i;
          continue;
        }
        report("Invalid field number " + std::to_string(n) + " in index " + d.Name +
               ", error fixed and field removed from index");
        // Closes the gap and keeps the directions beside their fields: 3, 0, 5 becomes 3, 5. The
        // position does not advance, as the next number now stands there, and the 0 put at the end
        // makes the loop finish.
        for (int j = i; j + 1 < kMaxKeyFields; ++j) {
          d.FieldNumbers[static_cast<size_t>(j)] = d.FieldNumbers[static_cast<size_t>(j + 1)];
          d.FieldDescending[static_cast<size_t>(j)] = d.FieldDescending[static_cast<size_t>(j + 1)];
        }
        d.FieldNumbers[kMaxKeyFields - 1] = 0;
        d.FieldDescending[kMaxKeyFields - 1] = 0;
        continue;
      }
      ++valid;
      computed += 1u + FieldKeySize(Table->GetKeyField(n));
      ++i;
    }

    // The flag has to be set exactly when slot 0 has no valid field. The fields decide: without
    // one the slot is reset, with one the flag is cleared and the index made unique and nameless.
    if (slot == 0 && ((valid > 0 && Header.InternalPrimary()) || (valid == 0 && !Header.InternalPrimary()))) {
      report("Invalid internal primary index flag in header" + fixed);
      if (!verifyOnly) {
        Header.SetInternalPrimary(valid == 0);
        if (valid == 0) d = TIndexDescriptor{};
        else d.Unique = true, d.Name.clear();
      }
    }
    // A slot 0 without fields is the flag's finding alone.
    const bool internal = slot == 0 && (Header.InternalPrimary() || valid == 0);
    if (!text && !internal) {
      if (computed > kMaxKeySize || (computed == 0 && slot > 0)) {
        report("Invalid key size of " + std::to_string(computed) + " for index " + d.Name +
               (verifyOnly ? "" : ", error fixed and index removed"));
        // Only marked here, since a removal would move the descriptors still to be visited.
        if (!verifyOnly) d.RemovalMark = 1;
      } else {
        const uint32_t expected = computed + (d.Unique ? 0u : 4u);
        if (d.KeySize != expected) {
          report("Invalid key size of " + std::to_string(d.KeySize) + " for index " + d.Name + fixed);
          if (!verifyOnly) d.KeySize = static_cast<uint16_t>(expected);
        }
      }
    }
    if (d.FieldCount != valid && !internal) {
      report("Invalid key field count of " + std::to_string(d.FieldCount) + " for index " + d.Name + fixed);
      if (!verifyOnly) d.FieldCount = static_cast<uint8_t>(valid);
    }
    // A page number past the file's end is replaced by 0, which leaves the index empty here and,
    // for the two below, drops the free list or the text page.
    if (!IsValidPageNumber(d.RootPage)) {
      report("Invalid root page pointer for index " + d.Name + fixed);
      if (!verifyOnly) d.RootPage = 0;
    }
    if (!IsValidPageNumber(d.FirstFreePage)) {
      report("Invalid free page pointer for index " + d.Name + fixed);
      if (!verifyOnly) d.FirstFreePage = 0;
    }
    if (!IsValidPageNumber(d.TextParamPage)) {
      report("Invalid data root page pointer for index " + d.Name + fixed);
      if (!verifyOnly) d.TextParamPage = 0;
    }
    if (!verifyOnly) {
      // Bytes the descriptor type does not model (102-119) stay as they are.
      uint8_t encoded[TIndexDescriptor::kSize];
      d.EncodeTo(encoded);
      std::memcpy(Header.DescriptorBytes(slot), encoded, 102);
    }
  }

  if (!verifyOnly) {
    // From the highest slot down, so a removal moves only slots already handled. The mark is
    // cleared first because DeleteIndexDescriptor parks the removed bytes behind the last index
    // instead of wiping them.
    for (int slot = count; slot >= 0; --slot)
      if (Header.DescriptorBytes(slot)[95] != 0) {
        Header.DescriptorBytes(slot)[95] = 0;
        DeleteIndexDescriptor(slot, true);
      }
    // The two system slots get back their standard name, key size and compression but keep their
    // page numbers, so their content remains reachable.
    TIndexDescriptor deleted = Header.Descriptor(kSysDeletedSlot);
    const TIndexDescriptor deletedStd = SysDeletedDescriptor();
    deleted.Name = deletedStd.Name;
    deleted.KeySize = deletedStd.KeySize;
    deleted.Compression = deletedStd.Compression;
    deleted.FieldCount = 0;
    deleted.FieldNumbers.fill(0);
    Header.SetDescriptor(kSysDeletedSlot, deleted);
    TIndexDescriptor text = Header.Descriptor(kSysTextSlot);
    const TIndexDescriptor textStd = SysTextDescriptor();
    text.Name = textStd.Name;
    text.KeySize = textStd.KeySize;
    text.Compression = textStd.Compression;
    Header.SetDescriptor(kSysTextSlot, text);
    Header.SetFormat(TIndexFileHeader::kFormat);
    MarkHeaderChanged();
  }
  return sound;
}

}  // namespace storage
