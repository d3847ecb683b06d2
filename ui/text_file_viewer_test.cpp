/*
 * Loads a small temporary file into the viewer, checks the line count and the caret reports, then
 * tries a file that does not exist.
 */
#include "ui/text_file_viewer.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "ui/script_testing.h"

namespace ui {
namespace {

TEST(TextFileViewer, ReportsCaretLineAndColumn) {
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("import.txt"));
  QFile file(name);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Two line ends and no final one make three lines. The file is opened without text mode, so the
  // \r\n pairs reach the disk as written.
  file.write("DISK01  README.TXT\r\nDISK02  GAME.EXE\r\nlast");
  file.close();

  TTextFileViewer viewer;
  ASSERT_TRUE(viewer.LoadFile(name));
  EXPECT_TRUE(viewer.isReadOnly());
  EXPECT_EQ(viewer.LineCount(), 3);
  EXPECT_EQ(viewer.CaretLine(), 1);
  EXPECT_EQ(viewer.CaretColumn(), 1);
  // Attached after loading, so it records just the moves made below.
  QSignalSpy moved(&viewer, &TTextFileViewer::CaretMoved);
  viewer.SetCaret(2, 9);
  ASSERT_FALSE(moved.isEmpty());
  EXPECT_EQ(moved.last().at(0).toInt(), 2);
  EXPECT_EQ(moved.last().at(1).toInt(), 9);
  viewer.SetCaret(3, 99);  // past the end of the line: its end
  EXPECT_EQ(viewer.CaretColumn(), 5);
  EXPECT_FALSE(viewer.LoadFile(dir.filePath(QStringLiteral("missing.txt"))));
  // An emptied document still holds one empty block, hence 1 and not 0.
  EXPECT_EQ(viewer.LineCount(), 1);
}

}  // namespace
}  // namespace ui
