/*
 * Tests the volume picker with a fake source in place of the catalog's table. Each test fills the
 * fake first, since the form reads it in its constructor, and then drives the form from a script
 * that runs inside ShowModal. Mouse input is sent straight to the grid's viewport, which is where
 * the form's event filter listens. Covered are the choice by button and by double click, the empty
 * list and a failed read.
 */
#include "app/select_one_volume_form.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>

#include <stdexcept>

#include "app/cataloged_volumes.h"
#include "app/program_state.h"
#include "ui/script_testing.h"

namespace app {
namespace {

// Records the names it was asked for, then either throws Failure or returns Labels. An empty
// Failure means success.
class TFakeCatalogedVolumes : public TCatalogedVolumes {
 public:
  std::vector<std::string> ReadCatalogVolumeLabels(const std::string& databaseName,
                                                   const std::string& tableName) override {
    DatabaseName = databaseName;
    TableName = tableName;
    if (!Failure.empty()) throw std::runtime_error(Failure);
    return Labels;
  }
  std::vector<std::string> Labels;
  std::string Failure;
  std::string DatabaseName, TableName;
};

class SelectOneVolumeFormTest : public ::testing::Test {
 protected:
  // ProgramState() is shared, so it must be set before a form is built and is put back to its
  // defaults in TearDown.
  void SetUp() override {
    ProgramState().CatalogFolder = "/data/catalogs/";
    ProgramState().CurrentCatalogName = "Home";
  }
  void TearDown() override { ProgramState() = TProgramState{}; }

  // Mouse events as the grid's viewport gets them.
  static void MouseMove(QTableWidget* grid, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, at, grid->viewport()->mapToGlobal(at), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(grid->viewport(), &move);
  }
  static void DoubleClick(QTableWidget* grid, QPoint at) {
    const QPointF global = grid->viewport()->mapToGlobal(at);
    // Follows the order in which Qt delivers a double click. The first press makes the row
    // current, which the form relies on when the double click arrives.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
      // During a release the button is no longer among those held, though it is still the one that
      // caused the event.
      const Qt::MouseButtons held =
          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
      QMouseEvent event(type, at, global, Qt::LeftButton, held, Qt::NoModifier);
      QCoreApplication::sendEvent(grid->viewport(), &event);
    }
  }
  static QPoint CentreOfRow(QTableWidget* grid, int row) {
    return grid->visualRect(grid->model()->index(row, 0)).center();
  }

  TFakeCatalogedVolumes volumes_;
};

TEST_F(SelectOneVolumeFormTest, ListsTheCatalogsVolumesAndSelectsOne) {
  volumes_.Labels = {"BACKUP01", "GAMES", "MUSIC"};
  TSelectOneVolumeForm form(volumes_);
  EXPECT_EQ(volumes_.DatabaseName, "/data/catalogs/");
  EXPECT_EQ(volumes_.TableName, "Home_SUM");
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Volumes Cataloged"));
  EXPECT_EQ(form.HelpContext(), 75);
  EXPECT_EQ(form.width(), 300);
  EXPECT_TRUE(form.VolumeGrid->horizontalHeader()->isHidden());
  EXPECT_EQ(form.VolumeGrid->columnWidth(0), 154);
  ASSERT_EQ(form.RowCount(), 3);
  // No row was chosen yet; the constructor has made the first one current.
  EXPECT_EQ(form.CatalogVolumeLabel(), QStringLiteral("BACKUP01"));

  ui::ScriptModal script;
  script.Answer<TSelectOneVolumeForm>(QStringLiteral("TSelectOneVolumeForm"),
                                      [](TSelectOneVolumeForm& shown) {
    shown.VolumeGrid->setCurrentCell(2, 0);
    shown.SelectBtn->click();
    // The click has already set the result, so the script adds none of its own and ShowModal still
    // returns mrOk.
    return ui::mrNone;
  });
  EXPECT_EQ(form.ShowModal(), ui::mrOk);
  EXPECT_EQ(form.CatalogVolumeLabel(), QStringLiteral("MUSIC"));
}

TEST_F(SelectOneVolumeFormTest, DoubleClickSelectsOnlyOverARow) {
  volumes_.Labels = {"A1", "B2"};
  TSelectOneVolumeForm form(volumes_);
  ui::ScriptModal script;
  script.Answer<TSelectOneVolumeForm>(QStringLiteral("TSelectOneVolumeForm"),
                                      [](TSelectOneVolumeForm& shown) {
    QTableWidget* grid = shown.VolumeGrid;
    // A point 20 pixels under the last row; the check after it makes sure that it still lies
    // inside the viewport.
    const QPoint below(CentreOfRow(grid, 1).x(), grid->visualRect(grid->model()->index(1, 0)).bottom() + 20);
    EXPECT_LT(below.y(), grid->viewport()->height());
    // DoubleClick sends no move, and the form judges by the last move it saw, so each double click
    // needs this call first.
    MouseMove(grid, below);
    DoubleClick(grid, below);
    EXPECT_EQ(shown.ModalResult(), ui::mrNone) << "the empty area below the rows";
    MouseMove(grid, CentreOfRow(grid, 1));
    DoubleClick(grid, CentreOfRow(grid, 1));
    EXPECT_EQ(shown.ModalResult(), ui::mrOk);
    return ui::mrNone;
  });
  EXPECT_EQ(form.ShowModal(), ui::mrOk);
  // Row 0 was current at the start, so "B2" shows that the press moved the current row before the
  // form closed.
  EXPECT_EQ(form.CatalogVolumeLabel(), QStringLiteral("B2"));
}

TEST_F(SelectOneVolumeFormTest, NoVolumesOnlyCancelCloses) {
  TSelectOneVolumeForm form(volumes_);
  EXPECT_EQ(form.RowCount(), 0);
  ui::ScriptModal script;
  script.Answer<TSelectOneVolumeForm>(QStringLiteral("TSelectOneVolumeForm"),
                                      [](TSelectOneVolumeForm& shown) {
    shown.SelectBtn->click();
    // With rows this point would normally fall on the first one; here rowAt() finds none and the
    // form stays open.
    MouseMove(shown.VolumeGrid, QPoint(5, 5));
    DoubleClick(shown.VolumeGrid, QPoint(5, 5));
    EXPECT_EQ(shown.ModalResult(), ui::mrNone);
    shown.CancelBtn->click();
    return ui::mrNone;
  });
  EXPECT_EQ(form.ShowModal(), ui::mrCancel);
  EXPECT_EQ(form.CatalogVolumeLabel(), QString());
}

TEST_F(SelectOneVolumeFormTest, UnreadableTableShowsTheEngineErrorAndListsNothing) {
  // This label would give one row if the failure were ignored, so the row count of 0 below proves
  // something.
  volumes_.Labels = {"NEVER"};
  volumes_.Failure = "ISAM Engine Error # 11010 Table or backup file not found";
  ui::ScriptMessages messages;
  // The error is shown from within the constructor, so the answer has to be ready before the form
  // is built.
  messages.Answer(QString::fromStdString(volumes_.Failure));
  TSelectOneVolumeForm form(volumes_);
  ASSERT_EQ(messages.Shown().size(), 1u);
  EXPECT_EQ(messages.Shown()[0].Type, ui::TMsgType::Error);
  EXPECT_EQ(messages.Shown()[0].SoundBefore, ui::TMsgSound::Error);
  EXPECT_EQ(form.RowCount(), 0);
}

}  // namespace
}  // namespace app
