#pragma once

#include <array>

#include "query/isam_table.h"
#include "ui/form.h"

class QCheckBox;
class QPushButton;

namespace ui {
class TNotebook;
}

namespace app {

class TSpecListEditor;

// "Bonus Utility Settings": the offload and cleanup squelch lists. The
// volume lists edit OffloadSquelchSpecs and CleanupSquelchSpecs in place;
// the drive boxes change nothing until "&Save", which writes TalloryOptions;
// closing unsaved reads the lists back from it.
class TToolsSettingsForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TToolsSettingsForm(QWidget* parent = nullptr);
  ~TToolsSettingsForm() override;

  void SaveBtnClick();

  bool Saved = false;
  query::TIsamTable OptionsTable;

  ui::TNotebook* Notebook;
  TSpecListEditor* Volsq;
  TSpecListEditor* DCVolSQ;
  std::array<QCheckBox*, 26> Drv{};    // DrvA .. DrvZ
  std::array<QCheckBox*, 26> DCDrv{};  // DCDrvA .. DCDrvZ
  QPushButton* SaveBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

 protected:
  void showEvent(QShowEvent* event) override;
  void DoClose() override;

 private:
  void RestoreSquelchLists();
};

}  // namespace app
