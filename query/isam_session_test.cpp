/*
 * Exercises the session component, its databases and its datasets against the running engine. Many
 * tests work on the one default session of the process, so those that change its settings or
 * handlers put them back before they end. Expected errors go through MessageOf, which turns a
 * raised database error into text to compare. Databases are opened and closed in pairs, because
 * their use count decides whether they stay, and stopping a session closes what still depends on
 * it.
 */
#include "query/isam_session.h"

#include <gtest/gtest.h>

#include "data/database_error.h"
#include "query/isam_database.h"
#include "query/isam_testing.h"
#include "storage/runtime/engine.h"
#include "storage/tables/data_directory.h"

namespace query {
namespace {

using testing::TSessionTest;
using testing::TTestDataSet;
using testing::TTestFolder;

// Only EDatabaseError is caught; another exception escapes and fails the test. A call that raises
// nothing gives "(no error)", which matches no expected message, so a missing error shows up in
// the comparison.
template <class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const data::EDatabaseError& e) {
    return e.what();
  }
  return "(no error)";
}

class SessionTest : public TSessionTest {
 protected:
  TTestFolder Folder;
};

TEST_F(SessionTest, DefaultSessionIsFoundByEmptyNameAndStartsOnFirstLock) {
  TIsamSessionList& list = Sessions();
  ASSERT_NE(list.FindSession(""), nullptr);
  EXPECT_EQ(list.FindSession(""), &GetDefaultSession());
  EXPECT_EQ(list.FindSession("dEfAuLt"), &GetDefaultSession());
  EXPECT_EQ(list.FindSession("Other"), nullptr);
  EXPECT_EQ(MessageOf([&] { list.SessionByName("Other"); }), "Session name Other is not valid.");

  TIsamSession& session = GetDefaultSession();
  // Holds only if the default session is stopped when the test begins; one left active by an
  // earlier test would fail here.
  EXPECT_FALSE(session.Active());
  // Taking the lock starts an inactive session, and releasing it does not stop it again, so the
  // session is still active after the pair.
  session.LockSession();
  session.UnlockSession();
  EXPECT_TRUE(session.Active());
  EXPECT_TRUE(storage::EngineStarted());
  // With no other session active, stopping this one must also shut the engine down.
  session.SetActive(false);
  EXPECT_FALSE(storage::EngineStarted());
}

TEST_F(SessionTest, OneTemporaryDatabasePerNameWhateverItsCase) {
  TIsamSession& session = GetDefaultSession();
  TIsamDatabase& a = session.OpenDatabase(Folder.Folder, nullptr);
  TIsamDatabase& b = session.OpenDatabase(Folder.Folder, nullptr);
  EXPECT_EQ(&a, &b);
  EXPECT_TRUE(a.Temporary());
  // Both calls returned the same component, so the count is 2 and two CloseDatabase calls are
  // needed to bring it to 0.
  EXPECT_EQ(a.UseCount(), 2);
  EXPECT_EQ(a.Directory(), Folder.Folder);

  TIsamDatabase& m1 = session.OpenDatabase("Memory", nullptr);
  TIsamDatabase& m2 = session.OpenDatabase("mEMORY", nullptr);
  EXPECT_EQ(&m1, &m2);
  EXPECT_NE(&m1, &a);
  EXPECT_TRUE(m1.Directory().empty());
  EXPECT_TRUE(m1.Handle()->Path.empty());  // the in-memory database

  // With KeepConnections (the default) an unused temporary database stays.
  session.CloseDatabase(&a);
  session.CloseDatabase(&a);
  // Reading through the reference after the last close is valid only because KeepConnections kept
  // the database alive.
  EXPECT_EQ(a.UseCount(), 0);
  EXPECT_TRUE(a.Connected());
  EXPECT_EQ(session.FindDatabase(Folder.Folder), &a);
}

TEST_F(SessionTest, WithoutKeepConnectionsAnUnusedTemporaryDatabaseGoes) {
  TIsamSession& session = GetDefaultSession();
  session.KeepConnections = false;
  TIsamDatabase& a = session.OpenDatabase(Folder.Folder, nullptr);
  EXPECT_FALSE(a.KeepConnection());
  // The count drops from 1 to 0 with KeepConnection off, which frees the temporary database. The
  // reference dangles from here on, so the check looks the database up by name.
  session.CloseDatabase(&a);
  EXPECT_EQ(session.FindDatabase(Folder.Folder), nullptr);
  session.KeepConnections = true;
}

TEST_F(SessionTest, SettingsReachTheEngineSessionWhileActive) {
  TIsamSession& session = GetDefaultSession();
  // The session is still inactive, so the value is only stored. The 150 that follows leaves 40 in
  // place, and 40 is what the start copies to the engine session.
  session.SetProgressSteps(40);
  session.SetProgressSteps(150);  // above 100: ignored
  EXPECT_EQ(session.ProgressSteps(), 40);
  session.SetActive(true);
  // Valid only until the session stops, which clears its engine pointer; the check after the
  // restart therefore asks for the engine session anew.
  storage::TDataSession* engine = session.EngineSession();
  EXPECT_EQ(engine->ProgressSteps, 40);
  EXPECT_EQ(engine->DataBufferSize, 16384u);
  EXPECT_EQ(engine->BlobBufferSize, 32768u);

  session.SetLockRetryCount(3);
  session.SetLockWaitTime(7);
  session.SetLockProtocol(lpOptimistic);
  session.SetForceBufferFlush(true);
  session.SetStrictChangeDetection(true);
  session.SetProgressSteps(10);
  EXPECT_EQ(engine->LockRetryCount, 3);
  EXPECT_EQ(engine->LockWaitTime, 7);
  EXPECT_EQ(engine->LockProtocol, lpOptimistic);
  EXPECT_TRUE(engine->ForceBufferFlush);
  EXPECT_TRUE(engine->StrictChangeDetection);
  EXPECT_EQ(engine->ProgressSteps, 10);

  // The settings are the session's: the next start copies them again.
  session.SetActive(false);
  session.SetActive(true);
  EXPECT_EQ(session.EngineSession()->LockRetryCount, 3);
  // Puts back the defaults declared in the class, since later tests share this session.
  session.SetLockRetryCount(15);
  session.SetLockWaitTime(100);
  session.SetLockProtocol(lpPessimistic);
  session.SetForceBufferFlush(false);
  session.SetStrictChangeDetection(false);
  session.SetProgressSteps(20);
}

TEST_F(SessionTest, RemoteSettingsRequireAnInactiveSession) {
  TIsamSession& session = GetDefaultSession();
  session.SetActive(true);
  const std::function<void()> setters[] = {
      [&] { session.SetSessionType(stRemote); },     [&] { session.SetRemoteType(rtInternet); },
      [&] { session.SetRemoteHost("h"); },           [&] { session.SetRemoteAddress("10.0.0.1"); },
      [&] { session.SetRemotePort(1); },             [&] { session.SetRemoteService("s"); },
      [&] { session.SetRemoteUser("u"); },           [&] { session.SetRemotePassword("p"); },
      [&] { session.SetSessionName("Renamed"); },
  };
  for (const auto& set : setters) EXPECT_EQ(MessageOf(set), "Cannot perform this operation on an active session.");
  // The values still being the defaults shows that a refused setter raises before it stores
  // anything.
  EXPECT_EQ(session.SessionType(), stLocal);
  EXPECT_EQ(session.RemotePort(), 12005);
  EXPECT_EQ(session.RemoteAddress(), "127.0.0.1");
}

TEST_F(SessionTest, SessionNamesAreCheckedOnStartAndRename) {
  TIsamSession other;
  // A session without a name may exist but not start, and the failed start must leave it inactive.
  EXPECT_EQ(MessageOf([&] { other.SetActive(true); }), "Session name is missing.");
  EXPECT_FALSE(other.Active());
  EXPECT_EQ(MessageOf([&] { other.SetSessionName("DEFAULT"); }), "Session name DEFAULT already exists.");
  other.SetSessionName("Second");
  other.SetActive(true);
  // A second session starts the default one first and has an engine
  // session of its own.
  EXPECT_TRUE(GetDefaultSession().Active());
  EXPECT_NE(other.EngineSession(), GetDefaultSession().EngineSession());
  EXPECT_EQ(Sessions().FindSession("second"), &other);
  other.SetActive(false);
}

TEST_F(SessionTest, AutomaticSessionNamesReachTheComponentsOfTheirOwner) {
  int window = 0;
  TIsamSession session(&window, "Session1");
  TTestDataSet dataSet(&window);
  TIsamDatabase database(nullptr, &window);
  session.SetAutoSessionName(true);
  // The name joins the component name "Session1", an underscore and the automatic number 1.
  // Renaming the component keeps the number, hence "Renamed_1" further down.
  EXPECT_EQ(session.SessionName(), "Session1_1");
  EXPECT_EQ(dataSet.SessionName(), "Session1_1");
  EXPECT_EQ(database.SessionName(), "Session1_1");
  EXPECT_EQ(database.Session(), &session);
  EXPECT_EQ(MessageOf([&] { session.SetSessionName("X"); }), "Cannot perform this operation on the active auto-session.");
  EXPECT_EQ(MessageOf([&] { TIsamSession second(&window, "Session2"); }), "This auto-session already exists.");
  session.SetName("Renamed");
  EXPECT_EQ(session.SessionName(), "Renamed_1");

  // The rule applies per owner: the automatic session of the first window does not matter here,
  // but two sessions of one window rule out an automatic name for either.
  int otherWindow = 0;
  TIsamSession first(&otherWindow, "A");
  TIsamSession second(&otherWindow, "B");
  EXPECT_EQ(MessageOf([&] { first.SetAutoSessionName(true); }),
            "The active auto-session can be the only active session.");
}

TEST_F(SessionTest, DatabaseNamesOfComponents) {
  TIsamDatabase database;
  for (const std::string name : {Folder.Folder, std::string("C:DATA"), std::string()}) {
    if (name.empty()) continue;
    // A component may not take a name that reads as a path; "C:DATA" fails by its colon alone.
    EXPECT_EQ(MessageOf([&] { database.SetDatabaseName(name); }), "Database name " + name + " is not valid.");
  }
  // Still missing, because none of the refused names was stored.
  EXPECT_EQ(MessageOf([&] { database.Open(); }), "Database name is missing.");
  database.SetDatabaseName("Catalogs");
  TIsamDatabase twin;
  // The message quotes the spelling that was refused, not the "Catalogs" already in use.
  EXPECT_EQ(MessageOf([&] { twin.SetDatabaseName("CATALOGS"); }), "Database name CATALOGS already exists.");
  // Must come before Open, since the directory cannot change while the database is open.
  database.SetDirectory(Folder.Folder);
  database.Open();
  EXPECT_TRUE(database.Connected());
  EXPECT_TRUE(GetDefaultSession().Active());
  EXPECT_EQ(MessageOf([&] { database.SetDirectory("/tmp/"); }), "Cannot perform this operation on an open database.");
  EXPECT_EQ(MessageOf([&] { database.SetDatabaseName("New"); }), "Cannot perform this operation on an open database.");

  // A dataset naming the component finds it rather than a temporary one.
  TIsamDatabase& found = GetDefaultSession().OpenDatabase("catalogs", nullptr);
  EXPECT_EQ(&found, &database);
  // Balances the use that OpenDatabase added to the component.
  GetDefaultSession().CloseDatabase(&found);

  // A temporary database nobody uses gives its name away.
  GetDefaultSession().CloseDatabase(&GetDefaultSession().OpenDatabase("Memory", nullptr));
  TIsamDatabase memory;
  memory.SetDatabaseName("Memory");
  EXPECT_EQ(GetDefaultSession().FindDatabase("Memory"), &memory);
}

TEST_F(SessionTest, TransactionsNeedOneAndOnlyOne) {
  TIsamDatabase database;
  database.SetDatabaseName("Memory");
  EXPECT_EQ(MessageOf([&] { database.OpenTransaction(); }), "Cannot perform this operation on a closed database.");
  database.Open();
  EXPECT_EQ(MessageOf([&] { database.CommitTransaction(false); }), "Database Memory has no active transaction.");
  EXPECT_EQ(MessageOf([&] { database.RollbackTransaction(); }), "Database Memory has no active transaction.");
  database.OpenTransaction();
  EXPECT_TRUE(database.Handle()->InTransaction);
  // The refused second start leaves the first transaction running, so the commit below still has
  // one to end.
  EXPECT_EQ(MessageOf([&] { database.OpenTransaction(); }), "Database Memory already has an active transaction.");
  database.CommitTransaction(false);
  EXPECT_FALSE(database.Handle()->InTransaction);
}

TEST_F(SessionTest, StoppingTheDefaultSessionFreesTemporaryDatabasesAndClosesTheirDataSets) {
  testing::CreateTestTable("Memory", "T", {{"Name", 1, 10}});
  testing::CreateTestTable(Folder.Folder, "T", {{"Name", 1, 10}});
  TTestDataSet memory, disk;
  memory.SetDatabaseName("Memory");
  memory.TableName = "T";
  disk.SetDatabaseName(Folder.Folder);
  disk.TableName = "T";
  memory.Open();
  disk.Open();
  // Taken before the stop, which frees this temporary database; the pointer must not be followed
  // afterwards.
  TIsamDatabase* database = memory.Database();
  ASSERT_NE(database, nullptr);
  // One dataset although two are open, because the one on disk belongs to a database of its own.
  EXPECT_EQ(database->DataSetCount(), 1);
  EXPECT_EQ(database->UseCount(), 1);

  // Stopping overrides both the use count of 1 and KeepConnections.
  GetDefaultSession().SetActive(false);
  EXPECT_FALSE(memory.Active());
  EXPECT_FALSE(disk.Active());
  EXPECT_EQ(memory.Database(), nullptr);
  EXPECT_EQ(GetDefaultSession().DatabaseCount(), 0);
  EXPECT_FALSE(storage::EngineStarted());
}

TEST_F(SessionTest, PasswordRequestsGoToOnPassword) {
  TIsamSession& session = GetDefaultSession();
  EXPECT_FALSE(session.AskPassword());  // no handler, no dialog installed
  int asked = 0;
  session.OnPassword = [&](TIsamSession& s, bool& proceed) {
    ++asked;
    // The flag arrives false, so a handler that does nothing declines the retry.
    EXPECT_FALSE(proceed);
    s.AddPassword("secret");
    proceed = true;
  };
  EXPECT_TRUE(TIsamSession::PasswordProcedure(&session, nullptr));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(session.EngineSession()->HasPassword("secret"));
  session.RemovePassword("secret");
  EXPECT_FALSE(session.EngineSession()->HasPassword("secret"));
  // The handler captures a local of this test by reference, and the default session outlives it,
  // so it must be cleared here.
  session.OnPassword = nullptr;
}

}  // namespace
}  // namespace query
