// One change of a catalog's tables as one engine transaction: after a
// failure, a refused post or a killed process the tables hold either all of
// the change or none of it. The tables join it through a database object of
// their own in an engine session of their own, so no other window's table
// and no report's result table in the same folder joins the transaction,
// and other windows see only what was committed.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace query {
class TIsamDBDataSet;
class TIsamDatabase;
class TIsamSession;
}  // namespace query

namespace app {

class TCatalogTransaction {
 public:
  // The database over the tables of `folder`; with `start`, the first
  // transaction begins at once.
  explicit TCatalogTransaction(const std::string& folder, bool start = true);
  // Rolls back a transaction still active; every joined dataset is closed
  // and points at its own session and database again.
  ~TCatalogTransaction();
  TCatalogTransaction(const TCatalogTransaction&) = delete;
  TCatalogTransaction& operator=(const TCatalogTransaction&) = delete;

  // Closes the dataset and points it at the transaction's database; it
  // keeps its table name. SQL run through a joined query takes no
  // interval commits of its own.
  void Join(query::TIsamDBDataSet& dataSet);
  // Begins a transaction; joined datasets already open take part.
  void Start();
  // Commits every change; the joined datasets stay open. A failed commit
  // leaves nothing of the change and raises.
  void Commit();
  // Closes the joined datasets (pending edits cancelled) and discards
  // every change.
  void Rollback();
  bool Active() const { return active_; }

 private:
  struct TJoined {
    query::TIsamDBDataSet* DataSet;
    std::string SessionName;
    std::string DatabaseName;
  };
  void CloseJoined();

  std::unique_ptr<query::TIsamSession> session_;
  std::unique_ptr<query::TIsamDatabase> database_;
  std::vector<TJoined> joined_;
  bool active_ = false;
};

}  // namespace app
