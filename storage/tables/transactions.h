// Transactions of a database object across all its table objects. What a
// transaction holds back is each table's buffered state: changed records,
// pages and blocks stay in the tables' caches until a commit writes them or
// a rollback drops them, and each table holds its transaction lock from
// start to end.
#pragma once

namespace storage {

class TDataDirectory;

// Nothing when a transaction is active. Every table object joins; when one
// cannot, every table leaves again, dropping what it buffered, and the
// error passes on with no transaction active.
void StartTransactionOp(TDataDirectory& database, bool localOnly);
// Writes every table's buffered changes, from the last table to the first,
// into the transaction's journal, and commits that. With `end` the tables
// leave the transaction; without (an interval commit) they stay in it, so a
// later commit or rollback still reaches them, while the database object's
// own flag is cleared all the same. A commit that fails (an I/O error, a
// full disk) rolls the whole transaction back before the error passes on.
// Table objects no cursor holds any longer are closed and freed.
void CommitTransactionOp(TDataDirectory& database, bool end, bool flush, bool localOnly);
// Every table drops its buffered changes, re-reads its headers and leaves
// the transaction; table objects no cursor holds are closed and freed.
void RollbackTransactionOp(TDataDirectory& database, bool localOnly);

}  // namespace storage
