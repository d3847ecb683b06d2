#include "storage/tables/data_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <string>

#include "platform/files.h"
#include "storage/runtime/engine.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/stand_in_table_testing.h"
#include "storage/tables/transactions.h"

namespace storage {
namespace {

// A fresh folder under the private temporary folder, with a subfolder and a
// symbolic link to it.
class SessionFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tallory-sessions-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    folder_ = root_ + "/Data";
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
    link_ = root_ + "/Link";
    // The target is an absolute path, so the link resolves whatever the working folder is.
    ASSERT_EQ(::symlink(folder_.c_str(), link_.c_str()), 0);
  }
  // The order matters: rmdir needs an empty folder, so the link and the inner folder go before the
  // root. unlink removes the link and not its target.
  void TearDown() override {
    ::unlink(link_.c_str());
    ::rmdir(folder_.c_str());
    ::rmdir(root_.c_str());
  }

  std::string root_, folder_, link_;
  TStandInTables tables_;
};

TEST_F(SessionFolders, SpellingsOfOneFolderShareOneDatabaseObject) {
  TDataSession session(false);
  TDataDirectory* first = session.OpenDataDirectory("Catalogs", folder_, false);
  // Blanks are trimmed first, then realpath resolves separators, dot steps and the link, so all
  // six end in the same Path.
  const std::string spellings[] = {
      folder_ + "/", "  " + folder_ + "  ", root_ + "/./Data", root_ + "/Data/../Data/", link_, link_ + "/",
  };
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling);
    // Only Path is compared, so a different database name still finds the object, which keeps the
    // name of its first open.
    EXPECT_EQ(session.OpenDataDirectory("Other name", spelling, false), first);
  }
  // One open above and six in the loop make 7 references.
  EXPECT_EQ(first->RefCount, static_cast<uint16_t>(1 + std::size(spellings)));
  EXPECT_EQ(first->DatabaseName, "Catalogs");
  EXPECT_EQ(first->Path.back(), '/');
  EXPECT_EQ(session.Databases.size(), 1u);

  // Linux folder names differ by case, and so do their databases.
  TDataDirectory* other = session.OpenDataDirectory("Catalogs", root_ + "/DATA", false);
  // This folder does not exist, so realpath fails and the path keeps its own spelling, which
  // differs from the first one by case.
  EXPECT_NE(other, first);
  EXPECT_EQ(session.Databases.size(), 2u);
}

TEST_F(SessionFolders, MemoryIsOneObjectFreedAtItsLastClose) {
  TDataSession session(false);
  TDataDirectory* memory = session.OpenDataDirectory("Memory", "", false);
  // The name matches without regard to blanks or case, and a blank folder counts as none; both
  // opens therefore look for the empty Path.
  EXPECT_EQ(session.OpenDataDirectory(" memory ", "  ", false), memory);
  EXPECT_EQ(memory->Path, "");
  EXPECT_EQ(memory->RefCount, 2);
  // A table left in the in-memory database shows that the object goes
  // only at the last close.
  TDataTable* table = nullptr;
  ASSERT_EQ(memory->OpenTable("New", table, {.InMemory = true}), 0);

  // Two references become one, so neither the object nor its table may be touched yet.
  session.CloseDataDirectory(memory, false);
  ASSERT_EQ(session.Databases.size(), 1u);
  EXPECT_EQ(memory->RefCount, 1);
  EXPECT_TRUE(StandInCalls("free").empty());

  // The count reaches zero and the object is freed, taking along the table that was never closed.
  // The memory pointer must not be used after this.
  session.CloseDataDirectory(memory, false);
  EXPECT_TRUE(session.Databases.empty());
  EXPECT_EQ(StandInCalls("free"), std::vector<std::string>{"New free"});
}

TEST_F(SessionFolders, MemoryWithAFolderIsThatFolder) {
  TDataSession session(false);
  TDataDirectory* byFolder = session.OpenDataDirectory("Catalogs", folder_, false);
  // With a folder given, the name Memory loses its special meaning and the folder alone decides.
  EXPECT_EQ(session.OpenDataDirectory("MEMORY", folder_, false), byFolder);
  EXPECT_NE(session.OpenDataDirectory("Memory", "", false), byFolder);
}

TEST_F(SessionFolders, NoFolderMeansTheFolderCurrentAtCreation) {
  const std::string before = platform::OsGetCurrentDir();
  ASSERT_EQ(::chdir(folder_.c_str()), 0);
  TDataSession session(false);
  // Leaving the folder before the open shows that StartDirectory was taken in the constructor and
  // is not read again from the system.
  ASSERT_EQ(::chdir(root_.c_str()), 0);
  TDataDirectory* database = session.OpenDataDirectory("Catalogs", "", false);
  // Restored before TearDown removes these folders, and so that later tests start where this one
  // did.
  ASSERT_EQ(::chdir(before.c_str()), 0);
  EXPECT_EQ(session.StartDirectory.back(), '/');
  EXPECT_EQ(session.OpenDataDirectory("Catalogs", folder_, false), database);
}

TEST_F(SessionFolders, CloseIgnoresWhatItDoesNotHold) {
  TDataSession session(false);
  TDataSession other(false);
  TDataDirectory* database = session.OpenDataDirectory("Catalogs", folder_, false);
  // Each session searches only its own list, so the same folder gives two separate objects.
  TDataDirectory* foreign = other.OpenDataDirectory("Catalogs", folder_, false);
  session.CloseDataDirectory(nullptr, false);
  // The object is looked up by pointer in this session's list; as it is not there, its count in
  // the other session stays at 1.
  session.CloseDataDirectory(foreign, false);
  EXPECT_EQ(other.Databases.size(), 1u);
  EXPECT_EQ(foreign->RefCount, 1);

  // An object whose references are gone already is left alone.
  database->ReleaseReference();
  // Close returns at a RefCount of 0 without releasing again or erasing, so the object stays
  // listed until the session itself goes.
  session.CloseDataDirectory(database, false);
  EXPECT_EQ(session.Databases.size(), 1u);
}

TEST_F(SessionFolders, FreeingTheSessionFreesItsDatabasesAndRollsThemBack) {
  std::string stored;
  {
    TDataSession session(false);
    TDataDirectory* database = session.OpenDataDirectory("Catalogs", folder_, false);
    stored = "disk:" + database->Path + "ITEMS";
    StandInDisk()[stored] = 3;
    // References do not delay the destructor: it clears the whole list whatever the counts are.
    session.OpenDataDirectory("Catalogs", folder_, false);  // a second reference
    TDataTable* table = nullptr;
    ASSERT_EQ(database->OpenTable("Items", table, {}), 0);
    StartTransactionOp(*database, false);
    // Changes the table inside the transaction without committing. The stored value must still be
    // 3 and not 99 once the session has gone.
    static_cast<TStandInTable*>(table)->Header = 99;
  }
  EXPECT_EQ(StandInCalls("rollback"), std::vector<std::string>{"Items rollback"});
  EXPECT_EQ(StandInCalls("free"), std::vector<std::string>{"Items free"});
  EXPECT_EQ(StandInDisk()[stored], 3);
}

TEST(DataSession, PrivateDirDefaultsToTheProcessTemporaryFolder) {
  TDataSession session(false);
  EXPECT_EQ(session.PrivateDir, platform::OsGetTempDir());
  EXPECT_EQ(session.GetPrivateDir(), platform::OsGetTempDir());
}

TEST(DataSession, StorePrivateDir) {
  struct Case {
    const char* given;
    const char* stored;
  };
  // The value is trimmed before the separator is added, and one that already ends in a separator
  // gets no second one. A blank value becomes empty and not a lone separator.
  const Case cases[] = {
      {"/var/work", "/var/work/"},
      {"  /var/work/  ", "/var/work/"},
      {"", ""},
      {"   ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    TDataSession session(false);
    session.StorePrivateDir(c.given);
    EXPECT_EQ(session.PrivateDir, c.stored);
    // Without a folder of its own: the per-process folder, not the working one.
    EXPECT_EQ(session.GetPrivateDir(), *c.stored ? c.stored : platform::OsGetTempDir());
  }
}

TEST(DataSession, ProgressStepPercent) {
  // Whole-number division: 3 steps give 33, and more than 100 steps give 0. Zero steps would
  // divide by zero and are answered with 100 instead.
  const std::pair<uint16_t, uint16_t> cases[] = {{0, 100}, {1, 100}, {3, 33}, {20, 5}, {200, 0}};
  for (const auto& [steps, percent] : cases) {
    TDataSession session(false);
    session.StoreProgressSteps(steps);
    EXPECT_EQ(session.ProgressStepPercent(), percent) << steps << " steps";
  }
}

TEST(DataSession, PasswordsCompareExactly) {
  TDataSession session(false);
  session.AddPassword("");
  session.AddPassword("Secret");
  session.AddPassword("Secret");
  session.AddPassword("secret");
  // The empty password and the repeated one were skipped, while a difference in case makes a
  // separate entry.
  EXPECT_EQ(session.Passwords, (std::vector<std::string>{"Secret", "secret"}));
  EXPECT_TRUE(session.HasPassword("secret"));
  EXPECT_FALSE(session.HasPassword("SECRET"));

  session.RemovePassword("SECRET");
  EXPECT_EQ(session.Passwords.size(), 2u);
  session.RemovePassword("Secret");
  EXPECT_EQ(session.Passwords, std::vector<std::string>{"secret"});
  session.RemoveAllPasswords();
  EXPECT_TRUE(session.Passwords.empty());
}

TEST(DataSession, APasswordKeepsAtMost255BytesOfWholeCharacters) {
  TDataSession session(false);
  const std::string longPassword = std::string(254, 'x') + "\xC3\xA9" + "tail";  // é straddles byte 255
  session.AddPassword(longPassword);
  ASSERT_EQ(session.Passwords.size(), 1u);
  // Byte 255 is the first half of a two-byte character. The cut moves back to 254 so that no
  // partial character is kept.
  EXPECT_EQ(session.Passwords[0], std::string(254, 'x'));
}

TEST(DataSession, RemoteSwitchesHoldStillWhileConnected) {
  TDataSession session(false);
  // Set directly, so the rule is tested without a server.
  session.Connected = true;
  session.StoreIsRemote(true);
  session.StoreLanMode(false);
  EXPECT_FALSE(session.IsRemote);
  EXPECT_TRUE(session.LanMode);
  session.Connected = false;
  session.StoreIsRemote(true);
  session.StoreLanMode(false);
  // The session ends as a remote one, so its destructor takes the Disconnect path instead of
  // wiping local passwords.
  EXPECT_TRUE(session.IsRemote);
  EXPECT_FALSE(session.LanMode);
}

TEST(DataSession, EngineStartMakesTheProcessWideSession) {
  StartEngine();
  // The engine makes this session through the registered maker and also releases it, so the test
  // must not delete the pointer or use it after StopEngine.
  TDataSession* session = CurrentEngineSession();
  ASSERT_NE(session, nullptr);
  EXPECT_FALSE(session->HostSession);
  EXPECT_EQ(session->DataBufferSize, 16384u);
  EXPECT_EQ(session->LockRetryCount, 15);
  StopEngine();
}

}  // namespace
}  // namespace storage
