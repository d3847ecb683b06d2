#include "storage/tables/data_session.h"

#include <climits>
#include <cstdlib>
#include <utility>

#include "platform/files.h"
#include "platform/wipe.h"
#include "storage/remote/database_requests.h"
#include "storage/remote/remote_client.h"
#include "storage/runtime/engine.h"
#include "storage/runtime/path_utils.h"
#include "storage/runtime/text_utils.h"
#include "storage/tables/data_directory.h"

namespace storage {
namespace {

constexpr char kMemoryDatabase[] = "Memory";
constexpr size_t kPasswordMax = 255;

// The engine's sessions are these; the engine start-up makes the
// process-wide one through this maker.
const bool kSessionFactoryRegistered = RegisterEngineSessionFactory(
    {[](bool host) { return new TDataSession(host); }, [](TDataSession* session) { delete session; }});

// A folder as the file system knows it, with a trailing separator: one
// folder reached through two spellings (a trailing separator or not, "."
// and ".." steps, symbolic links) gives one text. A folder that does not
// exist keeps its own spelling.
std::string CanonicalFolder(const std::string& folder) {
  char resolved[PATH_MAX];
  if (::realpath(folder.c_str(), resolved) != nullptr) return AddTrailingBackslash(resolved);
  return AddTrailingBackslash(folder);
}

}  // namespace

TDataSession::TDataSession(bool host)
    : HostSession(host),
      StartDirectory(AddTrailingBackslash(platform::OsGetCurrentDir())),
      PrivateDir(platform::OsGetTempDir()),
      RemoteClient(std::make_unique<TRemoteClient>()) {
  (void)kSessionFactoryRegistered;
}

TDataSession::~TDataSession() {
  if (IsRemote)
    Disconnect();
  else
    RemoveAllPasswords();
  // Each database object rolls back its transaction as it goes.
  Databases.clear();
}

// Without a folder of its own the session's temporary files go to the
// per-process folder, never to the working folder.
std::string TDataSession::GetPrivateDir() const { return PrivateDir.empty() ? platform::OsGetTempDir() : PrivateDir; }

void TDataSession::StorePrivateDir(const std::string& directory) {
  const std::string trimmed = TrimBlanks(directory);
  const std::string value = trimmed.empty() ? std::string() : AddTrailingBackslash(trimmed);
  if (value != PrivateDir) PrivateDir = value;
}

uint16_t TDataSession::ProgressStepPercent() const {
  return ProgressSteps == 0 ? 100 : static_cast<uint16_t>(100 / ProgressSteps);
}

namespace {

// Stores a changed setting; a logged-in remote session tells its server.
template <class T>
void StoreSetting(TDataSession& session, T& setting, T value, bool serverKnowsIt = true) {
  if (setting == value) return;
  setting = value;
  if (session.IsRemote && session.LoggedIn && serverKnowsIt) session.SendSessionParams();
}

constexpr uint64_t kServerWithLockProtocol = 30400;

}  // namespace

void TDataSession::StoreProgressSteps(uint16_t value) { StoreSetting(*this, ProgressSteps, value); }
void TDataSession::StoreForceBufferFlush(bool value) { StoreSetting(*this, ForceBufferFlush, value); }
void TDataSession::StoreStrictChangeDetection(bool value) { StoreSetting(*this, StrictChangeDetection, value); }
void TDataSession::StoreLockRetryCount(uint8_t value) { StoreSetting(*this, LockRetryCount, value); }
void TDataSession::StoreLockWaitTime(uint16_t value) { StoreSetting(*this, LockWaitTime, value); }
void TDataSession::StoreLockProtocol(TLockProtocol value) {
  StoreSetting(*this, LockProtocol, value, ServerVersion >= kServerWithLockProtocol);
}

void TDataSession::StoreIsRemote(bool value) {
  if (!Connected) IsRemote = value;
}

void TDataSession::StoreLanMode(bool value) {
  if (!Connected) LanMode = value;
}

void TDataSession::AddPassword(const std::string& password) {
  if (IsRemote) return RemoteAddPassword(*this, password);
  const std::string value = password.substr(0, Utf8FitLength(password, kPasswordMax));
  if (value.empty() || HasPassword(value)) return;
  Passwords.push_back(value);
}

void TDataSession::RemovePassword(const std::string& password) {
  if (IsRemote) return RemoteRemovePassword(*this, password);
  for (auto it = Passwords.begin(); it != Passwords.end(); ++it) {
    if (*it == password) {
      // Swapped to the end and wiped there, so no moved copy stays behind.
      std::swap(*it, Passwords.back());
      platform::WipeText(Passwords.back());
      Passwords.pop_back();
      return;
    }
  }
}

void TDataSession::RemoveAllPasswords() {
  if (IsRemote) return RemoteRemoveAllPasswords(*this);
  for (std::string& held : Passwords) platform::WipeText(held);
  Passwords.clear();
}

bool TDataSession::HasPassword(const std::string& password) const {
  for (const std::string& held : Passwords)
    if (held == password) return true;
  return false;
}

TDataDirectory* TDataSession::OpenDataDirectory(const std::string& databaseName, const std::string& directory,
                                                bool reuseOnly) {
  if (IsRemote) return OpenRemoteDataDirectory(databaseName, reuseOnly);
  const std::string folder = platform::TrimFileName(directory);
  std::string path;
  if (platform::SameFileName(platform::TrimFileName(databaseName), kMemoryDatabase))
    path = folder.empty() ? std::string() : CanonicalFolder(folder);
  else
    path = CanonicalFolder(folder.empty() ? StartDirectory : folder);

  for (const auto& database : Databases) {
    if (database->Path == path) {
      database->AddReference();
      return database.get();
    }
  }
  auto database = std::make_unique<TDataDirectory>(this);
  database->DatabaseName = databaseName;
  database->Path = path;
  database->AddReference();
  Databases.push_back(std::move(database));
  return Databases.back().get();
}

// A remote session knows its database objects by name; the server gives
// each its handle.
TDataDirectory* TDataSession::OpenRemoteDataDirectory(const std::string& databaseName, bool reuseOnly) {
  if (!reuseOnly) EnsureConnected();
  const std::string name = TrimBlanks(databaseName);
  for (const auto& database : Databases) {
    if (platform::SameFileName(TrimBlanks(database->DatabaseName), name)) {
      database->AddReference();
      return database.get();
    }
  }
  auto database = std::make_unique<TDataDirectory>(this);
  database->DatabaseName = databaseName;
  if (!reuseOnly) database->ServerHandle = RemoteOpenDatabase(*this, databaseName);
  database->AddReference();
  Databases.push_back(std::move(database));
  return Databases.back().get();
}

void TDataSession::CloseDataDirectory(TDataDirectory* database, bool noServerCall) {
  if (database == nullptr) return;
  for (auto it = Databases.begin(); it != Databases.end(); ++it) {
    if (it->get() != database) continue;
    if (database->RefCount == 0) return;
    database->ReleaseReference();
    if (database->RefCount == 0) {
      if (IsRemote && !noServerCall) RemoteCloseDatabase(*this, database->ServerHandle);
      std::unique_ptr<TDataDirectory> last = std::move(*it);
      Databases.erase(it);
      last.reset();  // rolls back its transaction
    }
    return;
  }
}

}  // namespace storage
