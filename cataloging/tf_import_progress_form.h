#pragma once

#include "cataloging/catalog_progress_form.h"

namespace cataloging {

// "Import Files From A Text File": the run window's counter block, longest
// names, operation line and update block for one entry import. Abort and
// Close only set the close request, which the import polls between lines.
class TTFImportProgressForm : public TCatalogProgressForm {
  Q_OBJECT

 public:
  explicit TTFImportProgressForm(QWidget* parent = nullptr);

  void FormCreate();
  void AbortBtnClick();
  void CloseBtnClick();

  bool CloseRequested = false;

 protected:
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace cataloging
