/*
 * Fills a read-only text view from a file and translates between the caret's line and column,
 * counted from 1, and Qt's block and position, counted from 0. The constructor ties Qt's cursor
 * signal to CaretMoved, so moves by the user and by SetCaret are reported alike.
 */
#include "ui/text_file_viewer.h"

#include <QFile>
#include <QFontDatabase>
#include <QTextBlock>

namespace ui {

TTextFileViewer::TTextFileViewer(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  // Must follow setReadOnly, which sets interaction flags of its own; the keyboard flag lets keys
  // move the caret.
  setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  connect(this, &QPlainTextEdit::cursorPositionChanged, this,
          [this] { emit CaretMoved(CaretLine(), CaretColumn()); });
}

bool TTextFileViewer::LoadFile(const QString& fileName) {
  fileName_ = fileName;
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    clear();
    return false;
  }
  QString text = QString::fromUtf8(file.readAll());
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  setPlainText(text);
  SetCaret(1, 1);
  return true;
}

int TTextFileViewer::LineCount() const { return document()->blockCount(); }

int TTextFileViewer::CaretLine() const { return textCursor().blockNumber() + 1; }

int TTextFileViewer::CaretColumn() const { return textCursor().positionInBlock() + 1; }

void TTextFileViewer::SetCaret(int line, int column) {
  // Lines below 1 go to the first line; a line past the last is ignored.
  const QTextBlock block = document()->findBlockByNumber(std::max(line, 1) - 1);
  if (!block.isValid()) return;
  QTextCursor cursor(block);
  // A block's length counts its separator, so length - 1 is the end of the line: for "last" it is
  // 4, and column 99 becomes column 5.
  cursor.setPosition(block.position() + std::clamp(column - 1, 0, block.length() - 1));
  setTextCursor(cursor);
}

}  // namespace ui
