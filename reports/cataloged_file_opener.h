// Opening the real file behind a listed row with the program the desktop
// associates with it: the drive comes from the volume's row (or from the
// window that knows it), a missing file brings up the "File Not Found"
// prompt until it is found or the user gives up, and entries inside
// archives are refused.
#pragma once

#include <QObject>

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

class QTimer;

namespace reports {

inline constexpr const char* kArchiveOpenRefusal =
    "Tallory Does Not Presently Have The Ability To Open A File Inside Of An Archive File";
inline constexpr const char* kOpenFailedMessage = "An Error Occurred While Attempting To Open The Selected File";
inline constexpr const char* kUnknownVolumeLabel = "<Unknown>";

// The row's fields the opener needs.
struct TCatalogedFileRow {
  std::string FileName;
  std::string VolumeLabel;
  std::string FolderName;
  std::string ArchiveID;
};

// "X:" + folder + "\" unless the folder ends in one + file name.
std::string CatalogedFilePath(char drive, const std::string& folderName, const std::string& fileName);

// The file starter: hands a file to the desktop's opener and returns at
// once. A start that fails, or an opener that ends with an error later,
// shows the starter's error; nothing waits for the started program.
class TFileStarter : public QObject {
  Q_OBJECT

 public:
  explicit TFileStarter(QObject* parent = nullptr);
  ~TFileStarter() override;

  // A DOS path ("D:\A\B.TXT") through the drive table.
  void Execute(const std::string& dosPath);
  // The starter's error event: the error sound and the message above, or
  // OnSpawnError when the window gives its own message. errorNumber: the
  // system's error of a failed start, or the opener's exit code.
  void SpawnSpawnError(int errorNumber = 0);
  std::function<void(int errorNumber)> OnSpawnError;

 private:
  void Poll();

  QTimer* poll_;
  std::vector<pid_t> children_;
};

// The opening algorithm, once for every window that offers "&Open"; the
// starter is the window's own.
void OpenCatalogedFile(const TCatalogedFileRow& row, const std::string& catalogName, TFileStarter& starter);
void OpenCatalogedFileOnDrive(const TCatalogedFileRow& row, char drive, const std::string& labelText,
                              TFileStarter& starter);

// Gives the file report window's "&Open" this algorithm over its current
// row and the current catalog.
void InstallFileReportOpener();

// A window's opener with its starter.
class TCatalogedFileOpener {
 public:
  // Finds the volume's drive in <catalog>_SUM (drive A and "<Unknown>"
  // when the volume or the table cannot be read).
  void OpenFile(const TCatalogedFileRow& row, const std::string& catalogName);
  // For windows that already know the drive and the label to show.
  void OpenFileOnDrive(const TCatalogedFileRow& row, char drive, const std::string& labelText);

  TFileStarter Starter;
};

}  // namespace reports
