#pragma once

#include "app/report_windows.h"
#include "ui/form.h"

class QCheckBox;
class QPushButton;

namespace reports {

// The options of the duplicate and unique file reports, asked before the
// report is made. Both boxes are remembered between runs.
class TGetDupUniqueFileReportSpecsForm : public ui::TForm, public app::TGetDupUniqueWindow {
  Q_OBJECT

 public:
  explicit TGetDupUniqueFileReportSpecsForm(QWidget* parent = nullptr);

  bool UseVersions() const override;
  bool UseFileSize() const override;

  // The versions key already tells sizes apart by name, so the size box
  // is off and disabled while versions are used.
  void UseVersionsClick();

  QCheckBox* UseVersionsBox;
  QCheckBox* UseFileSizeBox;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace reports
