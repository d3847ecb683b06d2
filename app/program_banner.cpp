/*
 * Draws the program's picture in code and builds the fixed-size banner around it. The constructor
 * makes the four labels as children and stacks them in a layout, but the version and creation
 * labels stay empty until FillLabels sets them.
 */
#include "app/program_banner.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "app/program_state.h"

namespace app {

// Disks, font and text position follow the height: 300 by 60 gives disks 40 across at x 8, 22 and
// 36, a 40 pixel font and text from x 90. The height must be above 20, or the disks have no size.
QPixmap ProgramPicture(int width, int height) {
  QPixmap picture(width, height);
  // A new pixmap's contents are undefined until it is filled.
  picture.fill(Qt::black);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  // A stack of three disks at the left, the name beside it.
  for (int i = 0; i < 3; ++i) {
    const QRectF disk(8 + i * 14, 8 + i * 6, height - 20, height - 20);
    QRadialGradient shade(disk.center(), disk.width() / 2);
    shade.setColorAt(0, QColor(230, 230, 255));
    shade.setColorAt(1, QColor(40, 60, 160));
    p.setBrush(shade);
    p.setPen(QPen(QColor(200, 200, 220), 1));
    p.drawEllipse(disk);
    p.setBrush(Qt::black);
    p.drawEllipse(disk.center(), 4, 4);
  }
  QFont font(QStringLiteral("DejaVu Serif"));
  font.setPixelSize(height * 2 / 3);
  font.setBold(true);
  font.setItalic(true);
  p.setFont(font);
  QLinearGradient gold(0, 0, 0, height);
  gold.setColorAt(0, QColor(255, 240, 140));
  gold.setColorAt(1, QColor(200, 120, 0));
  // drawText paints with the pen, so the gradient goes in through the pen's brush.
  p.setPen(QPen(QBrush(gold), 1));
  p.drawText(QRect(height + 30, 0, width - height - 30, height), Qt::AlignVCenter | Qt::AlignLeft,
             QStringLiteral("Tallory"));
  return picture;
}

// taglineName becomes the tagline's object name, so each window can give its own.
TProgramBanner::TProgramBanner(QWidget* parent, const char* taglineName) : QFrame(parent) {
  setObjectName(QStringLiteral("Panel1"));
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(2);
  // A child widget shows its parent's background unless it fills its own, so the black palette
  // depends on this.
  setAutoFillBackground(true);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setFixedSize(480, 178);

  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setPixmap(ProgramPicture(300, 60));
  Image1->setAlignment(Qt::AlignCenter);
  Image1->setFixedHeight(60);

  Tagline = new QLabel(QString::fromUtf8(kTagline), this);
  Tagline->setObjectName(QLatin1String(taglineName));
  Tagline->setAlignment(Qt::AlignCenter);
  QFont small = Tagline->font();
  small.setBold(true);
  small.setPixelSize(10);
  Tagline->setFont(small);
  // Maroon, lifted a little so it reads on black.
  Tagline->setStyleSheet(QStringLiteral("color: #b03030"));

  auto blueBold = [this](const char* name) {
    auto* label = new QLabel(this);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    QFont f = label->font();
    f.setBold(true);
    f.setPixelSize(16);
    label->setFont(f);
    // Pure blue hardly reads on black; this is the lighter blue of the same hue.
    label->setStyleSheet(QStringLiteral("color: #4060ff"));
    return label;
  };
  VersionLabel = blueBold("VersionLabel");
  CreatedOnLabel = blueBold("CreatedOnLabel");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(Image1);
  layout->addWidget(Tagline);
  // Takes the spare height, which pushes the version and creation labels to the bottom.
  layout->addStretch();
  layout->addWidget(VersionLabel);
  layout->addWidget(CreatedOnLabel);
}

void TProgramBanner::FillLabels() {
  // Data and size are passed together, so the text need not end in a null character.
  VersionLabel->setText(QStringLiteral("Version ") +
                        QString::fromUtf8(ProgramVersionNumberText.data(), ProgramVersionNumberText.size()));
  CreatedOnLabel->setText(QString::fromUtf8(kCreatedOnText));
}

}  // namespace app
