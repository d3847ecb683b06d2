/*
 * Builds and drives a fixed-size progress window around a percent gauge. ShowForm resets the
 * gauge, the Cancel button and the cancel flag before it shows the window; the caller's loop then
 * moves the gauge and polls the flag, and HideForm ends the round. formShown_ ties the two
 * together: while it is set, ShowForm returns at once, so a round left without HideForm turns
 * later shows into no-ops.
 */
#include "app/progress_form.h"

#include <QFrame>
#include <QPushButton>

#include "app/program_state.h"
#include "ui/cool_gauge.h"

namespace app {
namespace {

const QColor kRed(255, 0, 0);
const QColor kLime(0, 255, 0);
const QColor kBlue(0, 0, 255);
const QColor kYellow(255, 255, 0);
const QColor kFuchsia(255, 0, 255);
const QColor kAqua(0, 255, 255);
const QColor kWhite(255, 255, 255);

constexpr int kClientWidth = 492;
// The window's heights, 145 and 85, count its title bar and frame; the
// inner area is what is left of them.
constexpr int kWindowFrameHeight = 27;
// Gives 145 - 27 = 118 pixels with the button, which spans 64 to 89, and 85 - 27 = 58 without it,
// still enough for the gauge panel ending at 45.
constexpr int kHeightWithCancel = 145 - kWindowFrameHeight;
constexpr int kHeightWithoutCancel = 85 - kWindowFrameHeight;

}  // namespace

const std::array<TGaugeColourPair, 14> kGaugeColourPairs = {{
    {kRed, kYellow},
    {kRed, kFuchsia},
    {kRed, kWhite},
    {kLime, kYellow},
    {kLime, kAqua},
    {kLime, kWhite},
    {kYellow, kFuchsia},
    {kYellow, kAqua},
    {kYellow, kWhite},
    {kBlue, kAqua},
    {kBlue, kWhite},
    {kFuchsia, kAqua},
    {kFuchsia, kWhite},
    {kAqua, kWhite},
}};

TProgressForm::TProgressForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("ProgressForm"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  SetStorePlacement(false);
  setFixedSize(kClientWidth, kHeightWithCancel);

  GaugePanel = new QFrame(this);
  GaugePanel->setObjectName(QStringLiteral("Panel1"));
  GaugePanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  GaugePanel->setLineWidth(2);
  GaugePanel->setGeometry(8, 8, kClientWidth - 16, 37);

  ProgressBar = new ui::TCoolGauge(GaugePanel);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->SetBorderStyle(ui::TCoolGauge::bsNone);
  ProgressBar->SetBackColor(palette().color(QPalette::Button));
  ProgressBar->SetText(QStringLiteral("%d%%"));
  ProgressBar->setGeometry(GaugePanel->contentsRect());

  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  CancelBtn->setGeometry((kClientWidth - 75) / 2, 64, 75, 25);
  SetCancelButton(CancelBtn);
  connect(CancelBtn, &QPushButton::clicked, this, &TProgressForm::CancelBtnClick);
}

void TProgressForm::ShowForm(const QString& caption, bool cancellable) {
  if (formShown_) return;
  // The bound must follow the size of kGaugeColourPairs, or some pairs would not be drawn.
  const TGaugeColourPair& pair = kGaugeColourPairs[Random(14)];
  if (Random(2) == 1) {
    ProgressBar->StoreForeColor1(pair.Second);
    ProgressBar->StoreForeColor2(pair.First);
  } else {
    ProgressBar->StoreForeColor1(pair.First);
    ProgressBar->StoreForeColor2(pair.Second);
  }
  setWindowTitle(caption);
  ProgressBar->StoreMaxValue(100);
  ProgressBar->StoreProgress(0);
  CancelBtn->setEnabled(cancellable);
  CancelBtn->setVisible(cancellable);
  setFixedHeight(cancellable ? kHeightWithCancel : kHeightWithoutCancel);
  // Cleared before messages are processed, so a Cancel click handled by that call is kept.
  cancelRequested_ = false;
  Show();
  ui::ProcessMessages();
  formShown_ = true;
}

void TProgressForm::HideForm() {
  if (formShown_) hide();
  formShown_ = false;
}

void TProgressForm::CancelBtnClick() { cancelRequested_ = true; }

TProgressForm& ProgressForm() {
  // Built by the first call, so a QApplication must exist by then; never deleted, so no destructor
  // runs at exit.
  static TProgressForm* const instance = new TProgressForm;
  return *instance;
}

}  // namespace app
