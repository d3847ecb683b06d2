// The window that offers to widen a catalog's FileName, FolderName and
// ArchiveID fields when entries to be cataloged are longer than they are.
#pragma once

#include "app/catalog_store.h"
#include "query/isam_table.h"
#include "ui/form.h"

class QFrame;
class QLabel;
class QPushButton;

namespace cataloging {

// The new widths: for each field the largest of the table's own width, the
// configured width and the longest length found.
app::TNameFieldLengths ResizedLengths(const app::TNameFieldLengths& table, const app::TNameFieldLengths& configured,
                                      const app::TNameFieldLengths& found);

class TResizeWarningForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TResizeWarningForm(QWidget* parent = nullptr);

  // The configured widths and the longest lengths found, as the panels show
  // them.
  void ShowLengths(const app::TNameFieldLengths& configured, const app::TNameFieldLengths& found);
  // "&Adjust Settings": widens Table and stores the widths in the catalog's
  // CatalogConfigs record; OK on success, Cancel on any failure.
  void BitBtn1Click();
  // The shared progress window's gauge follows the restructure.
  void TableRestructureProgress(int percentDone);

  query::TIsamTable ConfigTable;
  // The catalog table to widen; the opener sets its database and name.
  query::TIsamTable Table;

  QLabel* Memo1;
  QLabel* Panel3;  // the caption over the found lengths
  QLabel* Memo2;
  QLabel* CatalogFileNameLengthPanel;
  QLabel* FoundFileNameLengthPanel;
  QLabel* CatalogFolderNameLengthPanel;
  QLabel* FoundFolderNameLengthPanel;
  QLabel* CatalogArchiveIDLengthPanel;
  QLabel* FoundArchiveIDLengthPanel;
  QPushButton* BitBtn1;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

 private:
  app::TNameFieldLengths PanelLengths(bool found) const;
  app::TNameFieldLengths TableLengths();
};

}  // namespace cataloging
