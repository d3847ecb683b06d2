#pragma once

#include <QPlainTextEdit>

namespace ui {

// A read-only view of a text file that reports where the caret is (line
// and column from 1) whenever it moves.
class TTextFileViewer : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TTextFileViewer(QWidget* parent = nullptr);

  // False when the file cannot be read; the view is then empty.
  bool LoadFile(const QString& fileName);
  QString FileName() const { return fileName_; }
  int LineCount() const;
  int CaretLine() const;
  int CaretColumn() const;
  void SetCaret(int line, int column);

 signals:
  void CaretMoved(int line, int column);

 private:
  QString fileName_;
};

}  // namespace ui
