#pragma once

// The erase and retrieve runs of the cleanup window: the tagged rows of the
// list are worked disk by disk, the user inserting each disk and pressing
// Start. Every file goes through the disk tools' file layer; before a disk
// is erased the volume in the drive must be the one the catalog recorded
// (or, without serial and label, its drive's folder confirmed), and a file
// is erased or copied only while it still matches its row.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/cleanup_list.h"
#include "tools/disk_file_ops.h"

namespace tools {

class TCleanupRun {
 public:
  enum class TPanel { None, Erase, Retrieve };

  explicit TCleanupRun(TCleanupList& list) : List(list) {}

  TCleanupList& List;
  TPanel Panel = TPanel::None;
  bool Running = false;

  // The panels' controls.
  char EraseDrive = 'C';
  char RetrieveDrive = 'C';
  std::string Destination;
  bool EraseReCatalog = true;
  bool EraseCatalogSubFolders = true;
  bool EraseIgnoreRecycleBin = true;
  bool EraseTempDBInMem = false;
  bool ErasePause = false;
  std::string InfoLine;

  // Requests and answers of the runs.
  bool FilesErased = false;
  bool SkipFileRequested = false;
  bool SkipDiskRequested = false;
  bool AbortRequested = false;
  bool OverwriteAll = false;
  bool OverwriteNone = false;

  // The window's hooks: the re-catalog of a disk (drive letter and the
  // catalog label its rows carry), the return to the list, a refresh of
  // totals and the panel, the copy gauge (-1 hides it) and the pause after
  // a copied file.
  std::function<bool(char drive, const std::string& catalogLabel)> Recatalog;
  std::function<void()> ReturnToList;
  std::function<void()> Changed;
  std::function<void(int percent)> Gauge;
  int PauseAfterCopyMs = 150;

  // Opens a panel on the first tagged row; false (after its message) when
  // there is none.
  bool OpenPanel(TPanel panel);
  void StartErasing();
  void StartRetrieving();
  void SkipThisFile() { SkipFileRequested = true; }
  // Running: acted on at the next tagged row; waiting: at once.
  void SkipThisDisk();
  void StopRun() { AbortRequested = true; }
  // A new drive chosen in the panel: the information line follows.
  void DriveChanged(char drive);
  // Back to the list (the panels' Cancel buttons and every run's end).
  void BackToList();

  // The row the panel works on, or nullptr past the end.
  TCleanupRow* CurrentRow();
  size_t CurrentIndex() const { return position_ < order_.size() ? order_[position_] : SIZE_MAX; }

  int EraseOneFile();
  int RetrieveOneFile();
  // The file's place on its disk through the given drive.
  TDiskPlace PlaceOf(const TCleanupRow& row, char drive) const;
  std::string PathOf(const TCleanupRow& row, char drive) const;
  // Whether the disk in the drive is the catalog's volume of that label, by
  // serial or label; Unknown when the catalog recorded neither.
  enum class TVolumeCheck { Same, Different, Unknown };
  TVolumeCheck CompareVolume(char drive, const std::string& volumeLabel) const;
  // Whether erasing may go on on the drive: the same volume, or one without
  // identity whose drive's folder the user confirmed. Shows the refusal, or
  // asks about the folder.
  bool CheckVolume(char drive, const std::string& volumeLabel);
  bool VolumeMatches(char drive, const std::string& volumeLabel) const;
  // Duplicate groups of the list whose every copy is tagged; erasing asks
  // first when there is one.
  int WholeGroupsTagged() const;

 private:
  enum class TFileStep { Done, Left, Again };
  void AskForDisk();
  bool ConfirmWholeGroups();
  void RunDisk(bool erase);
  void PassOverDisk();
  void Untag(TCleanupRow& row);
  bool Expected(const TCleanupRow& row, TExpectedFile& expect) const;
  int Refuse(const TDiskResult& result, const std::string& path);
  int NotFound(bool erase, const std::string& path);
  void Notify() {
    if (Changed) Changed();
  }

  std::vector<size_t> order_;
  size_t position_ = 0;
  std::string currentDisk_;
  bool erasedOnDisk_ = false;
  char erasedDrive_ = 0;
  bool volumeChecked_ = false;
  // The volume without identity the user confirmed on its drive's folder.
  char confirmedDrive_ = 0;
  std::string confirmedDisk_;
  TRunWrittenFiles written_;
};

}  // namespace tools
