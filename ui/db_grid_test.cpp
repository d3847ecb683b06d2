/*
 * Drives a shown grid with mouse and key events over an in-memory dataset of five rows, and checks
 * both the cells and the dataset behind them. The fixture makes the viewport three rows high, and
 * the expected windows and scroll bar values follow from that. Confirmation and error boxes are
 * answered from a script, so no test waits for a user.
 */
#include "ui/db_grid.h"

#include <QScrollBar>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

#include "data/memory_dataset_testing.h"
#include "ui/script_testing.h"

namespace ui {
namespace {

using data::TFileRowForTest;

class DBGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data::DefineFileFields(files);
    data::AppendFileRows(files, {{"A.TXT", "V", 1000, true},
                                 {"B.TXT", "V", 2000},
                                 {"C.TXT", "V", 3000},
                                 {"D.TXT", "V", 4000},
                                 {"E.TXT", "V", 5000}});
    grid.AddColumn("Tagged", "Tagged", 46).CheckBox = true;
    grid.AddColumn("FileName", "File Name", 70);
    // The reference is used at once, as adding another column could invalidate it.
    TDBGridColumn& size = grid.AddColumn("FileSize", "File Size", 100);
    size.ReadOnly = true;
    size.Picture = "###,###,##0";
    grid.SetRowHeight(21);
    // The fixed header height leaves a viewport of 3 * 21 + 1 = 64 pixels, which holds three whole
    // rows.
    grid.horizontalHeader()->setFixedHeight(20);
    grid.resize(300, 20 + 3 * 21 + 2 * grid.frameWidth() + 1);  // three rows
    grid.SetDataSource(&source);
    grid.show();
  }
  std::vector<QString> Column(int column) {
    std::vector<QString> texts;
    for (int row = 0; row < grid.VisibleRowCount(); ++row) texts.push_back(grid.CellText(row, column));
    return texts;
  }
  // The click goes to the viewport because visualRect gives viewport coordinates.
  void ClickCell(int row, int column) {
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(row, column)).center());
  }
  // Reads the dataset's active record, which shows where the grid has moved it.
  std::string Name() { return files.FieldByName("FileName").AsString(); }

  // Members are destroyed in reverse order, so the grid lets go of the source before the source
  // and the dataset go.
  data::TMemoryDataSet files;
  data::TDataSource source{&files};
  TDBGrid grid;
};

TEST_F(DBGridTest, ShowsAWindowOfRowsThatFollowsTheDataset) {
  ASSERT_EQ(grid.VisibleRowCount(), 3);
  EXPECT_EQ(Column(1), (std::vector<QString>{"A.TXT", "B.TXT", "C.TXT"}));
  EXPECT_EQ(Column(2), (std::vector<QString>{"1,000", "2,000", "3,000"}));
  EXPECT_EQ(grid.model()->headerData(1, Qt::Horizontal).toString(), "File Name");
  // The designed 46 pixels, or more where the heading needs it.
  EXPECT_GE(grid.columnWidth(0), 46);
  EXPECT_GE(grid.columnWidth(0), grid.horizontalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("Tagged")));

  ClickCell(2, 1);
  EXPECT_EQ(Name(), "C.TXT");
  EXPECT_EQ(grid.currentIndex().row(), 2);
  QTest::keyClick(&grid, Qt::Key_Down);  // scrolls the window
  EXPECT_EQ(Name(), "D.TXT");
  EXPECT_EQ(Column(1), (std::vector<QString>{"B.TXT", "C.TXT", "D.TXT"}));
  QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(Column(1), (std::vector<QString>{"C.TXT", "D.TXT", "E.TXT"}));
  EXPECT_EQ(grid.currentIndex().row(), 2);
  // Moving the dataset directly, with no input to the grid, must still redraw the window and the
  // current row.
  files.First();
  EXPECT_EQ(Column(1), (std::vector<QString>{"A.TXT", "B.TXT", "C.TXT"}));
  EXPECT_EQ(grid.currentIndex().row(), 0);
}

TEST_F(DBGridTest, CheckBoxColumnWritesItsValuesAndLeavingTheRowPosts) {
  EXPECT_TRUE(grid.CellChecked(0, 0));
  EXPECT_FALSE(grid.CellChecked(1, 0));
  ClickCell(1, 0);  // moves there and ticks
  EXPECT_EQ(Name(), "B.TXT");
  EXPECT_EQ(files.State(), data::dsEdit);
  EXPECT_EQ(files.FieldByName("Tagged").AsString(), "True");
  EXPECT_TRUE(grid.CellChecked(1, 0));
  // The two spaces turn True into False and back into True, so the row is left with a change to
  // post.
  QTest::keyClick(&grid, Qt::Key_Space);
  EXPECT_EQ(files.FieldByName("Tagged").AsString(), "False");
  QTest::keyClick(&grid, Qt::Key_Space);
  QTest::keyClick(&grid, Qt::Key_Up);
  EXPECT_EQ(files.State(), data::dsBrowse);
  // Coming back to the row shows that leaving it stored the value.
  files.Next();
  EXPECT_TRUE(files.FieldByName("Tagged").AsBoolean());
}

TEST_F(DBGridTest, CellEditorsAreWrittenBackOnPostAndReadOnlyCellsRefuseEditing) {
  const QModelIndex name = grid.model()->index(0, 1);
  EXPECT_TRUE(grid.model()->flags(name) & Qt::ItemIsEditable);
  EXPECT_FALSE(grid.model()->flags(grid.model()->index(0, 2)) & Qt::ItemIsEditable);
  EXPECT_FALSE(grid.model()->flags(grid.model()->index(0, 0)) & Qt::ItemIsEditable);  // toggled by clicks
  grid.setCurrentIndex(name);
  grid.edit(name);
  auto* editor = grid.viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, "TYPED");
  EXPECT_EQ(files.State(), data::dsEdit);  // typing started editing
  // The field keeps its old text until the editor is written back.
  EXPECT_EQ(Name(), "A.TXT");
  // setText emits no textEdited, so the edit state comes from the typing above.
  editor->setText("TYPED.TXT");
  files.Post();  // asks the grid to write its open editor back
  EXPECT_EQ(Name(), "TYPED.TXT");

  grid.SetReadOnly(true);
  EXPECT_FALSE(grid.model()->flags(name) & Qt::ItemIsEditable);
  // Writing straight to the model is refused too, not just opening an editor.
  EXPECT_FALSE(grid.model()->setData(name, "NO"));
  EXPECT_EQ(Name(), "TYPED.TXT");
}

TEST_F(DBGridTest, CtrlDeleteAsksFirst) {
  ScriptMessages messages;
  messages.Answer("Delete record?", mrCancel).Answer("Delete record?", mrOk);
  // Cancel keeps all five rows; OK then deletes A.TXT, the active one.
  QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(files.RecordCount(), 5);
  QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(files.RecordCount(), 4);
  EXPECT_EQ(Column(1), (std::vector<QString>{"B.TXT", "C.TXT", "D.TXT"}));
  ASSERT_EQ(messages.Shown().size(), 2u);
  EXPECT_EQ(messages.Shown()[0].Type, TMsgType::Confirmation);
}

TEST_F(DBGridTest, HiddenColumnsAndAFailedPostKeepTheRow) {
  grid.Column(0).Visible = false;
  grid.ApplyColumns();
  EXPECT_EQ(grid.model()->columnCount(), 2);
  // With Tagged hidden, view column 0 is FileName.
  EXPECT_EQ(grid.CellText(0, 0), "A.TXT");

  ScriptMessages messages;
  messages.Answer("Field 'FileName' must have a value");
  QTest::keyClick(&grid, Qt::Key_Insert);
  EXPECT_EQ(files.State(), data::dsInsert);
  QTest::keyClick(&grid, Qt::Key_Down);  // an untouched new row is dropped
  EXPECT_EQ(files.State(), data::dsBrowse);
  EXPECT_EQ(files.RecordCount(), 5);
  QTest::keyClick(&grid, Qt::Key_Insert);
  // Setting a value makes the new row count as changed, so leaving it tries to post instead of
  // dropping it.
  files.FieldByName("FileSize").SetAsInteger(5);
  QTest::keyClick(&grid, Qt::Key_Down);  // posting it fails: no name
  // The failure is reported and the new row stays open, so its entry isn't lost.
  EXPECT_EQ(files.State(), data::dsInsert);
  QTest::keyClick(&grid, Qt::Key_Escape);
  EXPECT_EQ(files.State(), data::dsBrowse);
  EXPECT_EQ(files.RecordCount(), 5);
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

TEST_F(DBGridTest, ScrollBarShowsWhileRowsLieBeyondTheWindow) {
  QScrollBar* bar = grid.RecordScrollBar();
  ASSERT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 2);  // five rows, three shown
  EXPECT_EQ(bar->value(), 0);
  // Record 5 stands at window row 2, so the value is 5 - 1 - 2 = 2.
  files.Last();
  EXPECT_EQ(bar->value(), 2);
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(Name(), "A.TXT");
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(Name(), "B.TXT");

  // The 127 pixels hold six rows and the dataset has five, so no record lies outside the window.
  grid.resize(300, 20 + 6 * 21 + 2 * grid.frameWidth() + 1);  // room for every row
  EXPECT_FALSE(bar->isVisible());
}

}  // namespace
}  // namespace ui
