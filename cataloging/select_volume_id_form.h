#pragma once

#include <QStringList>

#include <functional>
#include <string>

#include "app/tool_windows.h"
#include "ui/form.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace cataloging {

// Chooses volumes of the current catalog by one label spec or by ticks, then
// uncatalogs them or opens the file comment editor on their files.
class TSelectVolumeIDForm : public ui::TForm, public app::TSelectVolumeIDWindow {
  Q_OBJECT

 public:
  explicit TSelectVolumeIDForm(QWidget* parent = nullptr);

  void FormShow();
  void NotebookPageChanged();
  void TagAll(bool on);
  void InvertTags();
  void TagSeveral(bool on);
  void BitBtn1Click();

  QTabWidget* Notebook;
  QLineEdit* VSpec;
  QListWidget* CheckList;
  QPushButton* BitBtn1;

  bool KeepLog = false;
  bool ListLoaded = false;
  // Handed to the uncataloger (tests make a volume fail halfway).
  std::function<void(const std::string& label)> AfterFileRowsDeleted;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QStringList ChosenSpecs(bool askForAll, bool& go) const;
  void Uncatalog();
  void OpenCommentEditor();
};

// Makes the window known to the main window by its class name.
void RegisterSelectVolumeIDForm();

}  // namespace cataloging
