#pragma once

#include <QPoint>
#include <QString>

#include "ui/form.h"

class QPushButton;
class QTableWidget;

namespace app {

class TCatalogedVolumes;

// The volume picker "Volumes Cataloged": the volumes of the current catalog
// in label order. On creation it reads <catalog>_SUM of CurrentCatalogName in
// CatalogFolder; when that fails the user sees the error and the picker
// lists nothing, so only Cancel closes it. After OK the caller reads
// CatalogVolumeLabel() of the current row.
class TSelectOneVolumeForm : public ui::TForm {
  Q_OBJECT

 public:
  // Reads the catalog's summary table.
  explicit TSelectOneVolumeForm(QWidget* parent = nullptr);
  // Reads the volumes through the source given.
  explicit TSelectOneVolumeForm(TCatalogedVolumes& volumes, QWidget* parent = nullptr);

  // OK, but only when there is a row to choose.
  void SelectBtnClick();
  // Acts as Select when the mouse was last over a row of the grid.
  void VolumeGridDblClick();

  int RowCount() const;
  QString CatalogVolumeLabel() const;

  QTableWidget* VolumeGrid;
  QPushButton* SelectBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPoint lastMouse_{-1, -1};
};

}  // namespace app
