#pragma once

#include <string>

#include "tools/file_entry_eraser.h"
#include "ui/form.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace tools {

// Removes chosen file entries from the current catalog without touching a
// disk: the user narrows the list by a pattern, tags rows and erases them
// after a confirmation.
class TEraseSpecificFileEntriesForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TEraseSpecificFileEntriesForm(QWidget* parent = nullptr);

  void FormShow();
  void PatternLeft();
  void ShowEraseTotals();
  void RefreshGrid();
  void TagEntriesBulk(const std::string& mask, int code);
  void TagSeveralClick(bool tag);
  void GridTagClick(int row);
  void EraseTaggedClick();

  TFileEntryEraser Eraser;

  QLabel* TaggedBytesPanel;
  QLabel* TaggedFilesPanel;
  QLabel* BytesInListPanel;
  QLabel* FilesInListPanel;
  QTableWidget* Grid;
  QLabel* CatalogNameLabel;
  QLineEdit* PatternEdit;
  QPushButton* ApplyBtn;
  QPushButton* TagAllBtn;
  QPushButton* ClearTagsBtn;
  QPushButton* TagSeveralBtn;
  QPushButton* UntagSeveralBtn;
  QPushButton* InvertTagsBtn;
  QPushButton* EraseBtn;
  QPushButton* CloseBtn;
  QPushButton* HelpBtn;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Reload(const std::string& pattern, const QString& caption, bool cancellable);
  bool shown_ = false;
};

void RegisterEraseSpecificFileEntriesForm();

}  // namespace tools
