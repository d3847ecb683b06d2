/*
 * Edits a caller's array of strings in a one-column table, writing each change straight into the
 * array. While the user types, the delegate's validator refuses text that is too long; once a cell
 * has changed, Changed fits the text, stores it and shows the stored form. The array is not owned:
 * it must hold count entries and outlive the widget. Signals are blocked whenever the code itself
 * fills cells, so that only outside changes are stored.
 */
#include "app/spec_list_editor.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QValidator>

#include "app/get_string_form.h"

namespace app {
namespace {

// Refuses a text past the byte limit and cases what is typed.
class TEntryValidator : public QValidator {
 public:
  TEntryValidator(size_t maxBytes, bool upperCase, QObject* parent)
      : QValidator(parent), maxBytes_(maxBytes), upperCase_(upperCase) {}

  // The size is measured in UTF-8 bytes, not in characters. Invalid makes the line edit reject the
  // keystroke, and the changed input is what it then displays. Fit gets 0 because the length has
  // already been checked.
  State validate(QString& input, int&) const override {
    if (static_cast<size_t>(input.toUtf8().size()) > maxBytes_) return Invalid;
    // Upper-casing keeps every character's length, so the cursor stays put.
    if (upperCase_) input = TGetStringForm::Fit(input, 0, true);
    return Acceptable;
  }

 private:
  size_t maxBytes_;
  bool upperCase_;
};

class TEntryDelegate : public QStyledItemDelegate {
 public:
  TEntryDelegate(size_t maxBytes, bool upperCase, QObject* parent)
      : QStyledItemDelegate(parent), maxBytes_(maxBytes), upperCase_(upperCase) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    // Owned by the line edit, so each validator goes away with its cell editor.
    edit->setValidator(new TEntryValidator(maxBytes_, upperCase_, edit));
    return edit;
  }

 private:
  size_t maxBytes_;
  bool upperCase_;
};

}  // namespace

TSpecListEditor::TSpecListEditor(std::string* entries, size_t count, size_t maxBytes, bool upperCase,
                                 QWidget* parent)
    : QTableWidget(static_cast<int>(count), 1, parent),
      entries_(entries),
      count_(count),
      maxBytes_(maxBytes),
      upperCase_(upperCase) {
  horizontalHeader()->hide();
  horizontalHeader()->setStretchLastSection(true);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(17);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setStyleSheet(QStringLiteral("QTableWidget { gridline-color: lightgray; }"));
  // The table does not take ownership of a delegate, hence the parent.
  setItemDelegate(new TEntryDelegate(maxBytes, upperCase, this));
  Reload();
  connect(this, &QTableWidget::itemChanged, this, &TSpecListEditor::Changed);
}

std::string TSpecListEditor::Fit(const QString& text) const {
  const std::string fitted =
      TGetStringForm::Fit(text.trimmed(), static_cast<int>(maxBytes_), upperCase_).toStdString();
  // Cutting can expose a blank: "ABCDEFGHIJ KL" cut at 11 bytes ends in one, so the ends are
  // trimmed again.
  size_t begin = 0, end = fitted.size();
  while (begin < end && fitted[begin] == ' ') ++begin;
  while (end > begin && fitted[end - 1] == ' ') --end;
  return fitted.substr(begin, end - begin);
}

void TSpecListEditor::Reload() {
  // Without the block each setItem would run Changed and write back to the array being read.
  const QSignalBlocker block(this);
  for (size_t i = 0; i < count_; ++i)
    setItem(static_cast<int>(i), 0, new QTableWidgetItem(QString::fromStdString(entries_[i])));
}

void TSpecListEditor::Changed(QTableWidgetItem* item) {
  const std::string entry = Fit(item->text());
  entries_[static_cast<size_t>(item->row())] = entry;
  const QString shown = QString::fromStdString(entry);
  if (item->text() != shown) {
    // Setting the text would otherwise raise itemChanged again from inside its own handler.
    const QSignalBlocker block(this);
    item->setText(shown);
  }
}

}  // namespace app
