// The live side of one catalog run: its state, its scan table and ZIP
// reader, and what it shows in its window. The folder walk and every
// archive reader work through it; the run window owns one.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "cataloging/archives/archive_sink.h"
#include "cataloging/archives/zip_reader.h"
#include "cataloging/catalog_run_state.h"
#include "cataloging/scan_table.h"

namespace cataloging {

// The counter panels' texts, in the order of the eight counters, and the
// three longest-name panels.
struct TProgressCounterTexts {
  std::array<std::string, 8> Counters;
  std::string LongestFolderName;
  std::string LongestArchiveName;
  std::string LongestFileName;
};

TProgressCounterTexts ProgressCounterTexts(const TCatalogRunState& state);

// The counter texts of a run refreshed after every folder: only the
// counters that moved (mostly a few of the eight) are formatted again.
class TProgressCounterMemo {
 public:
  const TProgressCounterTexts& Texts(const TCatalogRunState& state);

 private:
  bool valid_ = false;
  char decimal_ = 0, thousand_ = 0;
  std::array<int64_t, 8> values_{};
  std::array<uint16_t, 3> longest_{};
  TProgressCounterTexts texts_;
};

// Keeps the windows alive during a long run: handles pending messages when
// a tenth of a second has passed since it last did, so that the work per
// entry does not wait on the window system.
void ProcessMessagesNowAndThen();

// Where the run shows what it is doing; the run window implements it.
class TCatalogRunDisplay {
 public:
  virtual ~TCatalogRunDisplay() = default;
  virtual void ShowMainOperation(const std::string& text) = 0;     // MainOperationPanel
  virtual void ShowArchiveOperation(const std::string& text) = 0;  // ArchiveOperationLabel
  virtual void ShowArchiveName(const std::string& text) = 0;       // ArchiveNamePanel
  virtual void ShowCounters(const TProgressCounterTexts& texts) = 0;
  // The longest-name meters, in whole percent of their limits.
  virtual void ShowLongestMeters(int filePercent, int folderPercent, int archivePercent) {}
  // A name's width in pixels in the window's measuring font.
  virtual uint16_t NameWidth(const std::string& text) const { return 0; }
  // A text's width in pixels in the directory listing's font.
  virtual uint16_t ListingWidth(const std::string& text) const { return 0; }
  // Widths a plain ASCII text cannot exceed in the measuring and the
  // listing font: a text whose limit is no wider than the widest seen
  // cannot change it and is not measured.
  virtual uint16_t NameWidthLimit(const std::string& text) const { return 0xFFFF; }
  virtual uint16_t ListingWidthLimit(const std::string& text) const { return 0xFFFF; }
};

class TCatalogRun : public TArchiveSink {
 public:
  TCatalogRun();

  TCatalogRunState State;
  // The catalog run's own ZIP reader, default settings.
  TZipReader ZipReader;
  // Table New; the run records nothing without one.
  TScanTable* ScanTable = nullptr;
  TCatalogRunDisplay* Display = nullptr;

  // What the window's create handler clears.
  void ClearRunFlags();
  // The Abort and Close buttons and the close box: the run stops after the
  // current entry.
  void RequestAbort();
  // The one-second timer.
  void TimerTick() { State.RefreshDue = true; }
  void ShowMainOperation(const std::string& text);

  // --- TArchiveSink
  void AddScanEntry(const std::string& fileName, const std::string& folderName,
                    const std::string& archiveId, int64_t size, double dateValue, double timeValue,
                    int32_t attribute, const std::string& comment) override;
  void CountArchiveEntry(int64_t size) override;
  std::string CurrentComment() const override { return State.CurrentComment; }
  void SetCurrentComment(const std::string& text) override { State.CurrentComment = text; }
  void ProcessMessages() override;
  // Writes the counters into their panels, then lets pending messages run.
  void RefreshProgressCounters() override;
  void SetArchiveOperationLabel(const std::string& text) override;
  void SetArchiveNamePanel(const std::string& text) override;
  void ShowArchiveError(const std::string& message) override;
  TQuestionAnswer AskArchiveQuestion(const std::string& question) override;
  const TArchiveSwitches& ArchiveSwitches() const override { return State.ArchiveSwitches; }
  std::string CurrentExpandMode() const override { return State.CurrentExpandMode; }
  void SetCurrentExpandMode(const std::string& mode) override { State.CurrentExpandMode = mode; }
  // The program-wide stop flag.
  bool OperationAborted() const override;
  void SetOperationAborted() override;
  std::string WalkMask() const override { return State.WalkMask; }
  std::string StartFolder() const override { return State.StartFolder; }
  bool RecurseSubFolders() const override { return State.RecurseSubFolders; }
  bool ShowDirectoryMode() const override { return State.ShowDirectoryMode; }
  // The program-wide specs.
  const std::vector<std::string>& IncludeSpecs() const override;
  const std::vector<std::string>& ExcludeSpecs() const override;
  // Only regular files: a symbolic link is never followed and a device or
  // pipe never opened.
  std::unique_ptr<TByteSource> OpenFileForReading(const std::string& dosPath) override;

 private:
  TProgressCounterMemo counterTexts_;
  mutable std::vector<std::string> includeSpecs_;
  mutable std::vector<std::string> excludeSpecs_;
};

}  // namespace cataloging
