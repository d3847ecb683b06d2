/*
 * Builds a fixed-size, frameless window around a program banner and centres it on the primary
 * screen. The banner's labels are filled on each show event, before the base class handles it.
 */
#include "app/splash_screen_form.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "app/program_banner.h"

namespace app {

TSplashScreenForm::TSplashScreenForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("SplashScreenForm"));
  setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  SetStorePlacement(false);
  Panel1 = new TProgramBanner(this, "Label1");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Panel1);
  setFixedSize(480, 178);
  // The size must be fixed first, since rect() supplies the half-size to subtract. With no screen
  // the window is not moved.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
}

void TSplashScreenForm::FormShow() { Panel1->FillLabels(); }

void TSplashScreenForm::showEvent(QShowEvent* event) {
  FormShow();
  ui::TForm::showEvent(event);
}

}  // namespace app
