/*
 * Drives engine start and stop against fake library modules and a fake session factory that append
 * to one shared log, so the order of events is checked by comparing log text. The fixture
 * registers the modules, swaps the factory in before a test starts the engine, and afterwards
 * stops the engine before swapping the old factory back. Two tests without the fixture check the
 * locale id arithmetic and a lock entered twice by one thread.
 */
#include "storage/runtime/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/runtime/engine_error.h"
#include "storage/runtime/locale_list.h"

namespace storage {
namespace {

// What the library hooks and the fake session factory did, in order.
std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}
// Read each time the file list hook runs, so a test can switch the failure on and off without
// registering the hook again.
bool gFailFileList = false;

// Stand-in for the session module: sessions are numbers, never dereferenced.
struct FakeSession {
  int number;
};

TEngineSessionFactory FakeSessions() {
  return {[](bool host) {
            static int made = 0;
            Log().push_back(host ? "host session" : "session");
            // The pointer only passes through the engine as a handle; the free function must cast
            // it back to FakeSession so that delete sees the type that was allocated.
            return reinterpret_cast<TDataSession*>(new FakeSession{++made});
          },
          [](TDataSession* session) {
            Log().push_back("free session");
            delete reinterpret_cast<FakeSession*>(session);
          }};
}

void RegisterFakeModules() {
  // The static initializer runs once per process. Registering again for each test would add a
  // second set of hooks, and every log line would appear twice.
  static const bool registered = [] {
    using Stage = TEngineLibraryStage;
    // Registered out of stage order: the stages decide the order.
    RegisterEngineLibraryHook(
        Stage::kFileList,
        [] {
          // Throws before logging, so a failed make leaves no "make files" entry behind.
          if (gFailFileList) throw std::runtime_error("no file list");
          Log().push_back("make files");
        },
        [] { Log().push_back("free files"); });
    RegisterEngineLibraryHook(Stage::kRecordsBitmapPool, [] { Log().push_back("make bitmaps"); },
                              [] { Log().push_back("free bitmaps"); });
    RegisterEngineLibraryHook(Stage::kExpressionNodePool, [] { Log().push_back("make nodes"); },
                              [] { Log().push_back("free nodes"); });
    return true;
  }();
  (void)registered;
}

// Gives the error code raised when there is no current session, or 0 when there is one.
uint16_t CodeOfCurrentSession() {
  try {
    CurrentEngineSession();
  } catch (const EIsamEngineError& error) {
    return error.ErrorCode;
  }
  return 0;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterFakeModules();
    previous_ = ExchangeEngineSessionFactory(FakeSessions());
    Log().clear();
  }
  void TearDown() override {
    // The engine must stop while the fake factory is still installed, since its session came from
    // there and has to be freed there.
    StopEngine();
    gFailFileList = false;
    ExchangeEngineSessionFactory(previous_);
  }

 private:
  TEngineSessionFactory previous_;
};

TEST_F(EngineTest, StartsAndStopsThreeTimesCleanly) {
  EXPECT_EQ(CodeOfCurrentSession(), 10758);
  TDataSession* last = nullptr;
  // Later rounds show that a stop leaves the engine able to start again with the same hooks.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Log().clear();
    StartEngine();
    StartEngine();  // already started: nothing happens
    EXPECT_TRUE(EngineStarted());
    EXPECT_EQ(Log(), (std::vector<std::string>{"make nodes", "make bitmaps", "make files", "session"}));
    TDataSession* session = CurrentEngineSession();
    ASSERT_NE(session, nullptr);
    EXPECT_NE(session, last);
    last = session;

    Log().clear();
    StopEngine();
    StopEngine();  // already stopped: nothing happens
    EXPECT_FALSE(EngineStarted());
    // Exact reverse of the start: the session goes first, while the modules made before it still
    // exist.
    EXPECT_EQ(Log(), (std::vector<std::string>{"free session", "free files", "free bitmaps", "free nodes"}));
    EXPECT_EQ(CodeOfCurrentSession(), 10758);
    EXPECT_EQ(LastEngineErrorCode(), 10758);
  }
  EXPECT_FALSE(OldPlatform());
}

TEST_F(EngineTest, FailedStartLeavesNothingMade) {
  gFailFileList = true;
  EXPECT_THROW(StartEngine(), std::runtime_error);
  EXPECT_FALSE(EngineStarted());
  // The two stages made before the failure are undone in reverse. The failing stage gets no "free
  // files", and no session is made.
  EXPECT_EQ(Log(), (std::vector<std::string>{"make nodes", "make bitmaps", "free bitmaps", "free nodes"}));
  EXPECT_EQ(CodeOfCurrentSession(), 10758);

  gFailFileList = false;
  Log().clear();
  StartEngine();
  EXPECT_TRUE(EngineStarted());
  // Three modules and one session. The extra file list hook that another test registers does not
  // log, so the count holds in whatever order the tests run.
  EXPECT_EQ(Log().size(), 4u);
}

TEST_F(EngineTest, SessionsOutsideTheEngineSessionBelongToTheirOwner) {
  StartEngine();
  TDataSession* engineSession = CurrentEngineSession();
  TDataSession* own = NewEngineSession(true);
  SetCurrentEngineSession(own);
  EXPECT_EQ(CurrentEngineSession(), own);
  FreeEngineSession(own);
  FreeEngineSession(nullptr);
  SetCurrentEngineSession(engineSession);
  // Drops the entry from freeing the test's own session, so the count below covers only what
  // StopEngine frees.
  Log().clear();
  StopEngine();
  EXPECT_EQ(Log().front(), "free session");
  EXPECT_EQ(std::count(Log().begin(), Log().end(), "free session"), 1);
}

TEST_F(EngineTest, ModuleRegisteredWhileStartedIsMadeAtOnceAndFreedAtStop) {
  StartEngine();
  Log().clear();
  // The hook stays registered for the rest of the process, so its flag lives as long.
  static bool up = false;
  RegisterEngineLibraryHook(TEngineLibraryStage::kFileList, [] { up = true; }, [] { up = false; });
  EXPECT_TRUE(up);
  StopEngine();
  EXPECT_FALSE(up);
}

TEST(LocaleIds, JoinLanguageAndSort) {
  // The sort id sits above the low 16 bits: 1 * 65536 + 1031 = 66567.
  EXPECT_EQ(MakeLocaleId(1031, 1), 66567u);
  EXPECT_EQ(MakeLocaleId(1033, 0), 1033u);
  // The sublanguage starts at bit 10: 1 * 1024 + 7 = 1031, and likewise 20 * 1024 + 10 = 20490
  // below.
  EXPECT_EQ(MakeLanguageId(7, 1), 1031);
  EXPECT_EQ(MakeLanguageId(0x107, 1), 1031);  // only the low 8 bits of the primary language
  EXPECT_EQ(MakeLanguageId(10, 20), 20490);
}

TEST(CriticalSection, ReentersOnOneThread) {
  TCriticalSection* section = AllocSection();
  InitSection(section);
  EnterSection(section);
  EnterSection(section);
  LeaveSection(section);
  LeaveSection(section);
  DoneSection(section);
  FreeSection(section);
  // FreeSection also resets the caller's pointer.
  EXPECT_EQ(section, nullptr);
}

}  // namespace
}  // namespace storage
