/*
 * Drives a navigator over a three-row dataset with simulated mouse clicks, then checks the enabled
 * buttons, the rows and the message boxes. Clicks take the path through Clicked, so a failing
 * operation shows up as a scripted message and not as an exception in the test.
 */
#include "ui/db_navigator.h"

#include <QTest>
#include <QToolButton>

#include "data/memory_dataset_testing.h"
#include "ui/script_testing.h"

namespace ui {
namespace {

class DBNavigatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data::DefineFileFields(files);
    data::AppendFileRows(files, {{"A.TXT"}, {"B.TXT"}, {"C.TXT"}});
    nav.SetDataSource(&source);
  }
  void Click(TNavigateBtn b) { QTest::mouseClick(nav.Button(b), Qt::LeftButton); }
  // One character per button in TNavigateBtn order, so a whole state compares as a single string.
  std::string Enabled() {
    std::string s;
    for (int b = nbFirst; b <= nbRefresh; ++b) s += nav.Button(static_cast<TNavigateBtn>(b))->isEnabled() ? '1' : '0';
    return s;
  }
  std::string Name() { return files.FieldByName("FileName").AsString(); }

  // Declaration order matters: members are destroyed in reverse, so nav goes before the source and
  // the dataset it uses.
  data::TMemoryDataSet files;
  data::TDataSource source{&files};
  TDBNavigator nav;
};

TEST_F(DBNavigatorTest, ButtonsAreEnabledWhereTheirActionMakesSense) {
  struct Case { const char* name; std::function<void()> op; const char* enabled; };
  // first prior next last insert delete edit post cancel refresh
  const Case cases[] = {
      {"at the first row", [] {}, "0011111001"},
      {"in the middle", [&] { Click(nbNext); }, "1111111001"},
      {"at the last row", [&] { Click(nbLast); }, "1100111001"},
      {"editing", [&] { Click(nbEdit); }, "1100110111"},
      {"posted", [&] { Click(nbPost); }, "1111111001"},  // a post re-reads: not at the end
      {"read-only dataset", [&] { files.ReadOnly = true; files.Refresh(); }, "1111000001"},
      {"closed", [&] { files.Close(); }, "0000000000"},
  };
  // The cases share one fixture and build on each other, so their order is part of the test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.op();
    EXPECT_EQ(Enabled(), c.enabled);
  }
}

TEST_F(DBNavigatorTest, DeleteAsksUnlessTold) {
  ScriptMessages messages;
  messages.Answer("Delete record?", mrCancel).Answer("Delete record?", mrOk);
  Click(nbDelete);
  EXPECT_EQ(files.RecordCount(), 3);
  Click(nbDelete);
  EXPECT_EQ(files.RecordCount(), 2);
  // Deleting A.TXT leaves the cursor on the row that followed it.
  EXPECT_EQ(Name(), "B.TXT");
  nav.ConfirmDelete = false;
  Click(nbDelete);
  EXPECT_EQ(files.RecordCount(), 1);
  // Still two: the third deletion went ahead without a question.
  EXPECT_EQ(messages.Shown().size(), 2u);
}

TEST_F(DBNavigatorTest, InsertPostAndFailuresAsErrorBoxes) {
  ScriptMessages messages;
  messages.Answer("Field 'FileName' must have a value");
  std::vector<TNavigateBtn> clicked;
  nav.OnClick = [&](TNavigateBtn b) { clicked.push_back(b); };
  // Moves to B.TXT, so that the inserted row lands between A.TXT and B.TXT.
  Click(nbNext);
  Click(nbInsert);
  Click(nbPost);  // the required name is missing
  // The failed post leaves the dataset inserting, so the name can be filled in and posted again.
  EXPECT_EQ(files.State(), data::dsInsert);
  files.FieldByName("FileName").SetAsString("NEW.TXT");
  Click(nbPost);
  EXPECT_EQ(data::FileNames(files), (std::vector<std::string>{"A.TXT", "NEW.TXT", "B.TXT", "C.TXT"}));
  // Post was clicked twice but appears once, as OnClick is skipped on failure.
  EXPECT_EQ(clicked, (std::vector<TNavigateBtn>{nbNext, nbInsert, nbPost}));
  ASSERT_EQ(messages.Shown().size(), 1u);
  EXPECT_EQ(messages.Shown()[0].SoundBefore, TMsgSound::Error);

  nav.SetVisibleButtons(NavButtons({nbFirst, nbPrior, nbNext, nbLast}));
  // The navigator is never shown, so visibility is asked relative to it.
  EXPECT_FALSE(nav.Button(nbInsert)->isVisibleTo(&nav));
  EXPECT_TRUE(nav.Button(nbLast)->isVisibleTo(&nav));
}

}  // namespace
}  // namespace ui
