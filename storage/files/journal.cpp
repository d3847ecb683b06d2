/*
 * Lets a group of attached files change together or not at all, by way of a redo journal. Writes
 * go to page copies in memory, which spill to a journal file when they pass the budget, and reads
 * lay these pages over the file. Commit appends the remaining pages and the sizes, writes each
 * change counter in place, adds a mark that counts the records, and then puts the rest into the
 * files. RecoverJournals replays a marked journal whose owner is gone and removes an unmarked one.
 * The flock an owner holds on its journal is what shows that it still lives.
 */
#include "storage/files/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "platform/bytes.h"
#include "storage/files/file_handler.h"
#include "storage/files/physical_file.h"
#include "storage/runtime/engine_error.h"

namespace storage {
namespace {

constexpr uint16_t kWriteError = 9218;
constexpr uint16_t kReadError = 9217;
constexpr char kMagic[8] = {'T', 'L', 'Y', 'J', 'R', 'N', 'L', '1'};
// The magic fills eight of these bytes. The others are written as zeros and not looked at when
// parsing.
constexpr int64_t kHeadSize = 16;
// Kind 4 bytes, id 4, a 8, b 8, data length 4 and check 4 make 32. The data follows directly.
constexpr int64_t kRecordHeadSize = 32;
// A file record carries the name as data. A page record has its file offset in a and the page as
// data. A size record has CutTo in a and Size in b. A mark has in a the number of records before
// it.
constexpr uint32_t kFileRecord = 1, kPageRecord = 2, kSizeRecord = 3, kMarkRecord = 4;
constexpr char kJournalExtension[] = ".JNL";
// Every table file keeps its change counter in its first four bytes.
constexpr int64_t kChangeCounterBytes = 4;
// ParseJournal stops at a longer record, which also bounds the name buffer it allocates.
constexpr uint32_t kLongestRecord = 1u << 20;

// Together with the process id this gives each journal of the process a name of its own.
std::atomic<uint32_t> gJournalSerial{0};

// The journals this process owns: never taken for a dead owner's.
std::mutex& OwnLock() {
  static std::mutex lock;
  return lock;
}
std::set<std::string>& OwnJournals() {
  static std::set<std::string> names;
  return names;
}
// flock also conflicts between two opens in one process, so without this test a recovery would
// take its own process's marked journal for a busy one and wait for it.
bool IsOwnJournal(const std::string& path) {
  std::lock_guard<std::mutex> guard(OwnLock());
  return OwnJournals().count(path) != 0;
}

// Covers the 28 bytes before the check field, so it must be computed after the other fields are in
// place.
uint32_t HeadCheck(const uint8_t* head) {
  uint32_t sum = 0x5bd1e995u;
  for (int i = 0; i < 28; ++i) sum = (sum ^ head[i]) * 16'777'619u;
  return sum;
}

void EncodeHead(uint8_t* head, uint32_t kind, int32_t id, int64_t a, int64_t b, uint32_t length) {
  platform::PutU32(head, kind);
  platform::PutI32(head + 4, id);
  platform::PutI64(head + 8, a);
  platform::PutI64(head + 16, b);
  platform::PutU32(head + 24, length);
  platform::PutU32(head + 28, HeadCheck(head));
}

[[noreturn]] void RaiseFileError(uint16_t code, const std::string& name) {
  TErrorContext context;
  context.table = name;
  RaiseEngineError(code, context);
}

bool WriteAll(int fd, int64_t offset, const void* data, int64_t count) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (count > 0) {
    const ssize_t done = ::pwrite(fd, bytes, static_cast<size_t>(count), offset);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      // A write of 0 bytes sets no errno, so one is supplied for the error report.
      if (done == 0) errno = ENOSPC;
      return false;
    }
    bytes += done;
    offset += done;
    count -= done;
  }
  return true;
}

// Returns fewer bytes at the end of the file and -1 on an error. Callers compare with the count
// they asked for, which catches both.
int64_t ReadAll(int fd, int64_t offset, void* data, int64_t count) {
  auto* bytes = static_cast<uint8_t*>(data);
  int64_t got = 0;
  while (got < count) {
    const ssize_t done = ::pread(fd, bytes + got, static_cast<size_t>(count - got), offset + got);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return -1;
    if (done == 0) break;
    got += done;
  }
  return got;
}

// What a journal file holds, read from its start; Marked only when every
// record up to a mark that counts them is whole.
struct TParsedJournal {
  // Offset is the place in the table file, At the place of the bytes in the journal.
  struct TPageRef {
    int32_t Id;
    int64_t Offset;
    int64_t At;
    uint32_t Length;
  };
  // A file of 100 bytes cut to 10 and then grown to 51 has CutTo 10 and Size 51. CutTo tells how
  // much of the old content still counts.
  struct TSize {
    int64_t CutTo;
    int64_t Size;
  };
  bool Marked = false;
  std::map<int32_t, std::string> Names;
  std::vector<TPageRef> Pages;
  std::map<int32_t, TSize> Sizes;
};

// Each early return leaves Marked false, so a journal that breaks off anywhere before its mark
// counts as not committed.
TParsedJournal ParseJournal(int fd) {
  TParsedJournal parsed;
  uint8_t head[kRecordHeadSize];
  if (ReadAll(fd, 0, head, kHeadSize) != kHeadSize || std::memcmp(head, kMagic, sizeof kMagic) != 0) return parsed;
  int64_t at = kHeadSize;
  int64_t records = 0;
  for (;;) {
    if (ReadAll(fd, at, head, kRecordHeadSize) != kRecordHeadSize) return parsed;
    if (platform::GetU32(head + 28) != HeadCheck(head)) return parsed;
    const uint32_t kind = platform::GetU32(head);
    const int32_t id = platform::GetI32(head + 4);
    const int64_t a = platform::GetI64(head + 8);
    const int64_t b = platform::GetI64(head + 16);
    const uint32_t length = platform::GetU32(head + 24);
    if (length > kLongestRecord) return parsed;
    const int64_t data = at + kRecordHeadSize;
    switch (kind) {
      case kFileRecord: {
        std::string name(length, '\0');
        if (ReadAll(fd, data, name.data(), length) != length) return parsed;
        parsed.Names[id] = name;
        break;
      }
      case kPageRecord:
        if (parsed.Names.count(id) == 0 || a < 0) return parsed;
        // Only the place of the page is kept. Its bytes are read during the replay.
        parsed.Pages.push_back({id, a, data, length});
        break;
      case kSizeRecord:
        if (parsed.Names.count(id) == 0 || a < 0 || b < 0) return parsed;
        parsed.Sizes[id] = {a, b};
        break;
      case kMarkRecord:
        // The mark does not count itself: after one file, two page and one size record it must say
        // 4.
        parsed.Marked = a == records;
        return parsed;
      default:
        return parsed;
    }
    ++records;
    at = data + length;
  }
}

// Puts a marked journal's changes into its files.
bool Replay(int fd, const TParsedJournal& parsed) {
  // Cuts, pages at fixed offsets and final sizes can be applied again with the same result, so a
  // replay that stopped halfway may start over.
  std::map<int32_t, int> files;
  // A failure does not stop the work on the other files, but it makes the caller keep the journal.
  bool sound = true;
  for (const auto& [id, name] : parsed.Names) {
    const int file = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    // A table removed since cannot be mended; the others still are.
    if (file >= 0) files[id] = file;
  }
  for (const auto& [id, size] : parsed.Sizes) {
    auto it = files.find(id);
    if (it == files.end()) continue;
    struct stat info {};
    // The cut comes before the pages, so that a file cut and grown again does not show old bytes
    // where the journal has no page.
    if (::fstat(it->second, &info) == 0 && info.st_size > size.CutTo && ::ftruncate(it->second, size.CutTo) != 0)
      sound = false;
  }
  std::vector<uint8_t> buffer;
  for (const TParsedJournal::TPageRef& page : parsed.Pages) {
    auto it = files.find(page.Id);
    if (it == files.end()) continue;
    buffer.resize(page.Length);
    if (ReadAll(fd, page.At, buffer.data(), page.Length) != page.Length ||
        !WriteAll(it->second, page.Offset, buffer.data(), page.Length))
      sound = false;
  }
  for (const auto& [id, size] : parsed.Sizes) {
    auto it = files.find(id);
    // Pages are journaled whole, so the last one may reach past the file's end. This sets the
    // exact length, and also lengthens a file whose end has no page.
    if (it != files.end() && ::ftruncate(it->second, size.Size) != 0) sound = false;
  }
  for (const auto& [id, file] : files) {
    // The files must be on disk before the caller removes the journal, which until then is the
    // only full copy.
    if (::fdatasync(file) != 0) sound = false;
    ::close(file);
  }
  return sound;
}

// Only kBusyMarked makes RecoverJournals wait. kBusy covers an owner still gathering changes as
// well as a replay that failed.
enum class TRecovery { kNone, kReplayed, kRemoved, kBusyMarked, kBusy };

TRecovery RecoverJournal(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return TRecovery::kNone;
  // The system drops the lock when its owner dies, so getting it means nobody is working on this
  // journal any more.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // A mark under a held lock means that the owner has committed and is changing the files right
    // now.
    const bool marked = ParseJournal(fd).Marked;
    ::close(fd);
    return marked ? TRecovery::kBusyMarked : TRecovery::kBusy;
  }
  // The owner may have removed it between our open and our lock.
  struct stat held {}, named {};
  if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
      held.st_dev != named.st_dev) {
    ::close(fd);
    return TRecovery::kNone;
  }
  const TParsedJournal parsed = ParseJournal(fd);
  // Without a mark the change was not committed, so the journal goes without being replayed.
  TRecovery result = TRecovery::kRemoved;
  if (parsed.Marked) {
    // A replay that fails leaves the journal for the next try.
    if (!Replay(fd, parsed)) {
      ::close(fd);
      return TRecovery::kBusy;
    }
    result = TRecovery::kReplayed;
  }
  ::unlink(path.c_str());
  ::close(fd);
  return result;
}

}  // namespace

bool IsJournalName(const std::string& name) {
  const size_t n = name.size();
  // One tilde, at least one more character and the four of the extension make 6, so "~.JNL" alone
  // does not count.
  return n > 5 && name[0] == '~' && name.compare(n - 4, 4, kJournalExtension) == 0;
}

// Gives bare names without the folder, sorted because readdir promises no order. A folder that
// cannot be opened gives an empty list.
std::vector<std::string> JournalFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (IsJournalName(name)) names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The folder must be empty or end in a separator, since names are added to it directly. Returns
// how many journals were replayed.
int32_t RecoverJournals(const std::string& folder) {
  int32_t replayed = 0;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    bool waiting = false;
    for (const std::string& name : JournalFilesIn(folder)) {
      const std::string path = folder + name;
      if (IsOwnJournal(path)) continue;
      const TRecovery result = RecoverJournal(path);
      if (result == TRecovery::kReplayed) ++replayed;
      if (result == TRecovery::kBusyMarked) waiting = true;
    }
    // The folder is read anew each round, because an owner removes its journal when done. After
    // five seconds the call returns even if one is still busy.
    if (!waiting || std::chrono::steady_clock::now() > giveUp) return replayed;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// ---------------------------------------------------------------- the journal

TJournal::TJournal(std::string folder, int64_t memoryBudget)
    : MemoryBudget(memoryBudget), folder_(std::move(folder)) {}

// Changes not committed are dropped with their pages. The handlers' pointers are cleared first, so
// that none refers to a journal that is gone.
TJournal::~TJournal() {
  for (auto& [id, file] : files_) {
    if (file.File != nullptr) file.File->Journal = nullptr;
  }
  try {
    CloseJournalFile(true);
  } catch (...) {
  }
}

// Keeps a pointer to the handler, which must stay alive until Detach or the end of this object.
// Attaching twice changes nothing.
void TJournal::Attach(TFileHandler& file) {
  if (file.Journal == this) return;
  const int32_t id = nextId_++;
  TFileState& state = files_[id];
  state.File = &file;
  state.Name = file.FileName;
  // BaseSize is the length in the file itself, CutTo the part of it still valid, and Size what
  // readers see. CutTo stays at or below the other two.
  state.BaseSize = state.CutTo = state.Size = file.RawSize();
  file.Journal = this;
  file.JournalId = id;
  file.JournalPosition = 0;
}

void TJournal::Detach(TFileHandler& file) {
  if (file.Journal != this) return;
  auto it = files_.find(file.JournalId);
  if (it != files_.end()) {
    // The count must drop by the pages that go with the file. Their entries in memoryOrder_ may
    // stay, as SpillOldest skips what it no longer finds.
    memoryPages_ -= static_cast<int64_t>(std::count_if(it->second.Pages.begin(), it->second.Pages.end(),
                                                       [](const auto& page) { return page.second.Memory != nullptr; }));
    files_.erase(it);
  }
  file.Journal = nullptr;
  file.JournalId = 0;
  if (files_.empty()) {
    CloseJournalFile(true);
    memoryOrder_.clear();
    memoryPages_ = 0;
  }
}

bool TJournal::HasChanges() const {
  for (const auto& [id, file] : files_)
    if (file.Changed) return true;
  return false;
}

TJournal::TFileState& TJournal::State(int32_t id) { return files_.at(id); }

const TJournal::TFileState& TJournal::State(int32_t id) const { return files_.at(id); }

int64_t TJournal::Size(int32_t id) const { return State(id).Size; }

void TJournal::ReadBase(TFileState& file, int64_t offset, uint8_t* buffer, int64_t count) {
  // Bytes from CutTo on read as zeros even where the file still holds old ones: with CutTo 1000, a
  // read of 200 at 900 takes 100 from the file and clears 100.
  const int64_t valid = std::clamp<int64_t>(file.CutTo - offset, 0, count);
  int64_t got = 0;
  if (valid > 0) got = std::max<int64_t>(0, file.File->ReadRaw(offset, buffer, valid));
  if (got < count) std::memset(buffer + got, 0, static_cast<size_t>(count - got));
}

// Returns less than count at the end of the file, and 0 past it. The count must not be negative,
// because clamp needs its bounds in order.
int64_t TJournal::Read(int32_t id, int64_t offset, void* buffer, int64_t count) {
  TFileState& file = State(id);
  const int64_t total = std::clamp<int64_t>(file.Size - offset, 0, count);
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < total) {
    const int64_t at = offset + done;
    const int64_t number = at / kPageSize;
    const int64_t inPage = at % kPageSize;
    // Each turn stays inside one page. If pages had 4096 bytes, a read of 300 at 4000 would take
    // 96 from page 0 and 204 from page 1.
    const int64_t n = std::min(kPageSize - inPage, total - done);
    auto it = file.Pages.find(number);
    if (it == file.Pages.end())
      ReadBase(file, at, out + done, n);
    else if (it->second.Memory)
      std::memcpy(out + done, it->second.Memory.get() + inPage, static_cast<size_t>(n));
    else
      JournalReadAt(it->second.JournalAt + inPage, out + done, n);
    done += n;
  }
  return total;
}

// The page returned may have no Memory, when it was spilled earlier. It is not loaded again, and
// the caller writes to its place in the journal.
TJournal::TPage& TJournal::PageForWrite(int32_t id, TFileState& file, int64_t number) {
  auto it = file.Pages.find(number);
  if (it != file.Pages.end()) return it->second;
  TPage page;
  page.Memory = std::make_unique<uint8_t[]>(static_cast<size_t>(kPageSize));
  // A write may cover just part of the page, so the rest is filled from the file first.
  ReadBase(file, number * kPageSize, page.Memory.get(), kPageSize);
  TPage& placed = file.Pages.emplace(number, std::move(page)).first->second;
  memoryOrder_.emplace_back(id, number);
  ++memoryPages_;
  return placed;
}

void TJournal::Write(int32_t id, int64_t offset, const void* buffer, int64_t count) {
  TFileState& file = State(id);
  file.Changed = true;
  if (count <= 0) {
    // Only a cut has to touch pages. Growing changes Size alone, and the new range reads as zeros
    // through ReadBase.
    if (offset < file.Size) {
      // Cut: pages past the end go, the one across it keeps only its head.
      file.CutTo = std::min(file.CutTo, offset);
      const int64_t lastPage = offset / kPageSize;
      for (auto it = file.Pages.begin(); it != file.Pages.end();) {
        if (it->first > lastPage || (it->first == lastPage && offset % kPageSize == 0)) {
          if (it->second.Memory) --memoryPages_;
          it = file.Pages.erase(it);
          continue;
        }
        if (it->first == lastPage) {
          // The tail is cleared so that growing the file later does not bring back the bytes cut
          // off.
          const int64_t keep = offset % kPageSize;
          std::vector<uint8_t> zeros(static_cast<size_t>(kPageSize - keep), 0);
          if (it->second.Memory)
            std::memset(it->second.Memory.get() + keep, 0, zeros.size());
          else
            JournalWriteAt(it->second.JournalAt + keep, zeros.data(), static_cast<int64_t>(zeros.size()));
        }
        ++it;
      }
    }
    file.Size = offset;
    return;
  }
  const auto* in = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int64_t at = offset + done;
    const int64_t number = at / kPageSize;
    const int64_t inPage = at % kPageSize;
    const int64_t n = std::min(kPageSize - inPage, count - done);
    TPage& page = PageForWrite(id, file, number);
    if (page.Memory)
      std::memcpy(page.Memory.get() + inPage, in + done, static_cast<size_t>(n));
    else
      JournalWriteAt(page.JournalAt + inPage, in + done, n);
    done += n;
  }
  // Spilling waits until the whole write is in, so memory may pass the budget for a while. One
  // page stays in memory however small the budget is.
  file.Size = std::max(file.Size, offset + count);
  while (memoryPages_ * kPageSize > MemoryBudget && memoryPages_ > 1) SpillOldest();
}

void TJournal::SpillOldest() {
  while (!memoryOrder_.empty()) {
    const auto [id, number] = memoryOrder_.front();
    memoryOrder_.pop_front();
    auto file = files_.find(id);
    // Entries can be out of date: the file was detached, or the page was cut off or already
    // spilled.
    if (file == files_.end()) continue;
    auto page = file->second.Pages.find(number);
    if (page == file->second.Pages.end() || !page->second.Memory) continue;
    OpenJournalFile();
    // The name record has to come before the file's first page, because ParseJournal rejects a
    // page whose id it does not know.
    Declare(id, file->second);
    const int64_t at = AppendRecord(kPageRecord, id, number * kPageSize, 0, page->second.Memory.get(),
                                    static_cast<uint32_t>(kPageSize));
    page->second.Memory.reset();
    // From now on the page lives here, and later writes change these bytes in place without a new
    // record.
    page->second.JournalAt = at;
    --memoryPages_;
    return;
  }
}

void TJournal::OpenJournalFile() {
  if (fd_ >= 0) return;
  for (int attempt = 0;; ++attempt) {
    const std::string path = folder_ + "~" + std::to_string(::getpid()) + "-" +
                             std::to_string(gJournalSerial.fetch_add(1)) + kJournalExtension;
    // O_EXCL makes sure that the file is new. A name left by an earlier process with the same id
    // leads to another try with the next serial.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 1000) continue;
      RaiseFileError(OsErrorToEngineError(errno), path);
    }
    // A recoverer may take a journal for a dead owner's between its
    // creation and its lock; the name must still be this file's.
    struct stat held {}, named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 ||
        held.st_ino != named.st_ino) {
      ::close(fd);
      if (attempt < 1000) continue;
      RaiseFileError(kWriteError, path);
    }
    {
      std::lock_guard<std::mutex> guard(OwnLock());
      OwnJournals().insert(path);
    }
    // JournalWriteAt uses fd_ and path_, so both are set before the head is written.
    fd_ = fd;
    path_ = path;
    end_ = 0;
    records_ = 0;
    uint8_t head[kHeadSize] = {};
    std::memcpy(head, kMagic, sizeof kMagic);
    JournalWriteAt(0, head, kHeadSize);
    end_ = kHeadSize;
    // The new journal holds no names yet, so each file has to be declared in it again.
    for (auto& [id, file] : files_) file.Declared = false;
    return;
  }
}

void TJournal::CloseJournalFile(bool remove) {
  if (fd_ < 0) return;
  // Unlinked while the lock is still held, so that no recoverer finds the name unlocked. With
  // remove false the file stays, and dropping it from OwnJournals lets this process recover it
  // too.
  if (remove) ::unlink(path_.c_str());
  ::close(fd_);
  {
    std::lock_guard<std::mutex> guard(OwnLock());
    OwnJournals().erase(path_);
  }
  fd_ = -1;
  path_.clear();
  end_ = 0;
  records_ = 0;
}

void TJournal::Declare(int32_t id, TFileState& file) {
  if (file.Declared) return;
  AppendRecord(kFileRecord, id, 0, 0, file.Name.data(), static_cast<uint32_t>(file.Name.size()));
  file.Declared = true;
}

// Returns where the data lies in the journal, not where its head does.
int64_t TJournal::AppendRecord(uint32_t kind, int32_t id, int64_t a, int64_t b, const void* data, uint32_t length) {
  // Records gathered for one write go to the end of the batch.
  std::vector<uint8_t> single;
  std::vector<uint8_t>& record = batching_ ? batch_ : single;
  // While a batch is gathered, end_ runs ahead of the file, so the place where the batch begins is
  // remembered here.
  if (batching_ && batch_.empty()) batchAt_ = end_;
  const size_t at = record.size();
  record.resize(at + static_cast<size_t>(kRecordHeadSize) + length);
  EncodeHead(record.data() + at, kind, id, a, b, length);
  if (length > 0) std::memcpy(record.data() + at + kRecordHeadSize, data, length);
  if (!batching_) JournalWriteAt(end_, record.data(), static_cast<int64_t>(record.size()));
  // Taken before end_ moves: with end_ at 16 and a name of 5 bytes, the data is at 48 and the next
  // record starts at 53.
  const int64_t dataAt = end_ + kRecordHeadSize;
  end_ += static_cast<int64_t>(kRecordHeadSize) + length;
  ++records_;
  return dataAt;
}

void TJournal::WriteBatch() {
  batching_ = false;
  if (batch_.empty()) return;
  // Taken out of the member first, so the batch is empty even if the write raises an error.
  std::vector<uint8_t> batch = std::move(batch_);
  batch_.clear();
  JournalWriteAt(batchAt_, batch.data(), static_cast<int64_t>(batch.size()));
}

void TJournal::JournalWriteAt(int64_t offset, const void* data, int64_t count) {
  if (!WriteAll(fd_, offset, data, count)) RaiseFileError(kWriteError, path_);
  NoteDiskWrite();
}

void TJournal::JournalReadAt(int64_t offset, void* data, int64_t count) {
  if (ReadAll(fd_, offset, data, count) != count) RaiseFileError(kReadError, path_);
}

void TJournal::JournalSync() {
  if (::fdatasync(fd_) != 0) RaiseFileError(kWriteError, path_);
}

void TJournal::Commit(bool flush) {
  // With nothing changed no journal is written, and Discard picks up the files' present lengths.
  if (!HasChanges()) {
    Discard();
    return;
  }
  try {
    OpenJournalFile();
    // What is left in memory goes to the journal in one write.
    batching_ = true;
    for (auto& [id, file] : files_) {
      if (!file.Changed) continue;
      Declare(id, file);
      for (const auto& [number, page] : file.Pages)
        if (page.Memory)
          AppendRecord(kPageRecord, id, number * kPageSize, 0, page.Memory.get(), static_cast<uint32_t>(kPageSize));
      // Written for each changed file, also for one without pages, since a cut may be its whole
      // change.
      AppendRecord(kSizeRecord, id, file.CutTo, file.Size, nullptr, 0);
    }
    WriteBatch();
    // With flush the records are on disk before the mark is written, so a mark that survives a
    // power failure has its records behind it.
    if (flush) JournalSync();
    // Each file's new change counter goes in place before the mark: a
    // process that finds a file changed looks for a dead owner's marked
    // journal before it reads on, and one killed here left nothing else.
    for (auto& [id, file] : files_) {
      // A file shorter than the counter, before or after the change, has none to put in place.
      if (!file.Changed || file.Size < kChangeCounterBytes || file.BaseSize < kChangeCounterBytes) continue;
      uint8_t counter[kChangeCounterBytes];
      Read(id, 0, counter, kChangeCounterBytes);
      file.File->WriteRaw(0, counter, kChangeCounterBytes);
    }
    const int64_t records = records_;
    AppendRecord(kMarkRecord, 0, records, 0, nullptr, 0);
    // From here the commit stands, and whatever fails later is finished from the journal.
    if (flush) JournalSync();
  } catch (...) {
    // Nothing is committed at this point. The journal is removed so that no recovery can replay
    // it, and batching ends so that later records are written directly.
    batching_ = false;
    batch_.clear();
    CloseJournalFile(true);
    throw;
  }
  try {
    ApplyInPlace(flush);
  } catch (...) {
    // Committed all the same: the journal stays for a recovery to finish,
    // which this process tries at once.
    CloseJournalFile(false);
    // An error of the recovery is swallowed, so that the caller gets the one that stopped the
    // apply.
    try {
      RecoverJournals(folder_);
    } catch (...) {
    }
    ResetAfterCommit();
    throw;
  }
  // The files hold everything now, and with flush each has been flushed, so the journal has done
  // its work.
  CloseJournalFile(true);
  ResetAfterCommit();
}

void TJournal::ApplyInPlace(bool flush) {
  std::vector<uint8_t> buffer(static_cast<size_t>(kPageSize));
  for (auto& [id, file] : files_) {
    if (!file.Changed) continue;
    // A raw write of zero bytes sets the file's end. As in Replay, the cut comes before the pages,
    // so regrown parts hold zeros.
    if (file.CutTo < file.BaseSize) file.File->WriteRaw(file.CutTo, nullptr, 0);
    std::vector<int64_t> numbers;
    numbers.reserve(file.Pages.size());
    for (const auto& [number, page] : file.Pages) numbers.push_back(number);
    // Ascending order lets a growing file be written from front to back.
    std::sort(numbers.begin(), numbers.end());
    for (int64_t number : numbers) {
      const TPage& page = file.Pages.at(number);
      const uint8_t* bytes = page.Memory.get();
      // A page without Memory was spilled, and its latest bytes are in the journal.
      if (!bytes) {
        JournalReadAt(page.JournalAt, buffer.data(), kPageSize);
        bytes = buffer.data();
      }
      // The last page goes only up to the file's end, so a growing file
      // needs no cut afterwards.
      const int64_t count = std::min(kPageSize, file.Size - number * kPageSize);
      if (count > 0) file.File->WriteRaw(number * kPageSize, bytes, count);
    }
    // Needed when the new end has no page, such as after a zero-byte write far past the old end.
    if (file.File->RawSize() != file.Size) file.File->WriteRaw(file.Size, nullptr, 0);
    if (flush) file.File->FlushRaw();
  }
}

void TJournal::ResetAfterCommit() {
  for (auto& [id, file] : files_) {
    file.Pages.clear();
    // What was pending is now the file's own content, so Size becomes the new base for later
    // changes.
    file.BaseSize = file.CutTo = file.Size;
    file.Changed = false;
    file.Declared = false;
  }
  memoryOrder_.clear();
  memoryPages_ = 0;
}

// Forgets the pending changes and takes the lengths from the files again, where ResetAfterCommit
// keeps Size. The files stay attached.
void TJournal::Discard() {
  CloseJournalFile(true);
  for (auto& [id, file] : files_) {
    file.Pages.clear();
    file.BaseSize = file.CutTo = file.Size = file.File->RawSize();
    file.Changed = false;
    file.Declared = false;
  }
  memoryOrder_.clear();
  memoryPages_ = 0;
}

}  // namespace storage
