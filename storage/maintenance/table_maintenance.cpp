// Whole-table operations of the cursor that change a table's files or its
// index definitions without restructuring it.
#include <cstring>

#include "storage/cursor/data_cursor.h"
#include "storage/files/data_file_header.h"
#include "storage/files/file_handler.h"
#include "storage/files/table_scrambler.h"
#include "storage/runtime/engine_error.h"
#include "storage/runtime/path_utils.h"
#include "storage/runtime/text_utils.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"
#include "storage/tables/open_table.h"
#include "storage/remote/remote_cursor.h"

namespace storage {

namespace {

constexpr uint16_t kAccessDenied = 11013;
constexpr uint16_t kPasswordRequired = 10498;

// The directory's answer for a table object in use is minus its code.
void CheckDirectoryResult(const TDataCursor& cursor, int32_t result) {
  // A result of -11013 is raised as error 11013; zero and positive results pass.
  if (result < 0) cursor.RaiseCursorError(static_cast<uint16_t>(-result));
}

}  // namespace

// Fills the buffer, which must hold TDataFileHeader::kSize bytes. An open cursor gets the header
// from its table object; a closed local one opens the data file just for this read. For an
// encrypted file the method returns only once the session has the password, and DeleteTable and
// RenameTable rely on that.
void TDataCursor::ReadTableHeader(uint8_t* header) {
  if (Open) {
    Table->GetHeader(header);
    return;
  }
  if (IsRemote()) return RemoteReadTableHeader(*this, header);
  TFileHandler file;
  file.InMemory = InMemory;
  file.FileName = ForceFileExt(Database->Path + TableName, ".DAT", ".DAT");
  file.OpenFile();
  // The guard lives inside the try block, so it is gone before the file is closed on either path.
  try {
    TFileLockGuard guard(file);
    file.SeekTo(0, 0);
    file.ReadBytes(header, TDataFileHeader::kSize, false);
  } catch (...) {
    file.CloseFile();
    throw;
  }
  file.CloseFile();
  const TDataFileHeader decoded = TDataFileHeader::DecodeFrom(header);
  if (decoded.Encrypted == 0) return;
  std::string password = decoded.Password;
  // The header holds the password scrambled, so it is turned back before it is compared with the
  // session's passwords.
  if (!password.empty())
    ScrambleBuffer(reinterpret_cast<uint8_t*>(password.data()), static_cast<uint32_t>(password.size()),
                   ScramblerKey().Password);
  // Asks again after each wrong answer, until the session has the password or AskPassword returns
  // false.
  while (!Session().HasPassword(password))
    if (!AskPassword()) RaiseCursorError(kPasswordRequired);
}

void TDataCursor::DeleteTable() {
  CheckClosed();
  if (IsRemote()) return RemoteDeleteTable(*this);
  uint8_t header[TDataFileHeader::kSize];
  // Only the password check matters here; the header itself is not used.
  ReadTableHeader(header);
  CheckDirectoryResult(*this, Database->DeleteTable(TableName, InMemory));
}

void TDataCursor::RenameTable(const std::string& newName) {
  CheckClosed();
  if (IsRemote()) return RemoteRenameTable(*this, newName);
  uint8_t header[TDataFileHeader::kSize];
  ReadTableHeader(header);
  CheckDirectoryResult(*this, Database->RenameTable(TableName, newName, false, InMemory));
}

// The name stays and the extensions change, T.DAT becoming T.DBK. Older backups are replaced, and
// a table without files is no error.
void TDataCursor::RenameToBackups() {
  CheckClosed();
  CheckDirectoryResult(*this, Database->RenameTable(TableName, TableName, true, InMemory));
}

void TDataCursor::EmptyTable() {
  if (IsRemote()) return RemoteEmptyTable(*this);
  CheckExclusive();
  CheckWritable();
  // The parameters live in the index file that is about to be cut back.
  if (!ParamsLoaded) LoadTextIndexParams();
  // Once the files are cut back, the cursor's copy of the parameters is the one to keep, so it is
  // marked as changed. The count and position still refer to the dropped records and are renewed
  // last.
  Table->EmptyTable();
  ParamsChanged = true;
  Recount();
  SetToBegin();
}

void TDataCursor::BackupIndexFile() {
  CheckExclusive();
  CheckWritable();
  Table->BackupIndexFile();
}

// With keepCurrent the present index file stays and the backup is not copied back; deleteBackup
// then just removes it.
void TDataCursor::RestoreIndexFile(bool keepCurrent, bool deleteBackup) {
  CheckExclusive();
  Table->RestoreIndexFile(keepCurrent, deleteBackup);
}

void TDataCursor::SetIndexDesc(uint8_t slot, const TIndexDescriptor& desc) {
  Table->SetIndexDescriptor(slot, desc);
  // The cursor holds its own details of the active index, so they are reloaded when that slot
  // changes.
  if (slot == IndexNumber()) LoadIndexInfo();
}

void TDataCursor::SetIndexNameAndFields(uint8_t slot, const TIndexDescriptor& desc) {
  Table->RenameIndexDescriptor(slot, desc);
  if (slot == IndexNumber()) LoadIndexInfo();
}

bool TDataCursor::IndexExists(const std::string& name) {
  // Slot 0 is the primary index and is not part of the count, hence the inclusive bound. Its name
  // is empty in an ordinary table, so asking for "" finds it.
  for (int slot = 0; slot <= GetIndexCount(); ++slot) {
    TIndexDescriptor desc;
    GetIndexDesc(static_cast<uint8_t>(slot), desc);
    if (SameNameIgnoringCase(desc.Name, name)) return true;
  }
  return false;
}

void TDataCursor::SetTableHeaderInfo(const std::string& password, const std::string& description,
                                     int32_t lastAutoIncValue, uint16_t userMajorVersion, uint16_t userMinorVersion) {
  Table->SetTableAttributes(password, description, lastAutoIncValue, static_cast<int16_t>(userMajorVersion),
                            static_cast<int16_t>(userMinorVersion));
}

void TDataCursor::CheckTableHeaders() { Table->CheckFileHeaders(); }

void TDataCursor::CheckTableVersions() { Table->CheckFileVersions(); }

bool TDataCursor::FreeBlobValueChain(int32_t& firstBlock, int32_t physicalNumber, int32_t revision) {
  return Table->FreeBlobChain(this, firstBlock, false, physicalNumber, revision);
}

}  // namespace storage
