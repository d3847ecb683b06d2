// TZipReader reads the directory of a ZIP archive (also a self-extracting
// program with the archive behind its stub, and an archive split over
// several files or disks) and decompresses chosen entries into memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cataloging/archives/byte_source.h"

namespace cataloging {

class EZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// No end record and the mode says the file may be one part of a set.
class EIncompleteZip : public EZipError {
 public:
  EIncompleteZip() : EZipError("Incomplete Zip File") {}
};
class ENotAZipFile : public EZipError {
 public:
  ENotAZipFile() : EZipError("Not a valid zip file!") {}
};
class EBadZipFile : public EZipError {
 public:
  EBadZipFile() : EZipError("Not a valid zip file!") {}
};
class EFatalUnzipError : public EZipError {
 public:
  using EZipError::EZipError;
};
class EUserCanceled : public EZipError {
 public:
  using EZipError::EZipError;
};
// The file of a part of a split archive could not be found, however often
// it was asked for.
class EZipDiskMissing : public EZipError {
 public:
  using EZipError::EZipError;
};
// The archive file could not be opened.
class EZipOpenError : public EZipError {
 public:
  using EZipError::EZipError;
};

enum class TZipSortMode {
  ByName, ByFileName, ByDirectoryName, ByDate, ByCompressedSize, ByUnCompressedSize, ByRate, ByNone
};
enum class TIncompleteZipMode { izAssumeMulti, izAssumeBad, izAssumeNotAZip };

// One entry of the directory.
struct TZipHeaderInfo {
  uint16_t VersionMadeBy = 20;  // high byte: host system, 0 = MS-DOS
  uint16_t VersionNeeded = 20;
  uint16_t Flags = 0;
  uint16_t Method = 8;
  uint32_t DateTime = 0;  // DOS date in the high half, time in the low half
  uint32_t Crc32 = 0xFFFFFFFFu;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t CentralExtraLength = 0;
  uint16_t LocalExtraLength = 0;
  uint16_t CommentLength = 0;
  uint16_t DiskNumberStart = 0;
  uint16_t InternalAttributes = 1;
  uint32_t ExternalAttributes = 32;
  uint32_t LocalHeaderOffset = 0;
  uint64_t CentralHeaderOffset = 0;
  std::string FileName;   // UTF-8, without folder
  std::string Directory;  // UTF-8, "\"-separated with a trailing "\", or empty
  std::optional<std::string> Comment;  // raw bytes, once read
};

// The end-of-central-directory record.
struct TEndCentral {
  static constexpr uint32_t kSignature = 0x06054B50;
  static constexpr size_t kSize = 22;

  uint16_t ThisDisk = 0;
  uint16_t CentralDisk = 0;
  uint16_t EntriesOnDisk = 0;
  uint16_t TotalEntries = 0;
  uint32_t CentralSize = 0;
  uint32_t CentralOffset = 0;
  uint16_t CommentLength = 0;
  uint64_t CommentPosition = 0;
  std::optional<std::string> Comment;  // raw bytes, once read
};

// Brings a DOS date-time (date high, time low) into range field by field;
// a value already in range stays bit for bit.
uint32_t SanitiseZipDateTime(uint32_t dateTime);

// The selection test of extraction: "?" one character, "*" any run, "<...>"
// one character of a set (ranges a-z, "!" or "^" first inverts), all
// without regard to case; "*" alone matches everything.
bool ZipWildcardMatch(const std::string& pattern, const std::string& text);

class TZipReader {
 public:
  static constexpr int kThisVersion = 223;
  // FILE_ID.DIZ and its kind are decoded in memory, never larger than this.
  static constexpr uint32_t kMaxExtractSize = 1u << 20;
  // How often the file of a missing part is asked for before the archive
  // counts as unreadable.
  static constexpr int kMaxDiskTries = 3;

  TZipReader();
  ~TZipReader();
  TZipReader(const TZipReader&) = delete;
  TZipReader& operator=(const TZipReader&) = delete;

  // --- Hooks to the surroundings; each has a working default.

  // Opens a file by the name the reader was given; null when it cannot.
  std::function<std::unique_ptr<TByteSource>(const std::string&)> OpenFile;
  // Whether the drive of a "X:\..." name is removable (span mode 1).
  std::function<bool(char drive)> IsRemovableDrive;
  std::function<std::string(char drive)> VolumeLabelOf;
  // Asks for the file of part `nextDisk` (1-based); an empty name cancels.
  std::function<void(int nextDisk, std::string& fileName)> OnGetNextDisk;
  // The OK/Cancel box of the removable-disk prompt: true for OK.
  std::function<bool(const std::string& text)> OnDiskPrompt;
  std::function<void(TIncompleteZipMode& mode)> OnInCompleteZip;
  // A message box the reader shows itself (text, caption).
  std::function<void(const std::string& text, const std::string& caption)> OnMessageBox;
  std::function<void()> OnProcessMessages;
  // The current date-time value, for entry dates no calendar holds.
  std::function<double()> Now;

  // --- Properties.

  const std::string& ZipName() const { return ZipNameValue; }
  void StoreZipName(const std::string& path);
  TZipSortMode SortMode = TZipSortMode::ByNone;
  std::vector<std::string> FilesList;
  bool DoAll = false;
  TIncompleteZipMode IncompleteZipMode = TIncompleteZipMode::izAssumeMulti;
  bool KeepZipOpen = false;
  bool DoProcessMessages = true;
  bool OEMConvert = true;

  // --- Directory.

  void LoadCentralDirectory();
  int Count() const { return static_cast<int>(View.size()); }
  const TZipHeaderInfo& Entry(int index) const;
  std::string EntryFileName(int index) const { return Entry(index).FileName; }
  std::string EntryPathName(int index) const;
  double EntryDateTime(int index) const;
  uint32_t EntryUncompressedSize(int index) const { return Entry(index).UncompressedSize; }
  uint32_t EntryAttributes(int index) const { return Entry(index).ExternalAttributes; }
  std::string EntryComment(int index);
  std::string FetchArchiveComment();
  int SpanMode() const { return Span; }
  bool ChecksDiskLabels() const { return CheckDiskLabels; }
  // Whether the last load found an end-of-central-directory record.
  bool FoundEndRecord() const { return EndRecordFound; }
  void ClearArchive();

  // --- Extraction into memory.

  struct TExtractedFile {
    std::string Name;
    std::vector<uint8_t> Bytes;
  };
  // Decodes the entries FilesList (or DoAll) selects; returns how many
  // passed their CRC check. FilesList is empty afterwards.
  int ExtractListedFiles();
  const std::vector<TExtractedFile>& ExtractedFiles() const { return Extracted; }

  // The prompt of the built-in next-disk handler.
  void DefaultGetNextDisk(int nextDisk, std::string& fileName);

 private:
  class TBufferedFile;

  void LoadCentralDirectoryOnce();
  void OpenArchive();
  void CloseArchive(bool force = false);
  void ReadCentralDirectory();
  bool SearchEndRecord(TByteSource& source);
  bool ScanLocalHeaders();
  void SwitchToDisk(int disk);
  bool DiskLabelMatches(int disk);
  bool ReadCentralHeader(TZipHeaderInfo& entry, bool allowDiskSwitch);
  void SetEntryName(TZipHeaderInfo& entry, const std::string& raw, bool oem);
  void BuildView();
  bool ExtractEntry(const TZipHeaderInfo& entry);
  void ReadEntryData(uint64_t count, std::vector<uint8_t>& data);
  void ProcessMessages();

  std::string ZipNameValue;
  std::string Password;
  std::unique_ptr<TBufferedFile> File;
  bool Loaded = false;
  uint64_t LoadedStamp = 0;
  std::vector<TZipHeaderInfo> Entries;
  std::vector<int> View;
  TEndCentral End;
  bool EndRecordFound = false;
  int CurrentDisk = 0;
  int Span = 0;
  bool CheckDiskLabels = true;
  bool Scanning = false;
  std::vector<TExtractedFile> Extracted;
};

}  // namespace cataloging
