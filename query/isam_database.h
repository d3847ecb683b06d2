// The database component: one engine database object (a folder of table
// files, the in-memory database "Memory", or a database of a remote
// server) opened through a session. Datasets find theirs by name through
// the session, which makes a temporary database component for a name no
// component has and keeps it open for reuse.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "query/isam_session.h"
#include "storage/tables/data_directory.h"

namespace query {

class TIsamDatabase {
 public:
  using TNotifyEvent = std::function<void(TIsamDatabase&)>;

  // The database belongs to `session` (none: the default session);
  // `owner` identifies the window it was placed on.
  explicit TIsamDatabase(TIsamSession* session = nullptr, void* owner = nullptr);
  // Closes and leaves the session.
  virtual ~TIsamDatabase();
  TIsamDatabase(const TIsamDatabase&) = delete;
  TIsamDatabase& operator=(const TIsamDatabase&) = delete;

  void* Owner() const { return owner_; }
  std::string EngineVersion() const { return std::string(kEngineVersion); }
  bool Connected() const { return handle_ != nullptr; }
  void SetConnected(bool connected) { connected ? Open() : Close(); }
  const std::string& DatabaseName() const { return databaseName_; }
  // Refused on an open database, for a path on a database that is not
  // temporary, and for a name another database of the session has.
  void SetDatabaseName(const std::string& name);
  const std::string& Directory() const { return directory_; }
  void SetDirectory(const std::string& folder);
  const std::string& RemoteDatabase() const { return remoteDatabase_; }
  void SetRemoteDatabase(const std::string& name);
  bool HandleShared() const { return handleShared_; }
  void SetHandleShared(bool on);
  bool KeepConnection() const { return keepConnection_; }
  // Turned off while nobody uses the database, it closes it.
  void SetKeepConnection(bool on);
  const std::string& SessionName() const { return sessionName_; }
  // Closed databases only; moves the database to that session at once.
  void SetSessionName(const std::string& name);
  TNotifyEvent BeforeConnect;

  void Open();
  // Releases every attached dataset, then the engine object.
  void Close();
  virtual void OpenTransaction();
  virtual void CommitTransaction(bool flush);
  virtual void RollbackTransaction();

  storage::TDataDirectory* Handle() const { return handle_; }
  TIsamSession* Session() const { return session_; }
  int UseCount() const { return useCount_; }
  bool Temporary() const { return temporary_; }
  int DataSetCount() const { return static_cast<int>(dataSets_.size()); }
  TIsamDBDataSet* DataSets(int index) const { return dataSets_[static_cast<size_t>(index)]; }
  // Moves the database to the session its SessionName names and starts it.
  void ResolveSession();

 private:
  friend class TIsamSession;
  friend class TIsamDBDataSet;
  void MoveToSession(TIsamSession* session);
  void CheckName(const std::string& name);
  void AttachDataSet(TIsamDBDataSet* dataSet);
  void DetachDataSet(TIsamDBDataSet* dataSet);
  void CheckConnected() const;

  void* owner_ = nullptr;
  TIsamSession* session_ = nullptr;
  storage::TDataDirectory* handle_ = nullptr;
  std::string databaseName_;
  std::string directory_;
  std::string remoteDatabase_;
  std::string sessionName_;
  bool handleShared_ = false;
  bool keepConnection_ = true;
  bool temporary_ = false;
  bool sharing_ = false;  // handle_ belongs to another database component
  bool closing_ = false;
  bool destroying_ = false;
  int useCount_ = 0;
  std::vector<TIsamDBDataSet*> dataSets_;
};

}  // namespace query
