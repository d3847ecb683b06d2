#pragma once

#include "ui/form.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace ui {
class TColorCombo;
class TGradientPanel;
}  // namespace ui

namespace app {

// "Main Window Appearance Options": the main window's gradient colours and
// directions and whether its button panels show. The opener fills the
// controls from the main window and applies them on OK; the dialog keeps
// nothing itself. A direction list holds "Left To Right" (0, horizontal)
// and "Top To Bottom" (1, vertical).
class TAppearanceOptionsForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TAppearanceOptionsForm(QWidget* parent = nullptr);

  void DefaultsBtnClick();
  // Redraws the three samples from the controls.
  void UpdateSamples();

  ui::TColorCombo* MainFromColor;
  ui::TColorCombo* MainToColor;
  QComboBox* MainDirection;
  ui::TGradientPanel* MainSample;
  ui::TColorCombo* SubFromColor;
  ui::TColorCombo* SubToColor;
  QComboBox* SubDirection;
  ui::TGradientPanel* SubSample;
  ui::TColorCombo* StatusFromColor;
  ui::TColorCombo* StatusToColor;
  QComboBox* StatusDirection;
  ui::TGradientPanel* StatusSample;
  QLabel* SampleHeader;
  QLabel* SampleInfo;
  ui::TColorCombo* StatusHeaderColor;
  ui::TColorCombo* StatusInfoColor;
  QCheckBox* ShowPanels;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;
  QPushButton* DefaultsBtn;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace app
