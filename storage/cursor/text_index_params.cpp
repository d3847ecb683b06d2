/*
 * Keeps a table's text index settings, which are the stop words and two character sets, in a chain
 * of index pages and caches them in the cursor. The getters load them on first use, from the pages
 * or from the defaults when none are stored; a remote cursor hands loading to its own routine.
 * Changes stay in memory until SaveTextIndexParams writes them. Reader and writer share one format
 * and one paging rule, so they must be changed together. Both work in the system text slot and
 * select the caller's index again afterwards.
 */
#include "storage/cursor/text_index_params.h"

#include <cstring>

#include "platform/bytes.h"
#include "storage/index/index_page.h"
#include "storage/tables/open_table.h"
#include "storage/remote/remote_cursor.h"

namespace storage {
namespace {

constexpr uint16_t kIndexCorrupt = 8965;
constexpr int32_t kPageData = static_cast<int32_t>(kPageDataSize);
// One bit for each of 256 character codes: 256 / 8 = 32 bytes.
constexpr int32_t kSetLength = 32;
// The writer cuts longer words to this length, and the reader takes anything longer as damage.
constexpr size_t kMaxWordLength = 255;

constexpr const char* kDefaultStopWords[] = {"A",  "AN", "AND",  "BE",  "FOR", "HOW",  "IN",   "IS",
                                             "IT", "OF", "ON",   "OR",  "THAT", "THE", "THIS", "TO",
                                             "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};

// A page of the parameter chain: kind 4 with its whole data area at hand.
void MakeParamPage(TPage* page) {
  page->SetKind(kPageTextParams);
  // Grown to a full block before clearing, so that later copies to any position in the data area
  // stay inside the vector.
  if (page->Entries.size() < kIndexBlockSize) page->Entries.resize(kIndexBlockSize, 0);
  std::memset(page->Entries.data(), 0, page->Entries.size());
  page->Dirty = true;
}

// Keeps the current index while the parameters work in the text index's
// slot.
class TSlotKeeper {
 public:
  explicit TSlotKeeper(TDataCursor& cursor) : Cursor(cursor), Slot(cursor.IndexNumber()) {}
  ~TSlotKeeper() {
    // A destructor that lets an exception out ends the program, and this one also runs while
    // another error is on its way up, so a failed reselection is swallowed.
    try {
      if (Cursor.IndexNumber() != Slot) Cursor.SelectIndexNumber(Slot);
    } catch (...) {
    }
  }
  TDataCursor& Cursor;
  uint8_t Slot;
};

}  // namespace

bool IsDefaultSpaceChar(uint8_t c) {
  return (c >= 1 && c <= 32) || std::strchr("*+,-./:;<=>\\`", c) != nullptr;
}

TCharSet DefaultSpaceChars() {
  TCharSet set{};
  // Code 0 is left out: strchr would find the string's own terminator for it and count it as a
  // space character.
  for (int c = 1; c < 256; ++c)
    if (IsDefaultSpaceChar(static_cast<uint8_t>(c))) CharSetAdd(set, static_cast<uint8_t>(c));
  return set;
}

TCharSet DefaultIncludeChars() {
  TCharSet set{};
  for (int c = 33; c < 256; ++c) {
    // The bytes from 128 to 254 count as parts of words, so the bytes of UTF-8 letters beyond
    // ASCII don't break a word.
    const bool name = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9') ||
                      (c >= 128 && c <= 254);
    if (name) CharSetAdd(set, static_cast<uint8_t>(c));
  }
  return set;
}

void SetDefaultTextIndexParams(TLanguageStringList& stopWords, TCharSet& space, TCharSet& include) {
  // Adds to the list without clearing it, so the caller must pass an empty one; the two sets are
  // replaced outright.
  for (const char* word : kDefaultStopWords) stopWords.Add(word);
  space = DefaultSpaceChars();
  include = DefaultIncludeChars();
}

// Returns the cursor's own list, not a copy, so its content changes with the next load or
// SetTextIndexParams.
const TLanguageStringList& TDataCursor::GetStopWords() {
  LoadTextIndexParams();
  return StopWords;
}

void TDataCursor::GetSpaceChars(TCharSet& out) {
  LoadTextIndexParams();
  out = SpaceChars;
}

void TDataCursor::GetIncludeChars(TCharSet& out) {
  LoadTextIndexParams();
  out = IncludeChars;
}

void TDataCursor::LoadTextIndexParams() {
  if (ParamsLoaded) return;
  if (IsRemote()) return RemoteLoadTextIndexParams(*this);
  {
    // The inner block restores the caller's index before the settings count as loaded. If reading
    // throws, ParamsLoaded stays false and the next call tries again.
    TSlotKeeper keeper(*this);
    ReadTextIndexParams();
  }
  ParamsLoaded = true;
}

// Changes the cached settings only. A null `stopWords` means no stop words. It must not point to
// the cursor's own list, which is cleared before the copy.
void TDataCursor::SetTextIndexParams(const TLanguageStringList* stopWords, const TCharSet& space,
                                     const TCharSet& include) {
  StopWords.Clear();
  if (stopWords != nullptr)
    for (size_t i = 0; i < stopWords->Count(); ++i) StopWords.Add(stopWords->Strings(i));
  SpaceChars = space;
  IncludeChars = include;
  ParamsChanged = true;
}

void TDataCursor::ReadTextIndexParams() {
  StopWords.LanguageId = LanguageId;
  StopWords.SortId = SortId;
  StopWords.Clear();
  SpaceChars.fill(0);
  IncludeChars.fill(0);
  SelectIndexNumber(kSysTextSlot);
  TPage* page = nullptr;
  int32_t position = 0;
  auto fail = [&] { RaiseCursorError(kIndexCorrupt); };
  // Moves to the chain's next page when `length` bytes do not fit here.
  auto next = [&](int32_t length) {
    // Lengths come from the file, so they are checked before any arithmetic. A piece never spans
    // two pages, so one larger than a page's data area can only be damage.
    if (length < 0 || length > kPageData) fail();
    if (position + length <= kPageData) return;
    const uint32_t link = page->NextPage;
    if (link == 0) fail();
    TPage* following = nullptr;
    while (!ReadIndexPage(link, following)) {
    }
    // The current page is given up only once the next one is in hand, so `page` names exactly one
    // held page and the handler below releases the right one.
    ReleaseIndexPage(page);
    page = following;
    position = 0;
    if (page->Kind != kPageTextParams) fail();
  };
  auto readLength = [&] {
    next(4);
    const int32_t n = platform::GetI32(page->Entries.data() + position);
    position += 4;
    return n;
  };
  try {
    if (!ReadTextParamPage(page)) {
      SetDefaultTextIndexParams(StopWords, SpaceChars, IncludeChars);
    } else {
      if (page->Kind != kPageTextParams) fail();
      const int32_t count = readLength();
      if (count < 0) fail();
      for (int32_t i = 0; i < count; ++i) {
        const int32_t n = readLength();
        // Checks n and may move to another page, so the word's address must be worked out after
        // this call.
        next(n);
        // Longer words occur only in a damaged file; none may overrun.
        if (static_cast<size_t>(n) > kMaxWordLength) fail();
        StopWords.Add(std::string(reinterpret_cast<const char*>(page->Entries.data() + position), n));
        position += n;
      }
      for (TCharSet* set : {&SpaceChars, &IncludeChars}) {
        const int32_t n = readLength();
        next(n);
        // The length is stored with each set, though only one value is valid; any other would
        // leave the set partly filled or overrun it.
        if (n != kSetLength) fail();
        std::memcpy(set->data(), page->Entries.data() + position, kSetLength);
        position += n;
      }
    }
    ParamsChanged = false;
  } catch (...) {
    if (page != nullptr) ReleaseIndexPage(page);
    try {
      // An error from ending the access is dropped so that the caller gets the one that started
      // the failure.
      EndReadAccess();
    } catch (...) {
    }
    throw;
  }
  if (page != nullptr) ReleaseIndexPage(page);
  EndReadAccess();
}

void TDataCursor::SaveTextIndexParams() {
  if (!ParamsChanged || Table == nullptr || IsRemote()) return;
  TSlotKeeper keeper(*this);
  SelectIndexNumber(kSysTextSlot);
  TPage* page = nullptr;
  int32_t position = 0;
  auto next = [&](int32_t length) {
    // The same test as in the reader: with 2 bytes left, a 4-byte length goes to the next page and
    // the 2 bytes stay unused. If the two tests differed, the reader would look for lengths in the
    // wrong place.
    if (position + length <= kPageData) return;
    TPage* following = nullptr;
    // Follows an existing link before allocating, so saving again uses the pages the chain already
    // has.
    if (page->NextPage == 0) {
      AllocateIndexPage(following);
    } else {
      while (!ReadIndexPage(page->NextPage, following)) {
      }
    }
    MakeParamPage(following);
    page->SetNextPage(following->PageNumber);
    page->Dirty = true;
    ReleaseIndexPage(page);
    page = following;
    position = 0;
  };
  auto put = [&](const void* bytes, int32_t n) {
    next(n);
    std::memcpy(page->Entries.data() + position, bytes, static_cast<size_t>(n));
    position += n;
  };
  auto putLength = [&](int32_t n) {
    uint8_t bytes[4];
    platform::PutI32(bytes, n);
    put(bytes, 4);
  };
  // A shared table's pages reach its file at once, under its write lock,
  // as every change to a shared table does.
  const bool shared = !Table->Exclusive && !ReadOnlyFiles;
  if (shared) Table->LockForWrite();
  try {
    if (!ReadTextParamPage(page)) {
      AllocateIndexPage(page);
      SetTextParamPage(page->PageNumber);
    }
    // The link is saved and put back around the rebuilding of the page, so the pages behind the
    // first one stay attached.
    const uint32_t keepLink = page->NextPage;
    MakeParamPage(page);
    page->NextPage = keepLink;
    // The order is the file format: the word count, each word as length and bytes, then the space
    // set and the include set, each with its length.
    putLength(static_cast<int32_t>(StopWords.Count()));
    for (size_t i = 0; i < StopWords.Count(); ++i) {
      const std::string& word = StopWords.Strings(i);
      const auto n = static_cast<int32_t>(std::min(word.size(), kMaxWordLength));
      putLength(n);
      put(word.data(), n);
    }
    for (const TCharSet* set : {&SpaceChars, &IncludeChars}) {
      putLength(kSetLength);
      put(set->data(), kSetLength);
    }
    // Cleared after the release, so that an error in WriteBuffers doesn't make the handler release
    // the page a second time.
    ReleaseIndexPage(page);
    page = nullptr;
    if (shared) Table->WriteBuffers(false, false, false, false, false);
  } catch (...) {
    if (page != nullptr) ReleaseIndexPage(page);
    if (shared) {
      try {
        Table->UnlockForWrite();
      } catch (...) {
      }
    }
    throw;
  }
  // Stands outside the try block, so an error raised by the unlock itself doesn't lead to a second
  // unlock in the handler.
  if (shared) Table->UnlockForWrite();
}

}  // namespace storage
