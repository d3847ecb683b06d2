/*
 * Checks how progress percentages are thinned out to steps and how the cursor's callback slots
 * behave. The slot tests run the same calls against empty slots, filled slots and slots emptied by
 * closing the cursor. A recorder passed as the owner collects what each procedure receives, so one
 * comparison covers both the order and the arguments of the calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/cursor/cursor_testing.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/field_types.h"

namespace storage {
namespace {

using testing::Field;
using testing::TCursorTest;

// What the procedures saw, kept in their owner.
struct TRecorder {
  std::vector<std::string> Calls;
  // The cursor the test expects to be passed. A different one is recorded as "wrong cursor" and
  // fails the comparison.
  TDataCursor* Cursor = nullptr;
};

TEST(SteppedProgress, ReportsEachStepOnceAndEndsAtHundred) {
  struct Case {
    const char* name;
    int32_t step;
    int64_t items;
    std::vector<int32_t> reports;
  };
  std::vector<int32_t> everyFive;
  for (int32_t p = 5; p <= 100; p += 5) everyFive.push_back(p);
  // Step 33 reaches 33, 66 and 99 through the items, and Finish adds the 100. With three items,
  // each one passes at least one step of 5, so the reports are 33, 66 and 100, and Finish does not
  // repeat the 100.
  const Case cases[] = {
      {"20 steps over 1,000 records", 5, 1000, everyFive},
      {"3 steps", 33, 1000, {33, 66, 99, 100}},
      {"no steps", 100, 1000, {100}},
      {"fewer items than steps", 5, 3, {33, 66, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSteppedProgress progress(c.step);
    std::vector<int32_t> seen;
    auto report = [&](int32_t percent) { seen.push_back(percent); };
    for (int64_t i = 1; i <= c.items; ++i) progress.After(i, c.items, report);
    progress.Finish(report);
    EXPECT_EQ(seen, c.reports);
  }
}

class DataCursorCallbacksTest : public TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    Create("Items", {.Fields = {Field("Id", kFieldInteger)}});
  }
};

TEST_F(DataCursorCallbacksTest, EmptySlotsAreNeverCalled) {
  TDataCursor cursor(Database);
  EXPECT_FALSE(cursor.AskPassword());
  // Both flags start opposite to what the recording procedure in the next test sets, so an
  // untouched value can be told from a changed one.
  bool proceed = true;
  bool stopAsking = false;
  cursor.DoSteppedProgress("Step", 5);
  cursor.DoLog("Line");
  cursor.DoIndexProgress(5);
  cursor.DoRestructureProgress(5);
  cursor.DoDataLost(1, "Name", proceed, stopAsking);
  EXPECT_TRUE(proceed);
  EXPECT_FALSE(stopAsking);
}

TEST_F(DataCursorCallbacksTest, SlotsCallTheirProcedureWithOwnerAndCursor) {
  TRecorder recorder;
  auto cursor = NewCursor("Items");
  recorder.Cursor = cursor.get();
  // The lambdas capture nothing, as they must to convert to plain procedure pointers; the recorder
  // reaches them through the owner argument.
  cursor->SetPasswordCallback(&recorder, [](void* owner, TDataCursor* c) {
    auto* r = static_cast<TRecorder*>(owner);
    r->Calls.push_back(c == r->Cursor ? "password" : "wrong cursor");
    return true;
  });
  cursor->SetSteppedProgressCallback(&recorder, [](void* owner, TDataCursor*, const std::string& text, int32_t p) {
    static_cast<TRecorder*>(owner)->Calls.push_back(text + " " + std::to_string(p));
    return true;
  });
  cursor->SetLogCallback(&recorder, [](void* owner, TDataCursor*, const std::string& message) {
    static_cast<TRecorder*>(owner)->Calls.push_back(message);
    return true;
  });
  cursor->SetRestructureProgressCallback(&recorder, [](void* owner, TDataCursor*, int32_t p) {
    static_cast<TRecorder*>(owner)->Calls.push_back("restructure " + std::to_string(p));
    return true;
  });
  cursor->SetDataLostCallback(&recorder, [](void* owner, TDataCursor*, int32_t cause, const std::string& text,
                                            bool& proceed, bool& stopAsking) -> int32_t {
    static_cast<TRecorder*>(owner)->Calls.push_back("lost " + std::to_string(cause) + " " + text);
    // Writes through the references, so the caller's two variables must change.
    proceed = false;
    stopAsking = true;
    return 1;
  });
  EXPECT_TRUE(cursor->AskPassword());
  cursor->DoSteppedProgress("Verifying", 40);
  cursor->DoLog("Header fine");
  cursor->DoRestructureProgress(60);
  bool proceed = true;
  bool stopAsking = false;
  cursor->DoDataLost(2, "Name", proceed, stopAsking);
  EXPECT_FALSE(proceed);
  EXPECT_TRUE(stopAsking);
  EXPECT_EQ(recorder.Calls, (std::vector<std::string>{"password", "Verifying 40", "Header fine", "restructure 60",
                                                     "lost 2 Name"}));

  // Slots set on a closed cursor survive the open; the close empties them.
  cursor->OpenCursor();
  // The slot is read directly, since calling it would add to the recorded list.
  EXPECT_NE(cursor->DataLostSlot.Proc, nullptr);
  cursor->CloseCursor(true);
  // Emptied so that the final check sees just what is called after the close.
  recorder.Calls.clear();
  EXPECT_FALSE(cursor->AskPassword());
  cursor->DoSteppedProgress("Verifying", 40);
  cursor->DoLog("Header fine");
  cursor->DoRestructureProgress(60);
  proceed = true;
  stopAsking = false;
  cursor->DoDataLost(2, "Name", proceed, stopAsking);
  // With its slot cleared, the data-lost call leaves the default in place again.
  EXPECT_TRUE(proceed);
  EXPECT_TRUE(recorder.Calls.empty());
}

}  // namespace
}  // namespace storage
