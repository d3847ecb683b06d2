/*
 * Builds a dialog for three colour gradients, each with a live sample, and for two text colours
 * shown on the third sample. A change in a colour or direction control leads to UpdateSamples,
 * which reads the controls afresh and repaints all the samples. The controls are thus the only
 * state, and the samples just follow them. The defaults button writes to the same controls, so its
 * values go the same way as the user's own choices.
 */
#include "app/appearance_options_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/color_combo.h"
#include "ui/gradient_panel.h"

namespace app {
namespace {

// The order of the items matters: DirectionOf and DefaultsBtnClick work with the index, not the
// text.
QComboBox* DirectionList(QWidget* parent, const char* name) {
  auto* list = new QComboBox(parent);
  list->setObjectName(QString::fromUtf8(name));
  list->addItems({QStringLiteral("Left To Right"), QStringLiteral("Top To Bottom")});
  return list;
}

// Index 1 is vertical. Every other index, including the -1 of a list with no selection, counts as
// horizontal.
ui::TGradientPanel::TDirection DirectionOf(const QComboBox* list) {
  return list->currentIndex() == 1 ? ui::TGradientPanel::Vertical : ui::TGradientPanel::Horizontal;
}

}  // namespace

TAppearanceOptionsForm::TAppearanceOptionsForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("AppearanceOptionsForm"));
  setWindowTitle(QStringLiteral("Main Window Appearance Options"));
  SetHelpContext(8);

  // Makes a named colour list already wired to UpdateSamples. That method uses the controls of all
  // three groups and both sample labels, so nothing may change a wired control before the
  // constructor has made them all.
  auto colour = [this](QWidget* parent, const char* name) {
    auto* combo = new ui::TColorCombo(parent);
    combo->setObjectName(QString::fromUtf8(name));
    connect(combo, &ui::TColorCombo::ColorChanged, this, [this] { UpdateSamples(); });
    return combo;
  };
  // Builds one group box and stores its controls through the reference parameters, which are the
  // form's own members. It returns the box and its grid, so that the caller can add further rows,
  // as is done for the status group.
  auto group = [&](const char* caption, ui::TColorCombo*& from, const char* fromName, ui::TColorCombo*& to,
                   const char* toName, QComboBox*& direction, const char* directionName,
                   ui::TGradientPanel*& sample, const char* sampleName) {
    auto* box = new QGroupBox(QString::fromUtf8(caption), this);
    auto* grid = new QGridLayout(box);
    from = colour(box, fromName);
    to = colour(box, toName);
    direction = DirectionList(box, directionName);
    // Connected only after DirectionList has added its items. Adding the first item moves the
    // index from -1 to 0 and emits this signal, which would run UpdateSamples while later controls
    // are still unset.
    connect(direction, &QComboBox::currentIndexChanged, this, [this] { UpdateSamples(); });
    sample = new ui::TGradientPanel(box);
    sample->setObjectName(QString::fromUtf8(sampleName));
    sample->setMinimumSize(120, 40);
    grid->addWidget(new QLabel(QStringLiteral("Gradient Starting Color"), box), 0, 0);
    grid->addWidget(from, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Gradient Ending Color"), box), 0, 1);
    grid->addWidget(to, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Gradient Direction"), box), 0, 2);
    grid->addWidget(direction, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Sample"), box), 0, 3);
    // The sample spans grid rows 1 and 2 of column 3, so further rows can use columns 0 and 1
    // without overlapping it.
    grid->addWidget(sample, 1, 3, 2, 1);
    return std::make_pair(box, grid);
  };
  auto main = group("Main Option Panel Background Colors", MainFromColor, "MainFromColor", MainToColor,
                    "MainToColor", MainDirection, "MainDirection", MainSample, "MainSample");
  auto sub = group("Sub-Option Panel Background Colors", SubFromColor, "SubFromColor", SubToColor, "SubToColor",
                   SubDirection, "SubDirection", SubSample, "SubSample");
  auto status = group("Status Panel Colors", StatusFromColor, "StatusFromColor", StatusToColor, "StatusToColor",
                      StatusDirection, "StatusDirection", StatusSample, "StatusSample");
  // The status group alone has two text colours. They go through the same lambda, so a change in
  // them repaints the samples too.
  StatusHeaderColor = colour(status.first, "StatusHeaderColor");
  StatusInfoColor = colour(status.first, "StatusInfoColor");
  status.second->addWidget(new QLabel(QStringLiteral("Header Color"), status.first), 2, 0);
  status.second->addWidget(StatusHeaderColor, 3, 0);
  status.second->addWidget(new QLabel(QStringLiteral("Info Color"), status.first), 2, 1);
  status.second->addWidget(StatusInfoColor, 3, 1);
  // The two labels are children of the gradient panel and lie on top of it, so the text colours
  // are seen against the chosen background. Their texts are fixed samples.
  auto* sampleLayout = new QVBoxLayout(StatusSample);
  SampleHeader = new QLabel(QStringLiteral("Disks Cataloged"), StatusSample);
  SampleInfo = new QLabel(QStringLiteral("123456789"), StatusSample);
  for (QLabel* label : {SampleHeader, SampleInfo}) {
    label->setAlignment(Qt::AlignCenter);
    sampleLayout->addWidget(label);
  }

  ShowPanels = new QCheckBox(QStringLiteral("Show Menu Button Panels On Main Window"), this);
  ShowPanels->setObjectName(QStringLiteral("ShowPanels"));
  auto* note = new QLabel(QStringLiteral("Note: For A Solid Colored Background, Make Both Colors The Same"), this);
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  DefaultsBtn = new QPushButton(QStringLiteral("&Defaults"), this);
  SetDefaultButton(OKBtn);
  SetButtonResult(OKBtn, ui::mrOk);
  SetCancelButton(CancelBtn);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  // This button gets a click handler and no modal result, so the new values can be looked at
  // before OK or Cancel.
  connect(DefaultsBtn, &QPushButton::clicked, this, [this] { DefaultsBtnClick(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {OKBtn, CancelBtn, HelpBtn, DefaultsBtn}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(main.first);
  layout->addWidget(sub.first);
  layout->addWidget(status.first);
  layout->addWidget(ShowPanels);
  layout->addWidget(note);
  layout->addLayout(buttons);
}

// Brings the samples in line with whatever the opener put into the controls, even where setting a
// value raised no signal.
void TAppearanceOptionsForm::showEvent(QShowEvent* event) {
  UpdateSamples();
  ui::TForm::showEvent(event);
}

// Repaints everything, whichever control changed, so one slot serves all the signals. It changes
// no control and therefore cannot set itself off again.
void TAppearanceOptionsForm::UpdateSamples() {
  MainSample->SetColors(MainFromColor->SelectedColor(), MainToColor->SelectedColor());
  MainSample->SetDirection(DirectionOf(MainDirection));
  SubSample->SetColors(SubFromColor->SelectedColor(), SubToColor->SelectedColor());
  SubSample->SetDirection(DirectionOf(SubDirection));
  StatusSample->SetColors(StatusFromColor->SelectedColor(), StatusToColor->SelectedColor());
  StatusSample->SetDirection(DirectionOf(StatusDirection));
  // Only the text colour of a copied palette is replaced; the label's other colours stay as they
  // were.
  const auto paint = [](QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
  };
  paint(SampleHeader, StatusHeaderColor->SelectedColor());
  paint(SampleInfo, StatusInfoColor->SelectedColor());
}

// Only the controls change here. Both ends of each gradient get the same colour, so the
// backgrounds come out solid, and the vertical direction shows only once the two colours differ.
void TAppearanceOptionsForm::DefaultsBtnClick() {
  const QColor teal(0, 128, 128), navy(0, 0, 128), blue(0, 0, 255);
  MainFromColor->SetSelectedColor(teal);
  MainToColor->SetSelectedColor(teal);
  MainDirection->setCurrentIndex(1);
  SubFromColor->SetSelectedColor(navy);
  SubToColor->SetSelectedColor(navy);
  SubDirection->setCurrentIndex(1);
  ShowPanels->setChecked(true);
  // Chosen by the name of a list entry, where the fixed colours above are given as RGB values.
  StatusFromColor->SetSelectedName(QStringLiteral("Button Face"));
  StatusToColor->SetSelectedName(QStringLiteral("Button Face"));
  StatusDirection->setCurrentIndex(1);
  StatusHeaderColor->SetSelectedColor(blue);
  StatusInfoColor->SetSelectedName(QStringLiteral("Window Text"));
  // Redraws even if the controls already held these values and so emitted no change.
  UpdateSamples();
}

}  // namespace app
